#!/usr/bin/env bash
# One process against many: files of 1 KiB in a tree made by eight writers in one process
# (-j 8), by eight processes under mpirun on this host, and by the same eight processes over two
# test hosts (network namespaces of this machine, Open MPI over TCP between them; as root), at
# 100,000 and 1,000,000 files, with the per-file rate of each; and Open MPI's own start and end.
#
#   bash bench/scaling_bench.sh [PROGRAM] [MPI_PROGRAM] [FOLDER]
#
# PROGRAM defaults to build/default/cli/plenwick-cli, MPI_PROGRAM (the mpi preset's build) to
# build/mpi/cli/plenwick-cli, FOLDER (emptied first, removed at the end) to build/scaling-bench.
# Needs hyperfine and Open MPI's mpirun; the test hosts need root (tests/support/test_hosts.sh),
# and are left out where the system refuses them. RUNS sets the runs per case (default 3),
# PROCESSES the processes and writers (default 8), COUNTS the file counts (default
# "100000 1000000"); medians.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cli="$(realpath "${1:-$here/build/default/cli/plenwick-cli}")"
mpi_cli="$(realpath "${2:-$here/build/mpi/cli/plenwick-cli}")"
work="${3:-$here/build/scaling-bench}"
runs="${RUNS:-3}"
np="${PROCESSES:-8}"
counts="${COUNTS:-100000 1000000}"
hosts_script="$here/tests/support/test_hosts.sh"

source "$here/bench/bench_lib.sh"
set_up "$mpi_cli" "the mpi preset" hyperfine mpirun python3
[ -x "$cli" ] || { echo "no program at $cli; build it first" >&2; exit 1; }
# As root (CI), Open MPI has to be told that it may run.
export OMPI_ALLOW_RUN_AS_ROOT=1 OMPI_ALLOW_RUN_AS_ROOT_CONFIRM=1
launch="mpirun --oversubscribe -np $np"
# Two test hosts, half the processes on each, Open MPI over TCP between them.
hosts=1
bash "$hosts_script" 1 true 2>"$work/hosts.err" || { hosts=0; cat "$work/hosts.err" >&2; }
across="bash $hosts_script 2 sh -c '\"\$PLENWICK_TEST_HOSTS_MPIRUN\" -np $np --map-by ppr:$((np / 2)):node \"\$@\"' sh"

echo "# plenwick-cli: one process against many"
echo
echo "- programs: $cli, $mpi_cli ($(mpirun --version | head -n 1))"
echo "- folder: $work, file system $(df -T "$work" | awk 'NR==2 {print $2 " on " $1}')"
echo "- machine: $(nproc) cores, $(uname -sr); $(date -u '+%Y-%m-%d %H:%M UTC'); $runs runs, medians"
echo "- load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
echo

job="-q --size 1KiB --tree 3,10 --seed 1"
# Open MPI's own start and end: the job with no files.
empty="$launch $mpi_cli -q -n 0 $work/empty"
commands=("$empty")
[ "$hosts" = 1 ] && commands+=("$across $mpi_cli -q -n 0 $work/empty")
printf '    %s\n' "${commands[@]}"
bench empty "true" "${commands[@]}"

for n in $counts; do
  commands=("$cli $job -n $n -j $np $work/one" "$launch $mpi_cli $job -n $n $work/many")
  [ "$hosts" = 1 ] && commands+=("$across $mpi_cli $job -n $n $work/hosts")
  printf '    %s\n' "${commands[@]}"
  bench "files$n" "rm -rf $work/one $work/many $work/hosts; sync" "${commands[@]}"
done

per_file() { python3 -c 'import sys; print(f"{float(sys.argv[1]) / float(sys.argv[2]) * 1e6:.1f}")' "$@"; }
hosts_cell() { if [ "$hosts" = 1 ]; then "$@"; else echo "-"; fi; }
echo
echo "| files of 1 KiB | one process, -j $np | mpirun -np $np | rate of mpirun / -j $np | target | met | 2 test hosts x $((np / 2)) | rate of hosts / mpirun |"
echo "|---|---|---|---|---|---|---|---|"
for n in $counts; do
  one=$(median "files$n" 0)
  many=$(median "files$n" 1)
  r=$(ratio "$one" "$many")
  h="-"
  hr="-"
  if [ "$hosts" = 1 ]; then
    h="$(ms "$(median "files$n" 2)") ms"
    hr=$(ratio "$many" "$(median "files$n" 2)")
  fi
  echo "| $n | $(ms "$one") ms | $(ms "$many") ms | $r | >= 0.9 | $(pass "$r" 0.9) | $h | $hr |"
done
echo
first="${counts%% *}"
echo "| per file | one process, -j $np | mpirun -np $np | of mpirun's at $first | target | met | 2 test hosts x $((np / 2)) | of the hosts' at $first |"
echo "|---|---|---|---|---|---|---|---|"
echo "| no files (Open MPI's start and end) | - | $(ms "$(median empty 0)") ms in all | - | - | - | $(hosts_cell ms "$(median empty 1 2>/dev/null || echo 0)") ms in all | - |"
base_many=$(median "files$first" 1)
[ "$hosts" = 1 ] && base_hosts=$(median "files$first" 2)
for n in $counts; do
  one=$(median "files$n" 0)
  many=$(median "files$n" 1)
  r=$(python3 -c "print(f'{($base_many / $first) / ($many / $n):.2f}')")
  h="-"
  hr="-"
  if [ "$hosts" = 1 ]; then
    hosts_t=$(median "files$n" 2)
    h="$(per_file "$hosts_t" "$n") us"
    hr=$(python3 -c "print(f'{($base_hosts / $first) / ($hosts_t / $n):.2f}')")
  fi
  echo "| $n | $(per_file "$one" "$n") us | $(per_file "$many" "$n") us | $r | >= 0.9 (flat) | $(pass "$r" 0.9) | $h | $hr |"
done
echo
echo "- load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
