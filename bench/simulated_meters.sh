# Sourced by the benchmark scripts: simulated meters that go away with the
# script. Needs $simulator (the phm210-sim to run).
#   start_meter NAME OPTIONS...   starts one; its device path ends up in
#                                 the file $work/NAME
work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

start_meter() {
  "$simulator" "${@:2}" >"$work/$1" &
  pids+=($!)
  for _ in $(seq 100); do [ -s "$work/$1" ] && break; sleep 0.02; done
}
