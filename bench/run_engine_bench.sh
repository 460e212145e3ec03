#!/usr/bin/env bash
# Speed and memory of the generation engine, against dd on the same file system in the same run.
#
#   bash bench/run_engine_bench.sh [BUILD_DIR] [FOLDER]
#
# BUILD_DIR holds the built bench/engine_writer (default build/default); FOLDER is where every
# file is written (default build/engine-bench; emptied first, removed at the end). Needs
# hyperfine, GNU time (/usr/bin/time), python3 and dd. RUNS (default 3) sets the runs per
# command. Prints the commands, the measurements and a Markdown summary; the raw hyperfine
# results stay in FOLDER.json.d/.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$(realpath "${1:-$here/build/default}")"
work="${2:-$here/build/engine-bench}"
runs="${RUNS:-3}"
writer="$build/bench/engine_writer"

for tool in hyperfine /usr/bin/time python3 dd; do
  command -v "$tool" >/dev/null || { echo "missing: $tool" >&2; exit 1; }
done
[ -x "$writer" ] || { echo "no driver at $writer; build the engine_writer target first" >&2; exit 1; }

rm -rf "$work"
mkdir -p "$work"
work="$(realpath "$work")"
results="$work.json.d"
rm -rf "$results"
mkdir -p "$results"
trap 'rm -rf "$work"' EXIT

echo "# Engine benchmarks"
echo
echo "- date: $(date -u '+%Y-%m-%d %H:%M UTC')"
echo "- machine: $(nproc) cores, $(awk '/MemTotal/ {printf "%.1f GiB", $2 / 1048576}' /proc/meminfo) memory, $(uname -sr)"
echo "- folder: $work on $(df --output=source,fstype "$work" | tail -1 | tr -s ' ')"
echo "- runs per command: $runs"
echo

# 1. One 1 GiB file per content, with the window's 1 ms pause before every chunk, and dd writing
#    51 chunks of 20 MiB (1,020 MiB) to the same folder.
mkdir -p "$work/big"
echo "## One 1 GiB file"
set -x
hyperfine --style basic --runs "$runs" --prepare "rm -f $work/big/*" \
  --export-json "$results/large.json" \
  -n engine-zero "$writer $work/big 1 1 3 zero" \
  -n engine-letter "$writer $work/big 1 1 3 letter" \
  -n engine-random "$writer $work/big 1 1 3 random" \
  -n dd "dd if=/dev/zero bs=20M count=51 of=$work/big/dd.bin status=none"
{ set +x; } 2>/dev/null
rm -f "$work"/big/*

# 2. 10,000 files of 1 KiB, with and without the pause.
echo "## 10,000 files of 1 KiB"
set -x
hyperfine --style basic --runs "$runs" --prepare "rm -rf $work/small" \
  --export-json "$results/small.json" \
  -n engine-10000-files "$writer $work/small 10000 1 1 letter" \
  -n engine-10000-files-nopause "$writer $work/small 10000 1 1 letter nopause"
{ set +x; } 2>/dev/null
rm -rf "$work/small"

# 3. Peak resident memory: the process base (a job of no files) and a 2 GiB file per content.
peak_kib() {
  /usr/bin/time -v "$@" 2>&1 >/dev/null | awk -F': ' '/Maximum resident set size/ {print $2}'
}
echo "## Peak resident memory"
set -x
base=$(peak_kib "$writer" "$work/mem" 0 1 0 zero)
random=$(peak_kib "$writer" "$work/mem" 1 2 3 random)
rm -f "$work"/mem/*
zero=$(peak_kib "$writer" "$work/mem" 1 2 3 zero)
rm -f "$work"/mem/*
bytes=$(peak_kib "$writer" "$work/mem" 1 2 3 bytes)
rm -f "$work"/mem/*
{ set +x; } 2>/dev/null

python3 - "$results" "$base" "$random" "$zero" "$bytes" <<'EOF'
import json, sys
results, base, random, zero, byts = sys.argv[1], *map(int, sys.argv[2:])
large = {r["command"]: r for r in json.load(open(f"{results}/large.json"))["results"]}
small = {r["command"]: r for r in json.load(open(f"{results}/small.json"))["results"]}
gib, dd_bytes = 1 << 30, 51 * 20 * 1048576
dd_rate = dd_bytes / large["dd"]["mean"]
print()
print("## Summary")
print()
print("| measurement | mean ± sd | rate | vs dd (target >= 0.80x) |")
print("|---|---|---|---|")
for name in ("engine-zero", "engine-letter", "engine-random"):
    r = large[name]
    rate = gib / r["mean"]
    print(f"| 1 GiB {name[7:]}, 1 ms pause | {r['mean']:.3f} ± {r['stddev'] or 0:.3f} s "
          f"| {rate / 1048576:.0f} MiB/s | {rate / dd_rate:.2f}x |")
r = large["dd"]
print(f"| dd 51 x 20 MiB | {r['mean']:.3f} ± {r['stddev'] or 0:.3f} s "
      f"| {dd_rate / 1048576:.0f} MiB/s | 1.00x |")
for name, label in (("engine-10000-files", "10,000 x 1 KiB, 1 ms pause"),
                    ("engine-10000-files-nopause", "10,000 x 1 KiB, no pause")):
    r = small[name]
    print(f"| {label} | {r['mean']:.3f} ± {r['stddev'] or 0:.3f} s "
          f"| {10000 / r['mean']:.0f} files/s | |")
print()
print("| peak resident memory | KiB | above the base (target <= 21 MiB) |")
print("|---|---|---|")
print(f"| base: a job of no files | {base} | |")
for label, kib in (("2 GiB random letters", random), ("2 GiB zero", zero),
                   ("2 GiB random bytes", byts)):
    print(f"| {label} | {kib} | {(kib - base) / 1024:.1f} MiB |")
EOF
