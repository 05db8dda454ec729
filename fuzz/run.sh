#!/usr/bin/env bash
# Runs every fuzz target for a bounded time: fuzz/run.sh BUILD_DIR SECONDS.
# Each target starts from its seeds in fuzz/corpus/<target>/ (never written
# to) and keeps what it learns in BUILD_DIR/fuzz-corpus/<target>/. A broken
# property or a sanitizer report stops that target; the input is left in
# BUILD_DIR/fuzz-artifacts/ and the script ends with status 1 after the
# remaining targets have run.
set -uo pipefail
build_dir=${1:?build directory}
seconds=${2:-60}
max_len=${FUZZ_MAX_LEN:-10000}
here=$(cd "$(dirname "$0")" && pwd)
targets=(parse_argument_fuzzer parse_reading_fuzzer format_real_fuzzer
         command_line_scanner_fuzzer reply_cutting_fuzzer meter_query_fuzzer)

# Each target uses one processor: FUZZ_JOBS of them run at once (default:
# the processors there are), so that the time spent fuzzing each stays the
# same while the whole takes less.
jobs=${FUZZ_JOBS:-$(nproc)}

mkdir -p "$build_dir/fuzz-artifacts"

# Runs one target; its status says whether it found something.
fuzz_one() {
  local target=$1 corpus="$build_dir/fuzz-corpus/$1"
  mkdir -p "$corpus"
  "$build_dir/fuzz/$target" -max_total_time="$seconds" -max_len="$max_len" \
    -print_final_stats=1 -artifact_prefix="$build_dir/fuzz-artifacts/$target-" \
    "$corpus" "$here/corpus/$target" >"$build_dir/fuzz-artifacts/$target.log" 2>&1
}

# A target's status goes to a file: once `wait -n` has taken a job, its
# status can no longer be asked for by its pid.
for target in "${targets[@]}"; do
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n; done
  status_file="$build_dir/fuzz-artifacts/$target.status"
  rm -f "$status_file"
  { fuzz_one "$target"; echo $? >"$status_file"; } &
done
wait

# The results in the targets' order, once all have run.
failed=()
for i in "${!targets[@]}"; do
  target=${targets[$i]}
  log="$build_dir/fuzz-artifacts/$target.log"
  if [ "$(cat "$build_dir/fuzz-artifacts/$target.status" 2>/dev/null)" = 0 ]; then
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
    echo "$target: ${runs:-?} inputs in ${seconds} s, no finding"
  else
    echo "$target: FINDING (log: $log)"
    grep -A3 -E 'PROPERTY VIOLATED|ERROR: (AddressSanitizer|libFuzzer|UndefinedBehaviorSanitizer)|runtime error' "$log" | head -20
    failed+=("$target")
  fi
done
[ ${#failed[@]} -eq 0 ]
