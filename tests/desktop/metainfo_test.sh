#!/usr/bin/env bash
# Validates the AppStream metadata and checks it against the desktop entry and the project version.
# Usage: metainfo_test.sh <metainfo.xml> <desktop entry> <version>
set -euo pipefail
metainfo=$1
entry=$2
version=$3
skip() { echo "SKIP: $*"; exit 77; }
fail() { echo "FAIL: $*"; exit 1; }

command -v appstreamcli >/dev/null || skip "appstreamcli is missing (package appstream)"

appstreamcli validate --no-net "$metainfo" || fail "appstreamcli validate"

app_id=$(basename "$entry" .desktop)
grep -qF "<id>$app_id</id>" "$metainfo" || fail "component id is not $app_id"
grep -qF "<launchable type=\"desktop-id\">$app_id.desktop</launchable>" "$metainfo" ||
  fail "the launchable is not the desktop entry $app_id.desktop"
grep -qF "<release version=\"$version\"" "$metainfo" || fail "no release $version"
grep -qF "<binary>plenwick</binary>" "$metainfo" || fail "does not provide the plenwick binary"
echo "metainfo of $app_id is valid"
