#!/usr/bin/env bash
# The launcher's cost: 10,000 files of 1 KiB in a tree by two writers in one process against two
# processes under mpirun, and the per-file rate under mpirun from 10,000 to 100,000 files.
#
#   bash bench/scaling_bench.sh [PROGRAM] [MPI_PROGRAM] [FOLDER]
#
# PROGRAM defaults to build/default/cli/plenwick-cli, MPI_PROGRAM (the mpi preset's build) to
# build/mpi/cli/plenwick-cli, FOLDER (emptied first, removed at the end) to build/scaling-bench.
# Needs hyperfine and Open MPI's mpirun. RUNS sets the runs per case (default 5); medians.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cli="$(realpath "${1:-$here/build/default/cli/plenwick-cli}")"
mpi_cli="$(realpath "${2:-$here/build/mpi/cli/plenwick-cli}")"
work="${3:-$here/build/scaling-bench}"
runs="${RUNS:-5}"

source "$here/bench/bench_lib.sh"
set_up "$mpi_cli" "the mpi preset" hyperfine mpirun python3
[ -x "$cli" ] || { echo "no program at $cli; build it first" >&2; exit 1; }
# As root (CI), Open MPI has to be told that it may run.
export OMPI_ALLOW_RUN_AS_ROOT=1 OMPI_ALLOW_RUN_AS_ROOT_CONFIRM=1
launch="mpirun --oversubscribe -np 2"

echo "# plenwick-cli under mpirun"
echo
echo "- programs: $cli, $mpi_cli ($(mpirun --version | head -n 1))"
echo "- folder: $work, file system $(df -T "$work" | awk 'NR==2 {print $2 " on " $1}')"
echo "- machine: $(nproc) cores, $(uname -sr); $(date -u '+%Y-%m-%d %H:%M UTC'); $runs runs, medians"
echo "- load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
echo

job="-q --size 1KiB --tree 2,10 --seed 1"
# Open MPI's own start and end: the job with no files.
empty="$launch $mpi_cli -q -n 0 $work/empty"
printf '    %s\n' "$empty"
bench empty "true" "$empty"
empty_t=$(median empty 0)

for n in 10000 100000; do
  one="$cli $job -n $n -j 2 $work/one"
  two="$launch $mpi_cli $job -n $n $work/two"
  printf '    %s\n' "$one" "$two"
  bench "files$n" "rm -rf $work/one $work/two; sync" "$one" "$two"
done
one10=$(median files10000 0)
two10=$(median files10000 1)
one100=$(median files100000 0)
two100=$(median files100000 1)

per_file() { python3 -c 'import sys; print(f"{float(sys.argv[1]) / float(sys.argv[2]) * 1e6:.1f}")' "$@"; }
echo
echo "| case | one process, -j 2 | mpirun -np 2 | rate of mpirun / -j 2 | target | met |"
echo "|---|---|---|---|---|---|"
r=$(ratio "$one10" "$two10")
echo "| 10,000 x 1 KiB | $(ms "$one10") ms | $(ms "$two10") ms | $r | >= 0.9 | $(pass "$r" 0.9) |"
r=$(ratio "$one100" "$two100")
echo "| 100,000 x 1 KiB | $(ms "$one100") ms | $(ms "$two100") ms | $r | - | - |"
echo
echo "| mpirun -np 2 | per file | of the per-file rate at 10,000 | target | met |"
echo "|---|---|---|---|---|"
echo "| no files (Open MPI's start and end) | $(ms "$empty_t") ms in all | - | - | - |"
echo "| 10,000 x 1 KiB | $(per_file "$two10" 10000) us | 1.00 | - | - |"
r=$(python3 -c "print(f'{($two10 / 10000) / ($two100 / 100000):.2f}')")
echo "| 100,000 x 1 KiB | $(per_file "$two100" 100000) us | $r | >= 0.9 (flat) | $(pass "$r" 0.9) |"
r=$(python3 -c "print(f'{(($two10 - $empty_t) / 10000) / (($two100 - $empty_t) / 100000):.2f}')")
echo "| the same, less the start and end | - | $r | - | - |"
