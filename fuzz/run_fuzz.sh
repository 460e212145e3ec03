#!/usr/bin/env bash
# Builds the libFuzzer targets (preset "fuzz") and runs each one in turn for the given number of
# seconds (default 60), starting from a copy of the corpus in fuzz/corpus/<target>/ so that the
# repository is never written to. Fails when a target reports a crash, a sanitizer error or a
# broken invariant; the input that did it is kept in build/<preset>/fuzz-runs/<target>/.
# Prints the executions of every target at the end.
#
#   fuzz/run_fuzz.sh [seconds-per-target] [target...]
set -euo pipefail
cd "$(dirname "$0")/.."

seconds="${1:-60}"
shift || true
targets=("$@")
if ((${#targets[@]} == 0)); then
  targets=(fuzz_fill_name_template fuzz_number_rule fuzz_format_file_size fuzz_path_rules)
fi

source scripts/preset.sh
preset="$(ci_preset fuzz)"
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset"

build_dir="build/$preset"
runs_dir="$build_dir/fuzz-runs"
mkdir -p "$runs_dir"

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"

declare -A executions
declare -A outcome
failed=0
for target in "${targets[@]}"; do
  binary="$build_dir/fuzz/$target"
  work="$runs_dir/$target"
  rm -rf "$work"
  mkdir -p "$work/corpus" "$work/artifacts"
  cp fuzz/corpus/"$target"/* "$work/corpus/"
  log="$work/fuzz.log"
  echo "== $target: ${seconds}s"
  status=0
  "$binary" -max_total_time="$seconds" -print_final_stats=1 \
    -timeout=25 -rss_limit_mb=4096 -artifact_prefix="$work/artifacts/" \
    "$work/corpus" >"$log" 2>&1 || status=$?
  runs="$(sed -n 's/^stat::number_of_executed_units: *\([0-9]*\).*/\1/p' "$log" | tail -n1)"
  executions[$target]="${runs:-0}"
  if ((status != 0)) || ls "$work/artifacts/" | grep -q .; then
    outcome[$target]="FAILED (exit $status)"
    failed=1
    echo "-- $target failed; log: $log"
    grep -E -A12 '==== fuzz invariant broken|ERROR: (AddressSanitizer|libFuzzer)|runtime error' "$log" \
      | head -n 40 || true
    ls -1 "$work/artifacts/" | sed 's/^/   artifact: /' || true
  else
    outcome[$target]="ok"
  fi
done

echo
echo "Executions per target (${seconds}s each):"
for target in "${targets[@]}"; do
  printf '  %-26s %12s  %s\n' "$target" "${executions[$target]}" "${outcome[$target]}"
done
exit "$failed"
