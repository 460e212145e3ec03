# Shared by the benchmark scripts: their set-up, the plain C loop the small-file cases are held
# against, and the commands timed in turn by hyperfine, with the figures read from its results.

# set_up PROGRAM WHAT TOOL...: stops when a tool or PROGRAM (an executable, built from target
# WHAT) is missing; then empties $work (removed at the end) and $results beside it.
set_up() {
  local program="$1" what="$2"
  shift 2
  for tool in "$@"; do
    command -v "$tool" >/dev/null || { echo "missing: $tool" >&2; exit 1; }
  done
  [ -x "$program" ] || { echo "no program at $program; build $what first" >&2; exit 1; }
  rm -rf "$work"
  mkdir -p "$work"
  work="$(realpath "$work")"
  results="$work.json.d"
  rm -rf "$results"
  mkdir -p "$results"
  trap 'rm -rf "$work"' EXIT
}

# build_c_loop: compiles $work/c_loop FOLDER COUNT SIZE (open, write SIZE zero bytes, close,
# COUNT times, plain single thread) and $work/c_tree2 FOLDER COUNT SIZE (the same files in a
# 2,10 tree from two threads holding their folders open, the free space asked before each: what
# two writers ask of the system when they make one file at a time).
build_c_loop() {
cat >"$work/c_loop.c" <<'EOF'
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

int main(int argc, char **argv)
{
    if (argc != 4)
        return 2;
    const char *folder = argv[1];
    const int count = atoi(argv[2]);
    const int size = atoi(argv[3]);
    char *data = calloc(1, (size_t)size);
    char path[4096];
    for (int i = 0; i < count; ++i) {
        snprintf(path, sizeof path, "%s/File%d.txt", folder, i);
        const int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        if (fd < 0 || write(fd, data, (size_t)size) != size || close(fd) != 0) {
            perror(path);
            return 1;
        }
    }
    free(data);
    return 0;
}
EOF
gcc -O2 -o "$work/c_loop" "$work/c_loop.c"
cat >"$work/c_tree2.c" <<'EOF'
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

/* What plenwick-cli -j 2 --tree 2,10 asks of the system making one file at a time (where it
   cannot hand the system many at once), with nothing else: two threads, each
   in leaf folders of its own (COUNT / 100 consecutive files a leaf, the leaves taken in turn),
   each holding the target folder and its current leaf open (made from the target); the free
   space asked through the target before every file, then open (by name, from the leaf), write
   SIZE zero bytes, close. */
static const char *root;
static int count, size;
static char *data;

static void *run(void *arg)
{
    const long self = (long)arg;
    const int per_leaf = count / 100 > 0 ? count / 100 : 1;
    char folder[4096], name[64];
    struct statfs fs;
    const int target = open(root, O_PATH | O_DIRECTORY | O_CLOEXEC);
    int leaf_fd = -1;
    if (target < 0) {
        perror(root);
        exit(1);
    }
    for (int i = 0; i < count; ++i) {
        const int leaf = i / per_leaf;
        if (leaf % 2 != self)
            continue;
        if (i % per_leaf == 0) {
            /* The leaf is made from the target, its parent only when it is missing. */
            char parent[64];
            snprintf(parent, sizeof parent, "%d", leaf / 10 % 10);
            snprintf(folder, sizeof folder, "%d/%d", leaf / 10 % 10, leaf % 10);
            if (mkdirat(target, folder, 0777) != 0 && errno == ENOENT) {
                mkdirat(target, parent, 0777);
                mkdirat(target, folder, 0777);
            }
            if (leaf_fd >= 0)
                close(leaf_fd);
            leaf_fd = openat(target, folder, O_PATH | O_DIRECTORY | O_CLOEXEC);
            if (leaf_fd < 0) {
                perror(folder);
                exit(1);
            }
        }
        snprintf(name, sizeof name, "File%d.txt", i);
        if (fstatfs(target, &fs) != 0) {
            perror(root);
            exit(1);
        }
        const int fd = openat(leaf_fd, name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 || write(fd, data, (size_t)size) != size || close(fd) != 0) {
            perror(name);
            exit(1);
        }
    }
    close(leaf_fd);
    close(target);
    return NULL;
}

int main(int argc, char **argv)
{
    if (argc != 4)
        return 2;
    root = argv[1];
    count = atoi(argv[2]);
    size = atoi(argv[3]);
    data = calloc(1, (size_t)size);
    pthread_t threads[2];
    for (long t = 0; t < 2; ++t)
        pthread_create(&threads[t], NULL, run, (void *)t);
    for (int t = 0; t < 2; ++t)
        pthread_join(threads[t], NULL);
    free(data);
    return 0;
}
EOF
gcc -O2 -pthread -o "$work/c_tree2" "$work/c_tree2.c"
}

# bench NAME PREPARE COMMAND...: the commands take turns, one run each a round, PREPARE before
# every run, one round of warm-up and then $runs rounds, each run timed by hyperfine. A shared
# machine drifts over a minute; taking turns gives every command the same moments, so the ratios
# hold where whole series one after the other would not. $results/NAME.json has each command's
# times and their median; the medians and ranges go to stderr.
bench() {
  local name="$1" prepare="$2"
  shift 2
  local round index command
  for ((round = 0; round <= runs; round++)); do
    index=0
    for command in "$@"; do
      hyperfine --style none --runs 1 --prepare "$prepare" \
        --export-json "$results/$name.$round.$index.json" "$command" >/dev/null
      index=$((index + 1))
    done
  done
  python3 - "$results" "$name" "$runs" "$#" <<'EOF_PY' >&2
import json, statistics, sys
results, name, runs, count = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
merged = []
for index in range(count):
    runs_of = [json.load(open(f"{results}/{name}.{r}.{index}.json"))["results"][0]
               for r in range(1, runs + 1)]
    times = [run["times"][0] for run in runs_of]
    merged.append({"command": runs_of[0]["command"], "times": times,
                   "median": statistics.median(times), "min": min(times), "max": max(times),
                   "user": statistics.median(run["user"] for run in runs_of),
                   "system": statistics.median(run["system"] for run in runs_of)})
    print(f"{name} {index}: median {merged[-1]['median'] * 1000:.1f} ms "
          f"({min(times) * 1000:.1f} ... {max(times) * 1000:.1f}, {runs} runs in turn): "
          f"{merged[-1]['command']}")
json.dump({"results": merged}, open(f"{results}/{name}.json", "w"))
EOF_PY
}

# median NAME INDEX: the median time of the INDEX-th command of NAME (the median, as a shared
# machine's outliers pull the mean far off).
median() {
  python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["results"][int(sys.argv[2])]["median"])' \
    "$results/$1.json" "$2"
}

# cpu NAME INDEX user|system: the median user or system CPU seconds of that command's runs.
cpu() {
  python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["results"][int(sys.argv[2])][sys.argv[3]])' \
    "$results/$1.json" "$2" "$3"
}
ratio() { python3 -c 'import sys; print(f"{float(sys.argv[1]) / float(sys.argv[2]):.2f}")' "$@"; }
rate() { python3 -c 'import sys; print(f"{float(sys.argv[1]) / float(sys.argv[2]) / 1048576:.0f}")' "$@"; }
ms() { python3 -c 'import sys; print(f"{float(sys.argv[1]) * 1000:.1f}")' "$@"; }
pass() { python3 -c 'import sys; print("yes" if float(sys.argv[1]) >= float(sys.argv[2]) else "NO")' "$@"; }
