#!/usr/bin/env bash
# phm210-lab log --publish against a local Mosquitto: the rate of one
# --interval 0 session with and without publishing (publishing must keep at
# least 95 % of it), and a room of simulated meters, each logged by its own
# session, published with every sample and timed from the sample's time to
# a subscriber's receipt (p99 under 50 ms).
# Usage: bench/mqtt_publish.sh [BUILD_DIR]   (needs phm210-lab, phm210-sim,
# mosquitto, mosquitto_sub and python3)
# RATE_SECONDS (default 10), ROOM_METERS (30), ROOM_SECONDS (20) and
# ROOM_INTERVAL (100ms) set the runs.
set -euo pipefail

build=${1:-build}
lab="$build/phm210-lab"
simulator="$build/phm210-sim"
broker=$(command -v mosquitto || echo /usr/sbin/mosquitto)
for needed in "$lab" "$simulator" "$broker"; do
  if [ ! -x "$needed" ]; then
    echo "mqtt_publish: no $needed; skipped"
    exit 0
  fi
done
for needed in mosquitto_sub python3; do
  if ! command -v "$needed" >/dev/null; then
    echo "mqtt_publish: no $needed; skipped"
    exit 0
  fi
done
if ! "$lab" log --help | grep -q -- --publish; then
  echo "mqtt_publish: $lab has no --publish; skipped"
  exit 0
fi
rate_seconds=${RATE_SECONDS:-10}
room_meters=${ROOM_METERS:-30}
room_seconds=${ROOM_SECONDS:-20}
room_interval=${ROOM_INTERVAL:-100ms}

. "$(dirname "$0")/simulated_meters.sh"

port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
cat >"$work/mosquitto.conf" <<CONF
listener $port 127.0.0.1
allow_anonymous true
persistence false
user root
max_queued_messages 0
CONF
"$broker" -c "$work/mosquitto.conf" 2>"$work/broker.log" &
pids+=($!)
for _ in $(seq 100); do
  python3 -c "import socket; socket.create_connection(('127.0.0.1', $port))" 2>/dev/null && break
  sleep 0.05
done

# Rate: the same meter, without and with publishing: one paced at 9600 baud
# as the real one, then one that answers at once, where the line no longer
# hides the processor time that publishing costs.
start_meter paced --ph 7.01 --pace
start_meter instant --ph 7.01
paced=$(head -n 1 "$work/paced")
rate() {
  local samples
  rm -f "$work/rate-$1"
  "$lab" --port "$meter" log --interval 0 --duration "${rate_seconds}s" \
    --format ndjson --output "$work/rate-$1" "${@:2}" 2>/dev/null
  samples=$(grep -c '"status":"ok"' "$work/rate-$1" || true)
  awk -v n="$samples" -v s="$rate_seconds" 'BEGIN { printf "%.1f", n / s }'
}
meter=$paced
plain=$(rate plain)
published=$(rate published --publish "mqtt://127.0.0.1:$port/bench/rate")
awk -v a="$plain" -v b="$published" 'BEGIN {
  share = b / a * 100
  printf "log --interval 0: %.1f samples a second alone, %.1f publishing each: %.1f %% (at least 95 %%: %s)\n",
    a, b, share, ((share >= 95) ? "met" : "NOT MET")
}'
meter=$(head -n 1 "$work/instant")
plain=$(rate plain)
published=$(rate published --publish "mqtt://127.0.0.1:$port/bench/rate")
awk -v a="$plain" -v b="$published" 'BEGIN {
  printf "  with a meter that answers at once: %.0f a second alone, %.0f publishing: %.1f %%\n", a, b, b / a * 100
  printf "  (there the meter, the broker and the session share the processors)\n"
}'

# The room: every session's readings, each stamped on receipt.
mosquitto_sub -p "$port" -q 1 -t 'room/+/reading' -F '%U %t %p' \
  >"$work/received" &
sub=$!
pids+=($sub)
sleep 0.5
sessions=()
for n in $(seq "$room_meters"); do
  start_meter "meter$n" --ph 7.01 --drift 1 --pace
  "$lab" --port "$(head -n 1 "$work/meter$n")" log --interval "$room_interval" \
    --duration "${room_seconds}s" --format ndjson --output "$work/room$n" \
    --publish "mqtt://127.0.0.1:$port/room/bench-$n" 2>"$work/room$n.err" &
  sessions+=($!)
done
for session in "${sessions[@]}"; do wait "$session"; done
sleep 1
kill "$sub" 2>/dev/null || true

python3 - "$work" "$room_meters" "$room_interval" "$room_seconds" <<'PYTHON'
import datetime, json, sys
work, meters, interval, seconds = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4]
logged = {}
for n in range(1, meters + 1):
    with open(f"{work}/room{n}") as record:
        lines = record.read().splitlines()[1:]
    logged[f"room/bench-{n}/reading"] = [json.loads(line)["seq"] for line in lines]
received = {}
latencies = []
with open(f"{work}/received") as lines:
    for line in lines:
        stamp, topic, payload = line.rstrip("\n").split(" ", 2)
        sample = json.loads(payload)
        taken = datetime.datetime.fromisoformat(sample["time"]).timestamp()
        latencies.append((float(stamp) - taken) * 1000)
        received.setdefault(topic, []).append(sample["seq"])
total = sum(len(seqs) for seqs in logged.values())
every = all(received.get(topic) == seqs for topic, seqs in logged.items())
latencies.sort()
def at(share):
    return latencies[min(len(latencies) - 1, int(len(latencies) * share))]
print(f"a room of {meters} sessions, a sample every {interval} for {seconds} s: "
      f"{total} samples logged, {len(latencies)} received, "
      f"every one once and in order: {'yes' if every else 'NO'}")
print(f"  from the sample's time to the subscriber: median {at(0.5):.1f} ms, "
      f"p99 {at(0.99):.1f} ms, largest {latencies[-1]:.1f} ms "
      f"(p99 under 50 ms: {'met' if at(0.99) < 50 else 'NOT MET'})")
print("  (the sample's time is when its query went out, to the millisecond; "
      "the meter's reply at 9600 baud is part of it)")
PYTHON
