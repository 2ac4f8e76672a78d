#!/usr/bin/env bash
# The capture helper holds cap_net_raw; the test program holds nothing. As the user named
# by OMBRIX_UNPRIVILEGED_USER (scripts/test.sh names one):
#  1. with the group ombrixview, the platform's live loopback tests pass through a helper
#     installed as the package does (root:ombrixview 0754, cap_net_raw=ep), and the test
#     process holds no capability; a ping on a raw socket from the helper answers;
#  2. without the group, that helper cannot even be started: the old advice (CAP_NET_RAW);
#  3. without the group, a helper that anyone may start refuses by the caller's
#     credentials, naming the group;
#  4. a user listed as a member in the group database, though its process does not hold
#     the group (added since it logged in), is served;
#  5. the helper started by hand, its standard input no socket, ends quietly with 1.
# Creates the system group ombrixview when it is missing (as the package's postinst does);
# the user is listed in it only during case 4.
# Usage: HelperCapture.sh HELPER PLATFORM_TESTS TOOLS_TESTS
# Exit 77 (skipped) without root, the user, setcap or file capabilities.
set -uo pipefail
helper=$1 platform_tests=$2 tools_tests=$3

skip() { echo "SKIPPED LOUDLY: $*"; exit 77; }
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

[ "$(id -u)" = 0 ] || skip "installing the helper with its capability needs root"
user=${OMBRIX_UNPRIVILEGED_USER:-}
[ -n "$user" ] && id -u "$user" >/dev/null 2>&1 || skip "OMBRIX_UNPRIVILEGED_USER names no user"
command -v setcap >/dev/null && command -v setpriv >/dev/null || skip "setcap or setpriv missing"
getent group ombrixview >/dev/null || groupadd --system ombrixview || skip "cannot add the group ombrixview"

work=$(mktemp -d)
listed=no
cleanup() {
  [ "$listed" = yes ] && gpasswd -d "$user" ombrixview >/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
chmod 755 "$work"
mkdir "$work/member" "$work/anyone" "$work/home"
chown "$user" "$work/home"
install -m 0755 "$platform_tests" "$work/platform_tests"
install -m 0755 "$tools_tests" "$work/tools_tests"
install -o root -g ombrixview -m 0754 "$helper" "$work/member/ombrixview-capture"
install -o root -g root -m 0755 "$helper" "$work/anyone/ombrixview-capture"
for copy in member anyone; do
  setcap cap_net_raw=ep "$work/$copy/ombrixview-capture" 2>/dev/null || skip "the temporary folder takes no file capabilities"
done

# run TESTS GROUP FILTER [VAR=VALUE ...]: the named cases of the test program TESTS as
# the user with only GROUP; all must pass.
run() {
  local tests=$1 group=$2 filter=$3
  shift 3
  local output code ran
  output=$(cd "$work/home" && setpriv --reuid="$user" --regid="$group" --clear-groups --inh-caps=-all \
    env -i PATH=/usr/bin:/bin HOME="$work/home" "$@" "$work/$tests" --gtest_filter="$filter" 2>&1)
  code=$?
  ran=$(grep -c '^\[       OK \]' <<<"$output")
  if [ "$code" -ne 0 ] || grep -q '^\[  SKIPPED \]' <<<"$output" || [ "$ran" -eq 0 ]; then
    echo "$output"
    fail "$filter as $user:$group (exit $code, $ran passed)"
  else
    echo "ok: $filter as $user:$group ($ran passed)"
  fi
}

member_helper=OMBRIX_TEST_CAPTURE_HELPER=$work/member/ombrixview-capture
run platform_tests ombrixview 'HelperCapture.CapturesWhileThisProcessHoldsNoCapability:LiveLoopback.*' "$member_helper"
run tools_tests ombrixview 'RunProbes.ARawSocketFromTheCaptureHelperPingsWithoutACapability' "$member_helper"
run platform_tests "$user" 'Privilege.WithoutItOpeningFailsWithThatMessage' "$member_helper"
run platform_tests "$user" 'HelperCapture.ACallerOutsideTheGroupIsRefusedByTheHelper' \
  OMBRIX_TEST_CAPTURE_HELPER="$work/anyone/ombrixview-capture" OMBRIX_TEST_HELPER_REFUSES=1

if getent group ombrixview | cut -d: -f4 | tr ',' '\n' | grep -qx "$user"; then
  echo "SKIPPED LOUDLY: $user is listed in the group ombrixview already; case 4 is untested"
elif gpasswd -a "$user" ombrixview >/dev/null; then
  listed=yes
  run platform_tests "$user" 'HelperCapture.CapturesWhileThisProcessHoldsNoCapability' \
    OMBRIX_TEST_CAPTURE_HELPER="$work/anyone/ombrixview-capture"
  gpasswd -d "$user" ombrixview >/dev/null && listed=no
else
  fail "cannot list $user in the group ombrixview"
fi

said=$("$work/anyone/ombrixview-capture" </dev/null 2>&1)
code=$?
if [ "$code" = 1 ] && [ -z "$said" ]; then
  echo "ok: started by hand without its socket, the helper ends with 1 and says nothing"
else
  fail "the helper without its socket: exit $code, said: $said"
fi

[ "$failures" = 0 ] && echo "all checks passed"
exit $((failures > 0))
