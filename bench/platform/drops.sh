#!/usr/bin/env bash
# Frames lost on a live interface: one UDP burst seen at the same time by ombrixview and by
# `tcpdump -w /dev/null`, on a veth pair between two network namespaces made here (and
# removed at the end). Prints what was sent, what each saw, and what each says it dropped.
#   bash bench/platform/drops.sh [RATE] [SECONDS] [IP_LENGTH]    (as root)
# RATE datagrams per second (0: as fast as the sender goes), default 5000 for 15 s of
# 1000-byte datagrams.
set -euo pipefail
cd "$(dirname "$0")/../.."
rate="${1:-5000}"
seconds="${2:-15}"
length="${3:-1000}"
if [ "$(id -u)" != 0 ]; then
  echo "SKIPPED: network namespaces need root" >&2
  exit 1
fi
program="${OMBRIXVIEW:-build/src/app/ombrixview}"   # OMBRIXVIEW=another build to compare
[ -n "${OMBRIXVIEW:-}" ] || cmake --build build -j2 --target ombrixview >/dev/null

work="$(mktemp -d)"
source bench/platform/veth-pair.sh
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  remove_veth_pair
  rm -rf "$work"
}
trap cleanup EXIT

make_veth_pair
ip -n "$a" neigh replace 10.77.0.2 lladdr "$(ip netns exec "$b" cat /sys/class/net/vb/address)" dev va

cp "$program" "$work/ombrixview"
export OMBRIX_REGISTRY_DIR="$work"
ip netns exec "$b" sh -c "cd '$work' && exec ./ombrixview --headless --interface vb --range 10.77.0.1-10.77.0.254" \
  >"$work/out.txt" 2>"$work/err.txt" &
ombrix=$!
pids+=("$ombrix")
ip netns exec "$b" tcpdump -i vb -n -w /dev/null udp 2>"$work/tcpdump.txt" &
tcpdump=$!
pids+=("$tcpdump")
for _ in $(seq 100); do
  grep -q "Monitoring since" "$work/err.txt" && grep -q "listening on" "$work/tcpdump.txt" && break
  sleep 0.1
done

sent="$(ip netns exec "$a" python3 - "$rate" "$seconds" "$length" <<'PY'
import socket, sys, time
rate, seconds, length = int(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3])
count = (rate or 5000) * seconds
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
payload = b'x' * (length - 28)
sent = 0
start = time.monotonic()
for i in range(count):
    if rate:
        wait = start + i / rate - time.monotonic()
        if wait > 0:
            time.sleep(wait)
    try:
        s.sendto(payload, ('10.77.0.2', 9))
        sent += 1
    except OSError:
        pass
print(sent)
PY
)"
sleep 4  # a statistics step after the burst, so an older build without a last step at stop compares too
kill -INT "$tcpdump"
wait "$tcpdump" || true
kill -TERM "$ombrix"
wait "$ombrix" || true

counted="$(python3 - "$work/Ombrix_DB.mdb" "$length" <<'PY'
import sqlite3, sys
db = sqlite3.connect(sys.argv[1])
row = db.execute("SELECT AccBytes FROM TrafficPath WHERE SourceIP='10.77.0.1' AND DestinationIP='10.77.0.2'").fetchone()
print((row[0] if row else 0) // int(sys.argv[2]))
PY
)"
dropped="$(grep -o "[0-9]* frames dropped" "$work/out.txt" | tail -1 | cut -d" " -f1 || true)"
echo "burst: $sent datagrams of $length bytes sent, rate ${rate}/s (0: unpaced), ${seconds} s"
echo "ombrixview: $counted counted ($(( 100 * counted / (sent > 0 ? sent : 1) )) %), ${dropped:-0} reported dropped"
echo "tcpdump:    $(grep -E 'captured|dropped by kernel' "$work/tcpdump.txt" | tr '\n' ' ')"
