#!/usr/bin/env bash
# Writes the help2man include that gives each subcommand of plenwick-cli a section of the manual
# page, made from the subcommand's own --help, so that the page lists the options it has.
# Usage: subcommand_sections.sh <plenwick-cli> <out.h2m>
set -euo pipefail
program=$1
out=$2

# One --help as roff: option and exit-status rows become tagged paragraphs, a line that ends
# with ':' at the margin (Options:) a bold heading, a blank line a new paragraph; other lines are text.
to_roff() {
  awk '
    function esc(s) { gsub(/\\/, "\\e", s); gsub(/-/, "\\-", s); return s }
    function text(s) { s = esc(s); if (s ~ /^[.\047]/) s = "\\&" s; print s }
    /^Usage: / { sub(/^Usage: /, ""); print ".PP"; print "\\fBUsage:\\fR " esc($0); print ".br"; next }
    /^$/ { print ".PP"; paragraph = 1; next }
    /^[A-Z][a-z ]*:$/ { if (!paragraph) print ".PP"; print "\\fB" esc($0) "\\fR"; next }
    { paragraph = 0 }
    /^ +-/ || /^  [0-9]+ / {
      row = $0; sub(/^ +/, "", row)
      tag = row; body = ""
      if (match(row, /   *[^ ]/)) { tag = substr(row, 1, RSTART - 1); body = substr(row, RSTART + RLENGTH - 1) }
      print ".TP"; print "\\fB" esc(tag) "\\fR"; if (body != "") text(body); next
    }
    /^  [^ ]/ { row = $0; sub(/^ +/, "", row); print ".TP"; print "\\fB" esc(row) "\\fR"; next }
    { row = $0; sub(/^ +/, "", row); text(row) }
  '
}

{
  for command in verify merge-manifests; do
    echo "[${command^^}]"
    "$program" "$command" --help | to_roff
    echo
  done
} >"$out.tmp"
mv "$out.tmp" "$out"
