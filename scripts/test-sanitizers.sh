#!/usr/bin/env bash
# Builds the libraries without Qt twice, with AddressSanitizer + UndefinedBehaviorSanitizer
# and with ThreadSanitizer (capture, driver and tools run several threads), and runs their
# tests under each; any sanitizer report fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
common=(-DOMBRIX_WITH_QT=OFF -DOMBRIX_BENCH=OFF)
# The store's and the engine's server cases run under both sanitizers too.
pg_server=$PWD/scripts/pg-test-server.sh
eval "$(bash "$pg_server" start)"
trap 'bash "$pg_server" stop "$OMBRIX_TEST_PG_DATA"' EXIT

OMBRIX_BUILD_DIR=build-asan OMBRIX_BUILD_TYPE=Debug \
  bash scripts/build.sh "${common[@]}" -DOMBRIX_SANITIZE=ON -DOMBRIX_TSAN=OFF
(
  cd build-asan
  export ASAN_OPTIONS=halt_on_error=1:detect_leaks=1:abort_on_error=0
  export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
  ctest --output-on-failure -j "$(nproc)" --timeout 600
)

OMBRIX_BUILD_DIR=build-tsan OMBRIX_BUILD_TYPE=RelWithDebInfo \
  bash scripts/build.sh "${common[@]}" -DOMBRIX_SANITIZE=OFF -DOMBRIX_TSAN=ON
(
  cd build-tsan
  export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:suppressions=$PWD/../scripts/tsan-suppressions.txt
  ctest --output-on-failure -j "$(nproc)" --timeout 600
)
