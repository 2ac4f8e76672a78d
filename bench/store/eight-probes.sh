#!/usr/bin/env bash
# Eight headless probes at once on one local PostgreSQL server (started here, as the tests
# do), each replaying its own capture into its own site and then monitoring on for a while;
# paired in the same run with one probe on the SQLite file. Reports, per probe, the largest
# gap between two step lines (a step late by at most a second: at most 4 s for the 3-second
# step) and whether its site holds every row the capture gives (compared with the file's).
#
#   bash bench/store/eight-probes.sh [SECONDS]      (after a build into build/)
set -euo pipefail
cd "$(dirname "$0")/../.."
seconds=${1:-45}
build=${OMBRIX_BUILD_DIR:-build}
program=$PWD/$build/src/app/ombrixview
capture_tool=$PWD/$build/tests/ui/shell/make_test_capture
[ -x "$capture_tool" ] || cmake --build "$build" --target make_test_capture >/dev/null
control=$PWD/scripts/pg-test-server.sh
eval "$(bash "$control" start)"
work=$(mktemp -d /tmp/ombrix-probes.XXXXXX)
trap 'bash "$control" stop "$OMBRIX_TEST_PG_DATA"; rm -rf "$work"' EXIT
cd "$work"
export OMBRIX_REGISTRY_DIR=$work
"$capture_tool" office.pcap 200

# The rows a capture must leave: one run on the file, to its end.
mkdir file && (cd file && "$program" --headless --replay ../office.pcap --exit-at-end \
  --range 192.168.0.1-192.168.0.254 >/dev/null 2>err.txt)
# Volumes in bytes as whole numbers, so both stores print them alike.
query='SELECT "IP", CAST(round("Internet_AccDNBytes" * 1000000) AS bigint),
  CAST(round("Internet_AccUPBytes" * 1000000) AS bigint) FROM "TrafficStatistic" ORDER BY 1'
sqlite3 -separator '|' file/Ombrix_DB.mdb "$query" >expected.txt

# Step-line gaps of one probe's output, in seconds: "[2026-12-14 AM 01:11:23] ...".
max_gap() {
  grep -o '^\[[^]]*\]' "$1" | tr -d '[]' | while read -r day half time; do
    date -d "$day $time $half" +%s
  done | awk 'NR > 1 && $1 - p > m { m = $1 - p } { p = $1 } END { print m + 0 }'
}

start_probe() {  # folder, extra arguments...
  local dir=$1; shift
  mkdir -p "$dir"
  (cd "$dir" && exec "$program" --headless --replay ../office.pcap --range 192.168.0.1-192.168.0.254 "$@" \
    >out.txt 2>err.txt) &
  echo $! >"$dir/pid"
}

start_probe file-live
for i in 1 2 3 4 5 6 7 8; do start_probe "probe$i" --database "$OMBRIX_TEST_PG" --site "probe$i"; done
sleep "$seconds"
for dir in file-live probe*; do kill -TERM "$(cat "$dir/pid")"; done
wait

printf '%-10s %14s %8s %s\n' probe max-gap-s steps rows
for dir in file-live probe*; do
  if [ "$dir" = file-live ]; then
    sqlite3 -separator '|' file-live/Ombrix_DB.mdb "$query" >"$dir/rows.txt"
  else
    psql -qAtX -F '|' "$OMBRIX_TEST_PG" -c "SET search_path TO \"$dir\"" -c "$query" >"$dir/rows.txt"
  fi
  verdict=different
  cmp -s expected.txt "$dir/rows.txt" && verdict=all
  printf '%-10s %14s %8s %s\n' "$dir" "$(max_gap "$dir/out.txt")" "$(grep -c '^\[' "$dir/out.txt")" "$verdict"
done
