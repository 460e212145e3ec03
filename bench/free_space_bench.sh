#!/usr/bin/env bash
# Free space asked when it matters: 100,000 files of 1 KiB in a 2,10 tree at -j 1, 2, 4 and 8,
# one program against another (a build that asks before every file against one that asks when
# the files begun could take half of the last answer), wall and CPU time side by side, and the
# free-space calls each makes at -j 8 counted by strace.
#
#   bash bench/free_space_bench.sh OLD_PROGRAM NEW_PROGRAM [FOLDER]
#
# FOLDER (emptied first, removed at the end) defaults to build/free-space-bench. Needs hyperfine,
# python3 and strace. RUNS sets the runs per case (default 5); means.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
old="$(realpath "$1")"
new="$(realpath "$2")"
work="${3:-$here/build/free-space-bench}"
runs="${RUNS:-5}"

source "$here/bench/bench_lib.sh"
set_up "$new" "plenwick-cli" hyperfine python3 strace
[ -x "$old" ] || { echo "no program at $old" >&2; exit 1; }

echo "# Free space asked when it matters"
echo
echo "- programs: old $old, new $new"
echo "- folder: $work, file system $(df -T "$work" | awk 'NR==2 {print $2 " on " $1}')"
echo "- machine: $(nproc) cores (nproc), $(uname -sr); $(date -u '+%Y-%m-%d %H:%M UTC'); $runs runs, means"
echo "- load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
echo

job="-q -n 100000 --size 1KiB --tree 2,10 --seed 1"
echo "| -j | program | wall (s) | user (s) | system (s) | CPU (s) | wall new / old |"
echo "|---|---|---|---|---|---|---|"
for j in 1 2 4 8; do
  out="$results/j$j.json"
  hyperfine -N -r "$runs" -w 1 --prepare "rm -rf $work/out" --export-json "$out" \
    "$old $job -j $j $work/out" "$new $job -j $j $work/out" >/dev/null
  python3 - "$out" "$j" <<'PY'
import json, sys
results = json.load(open(sys.argv[1]))["results"]
old, new = results
for name, r in (("old", old), ("new", new)):
    ratio = f"{new['mean'] / old['mean']:.2f}x" if name == "new" else ""
    print(f"| {sys.argv[2]} | {name} | {r['mean']:.3f} ± {r['stddev']:.3f} | {r['user']:.3f} | "
          f"{r['system']:.3f} | {r['user'] + r['system']:.3f} | {ratio} |")
PY
done
echo
echo "Free-space calls at -j 8 (strace -f -c -e trace=statfs,fstatfs):"
echo
echo "| program | calls | seconds in them |"
echo "|---|---|---|"
for program in old new; do
  binary="$old"
  [ "$program" = new ] && binary="$new"
  rm -rf "$work/out"
  strace -f -c -e trace=statfs,fstatfs -o "$results/strace_$program.txt" \
    "$binary" $job -j 8 "$work/out"
  awk -v p="$program" '$NF == "total" {print "| " p " | " $4 " | " $2 " |"}' \
    "$results/strace_$program.txt"
done
