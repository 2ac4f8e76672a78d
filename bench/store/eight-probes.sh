#!/usr/bin/env bash
# Eight headless probes at once on one local PostgreSQL server (started here, as the tests
# do), each replaying its own capture into its own site and then monitoring on for a while;
# paired in the same run with one probe on the SQLite file. Reports, per probe, the largest
# gap between two step lines and how late that step was (the gap beyond the 3-second step;
# at most a second is kept up), and whether its site holds every row the capture gives
# (compared with the file's), and the most server sessions it held at once (sampled from
# pg_stat_activity twice a second; the budget is 3). The step lines carry whole seconds, so each line's arrival
# is stamped here, in microseconds, as the probe writes it (it flushes after every step).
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

# Copies a probe's output and writes the arrival time of each step line ("[2026-12-14 AM
# 01:11:23] ...") to stamps.txt, in seconds with microseconds (bash's clock: no process
# per line).
stamp() {  # folder
  local line
  while IFS= read -r line; do
    [[ $line == \[* ]] && printf '%s\n' "${EPOCHREALTIME/,/.}" >>"$1/stamps.txt"
    printf '%s\n' "$line"
  done >"$1/out.txt"
}

# The largest gap between two step lines, and its lateness beyond the 3-second step.
max_gap() {
  awk 'NR > 1 && $1 - p > m { m = $1 - p } { p = $1 }
       END { late = m - 3; if (late < 0) late = 0; printf "%.3f %.3f\n", m, late }' "$1"
}

start_probe() {  # folder, extra arguments...
  local dir=$1; shift
  mkdir -p "$dir"
  : >"$dir/stamps.txt"
  (
    cd "$dir" || exit
    "$program" --headless --replay ../office.pcap --range 192.168.0.1-192.168.0.254 "$@" 2>err.txt &
    echo $! >pid
    wait
  ) | stamp "$dir" &
  while [ ! -s "$dir/pid" ]; do sleep 0.05; done
}

start_probe file-live
for i in 1 2 3 4 5 6 7 8; do start_probe "probe$i" --database "$OMBRIX_TEST_PG" --site "probe$i"; done
# The sessions of every probe, by the application name the store gives them.
end=$((SECONDS + seconds))
while [ "$SECONDS" -lt "$end" ]; do
  psql -qAtX -F ' ' "$OMBRIX_TEST_PG" -c "SELECT application_name, count(*) FROM pg_stat_activity
    WHERE application_name LIKE 'ombrixview %' GROUP BY 1" >>sessions.txt
  sleep 0.5
done
for dir in file-live probe*; do kill -TERM "$(cat "$dir/pid")"; done
wait

printf '%-10s %10s %10s %6s %8s %s\n' probe max-gap-s late-s steps sessions rows
for dir in file-live probe*; do
  if [ "$dir" = file-live ]; then
    sqlite3 -separator '|' file-live/Ombrix_DB.mdb "$query" >"$dir/rows.txt"
  else
    psql -qAtX -F '|' "$OMBRIX_TEST_PG" -c "SET search_path TO \"$dir\"" -c "$query" >"$dir/rows.txt"
  fi
  verdict=different
  cmp -s expected.txt "$dir/rows.txt" && verdict=all
  read -r gap late < <(max_gap "$dir/stamps.txt")
  sessions=$(awk -v app="ombrixview $(cat "$dir/pid")@" 'index($1 " " $2, app) == 1 && $3 > m { m = $3 }
    END { print m + 0 }' sessions.txt)
  printf '%-10s %10s %10s %6s %8s %s\n' "$dir" "$gap" "$late" "$(wc -l <"$dir/stamps.txt")" "$sessions" "$verdict"
done
