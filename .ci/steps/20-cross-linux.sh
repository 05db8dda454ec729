#!/usr/bin/env bash
# The unit and end-to-end tests cross-built for other processors and run
# under qemu-user: ARM64 (make test-arm64) and 32-bit x86 with the 32-bit
# Windows program's code generation (make test-i686). The make targets install
# the cross compilers, the emulators and GoogleTest's sources when missing
# (tools/setup/debian-packages.txt). Prints each
# run's results, what ran elsewhere and why, the tests that did not run and
# any compiler or linker warning; the log's end on failure.
set -euo pipefail
cd "$(dirname "$0")/../.."
. .ci/report.sh
export DEBIAN_FRONTEND=noninteractive

log=$(mktemp)
trap 'rm -f "$log"' EXIT
for target in arm64 i686; do
  if ! make "test-$target" >"$log" 2>&1; then
    grep -E -A30 '\*\*\*Failed|\*\*\*Timeout|error:' "$log" | tail -n 300
    tail -n 40 "$log"
    echo "$target suite under qemu-user failed" >&2
    exit 1
  fi
  echo "-- $target"
  grep -E '^test-|^  (from|threaded)|tests passed|\*\*\*Skipped' "$log" || true
  # Both builds' records of this target's runs, before the next overwrites
  # the native one.
  report_skipped "$log" "build-$target/Testing/Temporary/LastTest.log" \
    "${BUILD_DIR:-build}/Testing/Temporary/LastTest.log"
  report_warnings "$log"
done
# The emulator's own fault that shaped one test, shown as it stands; it
# fails nothing here.
echo "-- qemu-i386"
make -s qemu-i386-fault 2>&1 | grep '^qemu-i386' || true
