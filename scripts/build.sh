#!/usr/bin/env bash
# Configures and builds into build/ (or $OMBRIX_BUILD_DIR). Extra arguments go to CMake.
# Compiles through ccache when it is installed (scripts/setup.sh installs it), so building
# the same sources again (after a clean, a branch switch, a fresh build folder) mostly reads
# the cache.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${OMBRIX_BUILD_DIR:-build}
launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  # Sources that start from a precompiled header are cached too; the header's defines and
  # times are part of its own compile.
  export CCACHE_SLOPPINESS=${CCACHE_SLOPPINESS:-pch_defines,time_macros,include_file_mtime,include_file_ctime}
fi
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=${OMBRIX_BUILD_TYPE:-RelWithDebInfo} "${launcher[@]}" "$@" >/dev/null
cmake --build "$build_dir" -j "$(nproc)"
