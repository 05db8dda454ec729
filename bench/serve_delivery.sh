#!/usr/bin/env bash
# phm210-lab serve with a class watching: 100 event streams at once against
# `serve --interval 100ms` on the simulated meter, and how late each reading
# reaches each stream (from the sample's time to its arrival): p50, p99 and
# max, and whether every one arrived within 100 ms.
# Usage: bench/serve_delivery.sh [BUILD_DIR]   (needs phm210-lab with serve,
# phm210-sim and bench/serve_delivery_bench)
# STREAMS (default 100), RUN_SECONDS (default 30), INTERVAL (default 100ms)
# and LIMIT_MS (default 100) change the run.
set -euo pipefail

build=${1:-build}
lab="$build/phm210-lab"
simulator="$build/phm210-sim"
bench="$build/bench/serve_delivery_bench"
streams=${STREAMS:-100}
seconds=${RUN_SECONDS:-30}
interval=${INTERVAL:-100ms}
limit=${LIMIT_MS:-100}
if [ ! -x "$lab" ] || [ ! -x "$bench" ]; then
  echo "serve_delivery: no $lab or $bench; skipped"
  exit 0
fi

. "$(dirname "$0")/simulated_meters.sh"

start_meter still --ph 7.01
device=$(head -n 1 "$work/still")
"$lab" --port "$device" serve --listen 127.0.0.1:0 --records "$work" \
  --interval "$interval" >"$work/serve.out" 2>"$work/serve.err" &
pids+=($!)
for _ in $(seq 100); do
  grep -q '^Open http' "$work/serve.out" 2>/dev/null && break
  sleep 0.1
done
port=$(sed -n 's|^Open http://127.0.0.1:\([0-9]*\)/.*|\1|p' "$work/serve.out")
if [ -z "$port" ]; then
  echo "serve_delivery: serve did not start:"
  cat "$work/serve.err"
  exit 1
fi
echo "serve --interval $interval, $streams event streams for ${seconds} s:"
"$bench" "$port" "$streams" "$seconds" "$limit"
