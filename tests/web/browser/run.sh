#!/usr/bin/env bash
# The web page's end-to-end test: Debian's chromium, driven by puppeteer-core (installed
# from npm into the build folder at the version package-lock.json pins), against the real
# program replaying a capture that the test writes into a pipe step by step.
#   bash run.sh PROGRAM WORK_FOLDER [PICTURES_FOLDER]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
program=$1
work=$2
pictures=${3:-}
command -v chromium >/dev/null || { echo "chromium is missing: run scripts/setup.sh" >&2; exit 1; }
command -v node >/dev/null || { echo "node is missing: run scripts/setup.sh" >&2; exit 1; }
mkdir -p "$work"
cp "$here/package.json" "$here/package-lock.json" "$work/"
if ! cmp -s "$here/package-lock.json" "$work/node_modules/.package-lock.json" 2>/dev/null &&
   [ ! -d "$work/node_modules/puppeteer-core" ]; then
  (cd "$work" && npm ci --no-audit --no-fund --ignore-scripts >/dev/null)
fi
export NODE_PATH=$work/node_modules
exec node "$here/page-test.js" "$program" "$pictures"
