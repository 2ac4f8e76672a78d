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
# As root, a few cases run as that unprivileged user too (root passes where they must see
# a refusal).
if [ "$(id -u)" -eq 0 ]; then
  id -u ombrixtest >/dev/null 2>&1 || useradd --system --no-create-home --shell /usr/sbin/nologin ombrixtest
  export OMBRIX_UNPRIVILEGED_USER=ombrixtest
fi
cd "${OMBRIX_BUILD_DIR:-build}"
# Widget tests draw offscreen; the tray tests start their own X server.
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
# One more test than cores: the longest (the tray's) mostly waits on its X server.
ctest --output-on-failure -j "$(($(nproc) + 1))" --timeout 300
