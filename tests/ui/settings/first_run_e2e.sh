#!/bin/bash
# The first-run sequence of the real program under an X server, driven by keyboard:
#  1. with an empty database the program opens "모니터링에 사용할 기본정보 설정" first;
#     Esc ends the program and no option row remains;
#  2. the next start opens it again; Enter on each of the three dialogs and on the boxes
#     that follow (the defaults notice, "store?" -> 예) stores the defaults, and the program
#     starts monitoring ("모니터링을 시작합니다.").
# Usage: first_run_e2e.sh PATH_TO_OMBRIXVIEW. Exit 77 (skipped) without the X tools.
set -u
program=$(readlink -f "$1")

skip() { echo "SKIPPED: $*" >&2; exit 77; }
fail() { echo "FAILED: $*" >&2; exit 1; }

if [ -z "${OMBRIX_E2E_INSIDE_X:-}" ]; then
    command -v xvfb-run >/dev/null || skip "xvfb-run is not installed: the first-run test needs an X server"
    export OMBRIX_E2E_INSIDE_X=1
    exec xvfb-run -a -s "-screen 0 1280x1024x24" "$0" "$@"
fi
for tool in xdotool sqlite3; do
    command -v "$tool" >/dev/null || skip "$tool is not installed"
done
[ -x "$program" ] || fail "no program at $program"

work=$(mktemp -d)
pid=
cleanup() {
    [ -n "$pid" ] && kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
cd "$work" || exit 1
export HOME="$work" XDG_DATA_HOME="$work/data" XDG_CONFIG_HOME="$work/config" \
       XDG_RUNTIME_DIR="$work/run" OMBRIX_REGISTRY_DIR="$work/registry" QT_QPA_PLATFORM=xcb
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
# The program's own Korean texts, asked for by the flag: the environment's locale (C.UTF-8
# here) would choose English, and a Korean locale that is not installed would leave the
# program's window titles unreadable to xdotool.
# An empty capture file (the pcap header only): monitoring runs without capture rights.
printf '\xd4\xc3\xb2\xa1\x02\x00\x04\x00\x00\x00\x00\x00\x00\x00\x00\x00\xff\xff\x00\x00\x01\x00\x00\x00' > empty.pcap

# Waits for a visible window whose title matches, focuses it and presses a key.
press() {
    local title=$1 key=$2 window
    window=$(timeout 30 xdotool search --sync --onlyvisible --name "$title" | head -n 1)
    [ -n "$window" ] || fail "no window \"$title\" appeared: $(cat ./*.log 2>/dev/null)"
    xdotool windowfocus --sync "$window" 2>/dev/null || xdotool windowfocus "$window"
    sleep 0.3  # let the toolkit take the focus before the key arrives
    xdotool key --clearmodifiers "$key"
}
option_rows() { sqlite3 Ombrix_DB.mdb "select count(*) from Option_Operation" 2>/dev/null || echo 0; }
wait_exit() {
    for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || { wait "$pid"; pid=; return 0; }; sleep 0.1; done
    fail "the program did not end"
}

operation="모니터링에 사용할 기본정보 설정"

# 1. Esc in the first dialog ends the program without an option row.
"$program" --language ko --replay empty.pcap > first.log 2>&1 &
pid=$!
press "$operation" Escape
wait_exit
[ "$(option_rows)" = 0 ] || fail "an option row remained after Esc"
echo "Esc in the first dialog ended the program; no option row"

# 2. The next start asks again; the defaults go through all three dialogs.
"$program" --language ko --replay empty.pcap > second.log 2>&1 &
pid=$!
for title in "$operation" "모니터링 감시 정책 설정" "DB 관리 정책 설정"; do
    press "^$title\$" Return     # 닫기
    press '^알림$|^정보$' Return  # the defaults notice
    press '^질문$' Return        # store? -> 예
    echo "stored through \"$title\""
done
timeout 30 xdotool search --sync --onlyvisible --name "모니터링을 시작합니다" >/dev/null ||
    fail "monitoring did not start: $(cat second.log)"
kill -0 "$pid" 2>/dev/null || fail "the program ended: $(cat second.log)"
row=$(sqlite3 -separator ' ' Ombrix_DB.mdb "select Local_MaxDNStep, Internet_MaxDNStep, Internet_MaxUPStep, \
    Local_LimitedTime, Local_LimitedSpeed, AlramType, DB_DeleteType, DB_DeleteParam from Option_Operation")
[ "$row" = "8 6 5 10 800 5 17 131073" ] || fail "stored options are \"$row\""
echo "monitoring started with the defaults stored: $row"
exit 0
