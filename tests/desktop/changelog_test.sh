#!/usr/bin/env bash
# The Debian changelog is kept as written, its entries being history: its latest entry must be the
# project's version, released on the project's release date, so that the package and the
# AppStream release say the same.
# Usage: changelog_test.sh <resources/debian/changelog> <version> <release date, YYYY-MM-DD>
set -euo pipefail
changelog=$1
version=$2
release_date=$3
skip() { echo "SKIP: $*"; exit 77; }
fail() { echo "FAIL: $*"; exit 1; }

command -v dpkg-parsechangelog >/dev/null || skip "dpkg-parsechangelog is missing (package dpkg-dev)"
latest=$(dpkg-parsechangelog -l "$changelog" -S Version) || fail "the changelog cannot be read"
[ "$latest" = "$version" ] || fail "the changelog's latest entry is $latest, not $version"
stamp=$(dpkg-parsechangelog -l "$changelog" -S Date)
day=$(date -u -d "$stamp" +%F) || fail "the latest entry's date \"$stamp\" cannot be read"
[ "$day" = "$release_date" ] || fail "the latest entry is dated $day, not $release_date"
echo "the changelog's latest entry is $version of $release_date"
