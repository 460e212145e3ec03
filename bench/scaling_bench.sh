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
one="$cli $job -n 10000 -j 2 $work/one"
two="$launch $mpi_cli $job -n 10000 $work/two"
printf '    %s\n' "$one" "$two"
bench launch "rm -rf $work/one $work/two; sync" "$one" "$two"
one_t=$(median launch 0)
two_t=$(median launch 1)

big="$launch $mpi_cli $job -n 100000 $work/big"
printf '    %s\n' "$big"
bench big "rm -rf $work/big; sync" "$big"
big_t=$(median big 0)

per_file() { python3 -c 'import sys; print(f"{float(sys.argv[1]) / float(sys.argv[2]) * 1e6:.1f}")' "$@"; }
echo
echo "| case | time | per file | ratio | target | met |"
echo "|---|---|---|---|---|---|"
r=$(ratio "$one_t" "$two_t")
echo "| 10,000 x 1 KiB, one process -j 2 | $(ms "$one_t") ms | $(per_file "$one_t" 10000) us | - | - | - |"
echo "| 10,000 x 1 KiB, mpirun -np 2 | $(ms "$two_t") ms | $(per_file "$two_t" 10000) us | $r of -j 2's rate | >= 0.9 | $(pass "$r" 0.9) |"
r=$(python3 -c "print(f'{($two_t / 10000) / ($big_t / 100000):.2f}')")
echo "| 100,000 x 1 KiB, mpirun -np 2 | $(ms "$big_t") ms | $(per_file "$big_t" 100000) us | $r of the 10,000-file rate | >= 0.9 (flat) | $(pass "$r" 0.9) |"
