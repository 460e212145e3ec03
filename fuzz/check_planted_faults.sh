#!/usr/bin/env bash
# Shows that the fuzz targets catch real faults: for each planted fault, a copy of one engine
# source file is changed by a small edit, the target is linked against that copy (in place of
# the library's own object) and run; the run must fail within the time limit. The engine
# sources are never touched. Needs the "fuzz" build (fuzz/run_fuzz.sh 1 makes it).
#
#   fuzz/check_planted_faults.sh [seconds-per-fault]
set -euo pipefail
cd "$(dirname "$0")/.."

seconds="${1:-60}"
build_dir="build/fuzz"
work="$build_dir/planted-faults"
rm -rf "$work"
mkdir -p "$work"

cmake --build --preset fuzz >/dev/null

flags=(-DQT_CORE_LIB -DQT_NO_KEYWORDS -I"$PWD" $(pkg-config --cflags Qt6Core)
       -std=c++20 -fPIC -O1 -g -fno-omit-frame-pointer
       -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined)
qt_libs=$(pkg-config --libs Qt6Core)

# file | sed expression | target | what the fault does
faults=(
  'names.cpp|s/aWidth.iValue > kMaxWidth/aWidth.iValue >= kMaxWidth/|fuzz_fill_name_template|a width of exactly 4096 is refused'
  'names.cpp|s/inserted = true;/inserted = false;/|fuzz_fill_name_template|every directive inserts the part'
  'names.cpp|s/text.truncate(qsizetype(directive.aPrecision.iValue))/text.truncate(qsizetype(directive.aPrecision.iValue) + 1)/|fuzz_fill_name_template|the precision keeps one character too many'
  'number_rule.cpp|s/2147483648ull : 2147483647ull/2147483647ull : 2147483647ull/|fuzz_number_rule|-2147483648 is refused'
  'number_rule.cpp|s/value > 0xFFFFFFFFull/value > 0xFFFFFFFFFull/|fuzz_number_rule|hexadecimal values of 33 to 36 bits are accepted'
  'size_text.cpp|s/1066498193LL/1066498192LL/|fuzz_format_file_size|the first GB size is one byte too low'
  'size_text.cpp|s/rest >= (quint64(1) << (shift - 1))/rest > (quint64(1) << (shift - 1))/|fuzz_format_file_size|an exact half rounds down'
  'paths.cpp|s/path.indexOf(QLatin1Char(.\\\\.), 2)/path.indexOf(QLatin1Char(\x27\\\\\x27), 3)/|fuzz_path_rules|the server name is searched from its second character'
  'paths.cpp|s/(low - 64 + 256) % 256/(low - 65 + 256) % 256/|fuzz_path_rules|drive numbers are one too low'
)

caught=0
total=0
for entry in "${faults[@]}"; do
  IFS='|' read -r file expression target what <<<"$entry"
  total=$((total + 1))
  dir="$work/$total"
  mkdir -p "$dir/corpus"
  sed "$expression" "engine/$file" >"$dir/$file"
  if cmp -s "engine/$file" "$dir/$file"; then
    echo "[$total] $what: edit did not apply to engine/$file (source changed?) - SKIPPED"
    continue
  fi
  clang++ "${flags[@]}" -c "$dir/$file" -o "$dir/mutated.o"
  clang++ "${flags[@]}" -c "fuzz/$target.cpp" -o "$dir/target.o"
  clang++ -fsanitize=fuzzer,address,undefined "$dir/target.o" "$dir/mutated.o" \
    "$build_dir/engine/libplenwick_engine.a" $qt_libs -o "$dir/$target"
  cp fuzz/corpus/"$target"/* "$dir/corpus/"
  start=$(date +%s)
  # The subshell keeps the shell's "Aborted" notice of the expected crash off the output.
  ("$dir/$target" -max_total_time="$seconds" -artifact_prefix="$dir/" "$dir/corpus" \
    >"$dir/fuzz.log" 2>&1; echo $? >"$dir/status") 2>/dev/null || true
  if [ "$(cat "$dir/status")" = 0 ]; then
    echo "[$total] $what: NOT caught in ${seconds}s"
  else
    caught=$((caught + 1))
    reason=$(grep -m1 -E '==== fuzz invariant broken|ERROR: ' "$dir/fuzz.log" || true)
    echo "[$total] $what: caught after $(( $(date +%s) - start ))s ($reason)"
  fi
done
echo "Planted faults caught: $caught of $total"
((caught == total))
