#!/usr/bin/env bash
# --direct against dd oflag=direct with the same block size, on an ext4 of a loop device whose
# image lies on the disk of FOLDER and which does direct I/O to it (losetup --direct-io=on), so
# that the bytes go to the disk and not into a page cache: 1000 MiB of zero bytes in one file,
# written by plenwick-cli in its 20 MiB chunks, and by dd in blocks of 20 MiB; the commands take
# turns (bench_lib.sh).
#
#   sudo bash bench/direct_bench.sh [PROGRAM] [FOLDER]
#
# PROGRAM defaults to build/default/cli/plenwick-cli, FOLDER (emptied first, removed at the end)
# to build/direct-bench. Needs root (losetup, mount), mkfs.ext4 and hyperfine.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cli="$(realpath "${1:-$here/build/default/cli/plenwick-cli}")"
work="${2:-$here/build/direct-bench}"
runs="${RUNS:-5}"

source "$here/bench/bench_lib.sh"
set_up "$cli" "it" hyperfine python3 losetup mkfs.ext4 dd

image="$work/image"
mnt="$work/mnt"
truncate -s 3G "$image"
mkfs.ext4 -q -F -E lazy_itable_init=0,lazy_journal_init=0 "$image"
device="$(losetup --find --show --direct-io=on "$image")"
mkdir -p "$mnt"
mount "$device" "$mnt"
trap 'umount "$mnt"; losetup -d "$device"; rm -rf "$work"' EXIT
trap 'exit 130' INT TERM

echo "- loop device $device (direct I/O $(cat /sys/block/$(basename "$device")/loop/dio)) on" \
  "$(df -T "$work" | awk 'NR==2 {print $2 " on " $1}'), ext4, logical block" \
  "$(blockdev --getss "$device") bytes"
echo "- machine: nproc $(nproc), $(uname -sr); load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "- $runs rounds after one of warm-up; figures are medians"

clean="rm -f $mnt/f/* $mnt/dd; sync"
mkdir -p "$mnt/f"
bench direct "$clean" \
  "dd if=/dev/zero of=$mnt/dd bs=20M count=50 oflag=direct status=none" \
  "$cli -q --size 1000 -u MiB --direct --io sync $mnt/f" \
  "$cli -q --size 1000 -u MiB --direct --io uring $mnt/f" \
  "$cli -q --size 1000 -u MiB -c random-bytes --direct $mnt/f" \
  "dd if=/dev/zero of=$mnt/dd bs=20M count=50 status=none conv=fsync" \
  "$cli -q --size 1000 -u MiB --fsync file $mnt/f"

dd_time="$(median direct 0)"
echo
echo "| command | median | MiB/s | against dd oflag=direct |"
echo "|---|---|---|---|"
labels=("dd bs=20M oflag=direct (zeros)" "--direct --io sync (zeros)" "--direct --io uring (zeros)"
  "--direct, random bytes" "dd bs=20M conv=fsync (zeros, page cache)" "--fsync file (zeros, page cache)")
for index in 0 1 2 3 4 5; do
  t="$(median direct "$index")"
  echo "| ${labels[$index]} | $(ms "$t") ms | $(rate 1048576000 "$t") | $(ratio "$dd_time" "$t")x |"
done
