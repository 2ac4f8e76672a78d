#!/usr/bin/env bash
# Replays a 2,000,000-frame capture (generated on first use, not kept in the repository)
# through the whole capture chain and times it side by side with tcpdump's read.
#   bash bench/replay/run.sh [FILE]
set -euo pipefail
cd "$(dirname "$0")/../.."
cmake --build build -j2 --target replay_bench >/dev/null
exec build/bench/replay/replay_bench "${1:-/tmp/ombrix-replay-2M.pcap}" 2000000
