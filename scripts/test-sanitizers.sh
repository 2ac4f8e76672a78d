#!/usr/bin/env bash
# Builds the libraries without Qt with AddressSanitizer and UndefinedBehaviorSanitizer and
# runs their tests; any sanitizer report fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
OMBRIX_BUILD_DIR=build-asan OMBRIX_BUILD_TYPE=Debug \
  bash scripts/build.sh -DOMBRIX_WITH_QT=OFF -DOMBRIX_SANITIZE=ON -DOMBRIX_BENCH=OFF
cd build-asan
export ASAN_OPTIONS=halt_on_error=1:detect_leaks=1:abort_on_error=0
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
ctest --output-on-failure -j "$(nproc)" --timeout 600
