#!/usr/bin/env bash
# CPU per frame of live capture: the same burst (`tcpreplay --topspeed` of a capture file)
# sent over a veth pair between two network namespaces made here (and removed at the end),
# captured in alternating rounds by ombrixview and by `tcpdump -i IF -w /dev/null` with
# default options. Per round: the capturer's CPU time (user + system, /proc/PID/stat) from
# just before the burst to 1 s after it, per million frames sent, and what it dropped.
# Medians (min-max) over the rounds. OMBRIX_BASELINE=another build of ombrixview runs in the
# same rounds as "before" (the three take turns at going first).
#   bash bench/platform/live-cpu.sh [FILE] [ROUNDS]    (as root; needs tcpreplay:
#                                                        apt-get install tcpreplay)
# FILE defaults to a generated 1,000,000-frame /24 capture (replay_bench generate).
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${OMBRIX_BUILD_DIR:-build}
file="${1:-/tmp/ombrix-live-1M.pcap}"
rounds="${2:-5}"
if [ "$(id -u)" != 0 ]; then
  echo "SKIPPED: network namespaces need root" >&2
  exit 1
fi
command -v tcpreplay >/dev/null || { echo "tcpreplay is missing: apt-get install tcpreplay" >&2; exit 1; }
program="${OMBRIXVIEW:-$build/src/app/ombrixview}"   # OMBRIXVIEW=another build to compare
if [ -z "${OMBRIXVIEW:-}" ]; then
  cmake --build "$build" -j2 --target ombrixview replay_bench >/dev/null
fi
[ -f "$file" ] || "$build/bench/replay/replay_bench" generate "$file" 1000000

work="$(mktemp -d)"
source bench/platform/veth-pair.sh
capturer=""
cleanup() {
  [ -n "$capturer" ] && kill "$capturer" 2>/dev/null || true
  remove_veth_pair
  rm -rf "$work"
}
trap cleanup EXIT

make_veth_pair
cp "$program" "$work/ombrixview"
contenders="ombrixview tcpdump"
if [ -n "${OMBRIX_BASELINE:-}" ]; then
  cp "$OMBRIX_BASELINE" "$work/ombrixview-before"
  contenders="ombrixview tcpdump before"
fi
export OMBRIX_REGISTRY_DIR="$work"

# utime + stime of a process, in seconds.
cpu() { awk -v hz="$(getconf CLK_TCK)" '{ printf "%.3f", ($14 + $15) / hz }' "/proc/$1/stat"; }

# One round: $1 = ombrixview, before or tcpdump. Prints "CPU_SECONDS SENT DROPPED".
round() {
  rm -f "$work"/Ombrix_DB.mdb* "$work"/*.txt
  local binary=./ombrixview
  [ "$1" = before ] && binary=./ombrixview-before
  if [ "$1" != tcpdump ]; then
    ip netns exec "$b" sh -c "cd '$work' && exec $binary --headless --interface vb --range 10.0.0.0-10.0.0.255" \
      >"$work/out.txt" 2>"$work/err.txt" &
    capturer=$!
    ready="Monitoring since"
  else
    ip netns exec "$b" tcpdump -i vb -w /dev/null >"$work/out.txt" 2>"$work/err.txt" &
    capturer=$!
    ready="listening on"
  fi
  for _ in $(seq 100); do grep -q "$ready" "$work/err.txt" && break; sleep 0.1; done
  sleep 0.5
  local before after sent
  before=$(cpu "$capturer")
  sent=$(ip netns exec "$a" tcpreplay --topspeed -i va "$file" 2>&1 | awk '/Successful packets:/ { print $3 }')
  sleep 1
  after=$(cpu "$capturer")
  if [ "$1" != tcpdump ]; then kill -TERM "$capturer"; else kill -INT "$capturer"; fi
  wait "$capturer" || true
  capturer=""
  local dropped
  if [ "$1" != tcpdump ]; then
    dropped="$(grep -o "[0-9]* frames dropped" "$work/out.txt" | tail -1 | cut -d" " -f1 || true)"
  else
    dropped="$(awk '/dropped by kernel/ { print $1 }' "$work/err.txt")"
  fi
  echo "$(awk -v a="$after" -v b="$before" 'BEGIN { printf "%.3f", a - b }') ${sent:-0} ${dropped:-0}"
}

read -ra list <<<"$contenders"
for r in $(seq "$rounds"); do
  # Each round starts one place further along the list of contenders.
  for i in $(seq 0 $((${#list[@]} - 1))); do
    who="${list[$(( (i + r - 1) % ${#list[@]} ))]}"
    echo "$who $(round "$who")" | tee -a "$work/rounds.log"
  done
done

python3 - "$work/rounds.log" <<'PY'
import statistics, sys
rows = {}
for line in open(sys.argv[1]):
    who, cpu, sent, dropped = line.split()
    rows.setdefault(who, []).append((float(cpu), int(sent), int(dropped)))
def spread(values):
    return f"{statistics.median(values):.3f} ({min(values):.3f}-{max(values):.3f})"
for who, runs in rows.items():
    per = [cpu / sent * 1e6 for cpu, sent, _ in runs if sent]
    print(f"{who:10s} CPU s per million frames {spread(per)}; frames sent {spread([s for _, s, _ in runs])}; "
          f"dropped {spread([d for _, _, d in runs])}")
PY
