#!/usr/bin/env bash
# The web server's figures (see WebBench.cpp): scrapes with 256 hosts, the step with and
# without 50 event streams and 10 scrapes a second, the whole replay with and without the
# server; 9 alternating rounds each. The replay's capture is made on first use into /tmp.
#   bash bench/web/run.sh [ROUNDS]
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${OMBRIX_BUILD_DIR:-build}
cmake --build "$build" -j2 --target web_bench replay_bench ombrixview >/dev/null
bench=$build/bench/web/web_bench
capture=/tmp/ombrix-whole-2M.pcap
[ -f "$capture" ] || "$build/bench/replay/replay_bench" generate "$capture" 2000000
"$bench" scrape
"$bench" step "${1:-9}"
"$bench" whole "$build/src/app/ombrixview" "$capture" "${1:-9}"
