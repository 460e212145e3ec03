#!/usr/bin/env bash
# Builds the ThreadSanitizer preset (only the programs that run under it) and runs the engine
# tests and the window's hand-off and pool-task tests (ctest label "tsan") under it. Reports that
# lie inside Qt itself are suppressed in tests/tsan.supp, each with its reason. Extra arguments
# go to ctest (for example --output-on-failure or -R handoff).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/preset.sh
preset="$(ci_preset tsan)"
bash scripts/install-deps.sh
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset" --target engine_tests tst_handoff tst_worker_task -j"${JOBS:-2}"
# ThreadSanitizer cannot start where the kernel spreads mappings over too many random address
# bits; running without address randomisation avoids that and changes nothing else.
run=()
if command -v setarch >/dev/null 2>&1 && setarch "$(uname -m)" -R true 2>/dev/null; then
  run=(setarch "$(uname -m)" -R)
fi
"${run[@]}" ctest --preset "$preset" -L "engine|tsan" "$@"
