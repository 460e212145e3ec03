#!/usr/bin/env bash
# Many writers on many cores: 100,000 files of 1 KiB in a tree by 1, 2, 4 and 8 writers, with
# each I/O back end, against as many plain C threads, each in a folder of its own; eight 512 MiB files by eight writers
# against eight dd processes; one 1 GiB file of random bytes against dd of zero bytes. Wall time
# with user and system CPU time for every row.
#
#   bash bench/many_cores_bench.sh [PROGRAM] [FOLDER]
#
# PROGRAM defaults to build/default/cli/plenwick-cli, FOLDER (emptied first, removed at the end)
# to build/many-cores-bench. Needs hyperfine, gcc, dd and python3. RUNS sets the rounds per case
# (default 5; the commands of a case take turns in each), the medians are taken. Writer counts
# above nproc are left out. BIG=0 leaves out the 512 MiB and 1 GiB cases.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cli="$(realpath "${1:-$here/build/default/cli/plenwick-cli}")"
work="${2:-$here/build/many-cores-bench}"
runs="${RUNS:-5}"
count="${COUNT:-100000}"

source "$here/bench/bench_lib.sh"
set_up "$cli" "it" hyperfine gcc python3 dd

echo "# plenwick-cli on many cores"
echo
echo "- program: $cli ($("$cli" --version | head -n 1))"
echo "- folder: $work, file system $(df -T "$work" | awk 'NR==2 {print $2 " on " $1}')"
echo "- machine: nproc $(nproc), $(awk '/MemTotal/ {printf "%.1f GiB", $2/1048576}' /proc/meminfo), $(uname -sr)"
echo "- date: $(date -u '+%Y-%m-%d %H:%M UTC'), $runs rounds after one of warm-up, the commands of a case in turn; medians"
echo "- load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
echo

build_c_loop
# c_threads FOLDER COUNT SIZE N: N threads, thread t making COUNT / N files of SIZE zero bytes in
# FOLDER/t (made by the thread) with open, write and close: the most N writers could get from
# the system with nothing in their way.
cat >"$work/c_threads.c" <<'EOF'
#include <fcntl.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

static const char *root;
static int count, size, threads;
static char *data;

static void *run(void *arg)
{
    const long self = (long)arg;
    char folder[4096], path[4200];
    snprintf(folder, sizeof folder, "%s/%ld", root, self);
    if (mkdir(folder, 0777) != 0) {
        perror(folder);
        exit(1);
    }
    for (int i = 0; i < count / threads; ++i) {
        snprintf(path, sizeof path, "%s/File%d.txt", folder, i);
        const int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        if (fd < 0 || write(fd, data, (size_t)size) != size || close(fd) != 0) {
            perror(path);
            exit(1);
        }
    }
    return NULL;
}

int main(int argc, char **argv)
{
    if (argc != 5)
        return 2;
    root = argv[1];
    count = atoi(argv[2]);
    size = atoi(argv[3]);
    threads = atoi(argv[4]);
    data = calloc(1, (size_t)size);
    pthread_t *ids = calloc((size_t)threads, sizeof *ids);
    for (long t = 0; t < threads; ++t)
        pthread_create(&ids[t], NULL, run, (void *)t);
    for (int t = 0; t < threads; ++t)
        pthread_join(ids[t], NULL);
    return 0;
}
EOF
gcc -O2 -pthread -o "$work/c_threads" "$work/c_threads.c"

# row LABEL CASE CLI_INDEX OTHER_INDEX OTHER_LABEL FILES TARGET: one Markdown row, the ratio of
# the other command's time to plenwick-cli's (above 1: plenwick-cli is faster), both commands'
# CPU times, and plenwick-cli's system time per file against the other's.
row() {
  local label="$1" case="$2" a="$3" b="$4" other="$5" files="$6" target="$7"
  local ta tb r
  ta=$(median "$case" "$a")
  tb=$(median "$case" "$b")
  r=$(ratio "$tb" "$ta")
  local ua sa ub sb
  ua=$(cpu "$case" "$a" user)
  sa=$(cpu "$case" "$a" system)
  ub=$(cpu "$case" "$b" user)
  sb=$(cpu "$case" "$b" system)
  local sys_ratio
  sys_ratio=$(python3 -c 'import sys; a, b = map(float, sys.argv[1:]); print(f"{a / b:.2f}" if b > 0 else "-")' "$sa" "$sb")
  echo "| $label | $(ms "$ta") ms (user $(ms "$ua"), sys $(ms "$sa")) | $other $(ms "$tb") ms (user $(ms "$ub"), sys $(ms "$sb")) | $r | $target | $(pass "$r" "${target#>= }") | $(python3 -c 'import sys; print(f"{float(sys.argv[1]) / float(sys.argv[2]) * 1e6:.1f}")' "$sa" "$files") us, $sys_ratio x |"
}

declare -a rows
rows+=("| case | plenwick-cli | against | ratio | target | met | its system time a file, against the other's |")
rows+=("|---|---|---|---|---|---|---|")

small="-q -n $count --size 1KiB --tree 2,10 --seed 1"
prepare="rm -rf $work/cli $work/c; mkdir -p $work/c; sync"
# Both back ends beside the C program, in turn in each round.
for n in 1 2 4 8; do
  [ "$n" -le "$(nproc)" ] || { echo "-j $n left out: nproc $(nproc)"; continue; }
  if [ "$n" = 1 ]; then
    n_c="$work/c_loop $work/c $count 1024"
    other="C loop"
    target=">= 1.0"
  else
    n_c="$work/c_threads $work/c $count 1024 $n"
    other="$n C threads"
    target=">= 0.9"
  fi
  uring_cli="$cli $small -j $n --io uring $work/cli"
  sync_cli="$cli $small -j $n --io sync $work/cli"
  printf '    %s\n' "$uring_cli" "$sync_cli" "$n_c"
  bench "small$n" "$prepare" "$uring_cli" "$sync_cli" "$n_c"
  rows+=("$(row "$count x 1 KiB, -j $n, --io uring" "small$n" 0 2 "$other" "$count" "$target")")
  rows+=("$(row "$count x 1 KiB, -j $n, --io sync" "small$n" 1 2 "$other" "$count" "$target")")
done

if [ "${BIG:-1}" != 0 ] && [ "$(nproc)" -ge 8 ]; then
  eight_dd="sh -c 'for i in 0 1 2 3 4 5 6 7; do dd if=/dev/zero of=$work/c/dd\$i bs=1M count=512 status=none & done; wait'"
  eight_zero="$cli -q -n 8 --size 512MiB -c zero -j 8 $work/cli"
  eight_random="$cli -q -n 8 --size 512MiB -c random-bytes --seed 1 -j 8 $work/cli"
  printf '    %s\n' "$eight_zero" "$eight_random" "$eight_dd"
  bench eight "$prepare" "$eight_zero" "$eight_random" "$eight_dd"
  rows+=("$(row "8 x 512 MiB zero, -j 8" eight 0 2 "8 dd of zeros" 8 ">= 1.0")")
  rows+=("$(row "8 x 512 MiB random bytes, -j 8" eight 1 2 "8 dd of zeros" 8 ">= 1.0")")
  one_random="$cli -q --size 1GiB -c random-bytes --seed 1 $work/cli"
  one_dd="dd if=/dev/zero of=$work/c/dd.bin bs=1M count=1024 status=none"
  printf '    %s\n' "$one_random" "$one_dd"
  bench big "$prepare" "$one_random" "$one_dd"
  rows+=("$(row "1 GiB random bytes" big 0 1 "dd of zeros" 1 ">= 1.0")")
fi

echo
printf '%s\n' "${rows[@]}"
