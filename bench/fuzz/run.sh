#!/usr/bin/env bash
# Runs the snapshot loader's fuzz target for a bounded time and prints its figures
# (executions, executions per second, coverage, corpus, peak memory).
#   bash bench/fuzz/run.sh [SECONDS]        (default 120)
# Builds with clang in build-fuzz (libFuzzer, AddressSanitizer, UndefinedBehaviorSanitizer).
set -euo pipefail
cd "$(dirname "$0")/../.."
seconds="${1:-120}"
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$PWD}"
if ! command -v clang++ >/dev/null; then
  apt-get install -y --no-install-recommends clang >/dev/null
fi
cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DOMBRIX_WITH_QT=OFF -DOMBRIX_BENCH=OFF -DOMBRIX_CAPTURE_FUZZ=ON -DOMBRIX_PCH=OFF >/dev/null
cmake --build build-fuzz -j2 --target snapshot_fuzz >/dev/null

# Seeds: a whole snapshot as the current file, as the backup, and both, cut and not.
corpus="$(mktemp -d)"
trap 'rm -rf "$corpus"' EXIT
python3 - "$corpus" <<'PY'
import os, struct, sys
d = sys.argv[1]
snap = bytearray(9640)
struct.pack_into('<I', snap, 0, 1)
for r in range(86):
    for c in range(6):
        struct.pack_into('<Q', snap, 4 + r * 112 + 64 + 8 * c, r * 6 + c + 1)
def seed(name, shape, current, backup):
    with open(os.path.join(d, name), 'wb') as f:
        # The target splits the rest in half: pad the shorter half to the longer one.
        n = max(len(current), len(backup))
        f.write(bytes([shape]) + bytes(current).ljust(n, b'\0') + bytes(backup).ljust(n, b'\0'))
seed('both-whole', 3, snap, snap)
seed('current-whole', 1, snap, b'')
seed('backup-whole', 2, snap, snap)
seed('current-cut', 3, snap[:4], snap[:4])
seed('current-folder', 6, snap, snap)
PY
log="$(mktemp)"
start=$(date +%s)
build-fuzz/tests/capture/snapshot_fuzz "$corpus" -max_total_time="$seconds" -max_len=20000 \
  -print_final_stats=1 >"$log" 2>&1 || { tail -40 "$log"; exit 1; }
end=$(date +%s)
echo "snapshot_fuzz: $((end - start)) s wall"
grep -E "^(#[0-9]+[[:space:]]+DONE|stat::)" "$log" || tail -5 "$log"
