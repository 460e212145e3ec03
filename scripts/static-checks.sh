#!/usr/bin/env bash
# The tree's formatting (clang-format, .clang-format), clang-tidy's checks (.clang-tidy) on the
# product code (engine/, window/, cli/ and app/), and the Windows-only sources compiled with the
# MinGW-w64 cross compiler against Qt's headers, so that no source goes unbuilt. Fails on any
# difference, finding or warning. Needs a configured build for the compile commands (default:
# build/default, made by scripts/build.sh).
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
mapfile -t windows < <(git ls-files '*_win.cpp')
# The command line's Windows branches (its terminal checks) are checked the same way.
windows+=(cli/cli_job.cpp cli/cli_progress.cpp cli/cli_run.cpp)
echo "== Windows sources, MinGW-w64: ${#windows[@]} files"
qt_include="$(qmake6 -query QT_INSTALL_HEADERS 2>/dev/null || echo /usr/include/x86_64-linux-gnu/qt6)"
for source in "${windows[@]}"; do
  x86_64-w64-mingw32-g++-posix -std=c++20 -Wall -Wextra -Wpedantic -Wshadow -Wconversion \
    -Wno-sign-conversion -Werror -fsyntax-only -I. -isystem "$qt_include" \
    -isystem "$qt_include/QtCore" -DQT_CORE_LIB "$source"
done

echo "static checks passed"
