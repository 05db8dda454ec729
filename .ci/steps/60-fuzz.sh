#!/usr/bin/env bash
# Each fuzz target for 60 seconds (clang, libFuzzer). Prints one line per
# target, and any compiler or linker warning of their build; on a finding,
# the broken property and the input.
set -euo pipefail
cd "$(dirname "$0")/../.."
. .ci/report.sh
export DEBIAN_FRONTEND=noninteractive

# make fuzz-build installs clang and libFuzzer when missing.
log=$(mktemp)
trap 'rm -f "$log"' EXIT
if ! make fuzz-build FUZZ_DIR=build-fuzz >"$log" 2>&1; then
  tail -n 60 "$log"
  exit 1
fi
report_warnings "$log"
./fuzz/run.sh build-fuzz "${FUZZ_SECONDS:-60}"
