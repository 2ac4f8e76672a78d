#!/usr/bin/env bash
# Sets up the machine, builds, and starts ombrixview: with windows when a display is
# there, otherwise headless. Arguments are passed to the program.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh
program=build/src/app/ombrixview
if [ ! -x "$program" ]; then
  echo "ombrixview is not built yet; running the tests of what exists instead." >&2
  cd build && exec ctest --output-on-failure
fi
if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  exec "$program" --headless "$@"
fi
exec "$program" "$@"
