#!/usr/bin/env bash
# Fuzzes the pcap replay back end for a bounded time (default 60 s) with libFuzzer, from
# seeds of each file format it reads (pcap in both byte orders, nanosecond pcap, pcapng),
# and prints libFuzzer's last figures. Needs clang (not part of scripts/setup.sh: no test
# needs it; apt-get install -y --no-install-recommends clang).
#   bash bench/replay/fuzz.sh [SECONDS]
set -euo pipefail
cd "$(dirname "$0")/../.."
seconds=${1:-60}
build=${OMBRIX_FUZZ_BUILD_DIR:-build-fuzz}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang \
  -DOMBRIX_WITH_QT=OFF -DOMBRIX_BENCH=OFF -DOMBRIX_SANITIZE=ON -DOMBRIX_REPLAY_FUZZ=ON >/dev/null
cmake --build "$build" -j2 --target replay_fuzz >/dev/null
seeds=$build/replay-fuzz-seeds
corpus=$build/replay-fuzz-corpus
mkdir -p "$seeds" "$corpus"
python3 - "$seeds" <<'PY'
import struct, sys, os
out = sys.argv[1]
frame = bytes(12) + b"\x08\x00" + bytes([0x45, 0, 0, 40]) + bytes(16) + bytes(20)
def pcap(magic, endian, records):
    b = struct.pack(endian + "IHHiIII", magic, 2, 4, 0, 0, 65535, 1)
    for i, f in enumerate(records):
        b += struct.pack(endian + "IIII", 1700000000, i, len(f), len(f)) + f
    return b
open(os.path.join(out, "le.pcap"), "wb").write(pcap(0xa1b2c3d4, "<", [frame, frame[:20]]))
open(os.path.join(out, "be.pcap"), "wb").write(pcap(0xa1b2c3d4, ">", [frame]))
open(os.path.join(out, "ns.pcap"), "wb").write(pcap(0xa1b23c4d, "<", [frame, frame]))
ng = struct.pack("<IIIHHqI", 0x0A0D0D0A, 28, 0x1A2B3C4D, 1, 0, -1, 28)
ng += struct.pack("<IIHHII", 1, 20, 1, 0, 65535, 20)
pad = (len(frame) + 3) & ~3
ng += struct.pack("<IIIIIII", 6, 32 + pad, 0, 0, 1, len(frame), len(frame)) + frame + bytes(pad - len(frame)) + struct.pack("<I", 32 + pad)
open(os.path.join(out, "ng.pcapng"), "wb").write(ng)
PY
"$build/tests/platform/replay_fuzz" "$corpus" "$seeds" -max_total_time="$seconds" \
  -max_len=4096 -print_final_stats=1 2>&1 | grep -E "^(#[0-9]+\s+DONE|stat::|Done|==[0-9]+==ERROR|SUMMARY)" || true
echo "corpus: $(ls "$corpus" | wc -l) inputs in $corpus"
