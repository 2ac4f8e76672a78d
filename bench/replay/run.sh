#!/usr/bin/env bash
# Times the whole program (exec to exit, a fresh database each run) against
# `tcpdump -r FILE -w /dev/null` and a plain libpcap read of the same file, in alternating
# order, on a generated 2,000,000-frame LAN capture (256 inside hosts, 4096 flows) and on a
# 1,000-frame one. The captures are generated on first use into /tmp, not kept here.
#   bash bench/replay/run.sh [ROUNDS]
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${OMBRIX_BUILD_DIR:-build}
cmake --build "$build" -j2 --target replay_bench ombrixview >/dev/null
bench=$build/bench/replay/replay_bench
big=/tmp/ombrix-whole-2M.pcap
small=/tmp/ombrix-whole-1k.pcap
[ -f "$big" ] || "$bench" generate "$big" 2000000
[ -f "$small" ] || "$bench" generate "$small" 1000
"$bench" compare "$build/src/app/ombrixview" "$big" "${1:-5}"
"$bench" compare "$build/src/app/ombrixview" "$small" 21
