#!/usr/bin/env bash
# Speed and memory of plenwick-cli against the plain tools, all in one run on one file system.
#
#   bash bench/cli_bench.sh [PROGRAM] [FOLDER]
#
# PROGRAM defaults to build/default/cli/plenwick-cli, FOLDER (where everything is written; it
# is emptied first and removed at the end) to build/cli-bench. Needs hyperfine, fio, gcc and
# GNU time (/usr/bin/time). Prints the commands, every measurement and a summary table in
# Markdown; the raw hyperfine results stay in FOLDER.json.d/.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cli="$(realpath "${1:-$here/build/default/cli/plenwick-cli}")"
work="${2:-$here/build/cli-bench}"
runs="${RUNS:-7}"

source "$here/bench/bench_lib.sh"
set_up "$cli" "it" hyperfine fio gcc /usr/bin/time python3 dd

echo "# plenwick-cli benchmarks"
echo
echo "- program: $cli ($("$cli" --version))"
echo "- folder: $work, file system $(df -T "$work" | awk 'NR==2 {print $2 " on " $1}')"
echo "- machine: $(nproc) cores, $(awk '/MemTotal/ {printf "%.1f GiB", $2/1048576}' /proc/meminfo), $(uname -sr)"
echo "- date: $(date -u '+%Y-%m-%d %H:%M UTC'), $runs rounds after one of warm-up, the commands of a case in turn; figures are medians"
echo "- load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
echo

build_c_loop

gib=1073741824
dd_bytes=$((20971520 * 51))

echo "## 1 GiB of zero bytes"
zero_cli="$cli -q --size 1 -u GiB $work/zero"
zero_dd="dd if=/dev/zero of=$work/dd.bin bs=20M count=51 status=none"
echo "    $zero_cli"
echo "    $zero_dd"
bench zero "rm -rf $work/zero $work/dd.bin; sync" "$zero_cli" "$zero_dd"
zero_cli_t=$(median zero 0)
zero_dd_t=$(median zero 1)
zero_cli_rate=$(rate $gib "$zero_cli_t")
zero_dd_rate=$(rate $dd_bytes "$zero_dd_t")
echo "plenwick-cli $zero_cli_rate MiB/s, dd $zero_dd_rate MiB/s"
echo

echo "## 10,000 files of 1 KiB"
mkdir -p "$work/fio"
many_cli="$cli -q -n 10000 --size 1 -u KiB $work/many"
many_c="$work/c_loop $work/loop 10000 1024"
many_fio="fio --name=many --directory=$work/fio --nrfiles=10000 --filesize=1k --size=10000k --bs=1k --rw=write --ioengine=psync --openfiles=1 --file_service_type=sequential --create_on_open=1 --fallocate=none --output=/dev/null"
echo "    $many_cli"
echo "    $many_c"
echo "    $many_fio"
bench many "rm -rf $work/many $work/loop $work/fio; mkdir -p $work/loop $work/fio; sync" \
  "$many_cli" "$many_c" "$many_fio"
many_cli_t=$(median many 0)
many_c_t=$(median many 1)
many_fio_t=$(median many 2)
echo "plenwick-cli $(ms "$many_cli_t") ms, C loop $(ms "$many_c_t") ms, fio $(ms "$many_fio_t") ms"
echo

echo "## 1 GiB of random bytes"
random_cli="$cli -q --size 1 -u GiB -c random-bytes --seed 1 $work/random"
random_dd="dd if=/dev/urandom of=$work/dd.bin bs=20M count=51 status=none"
echo "    $random_cli"
echo "    $random_dd"
bench random "rm -rf $work/random $work/dd.bin; sync" "$random_cli" "$random_dd"
random_cli_t=$(median random 0)
random_dd_t=$(median random 1)
random_cli_rate=$(rate $gib "$random_cli_t")
random_dd_rate=$(rate $dd_bytes "$random_dd_t")
echo "plenwick-cli $random_cli_rate MiB/s, dd from /dev/urandom $random_dd_rate MiB/s"
echo

echo "## Peak memory, 2 GiB file of each content"
# peak COMMAND...: maximum resident set size in KiB.
peak() { /usr/bin/time -f '%M' "$@" 2>&1 >/dev/null | tail -n 1; }
base_version=$(peak "$cli" --version)
base_empty=$(peak "$cli" -q -n 0 "$work/none")
base=$((base_version > base_empty ? base_version : base_empty))
echo "    /usr/bin/time -f %M $cli --version       -> $base_version KiB"
echo "    /usr/bin/time -f %M $cli -q -n 0 FOLDER  -> $base_empty KiB"
declare -A peaks
for content in zero letter:A letters random-bytes; do
  rm -rf "$work/mem"
  sync
  peaks[$content]=$(peak "$cli" -q --size 2 -u GiB -c "$content" "$work/mem")
  echo "    /usr/bin/time -f %M $cli -q --size 2 -u GiB -c $content FOLDER -> ${peaks[$content]} KiB"
done
rm -rf "$work/mem"
echo

zero_ratio=$(ratio "$zero_cli_rate" "$zero_dd_rate")
c_ratio=$(ratio "$many_c_t" "$many_cli_t")
fio_ratio=$(ratio "$many_fio_t" "$many_cli_t")
random_ratio=$(ratio "$random_cli_rate" "$random_dd_rate")
random_zero_ratio=$(ratio "$random_cli_rate" "$zero_dd_rate")

echo "## Summary"
echo
echo "| case | plenwick-cli | reference | ratio (speed of plenwick-cli / reference) | target | met |"
echo "|---|---|---|---|---|---|"
echo "| 1 GiB zero | $zero_cli_rate MiB/s | dd /dev/zero $zero_dd_rate MiB/s | $zero_ratio | >= 0.95 | $(pass "$zero_ratio" 0.95) |"
echo "| 10,000 x 1 KiB | $(ms "$many_cli_t") ms | C open/write/close $(ms "$many_c_t") ms | $c_ratio | >= 0.7 | $(pass "$c_ratio" 0.7) |"
echo "| 10,000 x 1 KiB | $(ms "$many_cli_t") ms | fio $(ms "$many_fio_t") ms | $fio_ratio | - | - |"
echo "| 1 GiB random-bytes | $random_cli_rate MiB/s | dd /dev/urandom $random_dd_rate MiB/s | $random_ratio | >= 0.5 | $(pass "$random_ratio" 0.5) |"
echo "| 1 GiB random-bytes | $random_cli_rate MiB/s | dd /dev/zero $zero_dd_rate MiB/s (first case) | $random_zero_ratio | >= 0.5 | $(pass "$random_zero_ratio" 0.5) |"
echo
echo "| peak memory, 2 GiB file | max RSS | above the base ($base KiB) | limit | met |"
echo "|---|---|---|---|---|"
for content in zero letter:A letters random-bytes; do
  above=$((peaks[$content] - base))
  ok=$([ "$above" -le 21504 ] && echo yes || echo NO)
  echo "| $content | ${peaks[$content]} KiB | $above KiB ($(python3 -c "print(f'{$above/1024:.1f}')") MiB) | 21 MiB | $ok |"
done
