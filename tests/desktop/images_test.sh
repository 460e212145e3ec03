#!/usr/bin/env bash
# Checks that every picture the program and the desktop use is a PNG with alpha of its size.
# Usage: images_test.sh <resources dir>
set -euo pipefail
resources=$1
skip() { echo "SKIP: $*"; exit 77; }
failed=0
fail() { echo "FAIL: $*"; failed=1; }

command -v file >/dev/null || skip "file is missing (package file)"

expect_png() { # path size
  local kind
  kind=$(file -b "$1") || { fail "$1 cannot be read"; return; }
  [[ $kind == "PNG image data, $2 x $2, 8-bit/color RGBA"* ]] || fail "$1 is \"$kind\", not a $2x$2 RGBA PNG"
}

# Every entry of the resource file, by the path the window loads it from.
qrc=$resources/images.qrc
declare -A sizes=([window-icon.png]=16 [plenwick-256.png]=256)
for n in 1 2 3 4 5; do sizes[numeral-$n.png]=32; done
for alias in "${!sizes[@]}"; do
  line=$(grep -F "alias=\"$alias\"" "$qrc") || { fail "images.qrc has no :/images/$alias"; continue; }
  path=$(sed -n 's/.*>\(.*\)<\/file>.*/\1/p' <<<"$line")
  expect_png "$resources/$path" "${sizes[$alias]}"
done
grep -qF '<qresource prefix="/images">' "$qrc" || fail "images.qrc does not use the prefix /images"
[ "$(grep -c '<file' "$qrc")" -eq "${#sizes[@]}" ] || fail "images.qrc holds other files"

# The desktop icon sizes.
for size in 16 32 48 64 128 256; do
  expect_png "$resources/images/plenwick-$size.png" "$size"
done

kind=$(file -b "$resources/windows/plenwick.ico")
[[ $kind == *"1 icon"*"256x256"*"32 bits/pixel"* ]] || fail "plenwick.ico is \"$kind\""
[ $failed -eq 0 ] && echo "all pictures have their sizes"
exit $failed
