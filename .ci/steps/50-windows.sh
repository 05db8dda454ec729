#!/usr/bin/env bash
# The Windows programs: cross-builds both with mingw-w64, checks them, and runs
# the end-to-end suite against the x86-64 one under Wine. On success the
# tests that did not run, with the reason (what Wine cannot show), and any
# compiler or linker warning; on failure the whole log is shown.
set -euo pipefail
cd "$(dirname "$0")/../.."
. .ci/report.sh

# make windows and make test-windows install mingw-w64 and Wine when missing.
log=$(mktemp)
trap 'rm -f "$log"' EXIT
# The native side (the simulated meter, the suites) has the main build's
# flags: it is that build, made already by make test.
native=${BUILD_DIR:-build}
if ! make windows test-windows WINE_TEST_DIR="$native" >"$log" 2>&1; then
  cat "$log"
  echo "windows: make windows test-windows failed" >&2
  exit 1
fi
# The end-to-end suites print their output into the log; the Windows unit
# tests run under CTest.
report_skipped "$log" "$native/tests/windows/Testing/Temporary/LastTest.log"
report_warnings "$log"
