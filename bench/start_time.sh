#!/usr/bin/env bash
# What a run costs before it reaches the meter: the wall time of starting
# `phm210 titre` and waiting for it, against that of /bin/true. Most of the
# difference is what the dynamic loader does for the program. Goal: a ratio
# of at most 1.3.
# Usage: bench/start_time.sh [BUILD_DIR]   (BUILD_DIR needs phm210 and
# bench/start_timer, which `make bench` builds)
set -euo pipefail

build=${1:-build-bench}
program="$build/phm210"
timer="$build/bench/start_timer"
[ -x "$program" ] && [ -x "$timer" ] || { echo "start_time: build $build first" >&2; exit 1; }
runs=${RUNS:-500}
rounds=${ROUNDS:-5}

program_us=$("$timer" "$runs" "$rounds" "$program" titre)
true_us=$("$timer" "$runs" "$rounds" /bin/true)
awk -v program="$program_us" -v truth="$true_us" 'BEGIN {
  printf "start of phm210 titre: %.0f us; of /bin/true: %.0f us\n", program, truth
  printf "start ratio: %.2f (goal: at most 1.3)\n", program / truth
}'
if ldd "$program" 2>/dev/null | grep -q '=>'; then
  echo "note: $program loads shared libraries: $(ldd "$program" | awk '/=>/ {print $1}' | tr '\n' ' ')"
fi
