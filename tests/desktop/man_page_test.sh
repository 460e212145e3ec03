#!/usr/bin/env bash
# The manual page plenwick-cli(1) names every option of every command, each in the section of its
# command (the options of the run in OPTIONS, verify's in VERIFY, merge-manifests' in
# MERGE-MANIFESTS, each starting a row of its own, as each --help lists them), verify's exit status 4, and every
# variable --shard auto reads (the launchers' table of cli/shard_env.cpp) in ENVIRONMENT.
# Usage: man_page_test.sh <plenwick-cli.1> <plenwick-cli> <cli/shard_env.cpp>
set -euo pipefail
page=$1
program=$2
shard_env=$3
[ -n "$page" ] && [ -f "$page" ] || { echo "SKIP: the manual page is not built"; exit 77; }
command -v groff >/dev/null || { echo "SKIP: groff is missing"; exit 77; }

text=$(groff -man -Tascii -P-cbou "$page" 2>/dev/null)
failed=0

# The text of one section: from its heading at the margin to the next one.
section() {
  awk -v name="$1" '/^[A-Z]/ { inside = ($0 == name); next } inside' <<<"$text"
}

# The options an option table of --help lists: its rows start with spaces and a dash.
options_of() {
  "$program" "$@" --help | grep -E '^ +-' | grep -oE '(^|[ ,])--?[a-zA-Z][a-zA-Z-]*' |
    sed -E 's/^[ ,]//' | sort -u
}

check_options() {
  local name=$1
  shift
  local body
  body=$(section "$name")
  [ -n "$body" ] || { echo "FAIL: no section $name"; failed=1; return; }
  local listed=0 option
  while IFS= read -r option; do
    listed=$((listed + 1))
    # A row of its own: the option starts a tagged paragraph (after a short option).
    grep -qE -- "^ {7}(-[a-zA-Z0-9], )?$option([ ,=]|$)" <<<"$body" || {
      echo "FAIL: $name does not name $option (${*:-the run} --help lists it)"
      failed=1
    }
  done < <(options_of "$@")
  [ "$listed" -ge 2 ] || { echo "FAIL: only $listed options listed by ${*:-the run} --help"; failed=1; }
}

check_options OPTIONS
check_options VERIFY verify
check_options MERGE-MANIFESTS merge-manifests

grep -qE '^ +4 +a file is missing' <<<"$(section VERIFY)" ||
  { echo "FAIL: VERIFY does not give exit status 4"; failed=1; }

variables=$(sed -n '/kLaunchers\[\] = {/,/^};/p' "$shard_env" | grep -oE '"[A-Z][A-Z0-9_]+"' | tr -d '"')
[ "$(wc -w <<<"$variables")" -ge 4 ] || { echo "FAIL: no launcher variables in $shard_env"; exit 1; }
environment=$(section ENVIRONMENT)
for variable in $variables; do
  grep -qw -- "$variable" <<<"$environment" ||
    { echo "FAIL: ENVIRONMENT does not name $variable, which --shard auto reads"; failed=1; }
done

[ -n "$(section 'JSON OUTPUT')" ] || { echo "FAIL: no section JSON OUTPUT"; failed=1; }
[ "$failed" -eq 0 ] && echo "the manual page names every option, exit status 4 and the launchers' variables"
exit "$failed"
