#!/usr/bin/env bash
# The tree's formatting (clang-format, .clang-format), clang-tidy's checks (.clang-tidy) on the
# product code (engine/, window/, cli/ and app/), and the Windows-only sources and the Windows
# branches of the others checked with the MinGW-w64 cross compiler against Qt's headers, so that
# no source goes unchecked. Fails on any difference, finding or warning. Needs a configured build
# for the compile commands (default: build/default, made by scripts/build.sh).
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
# The sources only Windows builds, and the Windows branches of the others, against the Windows
# headers of MinGW-w64 and Qt's headers: no Qt for MinGW is packaged, so they are checked, not
# compiled to objects. The warning flags are the presets' (scripts/warning-flags.cmake).
mapfile -t windows < <(git ls-files '*_win.cpp')
windows+=(engine/paths.cpp engine/file_hash.cpp cli/cli_verify.cpp window/dialogs.cpp)
# The command line's terminal checks.
windows+=(cli/cli_job.cpp cli/cli_progress.cpp cli/cli_run.cpp)
# The manifest's path check, and the seam's Qt defaults Windows reads and replaces files with.
windows+=(engine/manifest_writer.cpp engine/file_system.cpp)
echo "== Windows sources, MinGW-w64: ${#windows[@]} files"
read -r -a warning_flags < <(cmake -P scripts/warning-flags.cmake)
qt_include="$(qmake6 -query QT_INSTALL_HEADERS 2>/dev/null || echo /usr/include/x86_64-linux-gnu/qt6)"
# The hash libraries' headers hold no host's system headers: the MinGW compiler reads them from a
# folder of their own (OpenSSL's configuration header is the host's, which a syntax check allows).
libraries="$(mktemp -d)"
trap 'rm -rf "$libraries"' EXIT
mkdir "$libraries/openssl"
ln -s /usr/include/openssl/* "/usr/include/$(gcc -print-multiarch)/openssl/"* "$libraries/openssl/"
ln -s /usr/include/xxhash.h "$libraries/"
for source in "${windows[@]}"; do
  modules=(Core)
  [[ $source == window/* ]] && modules+=(Gui Widgets)
  module_flags=(-isystem "$qt_include")
  for module in "${modules[@]}"; do
    module_flags+=(-isystem "$qt_include/Qt$module" "-DQT_${module^^}_LIB")
  done
  x86_64-w64-mingw32-g++-posix -std=c++20 "${warning_flags[@]}" -Werror -fsyntax-only \
    -DUNICODE -D_UNICODE -I. "${module_flags[@]}" -isystem "$libraries" "$source"
done

echo "static checks passed"
