#!/usr/bin/env bash
# Every test again, built with AddressSanitizer and UndefinedBehaviorSanitizer
# (gcc). On success the results, the tests that did not run and any compiler
# or linker warning; the build and test log on failure.
set -euo pipefail
cd "$(dirname "$0")/../.."
. .ci/report.sh
export DEBIAN_FRONTEND=noninteractive

# make test-sanitize installs gcc's sanitizer run-times when missing.
probe=$(mktemp -d)
trap 'rm -rf "$probe"' EXIT

log="$probe/sanitize.log"
if ! make test-sanitize >"$log" 2>&1; then
  grep -E -B2 -A30 'ERROR: (AddressSanitizer|LeakSanitizer)|runtime error|Failed|\*\*\*' "$log" | tail -n 300
  tail -n 40 "$log"
  echo "sanitizer suite failed" >&2
  exit 1
fi
grep -E 'tests passed' "$log"
report_skipped "$log" build-sanitize/Testing/Temporary/LastTest.log
report_warnings "$log"
