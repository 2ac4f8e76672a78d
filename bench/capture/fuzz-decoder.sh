#!/usr/bin/env bash
# Builds the frame decoder's libFuzzer target with clang (AddressSanitizer and
# UndefinedBehaviorSanitizer) in build-fuzz/ and runs it for a bounded time.
#   bench/capture/fuzz-decoder.sh [seconds=120]
# The seed corpus is a few frames of each kind the decoder reads: tagged and untagged IPv4
# TCP and UDP, IPv6 behind extension headers, ARP, a Router Advertisement, first
# fragments, a length claimed beyond the frame and a jumbogram. libFuzzer prints
# its executions per second and coverage.
set -euo pipefail
cd "$(dirname "$0")/../.."
seconds=${1:-120}
build=${OMBRIX_FUZZ_BUILD_DIR:-build-fuzz}

launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang "${launcher[@]}" \
  -DOMBRIX_WITH_QT=OFF -DOMBRIX_BENCH=OFF -DOMBRIX_SANITIZE=ON -DOMBRIX_CAPTURE_FUZZ=ON -DOMBRIX_PCH=OFF >/dev/null
cmake --build "$build" --target decoder_fuzz -j 2

corpus="$build/decoder_corpus"
mkdir -p "$corpus"
python3 - "$corpus" <<'PY'
import os, struct, sys
out = sys.argv[1]
HOST, ROUTER = bytes.fromhex("02000000000a"), bytes.fromhex("0200000000fe")

def ethernet(src, dst, kind, payload, tags=()):
    tagged = b"".join(struct.pack(">HH", t, 100 + i) for i, t in enumerate(tags))
    return dst + src + tagged + struct.pack(">H", kind) + payload

def ipv4(src, dst, proto, transport, fragment=0, total=None, ident=0):
    total = 20 + len(transport) if total is None else total
    header = struct.pack(">BBHHHBBH4s4s", 0x45, 0, total, ident, fragment, 64,
                         proto, 0, bytes(src), bytes(dst))
    return header + transport

def tcp(sport, dport, payload=b""):
    return struct.pack(">HHIIBBHHH", sport, dport, 1, 0, 0x50, 0x18, 8192, 0, 0) + payload

def udp(sport, dport, size):
    return struct.pack(">HHHH", sport, dport, 8 + size, 0) + bytes(size)

def ipv6(next_header, body, hop_limit=64, extensions=()):
    chain = b""
    types = [t for t, _ in extensions] + [next_header]
    for (kind, field), following in zip(extensions, types[1:]):
        if kind == 44:
            chain += struct.pack(">BBHI", following, 0, field, 7)
        else:
            chain += bytes([following, field - 1]) + bytes(field * 8 - 2)
    first = types[0]
    src = bytes.fromhex("20010db800000000000000000000000a")
    dst = bytes.fromhex("20010db8000100000000000000000001")
    return struct.pack(">IHBB", 0x60000000, len(chain) + len(body), first, hop_limit) + src + dst + chain + body

def jumbogram(body, jumbo):
    # Payload length 0; a hop-by-hop header holding only the Jumbo Payload option.
    hop = bytes([17, 0, 0xC2, 4]) + struct.pack(">I", jumbo)
    src = bytes.fromhex("20010db800000000000000000000000a")
    dst = bytes.fromhex("20010db8000100000000000000000001")
    return struct.pack(">IHBB", 0x60000000, 0, 0, 64) + src + dst + hop + body

def arp(sender_mac, sender, target):
    return struct.pack(">HHBBH", 1, 0x0800, 6, 4, 2) + sender_mac + bytes(sender) + bytes(6) + bytes(target)

inside, outside = [192, 168, 0, 10], [1, 1, 1, 1]
request = b"GET /index.html HTTP/1.1\r\nHost: www.example.com\r\n\r\n"
seeds = {
    "ipv4-web": ethernet(HOST, ROUTER, 0x0800, ipv4(inside, outside, 6, tcp(50000, 80, request))),
    "ipv4-udp-qinq": ethernet(ROUTER, HOST, 0x0800, ipv4(outside, inside, 17, udp(53, 5000, 40)),
                              (0x88A8, 0x8100)),
    "ipv4-fragment": ethernet(ROUTER, HOST, 0x0800, ipv4(outside, inside, 6, tcp(443, 50000), 0x00B9)),
    "ipv4-first-fragment": ethernet(HOST, ROUTER, 0x0800,
                                    ipv4(inside, outside, 17, udp(5000, 53, 64), 0x2000, ident=0x4242)),
    "ipv4-claims-more": ethernet(HOST, ROUTER, 0x0800, ipv4(inside, outside, 17, udp(5000, 53, 28), total=0xFFFF)),
    "ipv6-jumbogram": ethernet(HOST, ROUTER, 0x86DD, jumbogram(udp(5000, 53, 64), 70000)),
    "ipv6-tcp-extensions": ethernet(HOST, ROUTER, 0x86DD,
                                    ipv6(6, tcp(50000, 443, b"x" * 32), extensions=((0, 1), (43, 3), (44, 1)))),
    "ipv6-udp-tagged": ethernet(HOST, ROUTER, 0x86DD, ipv6(17, udp(5000, 53, 64)), (0x8100,)),
    "arp": ethernet(HOST, b"\xff" * 6, 0x0806, arp(HOST, inside, [192, 168, 0, 1])),
    "router-advertisement": ethernet(ROUTER, bytes.fromhex("333300000001"), 0x86DD,
                                     ipv6(58, bytes([134]) + bytes(15), hop_limit=255)),
}
for name, frame in seeds.items():
    for link_layer in (0, 1):
        with open(os.path.join(out, f"{name}-{link_layer}"), "wb") as f:
            f.write(bytes([0xFE | link_layer]) + frame)
PY

"$build/tests/capture/decoder_fuzz" "$corpus" -max_total_time="$seconds" -print_final_stats=1 2>&1 |
  grep -E 'stat::|#[0-9]+[[:space:]]+(DONE|INITED)|ERROR|SUMMARY|Test unit' || true
