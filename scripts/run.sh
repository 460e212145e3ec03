#!/usr/bin/env bash
# Installs what is missing, builds the window's program (only it: the tests and benchmarks are
# left to scripts/test.sh), and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/preset.sh
preset="$(ci_preset default)"
bash scripts/install-deps.sh
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset" --target plenwick
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display found: the window cannot open here; run the tests instead with: bash scripts/test.sh"
  exit 1
fi
# Without a runtime folder (a root shell, su, ssh) Qt warns on every start; it gets a private one,
# the user's own and closed to others, as the session would give it.
if [ -z "${XDG_RUNTIME_DIR:-}" ]; then
  runtime="${TMPDIR:-/tmp}/plenwick-runtime-$(id -u)"
  mkdir -p -m 0700 "$runtime" 2>/dev/null || true
  if [ ! -d "$runtime" ] || [ -L "$runtime" ] || [ ! -O "$runtime" ] ||
    [ "$(stat -c %a "$runtime")" != 700 ]; then
    runtime="$(mktemp -d)"
  fi
  export XDG_RUNTIME_DIR="$runtime"
fi
exec "./build/$preset/app/plenwick" "$@"
