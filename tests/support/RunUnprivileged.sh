#!/usr/bin/env bash
# Runs test cases that only an unprivileged process can pass (refusals that root never
# meets) as such a process: directly when this is not root; as root, as the user named by
# OMBRIX_UNPRIVILEGED_USER (scripts/test.sh names one), through setpriv with no
# supplementary groups and no inheritable capabilities. Every named case must run and
# pass: a case that skips fails here.
#   RunUnprivileged.sh EXECUTABLE GTEST_FILTER [EXECUTABLE GTEST_FILTER ...]
# Exits 77 (skipped, with the reason) as root when no such user is named.
set -uo pipefail

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
chmod 755 "$work"
as_user=()
if [ "$(id -u)" -eq 0 ]; then
  user=${OMBRIX_UNPRIVILEGED_USER:-}
  if [ -z "$user" ] || ! id -u "$user" >/dev/null 2>&1; then
    echo "SKIPPED: running as root and OMBRIX_UNPRIVILEGED_USER names no user (scripts/test.sh names one)" >&2
    exit 77
  fi
  as_user=(setpriv --reuid="$(id -u "$user")" --regid="$(id -g "$user")" --clear-groups --inh-caps=-all)
fi

status=0
while [ $# -ge 2 ]; do
  program=$1 filter=$2
  shift 2
  # A copy in a folder the user may read: the build tree may lie under a private home.
  home="$work/$(basename "$program").home"
  mkdir "$home"
  cp "$program" "$work/"
  chmod 755 "$work/$(basename "$program")"
  [ ${#as_user[@]} -gt 0 ] && chown "$user" "$home"
  output=$(cd "$home" && HOME="$home" TMPDIR="$home" "${as_user[@]}" \
           "$work/$(basename "$program")" --gtest_filter="$filter" 2>&1)
  code=$?
  echo "$output"
  ran=$(grep -c '^\[       OK \]' <<<"$output")
  if [ "$code" -ne 0 ] || grep -q '^\[  SKIPPED \]' <<<"$output" || [ "$ran" -eq 0 ]; then
    echo "FAIL: $(basename "$program") --gtest_filter=$filter as $(id -un ${user:-}) (exit $code, $ran passed)" >&2
    status=1
  fi
done
exit "$status"
