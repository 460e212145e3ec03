#!/usr/bin/env bash
# What --fsync end and --fsync file cost against runs without them, on one file system, the
# commands of a case in turn (bench_lib.sh): 1 GiB of zero bytes, and 10,000 files of 1 KiB by
# one writer and by two (small files handed to the system together).
#
#   bash bench/fsync_bench.sh [PROGRAM] [FOLDER]
#
# PROGRAM defaults to build/default/cli/plenwick-cli, FOLDER (emptied first, removed at the end)
# to build/fsync-bench. Give a folder on a tmpfs for runs that stay in the page cache (a sync
# there has nothing to write), one on a disk for what the syncs wait for. Needs hyperfine.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cli="$(realpath "${1:-$here/build/default/cli/plenwick-cli}")"
work="${2:-$here/build/fsync-bench}"
runs="${RUNS:-5}"

source "$here/bench/bench_lib.sh"
set_up "$cli" "it" hyperfine python3

echo "- folder: $work, file system $(df -T "$work" | awk 'NR==2 {print $2 " on " $1}')"
echo "- machine: nproc $(nproc), $(uname -sr); load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "- $runs rounds after one of warm-up; figures are medians"

row() { # NAME LABEL...: one table row per command of case NAME
  local name="$1" index=0 label
  shift
  for label in "$@"; do
    echo "| $label | $(ms "$(median "$name" "$index")") ms |"
    index=$((index + 1))
  done
}

big="$cli -q --size 1 -u GiB"
bench big "rm -rf $work/big; sync" \
  "$big $work/big" "$big --fsync end $work/big" "$big --fsync file $work/big"
small1="$cli -q -n 10000 --size 1 -u KiB -j 1"
bench small1 "rm -rf $work/small; sync" \
  "$small1 $work/small" "$small1 --fsync end $work/small" "$small1 --fsync file $work/small"
small2="$cli -q -n 10000 --size 1 -u KiB -j 2"
bench small2 "rm -rf $work/small; sync" \
  "$small2 $work/small" "$small2 --fsync end $work/small" "$small2 --fsync file $work/small"

echo
echo "| command | median |"
echo "|---|---|"
row big "1 GiB zero" "1 GiB zero, --fsync end" "1 GiB zero, --fsync file"
row small1 "10,000 x 1 KiB, -j 1" "10,000 x 1 KiB, -j 1, --fsync end" "10,000 x 1 KiB, -j 1, --fsync file"
row small2 "10,000 x 1 KiB, -j 2" "10,000 x 1 KiB, -j 2, --fsync end" "10,000 x 1 KiB, -j 2, --fsync file"
