#!/usr/bin/env bash
# Cli under a real wlroots compositor (sway, headless, as a user): it binds
# the gamma-control protocol and asks for each output's control; a headless
# output has no gamma, so it ends with status 3 and one line, and leaves no
# holder behind. Through Xwayland's RandR alone it does not claim a success
# either: the ramps would stop at Xwayland.
set -euo pipefail
source "$ORV_SOURCE_DIR/tests/integration/lib/bus.sh"
source "$ORV_SOURCE_DIR/tests/integration/lib/sway.sh"
cli="$ORV_BUILD_DIR/bin/Cli"

orv_sway_require
orv_bus_start
orv_sway_start 1280x800

status=0
orv_as_sway_user env WAYLAND_DEBUG=client "$cli" Start Load Profilename=BramloUnitapDisplayMovieMode \
  >"$ORV_TEST_DIR/out" 2>"$ORV_TEST_DIR/err" || status=$?
orv_expect_eq "$status" 3 "status on a headless output"
for request in 'zwlr_gamma_control_manager_v1@[0-9]*\.get_gamma_control' \
  'zwlr_gamma_control_v1@[0-9]*\.failed()'; do
  grep -q "$request" "$ORV_TEST_DIR/err" || orv_fail "no $request in the protocol exchange"
done
echo "ok: the gamma control was asked for and refused"
line="$(grep '^Cli:' "$ORV_TEST_DIR/err")"
orv_expect_eq "$line" "Cli: the Wayland compositor offers no gamma on any of its 1 output(s) (or another program, a night light say, holds it); profile \"BramloUnitapDisplayMovieMode\" not loaded" \
  "Cli's line"
[ ! -s "$ORV_TEST_DIR/out" ] || orv_fail "Cli claimed something: $(cat "$ORV_TEST_DIR/out")"
sleep 0.3
if pgrep -u "$ORV_SWAY_USER" -x Cli >/dev/null; then orv_fail "a Cli stayed behind"; fi
[ ! -e "$ORV_SWAY_DIR/run/OrvKeyCenter-gamma-$ORV_SWAY_WAYLAND.pid" ] || orv_fail "a holder PID file"

# Only Xwayland in sight: RandR would answer and change nothing.
status=0
orv_as_sway_user env -u WAYLAND_DISPLAY XDG_SESSION_TYPE=x11 "$cli" Start Load \
  Profilename=BramloUnitapDisplayGameMode 2>"$ORV_TEST_DIR/err" || status=$?
orv_expect_eq "$status" 3 "status with Xwayland alone"
grep -q '^Cli: the X display is Xwayland, whose gamma does not reach the screen' "$ORV_TEST_DIR/err" ||
  orv_fail "no line for Xwayland: $(cat "$ORV_TEST_DIR/err")"

# The compositor gone: a line, no crash.
orv_stop sway
status=0
orv_as_sway_user env DISPLAY= "$cli" Start Load Profilename=BramloUnitapDisplayGameMode \
  2>"$ORV_TEST_DIR/err" || status=$?
orv_expect_eq "$status" 3 "status once the compositor is gone"
grep -q '^Cli: .*not loaded$' "$ORV_TEST_DIR/err" || orv_fail "no line: $(cat "$ORV_TEST_DIR/err")"
echo "PASS"
