#!/usr/bin/env bash
# Validates the AppStream metadata and checks it against the desktop entry, the project version,
# the two programs and the screenshot kept in the repository.
# Usage: metainfo_test.sh <metainfo.xml> <desktop entry> <version> <screenshots dir>
set -euo pipefail
metainfo=$1
entry=$2
version=$3
screenshots=$4
skip() { echo "SKIP: $*"; exit 77; }
fail() { echo "FAIL: $*"; exit 1; }

command -v appstreamcli >/dev/null || skip "appstreamcli is missing (package appstream)"
command -v file >/dev/null || skip "file is missing (package file)"

# Infos are allowed (this appstreamcli does not know every newer tag); warnings and errors not.
report=$(appstreamcli validate --no-net --no-color "$metainfo" 2>&1) || fail "appstreamcli validate: $report"
if grep -E '^ *[EW]: ' <<<"$report"; then
  fail "appstreamcli validate has the remarks above"
fi

app_id=$(basename "$entry" .desktop)
grep -qF "<id>$app_id</id>" "$metainfo" || fail "component id is not $app_id"
grep -qF "<launchable type=\"desktop-id\">$app_id.desktop</launchable>" "$metainfo" ||
  fail "the launchable is not the desktop entry $app_id.desktop"
grep -qF "<release version=\"$version\"" "$metainfo" || fail "no release $version"
for program in plenwick plenwick-cli; do
  grep -qF "<binary>$program</binary>" "$metainfo" || fail "does not provide the $program binary"
done

# The screenshot: served from the project's homepage under the name of the file kept here, with
# the size that file has.
homepage=$(sed -n 's|.*<url type="homepage">\(.*\)</url>.*|\1|p' "$metainfo")
[ -n "$homepage" ] || fail "no homepage"
images=$(grep -c '<image' "$metainfo" || true)
[ "$images" -ge 1 ] || fail "no screenshot"
while IFS= read -r line; do
  url=$(sed -n 's|.*<image[^>]*>\(.*\)</image>.*|\1|p' <<<"$line")
  [[ $url == "$homepage/screenshots/"* ]] || fail "screenshot $url is not under $homepage/screenshots/"
  png=$screenshots/${url#"$homepage/screenshots/"}
  [ -f "$png" ] || fail "screenshot $url: the repository has no $png"
  kind=$(file -b "$png")
  [[ $kind =~ ^PNG\ image\ data,\ ([0-9]+)\ x\ ([0-9]+), ]] || fail "$png is \"$kind\", not a PNG"
  width=$(sed -n 's|.*<image[^>]* width="\([0-9]*\)".*|\1|p' <<<"$line")
  height=$(sed -n 's|.*<image[^>]* height="\([0-9]*\)".*|\1|p' <<<"$line")
  [ "$width x $height" = "${BASH_REMATCH[1]} x ${BASH_REMATCH[2]}" ] ||
    fail "screenshot $url is said to be $width x $height; $png is ${BASH_REMATCH[1]} x ${BASH_REMATCH[2]}"
done < <(grep '<image' "$metainfo")
grep -q '<caption>[^<]' "$metainfo" || fail "the screenshot has no caption"
echo "metainfo of $app_id is valid"
