#!/usr/bin/env bash
# Everyday tasks a user makes test data for, each a row: the plenwick-cli command and what must
# hold after it, checked with the tools a user would check it with (find, stat, sha256sum, zstd,
# cmp, df). Every row runs in a scratch folder of its own; a row whose tool is missing (or which
# needs root) is skipped with the reason. Some sizes are cut down to keep the test short: each
# such row says the command as a user would give it.
# Usage: task_table.sh <plenwick-cli>
set -euo pipefail
program=$(realpath "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

failed=0
passed=0
skipped=0
# Each row runs in a subshell of its own, which these end.
fail() {
  echo "FAIL [$row]: $*"
  exit 1
}
skip() {
  echo "SKIP [$row]: $*"
  exit 77
}
needs() {
  local tool
  for tool in "$@"; do
    command -v "$tool" >/dev/null || skip "$tool is missing"
  done
}
run() { "$program" "$@" >"$work/$row.out" 2>"$work/$row.err" || fail "plenwick-cli $* exited $?: $(tail -n 3 "$work/$row.err")"; }
count_files() { find "$1" -type f "${@:2}" | wc -l; }
# Whether A / B lies between LOW and HIGH (fractions).
between() { awk -v a="$1" -v b="$2" -v lo="$3" -v hi="$4" 'BEGIN { r = a / b; exit !(r >= lo && r <= hi) }'; }

# 1,000 files of 4 KiB.
row_small_files() {
  run -n 1000 --size 4KiB "$work/small"
  [ "$(count_files "$work/small")" -eq 1000 ] || fail "not 1000 files"
  [ "$(count_files "$work/small" -size 4096c)" -eq 1000 ] || fail "not every file 4096 bytes"
}

# One 10 GiB sparse file: its length is 10 GiB and it holds no blocks.
row_sparse() {
  run --size 10GiB --allocate sparse "$work/sparse"
  local file=$work/sparse/File0.txt
  [ "$(stat -c %s "$file")" -eq 10737418240 ] || fail "length $(stat -c %s "$file")"
  [ "$(stat -c %b "$file")" -eq 0 ] || fail "$(stat -c %b "$file") blocks allocated"
}

# 50 random incompressible files with a sha256 manifest, checked by sha256sum -c. As a user gives
# it: -n 50 --random 1M,100M; here 1K to 1M.
row_manifest() {
  needs sha256sum zstd
  run -n 50 --random 1K,1M -c random-bytes --manifest "$work/random/MANIFEST" "$work/random"
  [ "$(count_files "$work/random" -name 'File*')" -eq 50 ] || fail "not 50 files"
  (cd "$work/random" && sha256sum -c --quiet --strict MANIFEST) || fail "sha256sum -c failed"
  local raw packed
  raw=$(cat "$work"/random/File* | wc -c)
  packed=$(cat "$work"/random/File* | zstd -q -c | wc -c)
  between "$packed" "$raw" 0.99 2 || fail "zstd packs $raw bytes to $packed: they compress"
}

# Small files in a tree of folders. As a user gives it: -n 100000; here 20,000.
row_tree() {
  run -n 20000 --size 100 --tree 2,10 "$work/tree"
  [ "$(count_files "$work/tree")" -eq 20000 ] || fail "not 20000 files"
  [ "$(find "$work/tree" -mindepth 2 -maxdepth 2 -type d | wc -l)" -eq 100 ] || fail "not 10 x 10 folders"
  [ "$(find "$work/tree" -mindepth 3 -type d | wc -l)" -eq 0 ] || fail "folders deeper than 2 levels"
}

# Data that compresses 2:1, checked with zstd: about half its size packed.
row_compressible() {
  needs zstd
  run --size 16MiB -c random-bytes --compressible 50 "$work/packs"
  local packed
  packed=$(zstd -q -c "$work/packs/File0.txt" | wc -c)
  between "$packed" 16777216 0.4 0.6 || fail "zstd packs 16 MiB to $packed bytes"
}

# Data of which half the 4 KiB blocks repeat: hashes of the blocks tell it.
row_dedupe() {
  needs python3
  run --size 16MiB -c random-bytes --dedupe 50 "$work/dedupe"
  local repeated
  repeated=$(python3 -c '
import hashlib, sys
seen, repeated = set(), 0
with open(sys.argv[1], "rb") as f:
    while block := f.read(4096):
        digest = hashlib.sha256(block).digest()
        repeated += digest in seen
        seen.add(digest)
print(repeated)' "$work/dedupe/File0.txt")
  between "$repeated" 4096 0.4 0.6 || fail "$repeated of 4096 blocks repeat"
}

# The same bytes from a seed in another folder.
row_same_seed() {
  needs cmp diff
  run -n 20 --random 1K,256K -c random-bytes --naming random --seed 77 "$work/seed_a"
  run -n 20 --random 1K,256K -c random-bytes --naming random --seed 77 "$work/seed_b"
  diff -r "$work/seed_a" "$work/seed_b" >/dev/null || fail "the folders differ"
  [ "$(count_files "$work/seed_a")" -eq 20 ] || fail "not 20 files"
}

# verify after cp -r passes; after one flipped byte it fails (exit 4), naming the file and the
# offset. The manifest's first line names the job, so verify learns the bytes from it alone.
row_verify() {
  local options=(-n 5 --size 64KiB -c random-bytes --seed 11)
  run "${options[@]}" --manifest "$work/made/MANIFEST" "$work/made"
  cp -r "$work/made" "$work/copy"
  "$program" verify "$work/copy/MANIFEST" >"$work/$row.out" 2>&1 || fail "verify of the copy: $(cat "$work/$row.out")"
  printf '\x5a' | dd of="$work/copy/File3.txt" bs=1 seek=12345 conv=notrunc status=none
  local status=0
  "$program" verify "$work/copy/MANIFEST" >"$work/$row.out" 2>&1 || status=$?
  [ "$status" -eq 4 ] || fail "verify after a flipped byte exited $status"
  grep -q "File3.txt: changed, first difference at offset 12345" "$work/$row.out" ||
    fail "verify did not name the file and offset: $(cat "$work/$row.out")"
}

# A loop-device file system filled to 95 %, as df tells it.
row_fill() {
  [ "$(id -u)" -eq 0 ] || skip "a loop device needs root"
  needs losetup mkfs.ext4 df
  truncate -s 64M "$work/disk.img"
  mkfs.ext4 -q -F "$work/disk.img" || skip "mkfs.ext4 failed"
  local loop_device loop_mount=$work/mnt
  loop_device=$(losetup -f --show "$work/disk.img" 2>/dev/null) || skip "no loop device"
  # The row's subshell lets the device and the mount go however it ends.
  trap "losetup -d '$loop_device'" EXIT
  mkdir -p "$loop_mount"
  mount "$loop_device" "$loop_mount" 2>/dev/null || skip "cannot mount $loop_device"
  trap "umount '$loop_mount'; losetup -d '$loop_device'" EXIT
  run --fill 95% --size 1MiB "$loop_mount/data"
  local used
  used=$(df --output=pcent "$loop_mount" | tail -n 1 | tr -dc 0-9)
  [ "$used" -le 95 ] && [ "$used" -ge 93 ] || fail "df tells $used % used"
  grep -q . "$work/$row.err" || fail "no plan told on stderr"
}

# --stdout into sha256sum gives the digest of the same file made on disk.
row_stdout() {
  needs sha256sum
  local options=(--size 3MiB -c random-bytes --compressible 30 --seed 21)
  local piped
  piped=$("$program" "${options[@]}" --stdout | sha256sum | cut -d' ' -f1)
  run "${options[@]}" "$work/disk"
  [ "$piped" = "$(sha256sum "$work/disk/File0.txt" | cut -d' ' -f1)" ] || fail "the digests differ"
}

# A CI log with --progress: stderr, which is no terminal, gets progress lines, no carriage return.
row_progress() {
  run -n 4 --size 8MiB -c random-bytes --progress "$work/ci"
  grep -qE '^plenwick-cli: [0-9]+ of 4 files' "$work/$row.err" || fail "no progress line: $(cat "$work/$row.err")"
  ! grep -q $'\r' "$work/$row.err" || fail "a carriage return in the log"
  ! grep -q $'\e' "$work/$row.err" || fail "a terminal escape in the log"
}

for row in small_files sparse manifest tree compressible dedupe same_seed verify fill stdout progress; do
  status=0
  (row_"$row") || status=$?
  case $status in
  0) passed=$((passed + 1)) ;;
  77) skipped=$((skipped + 1)) ;;
  *) failed=$((failed + 1)) ;;
  esac
done
echo "tasks: $passed passed, $skipped skipped, $failed failed"
[ "$failed" -eq 0 ]
