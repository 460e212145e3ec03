#!/usr/bin/env bash
# The tree's formatting (clang-format, .clang-format) and clang-tidy's checks (.clang-tidy) on the
# product code: engine/, window/, cli/ and app/. Fails on any difference or finding. Needs a
# configured build for the compile commands (default: build/default, made by scripts/build.sh).
#
#   scripts/static-checks.sh [build-dir]
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build/default}"

mapfile -t sources < <(git ls-files '*.cpp' '*.h' '*.c')
echo "== clang-format: ${#sources[@]} files"
clang-format --dry-run --Werror "${sources[@]}"

if [ ! -f "$build/compile_commands.json" ]; then
  echo "no $build/compile_commands.json: configure the build first" >&2
  exit 1
fi
mapfile -t product < <(git ls-files 'engine/*.cpp' 'window/*.cpp' 'cli/*.cpp' 'app/*.cpp' |
  grep -v '_win\.cpp$')
echo "== clang-tidy: ${#product[@]} files"
# The window's generated files (moc, resources) must exist for its sources to be read.
cmake --build "$build" --target plenwick_window_autogen plenwick_window >/dev/null
status=0
printf '%s\n' "${product[@]}" |
  xargs -P "$(nproc)" -n 4 clang-tidy -p "$build" --quiet --warnings-as-errors='*' \
    >"$build/clang-tidy.log" 2>&1 || status=$?
grep -v '^[0-9]* warnings generated\.$' "$build/clang-tidy.log" || true
if [ "$status" -ne 0 ] || grep -q 'error:' "$build/clang-tidy.log"; then
  echo "clang-tidy found the problems above" >&2
  exit 1
fi
echo "static checks passed"
