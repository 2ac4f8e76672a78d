#!/usr/bin/env bash
# Processor time of the idle desktop program (tray icon, hidden monitor window, its timers
# running, no traffic) beside the headless program over the same idle run, measured side by
# side on a virtual X server with a tray host.
#   bash bench/ui/idle.sh [SECONDS]      (default 60; needs xvfb-run and trayer)
set -euo pipefail
inside() {
  local program=$1 work=$2 seconds=$3
  export OMBRIX_REGISTRY_DIR=$work/registry XDG_RUNTIME_DIR=$work/run
  unset QT_QPA_PLATFORM WAYLAND_DISPLAY
  trayer --edge top --align right --widthtype pixel --width 120 --heighttype pixel --height 24 >/dev/null 2>&1 &
  local tray=$!
  sleep 1
  (cd "$work/desktop" && exec "$program" --replay ../t.pcap --range 192.168.0.1-192.168.0.254 2>/dev/null) &
  local desktop=$!
  (cd "$work/headless" && exec "$program" --headless --replay ../t.pcap --range 192.168.0.1-192.168.0.254 >/dev/null 2>&1) &
  local headless=$!
  sleep 10  # start-up, the start notice and the replay are over
  ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
  local d0 h0 d1 h1 hz
  d0=$(ticks "$desktop"); h0=$(ticks "$headless")
  sleep "$seconds"
  d1=$(ticks "$desktop"); h1=$(ticks "$headless")
  hz=$(getconf CLK_TCK)
  awk -v d=$((d1 - d0)) -v h=$((h1 - h0)) -v s="$seconds" -v hz="$hz" 'BEGIN {
    printf "idle over %d s: desktop %.2f %% of a core, headless %.2f %% of a core\n", s, 100 * d / hz / s, 100 * h / hz / s }'
  echo "resident: desktop $(awk '/VmRSS/{print $2, $3}' /proc/$desktop/status), headless $(awk '/VmRSS/{print $2, $3}' /proc/$headless/status)"
  kill -TERM "$desktop" "$headless"
  wait "$desktop" "$headless" || true
  kill "$tray" 2>/dev/null || true
}
if [ "${1:-}" = "--inside" ]; then
  shift
  inside "$@"
  exit
fi
cd "$(dirname "$0")/../.."
seconds=${1:-60}
cmake --build build -j2 --target ombrixview make_test_capture >/dev/null
program=$(realpath build/src/app/ombrixview)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# A short capture, replayed in a moment: after it the runs are idle.
build/tests/ui/shell/make_test_capture "$work/t.pcap" 2
mkdir -p "$work/desktop" "$work/headless" "$work/run" "$work/registry"
chmod 700 "$work/run"

xvfb-run -a -s "-screen 0 1280x800x24" bash "$(realpath bench/ui/idle.sh)" --inside "$program" "$work" "$seconds"
