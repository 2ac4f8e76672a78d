#!/usr/bin/env bash
# Sets up the machine, builds, and starts ombrixview: with windows when a display is
# there, otherwise headless. Arguments are passed to the program, which starts in the
# caller's folder: relative paths (a --replay file) are the caller's, and the database
# and its files land there. OMBRIX_BUILD_DIR names the build folder (default: build in
# the repository); OMBRIX_RUN_NO_BUILD=1 skips the set-up and the build.
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
build_dir=${OMBRIX_BUILD_DIR:-build}
case "$build_dir" in /*) ;; *) build_dir="$repo/$build_dir" ;; esac
if [ "${OMBRIX_RUN_NO_BUILD:-0}" != 1 ]; then
  bash "$repo/scripts/setup.sh"
  OMBRIX_BUILD_DIR="$build_dir" bash "$repo/scripts/build.sh"
fi
program=$build_dir/src/app/ombrixview
if [ ! -x "$program" ]; then
  echo "ombrixview is not built yet; running the tests of what exists instead." >&2
  cd "$build_dir" && exec ctest --output-on-failure
fi
if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  exec "$program" --headless "$@"
fi
exec "$program" "$@"
