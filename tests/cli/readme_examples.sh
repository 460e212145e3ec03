#!/usr/bin/env bash
# The README's command-line examples run as a newcomer would run them: the fenced block after the
# line that names this script, in its order (a later example reads what an earlier one made),
# with the built plenwick-cli first on the PATH, in a scratch folder in place of /tmp and
# /scratch, and with sizes of M, G and T cut to K so that the whole block takes seconds. Every
# command must succeed. Not run: the launcher examples (srun, mpirun: a cluster, the mpi build),
# and the ones that fill a file system to a share (--fill, --leave-free), which would fill the
# one the scratch folder is on. A pipe into another host (ssh, nc, rclone) goes into cat instead.
# Usage: readme_examples.sh <README.md> <plenwick-cli>
set -euo pipefail
readme=$(realpath "$1")
program=$(realpath "$2")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The block: from the "```sh" after the line naming this script to the next "```", with the
# lines a backslash continues joined, so that each command is one line.
block=$(awk '/tests\/cli\/readme_examples.sh/ { named = 1 }
  named && !inside && /^```sh$/ { inside = 1; next }
  inside && /^```$/ { exit }
  inside { print }' "$readme" |
  sed -e ':joined' -e '/\\$/ { N; s/\\\n */ /; b joined }')
[ -n "$block" ] || { echo "FAIL: no example block found in $readme"; exit 1; }

script=$work/examples.sh
ran=0
while IFS= read -r line; do
  case $line in
  srun\ * | mpirun\ * | *--fill* | *--leave-free*)
    echo "not run: $line" >&2
    continue
    ;;
  esac
  [[ $line =~ ^[[:space:]]*(#|$) ]] || ran=$((ran + 1))
  sed -E -e "s#/tmp/#$work/tmp/#g" -e "s#/scratch/#$work/scratch/#g" \
    -e 's/([0-9])[MGT](iB)?\b/\1K\2/g' -e 's/\| *(ssh|nc|rclone) .*$/| cat >\/dev\/null/' \
    <<<"$line"
done <<<"$block" >"$script"
[ "$ran" -ge 5 ] || { echo "FAIL: only $ran commands found in the block"; exit 1; }
mkdir -p "$work/tmp" "$work/scratch"

cd "$work"
PATH="$(dirname "$program"):$PATH" bash -euo pipefail -x "$script" >"$work/out.txt" 2>&1 || {
  echo "FAIL: the README's examples stopped (the last command shown failed):"
  tail -n 30 "$work/out.txt"
  exit 1
}
echo "the README's $ran example commands ran in order"
