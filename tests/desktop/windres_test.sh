#!/usr/bin/env bash
# Compiles the Windows resource script with the MinGW resource compiler and checks what it holds.
# Usage: windres_test.sh <plenwick.rc as the build writes it> <windres_check.py> <file version>
# (the file version: the project's version and the build number, as 1.2.3.4)
set -euo pipefail
rc_file=$1
checker=$2
file_version=$3
skip() { echo "SKIP: $*"; exit 77; }

windres=x86_64-w64-mingw32-windres
command -v "$windres" >/dev/null || skip "$windres is missing (package binutils-mingw-w64-x86-64)"

# windres runs a C preprocessor; without the MinGW compiler, the host's cpp does the same work.
preprocess=()
if ! command -v x86_64-w64-mingw32-gcc >/dev/null; then
  command -v cpp >/dev/null || skip "no C preprocessor (x86_64-w64-mingw32-gcc or cpp) for $windres"
  preprocess=(--preprocessor=cpp --preprocessor-arg=-xc --preprocessor-arg=-DRC_INVOKED)
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Compiled from another folder: the icon and the manifest are found next to the script.
cd "$work"
"$windres" "${preprocess[@]}" -O res "$rc_file" -o plenwick.res
"$windres" "${preprocess[@]}" -O coff "$rc_file" -o plenwick-res.o

# The object file a linker takes carries the same version texts (UTF-16).
texts=$(x86_64-w64-mingw32-strings -el plenwick-res.o 2>/dev/null || strings -el plenwick-res.o)
for text in MAINICON 040904E4 "$file_version" 1.0.0.0 Plenwick; do
  grep -qxF "$text" <<<"$texts" || { echo "FAIL: \"$text\" is not in the compiled resources"; exit 1; }
done

command -v python3 >/dev/null || skip "python3 is missing: the resources compiled, but their blocks were not read"
python3 "$checker" plenwick.res "$file_version"
