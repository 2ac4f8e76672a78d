#!/usr/bin/env bash
# Installs every Debian package that building, running and testing ombrixview needs.
# Idempotent and non-interactive; run as root (or through sudo).
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config git ccache
  qt6-base-dev qt6-base-dev-tools qt6-svg-dev libgl-dev qt6-l10n-tools
  libsqlite3-dev sqlite3 libpq-dev postgresql
  libpcap-dev tcpdump
  libgtest-dev libgmock-dev libbenchmark-dev libssl-dev nlohmann-json3-dev
  libcpp-httplib-dev libjs-chart.js openssl chromium
  fonts-nanum fonts-liberation
  xvfb xauth trayer xdotool dbus-daemon
  iproute2 iputils-ping procps
  librsvg2-bin lintian desktop-file-utils libcap2-bin systemd man-db
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

if ((${#missing[@]})); then
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -q
  "${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# The web page's browser test runs puppeteer-core from npm: Node.js with npm, Debian's
# when the machine has none of its own.
if ! command -v npm >/dev/null; then
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  export DEBIAN_FRONTEND=noninteractive
  ((${#missing[@]})) || "${sudo_cmd[@]}" apt-get update -q
  "${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends nodejs npm
fi
