#!/usr/bin/env bash
# Sets up the machine, builds everything and runs every test; ends with CTest's summary.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh
# The store's tests run on a real PostgreSQL server too: a throw-away one in a temporary
# folder, run by an unprivileged user, stopped when this script ends however it ends.
pg_server=$PWD/scripts/pg-test-server.sh
eval "$(bash "$pg_server" start)"
trap 'bash "$pg_server" stop "$OMBRIX_TEST_PG_DATA"' EXIT
cd "${OMBRIX_BUILD_DIR:-build}"
# Widget tests draw offscreen; the tray tests start their own X server.
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
ctest --output-on-failure -j "$(nproc)" --timeout 300
