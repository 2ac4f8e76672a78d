#!/usr/bin/env bash
# Sets up the machine, builds everything and runs every test; ends with CTest's summary.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh
# As root, a few cases run as an unprivileged user of their own (root passes where they
# must see a refusal).
if [ "$(id -u)" -eq 0 ]; then
  id -u ombrix-test >/dev/null 2>&1 ||
    useradd --system --no-create-home --home-dir /nonexistent --shell /usr/sbin/nologin ombrix-test
  export OMBRIX_UNPRIVILEGED_USER=ombrix-test
fi
cd "${OMBRIX_BUILD_DIR:-build}"
# Widget tests draw offscreen; the tray tests start their own X server.
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
ctest --output-on-failure -j "$(nproc)" --timeout 300
