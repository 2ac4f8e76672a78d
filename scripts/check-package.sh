#!/usr/bin/env bash
# Builds the Debian package from the already built tree (build/ or $OMBRIX_BUILD_DIR),
# checks it with lintian, installs it with apt, runs the installed program (--help, a
# headless replay of a small generated capture in a fresh folder, a start from the menu
# with --user-data, a capture as the service's user with only its capability, a capture
# through the capture helper by a member of the group while the program holds nothing, a
# refusal of others, two service instances side by side), checks the desktop entry and the systemd unit (two instances),
# and purges the package again. Run as root.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=$(realpath "${OMBRIX_BUILD_DIR:-build}")
export DEBIAN_FRONTEND=noninteractive

step() { printf '\n== %s\n' "$*"; }
fail() { echo "check-package: $*" >&2; exit 1; }

step "package"
# What `cmake --build build --target package` does, without first building every test and
# benchmark: the program and the files it installs, then CPack.
cmake --build "$build_dir" --target ombrixview ombrix_install_files ombrix_sample_capture ombrix_probe_plugin
rm -f "$build_dir"/ombrixview_*.deb
(cd "$build_dir" && cpack -G DEB)
deb=$(ls "$build_dir"/ombrixview_*_amd64.deb)
dpkg-deb --field "$deb" Package Version Depends Recommends
dpkg-deb --contents "$deb"

step "lintian"
# Errors fail; warnings are printed (packaging/lintian-overrides explains the ones kept).
lintian --fail-on error --display-level ">=warning" --info "$deb"

step "install"
apt-get install -y -q "$deb"
[ "$(command -v ombrixview)" = /usr/bin/ombrixview ] || fail "ombrixview is not /usr/bin/ombrixview"
# The programs hold no capability and anyone may run them; the capture helper alone holds
# cap_net_raw, and only root and the group may run it.
for program in /usr/bin/ombrixview /usr/libexec/ombrixview-desktop; do
  [ -z "$(getcap $program)" ] || fail "capabilities of $program: $(getcap $program)"
  [ "$(stat -c '%U:%G %a' $program)" = "root:root 755" ] || fail "owner or mode of $program"
done
helper=/usr/libexec/ombrixview/ombrixview-capture
[ "$(getcap $helper)" = "$helper cap_net_raw=ep" ] || fail "capabilities of $helper: $(getcap $helper)"
[ "$(stat -c '%U:%G %a' $helper)" = "root:ombrixview 754" ] || fail "owner or mode of $helper"
# With a display asked for, ombrixview becomes the desktop program: only that one talks to
# the display server (here one that is not there).
desktop_start=$(DISPLAY=:97 timeout 30 ombrixview 2>&1 || true)
grep -q 'no display for the windows' <<<"$desktop_start" \
  || fail "ombrixview did not start the desktop program: $desktop_start"
for f in WISList.xtt ko.txt OmbrixViewHelp.html OmbrixViewHelp_en.html translations/ombrixview_en.qm; do
  [ -s /usr/share/ombrixview/$f ] || fail "/usr/share/ombrixview/$f missing"
done
if [ -f resources/icons/ombrixview.svg ]; then
  for size in 16 24 32 48 128; do
    [ -s /usr/share/icons/hicolor/${size}x${size}/apps/ombrixview.png ] || fail "icon ${size}x${size} missing"
  done
fi
ombrixview --help | grep -q -- '--headless' || fail "--help"
dpkg -L ombrixview | grep -qx /usr/share/man/man1/ombrixview.1.gz || fail "manual page"

step "headless replay in a fresh folder"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/run" "$work/home"
"$build_dir/packaging/ombrix_sample_capture" "$work/sample.pcap"
(
  cd "$work/run"
  HOME=$work/home XDG_DATA_HOME=$work/home/data XDG_CONFIG_HOME=$work/home/config \
    ombrixview --headless --replay ../sample.pcap --exit-at-end --range 192.168.0.1-192.168.0.254 \
    > out.txt 2> err.txt || { cat err.txt; fail "headless replay failed"; }
)
grep -q $'^192.168.0.10\t' "$work/run/out.txt" || fail "no host list on stdout"
query() { sqlite3 -readonly "$1/Ombrix_DB.mdb" "$2"; }
[ "$(query "$work/run" "SELECT group_concat(IP) FROM (SELECT IP FROM TrafficStatistic ORDER BY IP)")" \
  = "192.168.0.10,192.168.0.20" ] || fail "TrafficStatistic rows"
[ "$(query "$work/run" "SELECT round(Internet_AccDNBytes, 6) FROM TrafficStatistic WHERE IP='192.168.0.10'")" \
  = "0.14" ] || fail "download volume of 192.168.0.10 (100 x 1400 bytes)"
[ "$(query "$work/run" "SELECT HostName || SubAddress FROM VisitSite")" = "www.example.com/index.html" ] \
  || fail "VisitSite row"
[ -f "$work/run/httpreq.log" ] || fail "request log not in the working folder"
[ -s "$work/run/Statistics.log" ] || fail "snapshot not beside the database"
[ ! -e "$work/home/data/ombrixview/Statistics.log" ] || fail "snapshot in the data folder, away from its database"
[ ! -e /usr/bin/Statistics.log ] || fail "the installed program wrote into /usr/bin"
echo "replay: $(query "$work/run" "SELECT count(*) FROM TrafficStatistic") statistics rows," \
  "$(query "$work/run" "SELECT count(*) FROM TrafficPath") path rows, visit: www.example.com/index.html"

step "start from the menu: --user-data"
exec_line=$(sed -n 's/^Exec=//p' /usr/share/applications/ombrixview.desktop)
[ "$exec_line" = "ombrixview --user-data" ] || fail "desktop entry Exec: $exec_line"
(
  cd /
  HOME=$work/home XDG_DATA_HOME=$work/home/data XDG_CONFIG_HOME=$work/home/config \
    ombrixview --user-data --headless --replay "$work/sample.pcap" --exit-at-end \
    --range 192.168.0.1-192.168.0.254 > /dev/null 2> "$work/menu-err.txt" \
    || { cat "$work/menu-err.txt"; fail "start with --user-data failed"; }
)
[ "$(query "$work/home/data/ombrixview" "SELECT count(*) FROM VisitSite")" = 1 ] \
  || fail "database not in the user's data folder"
[ ! -e /Ombrix_DB.mdb ] || fail "--user-data left the database in the launcher's folder"

step "capture rights"
# Live capture on lo until SIGTERM stops it cleanly, as a user without root: (1) the
# service's user with only the unit's capabilities and no new privileges, (2) a desktop
# user in the group 'ombrixview' through the capture helper, the program holding nothing.
# A user outside the group is refused. (Who may run the helper at all is its mode, checked
# after the install.)
chmod 711 "$work"
capture_as() {
  local who=$1
  shift
  install -d -m 0777 "$work/$who"
  setpriv "$@" env HOME="$work/$who" XDG_DATA_HOME="$work/$who" sh -c \
    'cd "$HOME" && exec timeout --preserve-status -s TERM 4 ombrixview --headless --interface lo --range 127.0.0.1-127.0.0.254 >/dev/null' \
    2> "$work/$who.err" || { cat "$work/$who.err"; fail "$who could not capture"; }
  grep -q '^Stopping\.$' "$work/$who.err" || { cat "$work/$who.err"; fail "$who: no clean stop"; }
  echo "$who captured on lo"
}
service_rights=(--reuid=ombrixview --regid=ombrixview --init-groups --inh-caps=-all,+net_raw
  --ambient-caps=-all,+net_raw --bounding-set=-all,+net_raw --no-new-privs)
capture_as service "${service_rights[@]}"
capture_as desktop-user --reuid=nobody --regid=nogroup --groups=ombrixview
# While the desktop user captures, the program holds nothing and the helper it started
# holds cap_net_raw alone, with no environment.
(cd "$work/desktop-user" && exec setpriv --reuid=nobody --regid=nogroup --groups=ombrixview \
  env HOME="$work/desktop-user" timeout -s TERM 6 ombrixview --headless --interface lo \
  --range 127.0.0.1-127.0.0.254 >/dev/null 2>"$work/held.err") &
held_pid=$!
for _ in $(seq 50); do grep -q "Monitoring since" "$work/held.err" 2>/dev/null && break; sleep 0.2; done
program_pid=$(pgrep -n -x ombrixview -u nobody)
helper_pid=$(pgrep -n -P "$program_pid" -x ombrixview-capt)
held="program CapEff $(sed -n 's/^CapEff:\s*//p' /proc/$program_pid/status)"
held+=", helper CapEff $(sed -n 's/^CapEff:\s*//p' /proc/$helper_pid/status)"
held+=", helper environment: $(tr '\0' ' ' < /proc/$helper_pid/environ)"
wait "$held_pid" || true
[ "$held" = "program CapEff 0000000000000000, helper CapEff 0000000000002000, helper environment: " ] \
  || fail "while capturing through the helper: $held"
echo "$held"
refused=$(cd "$work/desktop-user" && setpriv --reuid=nobody --regid=nogroup --clear-groups \
  env HOME="$work/desktop-user" timeout 10 ombrixview --headless --interface lo 2>&1 >/dev/null || true)
grep -q 'CAP_NET_RAW' <<<"$refused" || fail "a user outside the group was not refused: $refused"
echo "a user outside the group is refused"
# A plugin named by the caller's environment loads into the program with the caller's own
# rights only: the program holds nothing. The installed ombrixview, with a display asked
# for, starts the desktop program, which ends right after Qt started because the instance
# folder is root's (its message box then waits for the time-out). The plugin is a real one
# that says when it is loaded (from the tests).
mkdir -p "$work/plugin-runtime/ombrixview"
chmod 755 "$work/plugin-runtime"
chmod 700 "$work/plugin-runtime/ombrixview"
cp -r "$build_dir/tests/app/probe-plugins" "$work/probe-plugins"
chmod -R a+rX "$work/probe-plugins"
plugin_run=$(cd "$work/desktop-user" && setpriv --reuid=nobody --regid=nogroup --groups=ombrixview \
  env -i PATH=/usr/bin:/bin HOME="$work/desktop-user" XDG_RUNTIME_DIR="$work/plugin-runtime" DISPLAY=:97 \
  QT_QPA_PLATFORM=offscreen QT_PLUGIN_PATH="$work/probe-plugins" QT_QPA_GENERIC_PLUGINS=probe \
  timeout 8 ombrixview 2>&1 || true)
grep -q 'is not private to this user' <<<"$plugin_run" || fail "the desktop program did not start Qt: $plugin_run"
echo "the desktop program started Qt as the user, holding no capability"

step "two service instances side by side"
# What the unit gives each instance: a folder of its own under /var/lib/ombrixview, the
# service's user and capability. Both capture at once, each with its database and snapshot.
pids=()
for instance in lo lo-second; do
  install -d -o ombrixview -g ombrixview -m 0750 "/var/lib/ombrixview/$instance"
  (cd "/var/lib/ombrixview/$instance" && exec setpriv "${service_rights[@]}" env \
    HOME="/var/lib/ombrixview/$instance" XDG_DATA_HOME="/var/lib/ombrixview/$instance" \
    XDG_CONFIG_HOME="/var/lib/ombrixview/$instance/config" \
    timeout --preserve-status -s TERM 5 ombrixview --headless --interface lo \
    --range 127.0.0.1-127.0.0.254 >/dev/null 2>"$work/$instance.err") &
  pids+=($!)
done
for i in 0 1; do
  instance=$([ $i = 0 ] && echo lo || echo lo-second)
  wait "${pids[$i]}" || { cat "$work/$instance.err"; fail "instance $instance failed"; }
  grep -q '^Stopping\.$' "$work/$instance.err" || { cat "$work/$instance.err"; fail "instance $instance: no clean stop"; }
  for file in Ombrix_DB.mdb Statistics.log; do
    [ -s "/var/lib/ombrixview/$instance/$file" ] || fail "instance $instance has no $file of its own"
  done
done
rm -rf /var/lib/ombrixview/lo /var/lib/ombrixview/lo-second
echo "two instances captured at once, each in its own folder"

step "desktop entry and systemd unit"
desktop-file-validate /usr/share/applications/ombrixview.desktop
unit_dir=$work/units
mkdir "$unit_dir"
cp /lib/systemd/system/ombrixview-headless@.service "$unit_dir/"
for instance in lo eth1; do
  ln -s ombrixview-headless@.service "$unit_dir/ombrixview-headless@$instance.service"
done
SYSTEMD_LOG_LEVEL=notice systemd-analyze verify --man=no "$unit_dir/ombrixview-headless@lo.service" \
  "$unit_dir/ombrixview-headless@eth1.service"
# Each instance has a folder of its own, and only the capture capability.
unit=/lib/systemd/system/ombrixview-headless@.service
for setting in StateDirectory=ombrixview/%i WorkingDirectory=/var/lib/ombrixview/%i \
               AmbientCapabilities=CAP_NET_RAW CapabilityBoundingSet=CAP_NET_RAW; do
  grep -qx "$setting" "$unit" || fail "the unit lacks $setting"
done
! grep -q 'CAP_NET_ADMIN\|cap_net_admin' "$unit" /var/lib/dpkg/info/ombrixview.postinst \
  || fail "CAP_NET_ADMIN is still granted"

step "purge"
apt-get purge -y -q ombrixview
[ ! -e /usr/bin/ombrixview ] || fail "purge left /usr/bin/ombrixview"
echo "check-package: all checks passed"
