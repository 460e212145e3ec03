#!/usr/bin/env bash
# Jobs through the real main window, offscreen (see window_bench.cpp):
#   - RUNS rounds of 10,000 files of 1 KiB against the 1 ms pause's floor (a plain loop of
#     sleep 1 ms + open/write/close, timed before and after the window's job in each round);
#   - STEADY_RUNS rounds of 100,000 empty files, the first and the last 10,000 rows compared.
# Prints every round's figures and a Markdown summary with the medians.
# BASELINE=<another build folder> runs that build's window_bench too, right before this build's
# in every round (the same rounds, interleaved), and sets the two side by side in the summary.
#
# Usage: [RUNS=3] [STEADY_RUNS=1] [RATE_FILES=10000] [STEADY_FILES=100000] [BASELINE=<build>]
#        bash bench/run_window_bench.sh <build folder> [<scratch folder>]
set -euo pipefail

build="${1:?the build folder (with bench/window_bench)}"
scratch="${2:-$build/window-bench-files}"
runs="${RUNS:-3}"
steady_runs="${STEADY_RUNS:-1}"
rate_files="${RATE_FILES:-10000}"
steady_files="${STEADY_FILES:-100000}"
baseline="${BASELINE:-}"
builds=("$build")
[ -n "$baseline" ] && builds=("$baseline" "$build")
for b in "${builds[@]}"; do
  [ -x "$b/bench/window_bench" ] ||
    { echo "no $b/bench/window_bench: cmake --build $b --target window_bench" >&2; exit 1; }
done
export QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}"

logs=()
for _ in "${builds[@]}"; do logs+=("$(mktemp)"); done
trap 'rm -f "${logs[@]}"; rm -rf "$scratch"' EXIT

run_all() { # kind files_rate files_steady round
  local i
  for i in "${!builds[@]}"; do
    echo "== $1 round $4: ${builds[$i]}"
    "${builds[$i]}/bench/window_bench" "$scratch" "$2" "$3" 2>/dev/null | tee -a "${logs[$i]}"
  done
}

echo "machine: $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg)"
for round in $(seq 1 "$runs"); do
  run_all "rate ($rate_files files of 1 KiB)" "$rate_files" 0 "$round"
done
for round in $(seq 1 "$steady_runs"); do
  run_all "steady ($steady_files empty files)" 0 "$steady_files" "$round"
done
echo "load average afterwards $(cut -d' ' -f1-3 /proc/loadavg)"

median() { # log key [field]: the median of that field over all rounds
  awk -v key="$2" -v f="${3:-2}" '$1 == key { print $f }' "$1" | sort -g |
    awk '{ v[NR] = $1 } END { if (NR == 0) print "-"; else if (NR % 2) print v[(NR + 1) / 2]; else printf "%.4f\n", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

row() { # title key [field]: one line of the summary, a column per build
  local line="| $1 |" i
  for i in "${!builds[@]}"; do line+=" $(median "${logs[$i]}" "$2" "${3:-2}") |"; done
  echo "$line"
}
gap_row() { # the median row gaps of the first and the last tenth
  local line="| median row gap, first / last tenth, ms |" i
  for i in "${!builds[@]}"; do
    line+=" $(median "${logs[$i]}" steady_median_gap_ms 2) / $(median "${logs[$i]}" steady_median_gap_ms 3) |"
  done
  echo "$line"
}
cpu_row() { # the window thread's processor time per row, first and last tenth
  local line="| window thread, processor time per row, first / last tenth, ms |" i
  for i in "${!builds[@]}"; do
    line+=" $(median "${logs[$i]}" steady_window_cpu_ms_per_row 2) / $(median "${logs[$i]}" steady_window_cpu_ms_per_row 3) |"
  done
  echo "$line"
}

echo
header="| measurement |" rule="|---|"
for b in "${builds[@]}"; do header+=" $b, median of the rounds |"; rule+="---|"; done
echo "$header"
echo "$rule"
row "floor: sleep 1 ms + open/write/close, files/s" floor_files_per_second
row "window job, 1 KiB files, files/s" window_files_per_second
row "window vs floor, whole runs (target >= 0.9)" window_vs_floor
row "floor, median ms per file" floor_median_ms_per_file
row "window, median ms per file" window_median_ms_per_file
row "window vs floor, median file (target >= 0.9)" window_vs_floor_median
row "100,000 empty files, seconds" steady_seconds
row "first 10,000 rows, seconds" steady_first_tenth_seconds
row "last 10,000 rows, seconds" steady_last_tenth_seconds
row "last vs first, whole tenths (target 0.9 .. 1.1)" steady_last_vs_first
gap_row
row "last vs first, median gap (target 0.9 .. 1.1)" steady_last_vs_first_median
cpu_row
row "window thread, last vs first (processor time per row)" steady_window_cpu_last_vs_first
