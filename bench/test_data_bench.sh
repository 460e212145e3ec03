#!/usr/bin/env bash
# Test data at speed: random bytes, many small files with several writers, manifests, verify and
# memory per writer, each against the plain tool, all in one run on one file system.
#
#   bash bench/test_data_bench.sh [PROGRAM] [FOLDER]
#
# PROGRAM defaults to build/default/cli/plenwick-cli, FOLDER (emptied first, removed at the end)
# to build/test-data-bench. Needs hyperfine, fio, gcc, dd, openssl, sha256sum, xxhsum and GNU
# time. Prints the commands, every figure and a Markdown summary; RUNS sets the rounds per case
# (default 5; the commands of a case take turns in each), the medians are taken.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cli="$(realpath "${1:-$here/build/default/cli/plenwick-cli}")"
work="${2:-$here/build/test-data-bench}"
runs="${RUNS:-5}"

source "$here/bench/bench_lib.sh"
set_up "$cli" "it" hyperfine fio gcc /usr/bin/time python3 dd openssl sha256sum xxhsum

echo "# plenwick-cli test-data benchmarks"
echo
echo "- program: $cli ($("$cli" --version | head -n 1))"
echo "- folder: $work, file system $(df -T "$work" | awk 'NR==2 {print $2 " on " $1}')"
echo "- machine: $(nproc) cores, $(awk '/MemTotal/ {printf "%.1f GiB", $2/1048576}' /proc/meminfo), $(uname -sr)"
echo "- date: $(date -u '+%Y-%m-%d %H:%M UTC'), $runs rounds after one of warm-up, the commands of a case in turn; medians"
echo "- load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
echo

build_c_loop

gib=1073741824
dd_bytes=$((20971520 * 51))

echo "## 1 GiB of random bytes against dd of zero bytes"
random_cli="$cli -q --size 1GiB -c random-bytes --seed 1 $work/random"
random_dd="dd if=/dev/zero of=$work/dd.bin bs=20M count=51 status=none"
printf '    %s\n' "$random_cli" "$random_dd"
bench random "rm -rf $work/random $work/dd.bin; sync" "$random_cli" "$random_dd"
random_rate=$(rate $gib "$(median random 0)")
dd_rate=$(rate $dd_bytes "$(median random 1)")
echo "plenwick-cli $random_rate MiB/s, dd $dd_rate MiB/s"
echo

echo "## 10,000 files of 1 KiB: two writers in a tree, the C loop, fio"
many_cli="$cli -q -n 10000 --size 1KiB -j 2 --tree 2,10 $work/many"
many_c="$work/c_loop $work/loop 10000 1024"
many_c2="$work/c_tree2 $work/tree2 10000 1024"
many_fio="fio --name=many --directory=$work/fio --nrfiles=10000 --filesize=1k --size=10000k --bs=1k --rw=write --ioengine=psync --openfiles=1 --file_service_type=sequential --create_on_open=1 --fallocate=none --output=/dev/null"
printf '    %s\n' "$many_cli" "$many_c" "$many_fio" "$many_c2"
bench many "rm -rf $work/many $work/loop $work/fio $work/tree2; mkdir -p $work/loop $work/fio $work/tree2; sync" \
  "$many_cli" "$many_c" "$many_fio" "$many_c2"
many_t=$(median many 0)
loop_t=$(median many 1)
fio_t=$(median many 2)
tree2_t=$(median many 3)
echo "plenwick-cli $(ms "$many_t") ms, C loop $(ms "$loop_t") ms, fio $(ms "$fio_t") ms, two C threads $(ms "$tree2_t") ms"
echo

echo "## Manifests: 1 GiB of random bytes with and without one"
plain="$cli -q --size 1GiB -c random-bytes --seed 1 $work/m"
with_xxh="$cli -q --size 1GiB -c random-bytes --seed 1 --hash xxh128 --manifest $work/m.xxh $work/m"
with_sha="$cli -q --size 1GiB -c random-bytes --seed 1 --manifest $work/m.sha $work/m"
printf '    %s\n' "$plain" "$with_xxh" "$with_sha"
bench manifest "rm -rf $work/m $work/m.xxh $work/m.sha; sync" "$plain" "$with_xxh" "$with_sha"
plain_t=$(median manifest 0)
xxh_t=$(median manifest 1)
sha_t=$(median manifest 2)
sha_rate=$(rate $gib "$sha_t")
openssl_line=$(openssl speed -seconds 3 -bytes 16384 -evp sha256 2>/dev/null | tail -n 1)
openssl_rate=$(python3 -c 'import sys; print(round(float(sys.argv[-1].rstrip("k")) * 1000 / 1048576))' $openssl_line)
echo "    openssl speed -seconds 3 -bytes 16384 -evp sha256 -> $openssl_rate MiB/s"
echo "no manifest $(ms "$plain_t") ms, xxh128 $(ms "$xxh_t") ms, sha256 $(ms "$sha_t") ms ($sha_rate MiB/s)"
echo

echo "## verify of 1 GiB against sha256sum -c and xxhsum -c"
rm -rf "$work/v"
"$cli" -q --size 1GiB -c random-bytes --seed 2 --manifest "$work/v.sha" "$work/v"
"$cli" -q --size 1GiB -c random-bytes --seed 2 --hash xxh128 --manifest "$work/v.xxh" "$work/v"
verify_sha="$cli verify -q $work/v.sha $work/v"
tool_sha="sh -c 'cd $work/v && sha256sum --quiet -c $work/v.sha'"
verify_xxh="$cli verify -q $work/v.xxh $work/v"
tool_xxh="sh -c 'cd $work/v && xxhsum -q -c $work/v.xxh'"
printf '    %s\n' "$verify_sha" "$tool_sha" "$verify_xxh" "$tool_xxh"
bench verify "true" "$verify_sha" "$tool_sha" "$verify_xxh" "$tool_xxh"
vsha_t=$(median verify 0)
tsha_t=$(median verify 1)
vxxh_t=$(median verify 2)
txxh_t=$(median verify 3)
echo "verify sha256 $(ms "$vsha_t") ms, sha256sum $(ms "$tsha_t") ms, verify xxh128 $(ms "$vxxh_t") ms, xxhsum $(ms "$txxh_t") ms"
echo

echo "## Peak memory per writer: 4 files of 512 MiB"
peak() { /usr/bin/time -f '%M' "$@" 2>&1 >/dev/null | tail -n 1; }
base=$(peak "$cli" -q -n 0 "$work/none")
echo "    /usr/bin/time -f %M $cli -q -n 0 FOLDER -> $base KiB (base)"
declare -A peaks
for content in zero letters random-bytes; do
  for writers in 1 2 4; do
    rm -rf "$work/mem"
    sync
    peaks[$content.$writers]=$(peak "$cli" -q -n 4 --size 512MiB -c "$content" -j "$writers" --hash xxh128 --manifest "$work/mem.xxh" "$work/mem")
    echo "    /usr/bin/time -f %M $cli -q -n 4 --size 512MiB -c $content -j $writers --hash xxh128 --manifest M FOLDER -> ${peaks[$content.$writers]} KiB"
  done
done
rm -rf "$work/mem"
echo

echo "## Summary"
echo
echo "| case | plenwick-cli | reference | ratio | target | met |"
echo "|---|---|---|---|---|---|"
r=$(ratio "$random_rate" "$dd_rate")
echo "| 1 GiB random bytes | $random_rate MiB/s | dd /dev/zero bs=20M $dd_rate MiB/s | $r | >= 0.9 | $(pass "$r" 0.9) |"
r=$(ratio "$loop_t" "$many_t")
echo "| 10,000 x 1 KiB, -j 2 --tree 2,10 | $(ms "$many_t") ms | C open/write/close $(ms "$loop_t") ms | $r | >= 1.5 | $(pass "$r" 1.5) |"
r=$(ratio "$fio_t" "$many_t")
echo "| 10,000 x 1 KiB, -j 2 --tree 2,10 | $(ms "$many_t") ms | fio $(ms "$fio_t") ms | $r | >= 5 | $(pass "$r" 5) |"
r=$(ratio "$tree2_t" "$many_t")
echo "| 10,000 x 1 KiB, -j 2 --tree 2,10 | $(ms "$many_t") ms | two C threads, open/write/close a file $(ms "$tree2_t") ms | $r | - | - |"
r=$(ratio "$loop_t" "$tree2_t")
echo "| the two C threads against the C loop | $(ms "$tree2_t") ms | C open/write/close $(ms "$loop_t") ms | $r | - | - |"
r=$(ratio "$plain_t" "$xxh_t")
echo "| 1 GiB random bytes, --hash xxh128 manifest | $(ms "$xxh_t") ms | no manifest $(ms "$plain_t") ms | $r | >= 0.9 | $(pass "$r" 0.9) |"
r=$(ratio "$sha_rate" "$openssl_rate")
echo "| 1 GiB random bytes, sha256 manifest | $sha_rate MiB/s | openssl speed sha256, one core, $openssl_rate MiB/s | $r | >= 0.85 | $(pass "$r" 0.85) |"
r=$(ratio "$tsha_t" "$vsha_t")
echo "| verify 1 GiB, sha256 | $(ms "$vsha_t") ms | sha256sum -c $(ms "$tsha_t") ms | $r | >= 0.9 | $(pass "$r" 0.9) |"
r=$(ratio "$txxh_t" "$vxxh_t")
echo "| verify 1 GiB, xxh128 | $(ms "$vxxh_t") ms | xxhsum -c $(ms "$txxh_t") ms | $r | >= 0.9 | $(pass "$r" 0.9) |"
echo
echo "| peak memory, 4 x 512 MiB with an xxh128 manifest | -j 1 | -j 2 | -j 4 | most above the base per writer | limit | met |"
echo "|---|---|---|---|---|---|---|"
for content in zero letters random-bytes; do
  worst=$(python3 -c "
base=$base
p={1:${peaks[$content.1]},2:${peaks[$content.2]},4:${peaks[$content.4]}}
print(f'{max((v-base)/w for w,v in p.items())/1024:.1f}')")
  echo "| $content | ${peaks[$content.1]} KiB | ${peaks[$content.2]} KiB | ${peaks[$content.4]} KiB | $worst MiB | 21 MiB | $(python3 -c "print('yes' if $worst <= 21 else 'NO')") |"
done
