#!/usr/bin/env bash
# Cli under a real wlroots compositor (sway, headless, as a user): it stops
# the holder of an earlier profile, binds the gamma-control protocol and asks
# for each output's control; a headless output has no gamma, so it ends with
# status 3 and one line, and leaves no holder behind. Through Xwayland's
# RandR alone it does not claim a success either: the ramps would stop at
# Xwayland.
set -euo pipefail
source "$ORV_SOURCE_DIR/tests/integration/lib/bus.sh"
source "$ORV_SOURCE_DIR/tests/integration/lib/sway.sh"
cli="$ORV_BUILD_DIR/bin/Cli"

orv_sway_require
orv_bus_start
orv_sway_start 1280x800

# The holder of an earlier profile (here a stand-in named Cli) is asked to
# go before the controls are asked for; a PID file naming another program
# touches nothing.
pidfile="$ORV_SWAY_DIR/run/OrvKeyCenter-gamma-$ORV_SWAY_WAYLAND.pid"
cp "$(command -v sleep)" "$ORV_SWAY_DIR/Cli"
cp "$(command -v sleep)" "$ORV_SWAY_DIR/other"
as_user=(setpriv --reuid="$ORV_SWAY_USER" --regid="$ORV_SWAY_GROUP" --clear-groups)
orv_spawn holder "${as_user[@]}" "$ORV_SWAY_DIR/Cli" 300
orv_spawn other "${as_user[@]}" "$ORV_SWAY_DIR/other" 300
for name in holder other; do
  until [ "$(cat "/proc/$(orv_pid $name)/comm" 2>/dev/null)" = "${name/holder/Cli}" ]; do sleep 0.05; done
done
echo "$(orv_pid holder)" >"$pidfile"
chown "$ORV_SWAY_USER:$ORV_SWAY_GROUP" "$pidfile"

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
deadline=$((SECONDS + 5))
stat="/proc/$(orv_pid holder)/stat"
while [ -e "$stat" ] && ! grep -q '^[0-9]* ([^)]*) Z' "$stat" 2>/dev/null; do
  [ "$SECONDS" -lt "$deadline" ] || orv_fail "the earlier holder is still running"
  sleep 0.05
done
status=0
orv_wait_exit holder || status=$?
orv_expect_eq "$status" 143 "the earlier holder's end (SIGTERM)"
sleep 0.3
if pgrep -u "$ORV_SWAY_USER" -x Cli >/dev/null; then orv_fail "a Cli stayed behind"; fi
echo "$(orv_pid other)" >"$pidfile"
orv_as_sway_user "$cli" Start Load Profilename=BramloUnitapDisplayMovieMode 2>/dev/null || true
kill -0 "$(orv_pid other)" || orv_fail "Cli stopped a program that is no holder"
echo "ok: a program that is no holder is left alone"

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
