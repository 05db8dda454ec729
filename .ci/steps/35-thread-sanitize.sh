#!/usr/bin/env bash
# The suites of serve, the overview and publishing, built with
# ThreadSanitizer (gcc) with the programs they run: their threads (the
# connections, the broker's network thread, the spool shared with it) race
# nowhere. Any report fails the step, whichever process made it. On success
# the results, the tests that did not run and any compiler or linker
# warning; on failure the failed tests and every report.
set -euo pipefail
cd "$(dirname "$0")/../.."
. .ci/report.sh
export DEBIAN_FRONTEND=noninteractive

# make test-tsan installs gcc's thread sanitizer run-time when missing.
log=$(mktemp)
trap 'rm -f "$log"' EXIT
if ! make test-tsan >"$log" 2>&1; then
  grep -E -A30 '\*\*\*Failed|\*\*\*Timeout|error:' "$log" | tail -n 200
  sed -n '/^== .*tsan-reports/,$p' "$log" | head -n 400
  tail -n 20 "$log"
  echo "thread sanitizer suite failed" >&2
  exit 1
fi
grep -E 'tests passed' "$log"
report_skipped "$log" build-tsan/Testing/Temporary/LastTest.log
report_warnings "$log"
