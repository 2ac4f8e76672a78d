#!/usr/bin/env bash
# The desktop program end to end, on a virtual X server with a real tray host: the icon
# docks into trayer; a right click opens the menu, whose first item reads "모니터링 정지\t(&S)"
# while monitoring runs; the monitor view command three times shows, hides and shows the
# window; a second start ends at once with 0 while the first keeps running; "종료" answered
# No changes nothing; SIGTERM ends the program with 0 and the run's rows in the database.
# Then every other way out, each on a fresh start, must end with 0 after the run's last
# step, with the run closed and the snapshot written: "종료" answered Yes; SIGTERM while
# the menu, a submenu, or a window of the menu is open (settings, visited sites, external
# IP list, network information, about, the exit question); SIGHUP; SIGTERM before the
# first step (the last step stores the whole replay); the X server going away. A DISPLAY
# that cannot be opened ends with 1 and a message naming it.
#   TrayEndToEnd.sh PROGRAM MAKE_CAPTURE
# The program runs in Korean (--language ko), whatever the test machine's locale chooses.
# Exits 77 (reported by CTest as skipped, with the reason on stderr) when a tool is missing.
set -uo pipefail

if [ "${1:-}" != "--inside" ]; then
  program=$(realpath "$1") make_capture=$(realpath "$2")
  for tool in xvfb-run Xvfb trayer xdotool sqlite3; do
    if ! command -v "$tool" >/dev/null; then
      echo "SKIPPED: $tool is not installed, so the tray end-to-end test cannot run (scripts/setup.sh installs it)" >&2
      exit 77
    fi
  done
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  "$make_capture" "$work/t.pcap" 12 || exit 1
  xvfb-run -a -s "-screen 0 1280x800x24" bash "$0" --inside "$program" "$work"
  code=$?
  [ "$code" -eq 0 ] || exit "$code"
  # No reachable display: a clear message and 1, no abort.
  DISPLAY=:9999 WAYLAND_DISPLAY= timeout 60 env -u QT_QPA_PLATFORM "$program" --language ko --replay "$work/t.pcap" >/dev/null 2>"$work/nodisplay.txt"
  code=$?
  if [ "$code" -ne 1 ] || ! grep -qF '":9999" cannot be opened' "$work/nodisplay.txt" ||
     ! grep -qF -- '--headless' "$work/nodisplay.txt"; then
    echo "FAIL: an unreachable DISPLAY ended with $code:" >&2
    cat "$work/nodisplay.txt" >&2
    exit 1
  fi
  echo "unreachable display: exit 1 with $(head -1 "$work/nodisplay.txt")"
  exit 0
fi

program=$2 work=$3
cd "$work"
mkdir -p registry run
chmod 700 run
export OMBRIX_REGISTRY_DIR=$work/registry XDG_RUNTIME_DIR=$work/run OMBRIX_UI_TRACE=1
# The desktop's document opener, as the program finds it: records what it was asked to open.
mkdir -p bin
printf '#!/bin/sh\nprintf "%%s\\n" "$*" >> "%s/opened.txt"\n' "$work" > bin/xdg-open
chmod +x bin/xdg-open
export PATH=$work/bin:$PATH
unset WAYLAND_DISPLAY QT_QPA_PLATFORM  # the real X server of xvfb-run, with its tray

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

"$program" --language ko --replay t.pcap --range 192.168.0.1-192.168.0.254 2> err.txt &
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

# Clicks a button at a point. `mousemove --sync` waits until the pointer has moved, so a
# pointer already there would hold it up for many seconds: it passes a point beside first.
click_at() {
  xdotool mousemove --sync $(($1 - 40)) $(($2 + 40)) mousemove --sync "$1" "$2" click "$3"
}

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
  click_at 300 500 1  # a click outside closes it too
  for _ in $(seq 25); do menu_shown || return 0; sleep 0.2; done
  fail "the menu did not close"
}
menus=0
# A click while the modal start notice is up does not reach the icon: click again then.
open_menu() {
  menus=$((menus + 1))
  for _ in 1 2 3; do
    click_at "$icon_x" "$icon_y" 3
    for _ in $(seq 50); do
      [ "$(count "menu opened")" -ge "$menus" ] && break 2
      sleep 0.2
    done
  done
  [ "$(count "menu opened")" -ge "$menus" ] || fail "a right click did not open the menu"
  wait_for menu_shown || fail "the menu did not appear"
}
# The start notice goes after 1.5 s; then the menu.
sleep 2
open_menu
traced 'first item "모니터링 정지\t(&S)"' || fail "the first item did not read 모니터링 정지\\t(&S)"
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
timeout 20 "$program" --language ko --replay t.pcap --range 192.168.0.1-192.168.0.254 2> second.txt
code=$?
[ "$code" -eq 0 ] || { cat second.txt >&2; fail "the second start ended with $code"; }
kill -0 "$pid" 2>/dev/null || fail "the first instance ended"
wait_for traced "asked to come forward" || fail "the first instance was not asked to come forward"
echo "second start ended with 0"

# "종료" answered No changes nothing.
open_menu
xdotool key Up Return
wait_for xdotool search --onlyvisible --name '^질문$' || fail "the exit question did not appear"
question=$(xdotool search --onlyvisible --name '^질문$' | head -1)
xdotool windowfocus --sync "$question" key Escape
wait_for traced "exit declined" || fail "the exit question was not answered No"
sleep 0.5
kill -0 "$pid" 2>/dev/null || fail "the program ended although the answer was No"
open_menu
[ "$(grep -cF 'first item "모니터링 정지\t(&S)"' err.txt)" -eq "$menus" ] || fail "monitoring stopped after answering No"
close_menu
echo "exit answered No: still monitoring"

# "도움말" opens the help document beside the program in the build folder.
open_menu
xdotool key Up Up Up Return
wait_for traced "command 32797" || fail "the help command did not arrive"
wait_for grep -qF "$(dirname "$program")/OmbrixViewHelp.html" opened.txt ||
  fail "the help document was not opened (asked to open: $(cat opened.txt 2>/dev/null))"
echo "help opened: $(cat opened.txt)"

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
traced "run stopped" || fail "SIGTERM did not stop the run"

# The bytes of the whole replay, as the first run stored them over several steps.
run_bytes() {
  sqlite3 Ombrix_DB.mdb "select cast(coalesce(sum(AccBytes), 0) as integer) from TrafficPath
    where BeginTime = (select max(BeginTime) from TrafficStatistic)"
}
whole=$(run_bytes)
[ -n "$whole" ] && [ "$whole" -gt 0 ] || fail "the first run stored no bytes"

# The snapshot goes to the program's folder or the working folder: removed before a way
# out is taken, it must be there again after it.
snapshots=("$(dirname "$program")/Statistics.log" "$work/Statistics.log")
mark() { rm -f "${snapshots[@]}"; }
snapshot_after() {
  local f
  for f in "${snapshots[@]}"; do
    [ -f "$f" ] && return 0
  done
  return 1
}

# One more start of the program, up to its docked icon and its running monitoring.
start_program() {
  : > err.txt
  menus=0
  "$program" --language ko --replay t.pcap 2> err.txt &
  pid=$!
  wait_for traced "monitoring started" || fail "$1: monitoring did not start"
  wait_for find_icon || fail "$1: the icon did not dock into the tray"
}
# Waits for the program to end (20 s at most) and checks the way it ended.
expect_clean_end() {
  local name=$1 code
  for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.2; done
  kill -0 "$pid" 2>/dev/null && fail "$name: the program did not end"
  wait "$pid"
  code=$?
  pid=
  [ "$code" -eq 0 ] || fail "$name: the program ended with $code"
  traced "run stopped" || fail "$name: the run was not stopped by the exit"
  snapshot_after || fail "$name: no snapshot was written"
  local open
  open=$(sqlite3 Ombrix_DB.mdb "select count(*) from TrafficStatistic where EndTime = 0 or EndTime is null")
  [ "$open" -eq 0 ] || fail "$name: $open rows of the run were left open"
  echo "$name: exit code 0, run closed, snapshot written"
}
visible_windows() { xdotool search --onlyvisible --pid "$pid" 2>/dev/null | sort; }
# A visible window that was not there before (the start notice may come and go meanwhile).
# (The menu is gone once its command has arrived.)
new_window() { [ -n "$(comm -13 before.txt <(visible_windows))" ]; }
# Runs a menu command by its keys and waits until it has opened a window.
open_by_menu() {
  local name=$1 id=$2
  shift 2
  visible_windows > before.txt
  open_menu
  xdotool key "$@"
  wait_for traced "command $id" || fail "$name: the command $id did not arrive"
  sleep 0.3
  wait_for new_window || fail "$name: no window opened"
  sleep 0.5
}

# "종료" answered Yes.
start_program "exit answered Yes"
sleep 2  # the start notice
open_menu
xdotool key Up Return
wait_for xdotool search --onlyvisible --name '^질문$' || fail "the exit question did not appear"
question=$(xdotool search --onlyvisible --name '^질문$' | head -1)
mark
xdotool windowfocus --sync "$question" key Return
expect_clean_end "exit answered Yes"

# SIGTERM with the menu or a submenu open, or a window of the menu.
# The menu's items by keys: Down x5 is the log submenu, x7 network information, x8 the
# settings submenu; Up is the exit, Up Up the about box.
sigterm_during() {
  local name=$1
  shift
  start_program "$name"
  sleep 2
  "$@"
  mark
  kill -TERM "$pid"
  expect_clean_end "SIGTERM with $name open"
}
menu_open() { open_menu; }
submenu_open() {
  open_menu
  xdotool key Down Down Down Down Down Right
  sleep 0.5
}
sigterm_during "the menu" menu_open
sigterm_during "a submenu" submenu_open
sigterm_during "the external IP list" open_by_menu "external IP list" 32777 Down Down Down Down Down Right Return
sigterm_during "the visited sites" open_by_menu "visited sites" 32796 Down Down Down Down Down Right Down Return
sigterm_during "the network information" open_by_menu "network information" 32791 Down Down Down Down Down Down Down Return
sigterm_during "the settings" open_by_menu "settings" 32781 Down Down Down Down Down Down Down Down Right Return
sigterm_during "the about box" open_by_menu "about box" 32780 Up Up Return
sigterm_during "the exit question" open_by_menu "exit question" 32788 Up Return

# SIGHUP (the terminal closed) ends like SIGTERM.
start_program "SIGHUP"
mark
kill -HUP "$pid"
expect_clean_end "SIGHUP"

# SIGTERM before the first 3-second step: the last step stores the whole replay.
start_program "SIGTERM before the first step"
mark
kill -TERM "$pid"
expect_clean_end "SIGTERM before the first step"
early=$(run_bytes)
[ "$early" = "$whole" ] || fail "SIGTERM before the first step stored ${early:-no} bytes of $whole"
echo "SIGTERM before the first step: all $early bytes stored"
kill "$tray" 2>/dev/null
tray=

# The X server goes away under the program (a logout that closes the display).
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3> display.txt 2>/dev/null &
xserver=$!
wait_for [ -s display.txt ] || fail "a second X server did not start"
export DISPLAY=:$(cat display.txt)
trayer --edge top --align right --widthtype pixel --width 200 --heighttype pixel --height 32 \
  --transparent false --expand false >/dev/null 2>&1 &
tray=$!
wait_for xdotool search --onlyvisible --class trayer || fail "trayer did not start on $DISPLAY"
read -r tx ty tw th < <(xdotool search --onlyvisible --class trayer | head -1 | xargs -I{} xdotool getwindowgeometry --shell {} |
  awk -F= '/^X=/{x=$2} /^Y=/{y=$2} /^WIDTH=/{w=$2} /^HEIGHT=/{h=$2} END{print x, y, w, h}')
start_program "the X server going away"
mark
kill -TERM "$xserver"
wait "$xserver" 2>/dev/null
expect_clean_end "the X server going away"
early=$(run_bytes)
[ "$early" = "$whole" ] || fail "the X server going away: ${early:-no} bytes of $whole stored"
tray=
exit 0
