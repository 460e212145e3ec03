#!/usr/bin/env bash
# Validates the desktop entry and checks that it starts the installed program by name. Given
# the root of an installed tree (the unpacked package), also checks that the entry installed
# there is this one and that its program and its icons, the scalable one included, are there.
# Usage: desktop_entry_test.sh <org.plenwick.Plenwick.desktop> [<install root>]
set -euo pipefail
entry=$1
root=${2:-}
skip() { echo "SKIP: $*"; exit 77; }
fail() { echo "FAIL: $*"; exit 1; }

command -v desktop-file-validate >/dev/null || skip "desktop-file-validate is missing (package desktop-file-utils)"

report=$(desktop-file-validate "$entry" 2>&1) || fail "desktop-file-validate: $report"
[ -z "$report" ] || fail "desktop-file-validate has remarks: $report"

value() { sed -n "s/^$1=//p" "$entry"; }
app_id=$(basename "$entry" .desktop)
[ "$(value Name)" = Plenwick ] || fail "Name is \"$(value Name)\""
[ "$(value Exec)" = plenwick ] || fail "Exec is \"$(value Exec)\", not the program found on the PATH"
[ "$(value Icon)" = "$app_id" ] || fail "Icon is \"$(value Icon)\", not the installed icon $app_id"
[ "$(value Type)" = Application ] || fail "Type is \"$(value Type)\""
grep -q '^Categories=.*Utility;' "$entry" || fail "not in the Utility category"
[ -n "$(value Comment)" ] || fail "no Comment"
! grep -n '=/' "$entry" || fail "the entry holds an absolute path"

if [ -n "$root" ]; then
  installed=$root/usr/share/applications/$app_id.desktop
  cmp -s "$entry" "$installed" || fail "$installed is not the desktop entry $entry"
  [ -x "$root/usr/bin/$(value Exec)" ] || fail "the installed tree has no program /usr/bin/$(value Exec)"
  icons=$root/usr/share/icons/hicolor
  svg=$icons/scalable/apps/$(value Icon).svg
  [ -f "$svg" ] || fail "the installed tree has no scalable icon $svg"
  grep -q '<svg' "$svg" || fail "$svg is not an SVG picture"
  for size in 16 32 48 64 128 256; do
    [ -f "$icons/${size}x$size/apps/$(value Icon).png" ] || fail "the installed tree has no $size-pixel icon"
  done
  echo "desktop entry $app_id is installed with its program and icons under $root"
fi
echo "desktop entry $app_id is valid"
