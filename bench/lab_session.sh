#!/usr/bin/env bash
# phm210-lab over a held port: the sample rate at --interval 0 against a
# simulated meter pacing its reply at 9600 baud, how closely samples keep to
# a 100 ms schedule, and the processor time per sample.
# Usage: bench/lab_session.sh [BUILD_DIR]   (needs phm210-lab and phm210-sim)
# RATE_SECONDS (default 10) and SCHEDULE_SECONDS (default 60) set the lengths.
set -euo pipefail

build=${1:-build}
lab="$build/phm210-lab"
simulator="$build/phm210-sim"
if [ ! -x "$lab" ]; then
  echo "lab_session: no $lab (CLI11, fmt or nlohmann-json missing?); skipped"
  exit 0
fi
rate_seconds=${RATE_SECONDS:-10}
schedule_seconds=${SCHEDULE_SECONDS:-60}

. "$(dirname "$0")/simulated_meters.sh"

# Wall, user and system seconds of a command, into $work/time.
timed() {
  local TIMEFORMAT='%R %U %S'
  { time "$@" >"$work/rows" 2>/dev/null; } 2>"$work/time"
}

start_meter paced --ph 7.01 --pace
paced=$(head -n 1 "$work/paced")

# Rate: as fast as the line allows.
timed "$lab" --port "$paced" log --interval 0 --duration "${rate_seconds}s"
read -r wall user sys <"$work/time"
samples=$(grep -c ',ok,' "$work/rows" || true)
awk -v n="$samples" -v w="$wall" -v u="$user" -v s="$sys" 'BEGIN {
  # 7 query bytes and 10 reply bytes ("pH:  7.01" CR), 10 bits each at 9600.
  wire = (7 + 10) * 10 / 9600; reply = 10 * 10 / 9600
  rate = n / w
  printf "log --interval 0 --channels ph: %d samples in %.2f s = %.1f a second\n", n, w, rate
  printf "  wire-limited rate (query and reply at 1.04 ms a byte): %.1f a second: %.0f %%\n", 1 / wire, rate * wire * 100
  printf "  (the simulated meter paces only its %.1f ms reply: at most %.1f a second here)\n", reply * 1000, 1 / reply
  printf "  processor time: %.3f ms a sample (user %.2f s, system %.2f s)\n", (u + s) * 1000 / n, u, s
}'

# Schedule: a sample every 100 ms; NDJSON keeps elapsed_s to the millisecond.
timed "$lab" --port "$paced" log --interval 100ms --duration "${schedule_seconds}s" --format ndjson
read -r wall user sys <"$work/time"
grep -o '"seq":[0-9]*,"time":"[^"]*","elapsed_s":[0-9.]*' "$work/rows" |
  sed 's/"seq":\([0-9]*\),.*"elapsed_s":\(.*\)/\1 \2/' >"$work/times"
last=$(tail -n 1 "$work/times" | awk '{ d = ($2 - ($1 - 1) * 0.1) * 1000; print (d < 0 ? -d : d) }')
awk '{ d = ($2 - ($1 - 1) * 0.1) * 1000; print (d < 0 ? -d : d) }' "$work/times" |
  sort -g |
  awk -v u="$user" -v s="$sys" -v last="$last" '{ d[NR] = $1 }
    END {
      n = NR
      i = int(n * 0.99); if (i < n * 0.99) i++
      printf "log --interval 100ms for %d samples: deviation from the schedule: median %.1f ms, p99 %.1f ms, largest %.1f ms, last %.1f ms (no drift when small)\n", n, d[int((n + 1) / 2)], d[i], d[n], last
      printf "  processor time: %.3f ms a sample\n", (u + s) * 1000 / n
    }'

# What the machine itself allows: a plain loop sleeping to the same 100 ms
# schedule. A virtual machine or a loaded one wakes sleepers late, and no
# program keeps a schedule better than its own wake-ups.
if command -v python3 >/dev/null; then
  python3 - "$schedule_seconds" <<'PYTHON'
import sys, time
count = int(float(sys.argv[1]) * 10)
start = time.monotonic()
late = []
for k in range(1, count + 1):
    due = start + k * 0.1
    time.sleep(max(0.0, due - time.monotonic()))
    late.append((time.monotonic() - due) * 1000)
late.sort()
print("  this machine's own wake-ups on the same schedule: p99 %.1f ms late, "
      "median %.2f ms" % (late[min(len(late) - 1, int(len(late) * 0.99))],
                          late[len(late) // 2]))
PYTHON
fi
