#!/usr/bin/env bash
# The programs as the package installs them: copies with the file capability cap_net_raw,
# run by an ordinary user (nobody). Checks that
#  1. no plugin named by the caller's environment (QT_PLUGIN_PATH, QT_QPA_GENERIC_PLUGINS)
#     is loaded into them, in ombrixview (which starts the desktop program in its place)
#     and in ombrixview-desktop started directly; a copy without the capability does load
#     it, so the plugin is real;
#  2. cap_net_raw alone captures on an interface in promiscuous mode, in a network
#     namespace of its own;
#  3. as the package installs them: the programs without any capability, the capture
#     helper beside them (ombrixview-capture, built beside the program) with cap_net_raw
#     and mode 0754 root:ombrixview, started by a member of the group with an environment
#     that would make a capable program load or run the caller's choice: the program
#     captures through the helper holding nothing (nothing to gain), the helper holds
#     cap_net_raw alone and has no environment at all.
# Usage: PrivilegedPrograms.sh OMBRIXVIEW OMBRIXVIEW_DESKTOP PLUGIN_FOLDER
# Exit 77 (skipped) without root, setcap or file capabilities on the temporary folder.
# Adds the system group ombrixview when it is missing (as the package's postinst does).
set -uo pipefail
program=$1 desktop=$2 plugins=$3
helper=$(dirname "$program")/ombrixview-capture

skip() { echo "SKIPPED LOUDLY: $*"; exit 77; }
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

[ "$(id -u)" = 0 ] || skip "setting file capabilities and becoming nobody need root"
command -v setcap >/dev/null && command -v setpriv >/dev/null || skip "setcap or setpriv missing"
[ -x "$helper" ] || skip "no capture helper beside $program"
getent group ombrixview >/dev/null || groupadd --system ombrixview || skip "cannot add the group ombrixview"

work=$(mktemp -d)
netns=""
cleanup() {
  [ -n "$netns" ] && { ip netns del "$netns-a" 2>/dev/null; ip netns del "$netns-b" 2>/dev/null; }
  rm -rf "$work"
}
trap cleanup EXIT
chmod 755 "$work"
mkdir -p "$work/capable" "$work/plain" "$work/home" "$work/run" "$work/runtime/ombrixview"
for dir in capable plain; do
  cp "$program" "$work/$dir/ombrixview"
  cp "$desktop" "$work/$dir/ombrixview-desktop"
done
cp -r "$plugins" "$work/plugins"
chmod -R a+rX "$work"
install -o root -g ombrixview -m 0754 "$helper" "$work/plain/ombrixview-capture"
setcap cap_net_raw=ep "$work/plain/ombrixview-capture" 2>/dev/null || skip "the temporary folder takes no file capabilities"
chmod 777 "$work/home" "$work/run"
for file in "$work/capable/ombrixview" "$work/capable/ombrixview-desktop"; do
  setcap cap_net_raw=ep "$file" 2>/dev/null || skip "the temporary folder takes no file capabilities"
done
getcap "$work/capable/ombrixview" | grep -q cap_net_raw || skip "file capabilities do not hold here"
# root's own instance folder under the runtime folder: the desktop program refuses it right
# after Qt has started (and loaded its plugins), says so on stderr and waits in a message
# box, which the time-out ends.
chmod 700 "$work/runtime/ombrixview"

# Runs a program as nobody with the caller's chosen Qt variables; its stderr on stdout.
as_nobody() {
  (cd "$work/run" && setpriv --reuid=nobody --regid=nogroup --clear-groups \
    env -i PATH=/usr/bin:/bin HOME="$work/home" XDG_RUNTIME_DIR="$work/runtime" DISPLAY=:99 \
    QT_QPA_PLATFORM=offscreen QT_PLUGIN_PATH="$work/plugins" QT_QPA_GENERIC_PLUGINS=probe \
    timeout 8 "$@" 2>&1 >/dev/null)
}

echo "== plugins named by the environment"
# what                        program                            loads the plugin
cases=(
  "capable ombrixview|$work/capable/ombrixview|no"
  "capable desktop program|$work/capable/ombrixview-desktop|no"
  "plain ombrixview|$work/plain/ombrixview|yes"
  "plain desktop program|$work/plain/ombrixview-desktop|yes"
)
for c in "${cases[@]}"; do
  IFS='|' read -r what file loads <<<"$c"
  said=$(as_nobody "$file")
  if ! grep -q "is not private to this user" <<<"$said"; then
    fail "$what: the desktop program did not get as far as its instance folder: $said"
  elif [ "$loads" = no ] && grep -q "PROBE PLUGIN LOADED" <<<"$said"; then
    fail "$what loaded the plugin: $(grep PROBE <<<"$said")"
  elif [ "$loads" = yes ] && ! grep -q "PROBE PLUGIN LOADED" <<<"$said"; then
    fail "$what did not load the plugin, so the check proves nothing: $said"
  else
    echo "ok: $what (plugin loaded: $loads)"
  fi
done
# Qt's own plugin arguments are not passed through either.
said=$(as_nobody "$work/capable/ombrixview-desktop" -platformpluginpath "$work/plugins" -plugin probe)
if grep -q "PROBE PLUGIN LOADED" <<<"$said" || ! grep -q "Unknown argument" <<<"$said"; then
  fail "Qt's plugin arguments: $said"
else
  echo "ok: Qt's plugin arguments are refused"
fi

# The effective capabilities of process PID, as hex.
cap_eff() { sed -n 's/^CapEff:\s*//p' "/proc/$1/status" 2>/dev/null; }

# capture_on_vb WHAT PROGRAM PROGRAM_CAPEFF HELPER_CAPEFF SETPRIV_GROUP_ARGS... -- ENV...
# Runs PROGRAM headless on vb in the second namespace as nobody until SIGTERM, with UDP
# datagrams from the first; checks the capabilities held (the helper's: "none" when no
# helper may run), promiscuity, a clean stop and that the traffic was counted.
capture_on_vb() {
  local what=$1 file=$2 program_eff=$3 helper_eff=$4
  shift 4
  local groups=() environment=()
  while [ $# -gt 0 ] && [ "$1" != -- ]; do groups+=("$1"); shift; done
  shift
  environment=("$@")
  rm -f "$work/run/Ombrix_DB.mdb"*
  (cd "$work/run" && exec ip netns exec "$netns-b" setpriv --reuid=nobody --regid=nogroup "${groups[@]}" \
    env -i PATH=/usr/bin:/bin HOME="$work/home" "${environment[@]}" \
    "$file" --headless --interface vb --range 10.78.0.1-10.78.0.254 \
    >"$work/run/out.txt" 2>"$work/run/err.txt") &
  local pid=$!
  for _ in $(seq 100); do grep -q "Monitoring since" "$work/run/err.txt" 2>/dev/null && break; sleep 0.2; done
  local capture child effective permitted child_effective child_environment promiscuity
  capture=$(pgrep -n -f "$file --headless")
  effective=$(cap_eff "$capture")
  permitted=$(sed -n 's/^CapPrm:\s*//p' "/proc/$capture/status" 2>/dev/null)
  child=$(pgrep -n -P "$capture" -x ombrixview-capt)
  child_effective=none child_environment=""
  if [ -n "$child" ]; then
    child_effective=$(cap_eff "$child")
    child_environment=$(tr '\0' '\n' < "/proc/$child/environ")
  fi
  promiscuity=$(ip -n "$netns-b" -d link show vb | grep -o 'promiscuity [0-9]*')
  ip netns exec "$netns-a" bash -c 'for i in $(seq 20); do echo datagram > /dev/udp/10.78.0.2/9; sleep 0.05; done' 2>/dev/null
  sleep 4
  kill -TERM "$capture" 2>/dev/null
  wait "$pid"
  local code=$?
  local paths
  paths=$(sqlite3 -readonly "$work/run/Ombrix_DB.mdb" \
    "SELECT count(*) FROM TrafficPath WHERE SourceIP='10.78.0.1'" 2>/dev/null)
  echo "$what: CapEff $effective, CapPrm $permitted, helper CapEff $child_effective, $promiscuity, exit $code, paths from 10.78.0.1: $paths"
  [ "$effective" = "$program_eff" ] || fail "$what: the program's CapEff is $effective, not $program_eff"
  [ "$permitted" = "$program_eff" ] || fail "$what: the program's CapPrm is $permitted, not $program_eff"
  [ "$child_effective" = "$helper_eff" ] || fail "$what: the helper's CapEff is $child_effective, not $helper_eff"
  [ -z "$child_environment" ] || fail "$what: the helper has an environment: $child_environment"
  [ "$promiscuity" = "promiscuity 1" ] || fail "$what: vb is not promiscuous during the capture: $promiscuity"
  [ "$code" = 0 ] && grep -q '^Stopping\.$' "$work/run/err.txt" || fail "$what: no clean stop: $(cat "$work/run/err.txt")"
  [ "${paths:-0}" -ge 1 ] || fail "$what: nothing counted: $(cat "$work/run/err.txt")"
}

echo "== capture, promiscuous: with cap_net_raw alone, and through the helper holding nothing"
netns=ombrix-cap-$$
tag=$$
if ! { ip netns add "$netns-a" && ip netns add "$netns-b" &&
       ip link add "ca$tag" type veth peer name "cb$tag" &&
       ip link set "ca$tag" netns "$netns-a" name va && ip link set "cb$tag" netns "$netns-b" name vb &&
       ip -n "$netns-a" addr add 10.78.0.1/24 dev va && ip -n "$netns-b" addr add 10.78.0.2/24 dev vb &&
       ip -n "$netns-a" link set va up && ip -n "$netns-b" link set vb up; } 2>/dev/null; then
  echo "SKIPPED LOUDLY: network namespaces cannot be made here; the promiscuous capture is untested"
else
  capture_on_vb "capable program" "$work/capable/ombrixview" 0000000000002000 none --clear-groups \
    -- OMBRIX_REGISTRY_DIR="$work/run"
  # What a capable program would have obeyed: a string table, a font configuration and a
  # session bus of the caller's choice, a VNC display without a password.
  mkdir -p "$work/home/config/fontconfig"
  echo '<fontconfig><include>/etc/shadow</include></fontconfig>' > "$work/home/config/fontconfig/fonts.conf"
  chmod -R a+rX "$work/home/config"
  capture_on_vb "program through the helper" "$work/plain/ombrixview" 0000000000000000 0000000000002000 \
    --groups=ombrixview -- OMBRIX_REGISTRY_DIR="$work/run" XDG_CONFIG_HOME="$work/home/config" \
    DBUS_SESSION_BUS_ADDRESS="unixexec:path=/bin/true" QT_QPA_PLATFORM=vnc
fi

[ "$failures" = 0 ] && echo "all checks passed"
exit $((failures > 0))
