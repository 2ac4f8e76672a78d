#!/usr/bin/env bash
# Sets up the machine, builds everything and runs every test; ends with CTest's summary.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh
cd "${OMBRIX_BUILD_DIR:-build}"
# Widget tests draw offscreen; the tray tests start their own X server.
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
ctest --output-on-failure -j "$(nproc)" --timeout 300
