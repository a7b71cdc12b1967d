#!/usr/bin/env bash
# Runs every fuzz target over its seed corpus for a bounded time.
#   fuzz/run.sh [seconds per target] [target ...]
# Needs the fuzz preset built: cmake --preset fuzz && cmake --build --preset fuzz
# New inputs go to a scratch folder, never into the committed corpus. A target
# fails when it ends with an error, when any sanitizer report shows in its
# output (a report that let it go on included) or when it leaves an input
# that crashed, leaked, hung or ran out of memory. Every target runs; after a
# failure the scratch folder stays, with each target's log and inputs, and
# the script ends with status 1.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-10}
shift || true
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  targets=(fuzz_engine_config fuzz_declared_type fuzz_stored_values fuzz_general_number
           fuzz_decimal_text fuzz_date_time_picture fuzz_escaping fuzz_table_file
           fuzz_reader_replies fuzz_csv_field)
fi
# The first undefined behaviour ends a run, except in SQLite's own code where
# the suppression list names it (its reasons are in the list).
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:suppressions=$PWD/fuzz/ubsan.supp"
report='runtime error:|==ERROR: |^SUMMARY: [A-Za-z]*Sanitizer'
scratch=$(mktemp -d /tmp/vorn-fuzz-XXXXXX)
failed=()
for target in "${targets[@]}"; do
  mkdir -p "$scratch/$target/corpus"
  log="$scratch/$target.log"
  echo "== $target (${seconds}s)"
  # One worker; -timeout makes a hang (seconds per input) a failure too.
  status=0
  build-fuzz/fuzz/"$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -artifact_prefix="$scratch/$target/" -print_final_stats=1 \
    "$scratch/$target/corpus" "fuzz/corpus/$target" >"$log" 2>&1 || status=$?
  grep -E '^stat::number_of_executed_units' "$log" || true
  inputs=$(find "$scratch/$target" -maxdepth 1 -type f \
    \( -name 'crash-*' -o -name 'leak-*' -o -name 'timeout-*' -o -name 'oom-*' \) | sort)
  why=()
  [ "$status" -ne 0 ] && why+=("exit status $status")
  grep -qE "$report" "$log" && why+=("a sanitizer report")
  [ -n "$inputs" ] && why+=("failing inputs")
  if [ ${#why[@]} -gt 0 ]; then
    grep -vE '^#[0-9]+' "$log" | tail -60
    echo "$target failed ($(IFS=,; echo "${why[*]}" | sed 's/,/, /g')); its log is $log"
    for input in $inputs; do
      echo "  replay: UBSAN_OPTIONS=$UBSAN_OPTIONS build-fuzz/fuzz/$target $input"
    done
    failed+=("$target")
  fi
done
if [ ${#failed[@]} -gt 0 ]; then
  echo "failed: ${failed[*]}; kept $scratch"
  exit 1
fi
rm -rf "$scratch"
