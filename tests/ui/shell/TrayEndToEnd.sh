#!/usr/bin/env bash
# The desktop program end to end, on a virtual X server with a real tray host: the icon
# docks into trayer; a right click opens the menu, whose first item reads "모니터링 정지\t(&S)"
# while monitoring runs; the monitor view command three times shows, hides and shows the
# window; a second start ends at once with 0 while the first keeps running; "종료" answered
# No changes nothing; SIGTERM ends the program with 0 and the run's rows in the database.
#   TrayEndToEnd.sh PROGRAM MAKE_CAPTURE [en]
# With "en" the desktop's locale is English and the texts checked are the English ones.
# Exits 77 (reported by CTest as skipped, with the reason on stderr) when a tool is missing.
set -uo pipefail

if [ "${1:-}" != "--inside" ]; then
  program=$(realpath "$1") make_capture=$(realpath "$2") language=${3:-ko}
  for tool in xvfb-run trayer xdotool sqlite3; do
    if ! command -v "$tool" >/dev/null; then
      echo "SKIPPED: $tool is not installed, so the tray end-to-end test cannot run (scripts/setup.sh installs it)" >&2
      exit 77
    fi
  done
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  "$make_capture" "$work/t.pcap" 12 || exit 1
  xvfb-run -a -s "-screen 0 1280x800x24" bash "$0" --inside "$program" "$work" "$language"
  exit $?
fi

program=$2 work=$3 language=$4
cd "$work"
mkdir -p registry run
chmod 700 run
export OMBRIX_REGISTRY_DIR=$work/registry XDG_RUNTIME_DIR=$work/run OMBRIX_UI_TRACE=1
unset WAYLAND_DISPLAY QT_QPA_PLATFORM  # the real X server of xvfb-run, with its tray
# The program in Korean (its own texts, asked for by the flag: a Korean locale that is not
# installed would leave its window titles unreadable to xdotool), or on an English desktop,
# where the locale chooses.
unset LANGUAGE LC_ALL LC_MESSAGES
if [ "$language" = en ]; then
  desktop=(env LANG=en_US.UTF-8 "$program")
  stop_item='Stop Monitoring\t(&S)' question_title=Question
else
  desktop=("$program" --language ko)
  stop_item='모니터링 정지\t(&S)' question_title=질문
fi

fail() {
  echo "FAIL: $*" >&2
  echo "--- program's stderr:" >&2
  cat err.txt >&2 2>/dev/null
  [ -n "${pid:-}" ] && kill -KILL "$pid" 2>/dev/null
  [ -n "${tray:-}" ] && kill "$tray" 2>/dev/null
  exit 1
}
# Polls a command for up to 20 seconds.
wait_for() {
  for _ in $(seq 100); do
    "$@" >/dev/null 2>&1 && return 0
    sleep 0.2
  done
  return 1
}
traced() { grep -qF -- "$1" err.txt; }
count() { grep -cF -- "$1" err.txt; }

trayer --edge top --align right --widthtype pixel --width 200 --heighttype pixel --height 32 \
  --transparent false --expand false >/dev/null 2>&1 &
tray=$!
wait_for xdotool search --onlyvisible --class trayer || fail "trayer did not start"

"${desktop[@]}" --replay t.pcap --range 192.168.0.1-192.168.0.254 2> err.txt &
pid=$!
wait_for traced "tray icon shown" || fail "the program did not show a tray icon"

# The docked icon: a small visible window of the program inside trayer's area.
read -r tx ty tw th < <(xdotool search --onlyvisible --class trayer | head -1 | xargs -I{} xdotool getwindowgeometry --shell {} |
  awk -F= '/^X=/{x=$2} /^Y=/{y=$2} /^WIDTH=/{w=$2} /^HEIGHT=/{h=$2} END{print x, y, w, h}')
icon_x= icon_y=
find_icon() {
  for w in $(xdotool search --onlyvisible --pid "$pid" 2>/dev/null); do
    eval "$(xdotool getwindowgeometry --shell "$w")"
    if [ "$WIDTH" -le 64 ] && [ "$HEIGHT" -le 64 ] && [ "$X" -ge "$tx" ] && [ "$X" -lt $((tx + tw)) ] &&
       [ "$Y" -ge "$ty" ] && [ "$Y" -lt $((ty + th)) ]; then
      icon_x=$((X + WIDTH / 2)) icon_y=$((Y + HEIGHT / 2))
      return 0
    fi
  done
  return 1
}
wait_for find_icon || fail "the icon did not dock into the tray (trayer at $tx,$ty ${tw}x$th)"
find_icon
echo "icon docked at $icon_x,$icon_y"

# The popup menu: a tall, narrow window of the program.
menu_shown() {
  for w in $(xdotool search --onlyvisible --pid "$pid" 2>/dev/null); do
    eval "$(xdotool getwindowgeometry --shell "$w")"
    [ "$HEIGHT" -ge 250 ] && [ "$WIDTH" -le 500 ] && return 0
  done
  return 1
}
close_menu() {
  xdotool key Escape
  for _ in $(seq 10); do menu_shown || return 0; sleep 0.2; done
  xdotool mousemove --sync 300 500 click 1  # a click outside closes it too
  for _ in $(seq 25); do menu_shown || return 0; sleep 0.2; done
  fail "the menu did not close"
}
menus=0
open_menu() {
  xdotool mousemove --sync "$icon_x" "$icon_y" click 3
  menus=$((menus + 1))
  wait_for [ "$(count "menu opened")" -ge "$menus" ] || fail "a right click did not open the menu"
  wait_for menu_shown || fail "the menu did not appear"
}
# The start notice goes after 1.5 s; then the menu.
sleep 2
open_menu
traced "first item \"$stop_item\"" || fail "the first item did not read $stop_item"
close_menu

# The monitor view command three times: shown, hidden, shown.
monitor_visible() { xdotool search --onlyvisible --name '^Velmora Ombrix Viewer 1\.02$' >/dev/null 2>&1; }
for expected in shown hidden shown; do
  before=$(count "command 32786")
  open_menu
  xdotool key Down Down Return
  wait_for [ "$(count "command 32786")" -gt "$before" ] || fail "the monitor view command did not arrive"
  if [ "$expected" = shown ]; then
    wait_for monitor_visible || fail "the monitor window was not shown"
  else
    for _ in $(seq 25); do monitor_visible || break; sleep 0.2; done
    monitor_visible && fail "the monitor window was not hidden"
  fi
done
echo "monitor view toggled: shown, hidden, shown"

# A second start ends at once with 0; the first keeps running and comes forward.
timeout 20 "${desktop[@]}" --replay t.pcap --range 192.168.0.1-192.168.0.254 2> second.txt
code=$?
[ "$code" -eq 0 ] || { cat second.txt >&2; fail "the second start ended with $code"; }
kill -0 "$pid" 2>/dev/null || fail "the first instance ended"
wait_for traced "asked to come forward" || fail "the first instance was not asked to come forward"
echo "second start ended with 0"

# "종료" answered No changes nothing.
open_menu
xdotool key Up Return
wait_for xdotool search --onlyvisible --name "^$question_title\$" || fail "the exit question did not appear"
question=$(xdotool search --onlyvisible --name "^$question_title\$" | head -1)
xdotool windowfocus --sync "$question" key Escape
wait_for traced "exit declined" || fail "the exit question was not answered No"
sleep 0.5
kill -0 "$pid" 2>/dev/null || fail "the program ended although the answer was No"
open_menu
[ "$(grep -cF "first item \"$stop_item\"" err.txt)" -eq "$menus" ] || fail "monitoring stopped after answering No"
close_menu
echo "exit answered No: still monitoring"

# The run's rows are written at every 3-second step; SIGTERM ends without the question.
rows() { sqlite3 Ombrix_DB.mdb "select count(distinct IP) from TrafficStatistic" 2>/dev/null; }
wait_for [ "$(rows)" -ge 12 ] || fail "the run's rows were not written (hosts: $(rows))"
kill -TERM "$pid"
wait "$pid"
code=$?
pid=
[ "$code" -eq 0 ] || fail "SIGTERM ended the program with $code"
traced "exit without question" || fail "SIGTERM did not run the exit"
[ "$(rows)" -ge 12 ] || fail "the rows are gone after the exit"
ended=$(sqlite3 Ombrix_DB.mdb "select count(*) from TrafficStatistic where EndTime > 0")
[ "$ended" -ge 1 ] || fail "the run was not closed"
echo "SIGTERM: exit code 0, $(rows) hosts in TrafficStatistic"
kill "$tray" 2>/dev/null
exit 0
