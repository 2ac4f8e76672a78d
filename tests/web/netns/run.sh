#!/usr/bin/env bash
# The probe in one network namespace, its user in another: the program captures on its
# namespace's interface and serves the live view on that namespace's address over TLS with
# a login; from the other namespace a browser (Debian's chromium through puppeteer-core)
# opens the host list and a host page, and a scrape reads /metrics. Needs root (ip netns).
#   bash run.sh PROGRAM NODE_MODULES [PICTURES_FOLDER]
set -euo pipefail
[ "$(id -u)" -eq 0 ] || { echo "SKIPPED LOUDLY: network namespaces need root" >&2; exit 77; }
program=$(readlink -f "$1")
export NODE_PATH=$(readlink -f "$2")
pictures=${3:-}
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
probe=ombrix-probe-$$ desk=ombrix-desk-$$
cleanup() {
  [ -n "${server:-}" ] && kill "$server" 2>/dev/null && wait "$server" 2>/dev/null
  [ -n "${pinger:-}" ] && kill "$pinger" 2>/dev/null
  ip netns del "$probe" 2>/dev/null || true
  ip netns del "$desk" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
ip netns add "$probe"
ip netns add "$desk"
ip link add vprobe$$ netns "$probe" type veth peer name vdesk$$ netns "$desk"
ip -n "$probe" addr add 10.77.0.1/24 dev vprobe$$
ip -n "$desk" addr add 10.77.0.2/24 dev vdesk$$
ip -n "$probe" link set vprobe$$ up
ip -n "$desk" link set vdesk$$ up
ip -n "$probe" link set lo up
ip -n "$desk" link set lo up

openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=10.77.0.1 -addext subjectAltName=IP:10.77.0.1 \
  -keyout "$work/key.pem" -out "$work/cert.pem" 2>/dev/null
printf 'probe pass\n' | "$program" --web-password admin --web-users "$work/users" >/dev/null
# A loopback-only server is no way in from the other namespace, and a wide address without
# logins and TLS is refused.
if (cd "$work" && ip netns exec "$probe" "$program" --headless --interface vprobe$$ --web 10.77.0.1:8443 \
      >/dev/null 2>"$work/refused.txt"); then
  echo "a wide address without logins and TLS was accepted" >&2; exit 1
fi
grep -q "not a loopback address" "$work/refused.txt"

(cd "$work" && exec ip netns exec "$probe" "$program" --headless --interface vprobe$$ --range 10.77.0.0-10.77.0.255 \
   --web 10.77.0.1:8443 --web-users users --web-cert cert.pem --web-key key.pem >/dev/null 2>"$work/err.txt") &
server=$!
# UDP datagrams from the user's host to the probe's (nothing listens; they are counted).
ip netns exec "$desk" bash -c 'while :; do printf "%0900d" 0 > /dev/udp/10.77.0.1/5004; sleep 0.05; done' \
  >/dev/null 2>&1 &
pinger=$!
for _ in $(seq 50); do grep -q "Serving the live view" "$work/err.txt" 2>/dev/null && break; sleep 0.2; done
sleep 7  # two steps
url=https://10.77.0.1:8443
code=$(ip netns exec "$desk" curl -s -o /dev/null -w '%{http_code}' --cacert "$work/cert.pem" "$url/api/hosts")
[ "$code" = 401 ] || { echo "no login: $code" >&2; exit 1; }
ip netns exec "$desk" curl -sf --cacert "$work/cert.pem" -u 'admin:probe pass' "$url/metrics" > "$work/metrics.txt"
grep -q 'ombrixview_host_bytes_total{address="10.77.0.2"' "$work/metrics.txt" ||
  { echo "the scrape lacks the host" >&2; cat "$work/err.txt" >&2; exit 1; }
ip netns exec "$desk" node "$here/browse.js" "$url" admin 'probe pass' 10.77.0.2 "$pictures"
echo "1 passed, 0 failed"
