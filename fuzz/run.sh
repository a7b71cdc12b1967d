#!/usr/bin/env bash
# Runs every fuzz target over its seed corpus for a bounded time.
#   fuzz/run.sh [seconds per target] [target ...]
# Needs the fuzz preset built: cmake --preset fuzz && cmake --build --preset fuzz
# New inputs go to a scratch folder, never into the committed corpus; a crash
# leaves its input there and ends the script with libFuzzer's exit status.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-10}
shift || true
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  targets=(fuzz_engine_config fuzz_declared_type fuzz_stored_values fuzz_general_number
           fuzz_decimal_text fuzz_date_time_picture fuzz_escaping fuzz_table_file
           fuzz_reader_replies)
fi
scratch=$(mktemp -d /tmp/vorn-fuzz-XXXXXX)
for target in "${targets[@]}"; do
  mkdir -p "$scratch/$target"
  echo "== $target (${seconds}s)"
  # One worker; -timeout makes a hang (seconds per input) a failure too.
  status=0
  build-fuzz/fuzz/"$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -artifact_prefix="$scratch/$target/" -print_final_stats=1 \
    "$scratch/$target" "fuzz/corpus/$target" >"$scratch/$target.log" 2>&1 || status=$?
  grep -E '^stat::number_of_executed_units' "$scratch/$target.log" || true
  if [ "$status" -ne 0 ]; then
    grep -vE '^#[0-9]+' "$scratch/$target.log" | tail -60
    echo "$target failed (status $status); its input is in $scratch/$target/"
    exit "$status"
  fi
done
rm -rf "$scratch"
