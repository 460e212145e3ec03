#!/usr/bin/env bash
# Jobs through the real main window, offscreen (see window_bench.cpp):
#   - RUNS rounds of 10,000 files of 1 KiB against the 1 ms pause's floor (a plain loop of
#     sleep 1 ms + open/write/close, timed before and after the window's job in each round);
#   - STEADY_RUNS rounds of 100,000 empty files, the first and the last 10,000 rows compared.
# Prints every round's figures and a Markdown summary with the medians.
#
# Usage: [RUNS=3] [STEADY_RUNS=1] [RATE_FILES=10000] [STEADY_FILES=100000]
#        bash bench/run_window_bench.sh <build folder> [<scratch folder>]
set -euo pipefail

build="${1:?the build folder (with bench/window_bench)}"
scratch="${2:-$build/window-bench-files}"
runs="${RUNS:-3}"
steady_runs="${STEADY_RUNS:-1}"
rate_files="${RATE_FILES:-10000}"
steady_files="${STEADY_FILES:-100000}"
bench="$build/bench/window_bench"
[ -x "$bench" ] || { echo "no $bench: cmake --build $build --target window_bench" >&2; exit 1; }
export QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}"

log="$(mktemp)"
trap 'rm -f "$log"; rm -rf "$scratch"' EXIT

echo "machine: $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg)"
for round in $(seq 1 "$runs"); do
  echo "== rate round $round: $rate_files files of 1 KiB"
  "$bench" "$scratch" "$rate_files" 0 2>/dev/null | tee -a "$log"
done
for round in $(seq 1 "$steady_runs"); do
  echo "== steady round $round: $steady_files empty files"
  "$bench" "$scratch" 0 "$steady_files" 2>/dev/null | tee -a "$log"
done
echo "load average afterwards $(cut -d' ' -f1-3 /proc/loadavg)"

median() { # key [field]: the median of that field over all rounds
  awk -v key="$1" -v f="${2:-2}" '$1 == key { print $f }' "$log" | sort -g |
    awk '{ v[NR] = $1 } END { if (NR == 0) print "-"; else if (NR % 2) print v[(NR + 1) / 2]; else printf "%.4f\n", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

cat <<EOF

| measurement | median of the rounds |
|---|---|
| floor: sleep 1 ms + open/write/close, files/s | $(median floor_files_per_second) |
| window job, 1 KiB files, files/s | $(median window_files_per_second) |
| window vs floor, whole runs (target >= 0.9) | $(median window_vs_floor) |
| floor, median ms per file | $(median floor_median_ms_per_file) |
| window, median ms per file | $(median window_median_ms_per_file) |
| window vs floor, median file (target >= 0.9) | $(median window_vs_floor_median) |
| 100,000 empty files, seconds | $(median steady_seconds) |
| first 10,000 rows, seconds | $(median steady_first_tenth_seconds) |
| last 10,000 rows, seconds | $(median steady_last_tenth_seconds) |
| last vs first, whole tenths (target 0.9 .. 1.1) | $(median steady_last_vs_first) |
| median row gap, first / last tenth, ms | $(median steady_median_gap_ms 2) / $(median steady_median_gap_ms 3) |
| last vs first, median gap (target 0.9 .. 1.1) | $(median steady_last_vs_first_median) |
EOF
