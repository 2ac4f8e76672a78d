#!/usr/bin/env bash
# A throw-away PostgreSQL server for the tests, in a temporary folder, run by an
# unprivileged user (root creates the system user ombrixtest for it; anyone else runs it
# as themselves). It listens on a Unix socket in its folder only.
#
#   eval "$(bash scripts/pg-test-server.sh start)"   # prints the exports for the tests
#   bash scripts/pg-test-server.sh stop  "$OMBRIX_TEST_PG_DATA"
#   bash scripts/pg-test-server.sh pause "$OMBRIX_TEST_PG_DATA"   # stop, keep the folder
#   bash scripts/pg-test-server.sh resume "$OMBRIX_TEST_PG_DATA"  # start again
#
# Exports: OMBRIX_TEST_PG (a postgresql:// URI without password), OMBRIX_TEST_PG_DATA
# (the folder), OMBRIX_TEST_PG_CONTROL (this script, for tests that stop the server).
set -euo pipefail
bin=${OMBRIX_PG_BIN:-/usr/lib/postgresql/15/bin}
user=$(id -un)
[ "$(id -u)" -eq 0 ] && user=ombrixtest
here=$(cd "$(dirname "$0")" && pwd)/$(basename "$0")

as_user() {
  if [ "$(id -u)" -eq 0 ]; then (cd / && runuser -u "$user" -- "$@"); else "$@"; fi
}

case "${1:-}" in
  start)
    if [ "$(id -u)" -eq 0 ] && ! id "$user" >/dev/null 2>&1; then
      useradd --system --no-create-home --shell /usr/sbin/nologin "$user"
    fi
    dir=$(mktemp -d /tmp/ombrix-pg.XXXXXX)
    chmod 0700 "$dir"
    [ "$(id -u)" -eq 0 ] && chown "$user" "$dir"
    as_user "$bin/initdb" -D "$dir/data" -U ombrix -A trust -E UTF8 --locale=C.UTF-8 >"$dir/initdb.log" 2>&1 ||
      { cat "$dir/initdb.log" >&2; exit 1; }
    cat >>"$dir/data/postgresql.conf" <<EOF
listen_addresses = ''
unix_socket_directories = '$dir'
unix_socket_permissions = 0700
max_connections = 200
fsync = off
EOF
    as_user "$bin/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w start >/dev/null
    as_user "$bin/createdb" -h "$dir" -U ombrix ombrix
    echo "export OMBRIX_TEST_PG='postgresql://ombrix@/ombrix?host=$dir'"
    echo "export OMBRIX_TEST_PG_DATA='$dir'"
    echo "export OMBRIX_TEST_PG_CONTROL='$here'"
    ;;
  stop)
    dir=${2:?the server folder}
    as_user "$bin/pg_ctl" -D "$dir/data" -m fast -w stop >/dev/null 2>&1 || true
    rm -rf "$dir"
    ;;
  pause)
    as_user "$bin/pg_ctl" -D "${2:?the server folder}/data" -m fast -w stop >/dev/null
    ;;
  resume)
    dir=${2:?the server folder}
    as_user "$bin/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w start >/dev/null
    ;;
  *)
    echo "usage: $0 start | stop DIR | pause DIR | resume DIR" >&2
    exit 2
    ;;
esac
