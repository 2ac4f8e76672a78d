#!/usr/bin/env bash
# Builds the ClientHello reader's libFuzzer target with clang (AddressSanitizer and
# UndefinedBehaviorSanitizer) in build-fuzz/ and runs it for a bounded time.
#   bench/capture/fuzz-client-hello.sh [seconds=120]
# The seed corpus is a few real ClientHellos, made by Python's ssl module over memory BIOs
# (nothing leaves the machine). libFuzzer prints its executions per second and coverage.
set -euo pipefail
cd "$(dirname "$0")/../.."
seconds=${1:-120}
build=${OMBRIX_FUZZ_BUILD_DIR:-build-fuzz}

launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang "${launcher[@]}" \
  -DOMBRIX_WITH_QT=OFF -DOMBRIX_BENCH=OFF -DOMBRIX_SANITIZE=ON -DOMBRIX_CAPTURE_FUZZ=ON -DOMBRIX_PCH=OFF >/dev/null
cmake --build "$build" --target client_hello_fuzz -j 2

corpus="$build/client_hello_corpus"
mkdir -p "$corpus"
python3 - "$corpus" <<'PY'
import ssl, sys, os
out = sys.argv[1]
for i, name in enumerate(["www.example.com", "a.kr", ".".join(["x" * 60] * 4) + ".example.net"]):
    incoming, outgoing = ssl.MemoryBIO(), ssl.MemoryBIO()
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
    context.check_hostname = False
    context.verify_mode = ssl.CERT_NONE
    try:
        context.wrap_bio(incoming, outgoing, server_hostname=name).do_handshake()
    except ssl.SSLWantReadError:
        pass
    hello = outgoing.read()
    for piece in (1, 7, 64):
        with open(os.path.join(out, f"seed-{i}-{piece}"), "wb") as f:
            f.write(bytes([piece - 1]) + hello)
PY

"$build/tests/capture/client_hello_fuzz" "$corpus" -max_total_time="$seconds" -print_final_stats=1 2>&1 |
  grep -E 'stat::|#[0-9]+[[:space:]]+(DONE|INITED)|ERROR|SUMMARY|Test unit' || true
