#!/usr/bin/env bash
# Validates the desktop entry and checks that it starts the installed program by name.
# Usage: desktop_entry_test.sh <org.plenwick.Plenwick.desktop>
set -euo pipefail
entry=$1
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
echo "desktop entry $app_id is valid"
