#!/usr/bin/env bash
# The driver's tests again with the software double-extended type forced on,
# in its own build directory (the companion computes in double: its suites run
# in the main build). On success the results, the tests that did not run and
# any compiler or linker warning; the log's end on failure.
set -euo pipefail
cd "$(dirname "$0")/../.."
. .ci/report.sh
export DEBIAN_FRONTEND=noninteractive

log=$(mktemp)
trap 'rm -f "$log"' EXIT
if ! make test-soft-extended >"$log" 2>&1; then
  grep -E -A30 '\*\*\*Failed|\*\*\*Timeout|error:' "$log" | tail -n 300
  tail -n 40 "$log"
  echo "suite on the software double-extended type failed" >&2
  exit 1
fi
grep -E 'tests passed' "$log"
report_skipped "$log" build-soft-extended/Testing/Temporary/LastTest.log
report_warnings "$log"
