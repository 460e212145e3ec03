#!/usr/bin/env bash
# Speed and memory of the generation engine, against dd on the same file system in the same run.
#
#   bash bench/run_engine_bench.sh [BUILD_DIR] [FOLDER]
#
# BUILD_DIR holds the built bench/engine_writer (default build/default); FOLDER is where every
# file is written (default build/engine-bench; emptied first, removed at the end). Needs
# hyperfine, GNU time (/usr/bin/time), python3 and dd. RUNS (default 5) sets the rounds of the
# large-file timings, SMALL_RUNS (default 3) the runs of the small-file ones. Prints the
# commands, the measurements and a Markdown summary; the raw timings stay in FOLDER.json.d/.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$(realpath "${1:-$here/build/default}")"
work="${2:-$here/build/engine-bench}"
runs="${RUNS:-5}"
small_runs="${SMALL_RUNS:-3}"
writer="$build/bench/engine_writer"

source "$here/bench/bench_lib.sh"
set_up "$writer" "the engine_writer target" hyperfine /usr/bin/time python3 dd

echo "# Engine benchmarks"
echo
echo "- date: $(date -u '+%Y-%m-%d %H:%M UTC')"
echo "- machine: $(nproc) cores, $(awk '/MemTotal/ {printf "%.1f GiB", $2 / 1048576}' /proc/meminfo) memory, $(uname -sr)"
echo "- folder: $work on $(df --output=source,fstype "$work" | tail -1 | tr -s ' ')"
echo "- rounds of the large-file timings: $runs; runs of the small-file ones: $small_runs"
echo

# Every timed run starts after sync, so no earlier run's write-back weighs on it.
#
# 1. One 1 GiB file per content, with the window's 1 ms pause before every chunk, and dd writing
#    51 chunks of 20 MiB (1,020 MiB) to the same folder.
mkdir -p "$work/big"
echo "## One 1 GiB file"
echo
echo "Commands (run interleaved, RUNS rounds, each after rm and sync):"
echo
echo "    $writer $work/big 1 1 3 zero|letter|random"
echo "    dd if=/dev/zero bs=20M count=51 of=$work/big/dd.bin status=none"
echo
python3 - "$writer" "$work/big" "$runs" "$results/large.json" <<'EOF_PY'
import json, os, subprocess, sys, time
writer, big, runs, out = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4]
commands = {
    "engine-zero": [writer, big, "1", "1", "3", "zero"],
    "engine-letter": [writer, big, "1", "1", "3", "letter"],
    "engine-random": [writer, big, "1", "1", "3", "random"],
    "dd": ["dd", "if=/dev/zero", "bs=20M", "count=51", f"of={big}/dd.bin", "status=none"],
}
# Rounds of every command in turn, so that a busy moment of the machine weighs on all alike.
times = {name: [] for name in commands}
for round_ in range(runs):
    for name, command in commands.items():
        for entry in os.listdir(big):
            os.remove(os.path.join(big, entry))
        subprocess.run(["sync"], check=True)
        start = time.perf_counter()
        subprocess.run(command, check=True)
        times[name].append(time.perf_counter() - start)
    print(f"round {round_ + 1}: " + ", ".join(f"{n} {t[-1]:.3f} s" for n, t in times.items()))
for entry in os.listdir(big):
    os.remove(os.path.join(big, entry))
json.dump({"results": [{"command": n, "times": t} for n, t in times.items()]}, open(out, "w"))
EOF_PY

# 2. 10,000 files of 1 KiB, with and without the pause.
echo "## 10,000 files of 1 KiB"
set -x
hyperfine --style basic --runs "$small_runs" --prepare "rm -rf $work/small; sync" \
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
large = {r["command"]: sorted(r["times"]) for r in json.load(open(f"{results}/large.json"))["results"]}
small = {r["command"]: r for r in json.load(open(f"{results}/small.json"))["results"]}
median = lambda t: t[len(t) // 2] if len(t) % 2 else (t[len(t) // 2 - 1] + t[len(t) // 2]) / 2
gib, dd_bytes = 1 << 30, 51 * 20 * 1048576
dd_median, dd_min = dd_bytes / median(large["dd"]), dd_bytes / large["dd"][0]
print()
print("## Summary")
print()
print("| measurement | median (min … max) | rate, median | vs dd, median | vs dd, best runs |")
print("|---|---|---|---|---|")
for name in ("engine-zero", "engine-letter", "engine-random"):
    t = large[name]
    rate = gib / median(t)
    print(f"| 1 GiB {name[7:]}, 1 ms pause | {median(t):.3f} s ({t[0]:.3f} … {t[-1]:.3f}) "
          f"| {rate / 1048576:.0f} MiB/s | {rate / dd_median:.2f}x | {gib / t[0] / dd_min:.2f}x |")
t = large["dd"]
print(f"| dd 51 x 20 MiB | {median(t):.3f} s ({t[0]:.3f} … {t[-1]:.3f}) "
      f"| {dd_median / 1048576:.0f} MiB/s | 1.00x | 1.00x |")
print()
print("| measurement | mean ± sd | rate |")
print("|---|---|---|")
for name, label in (("engine-10000-files", "10,000 x 1 KiB, 1 ms pause"),
                    ("engine-10000-files-nopause", "10,000 x 1 KiB, no pause")):
    r = small[name]
    print(f"| {label} | {r['mean']:.3f} ± {r['stddev'] or 0:.3f} s "
          f"| {10000 / r['mean']:.0f} files/s |")
print()
print("| peak resident memory | KiB | above the base (target <= 21 MiB) |")
print("|---|---|---|")
print(f"| base: a job of no files | {base} | |")
for label, kib in (("2 GiB random letters", random), ("2 GiB zero", zero),
                   ("2 GiB random bytes", byts)):
    print(f"| {label} | {kib} | {(kib - base) / 1024:.1f} MiB |")
EOF
