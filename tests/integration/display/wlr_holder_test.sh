#!/usr/bin/env bash
# Cli on a wlroots compositor whose output has gamma (a stand-in: a headless
# sway has none): the ramps in the table it hands over are those the RandR
# path sets for the same profile, and a holder stays so the compositor keeps
# them; the next profile replaces the holder, SIGTERM or the compositor's
# end ends it and the ramps are released.
set -euo pipefail
source "$ORV_SOURCE_DIR/tests/integration/lib/bus.sh"
source "$ORV_SOURCE_DIR/tests/integration/lib/x11.sh"
cli="$ORV_BUILD_DIR/bin/Cli"
compositor="$ORV_BUILD_DIR/tests/fake_wlr_compositor"
recorder="$ORV_BUILD_DIR/tests/orv_randr_gamma_recorder.so"

orv_require_installed Xvfb
orv_bus_start
export XDG_CONFIG_DIRS="$ORV_TEST_DIR/xdg"
orv_xvfb_start 640x480
record="$ORV_TEST_DIR/wlr.txt" randr_record="$ORV_TEST_DIR/randr.txt"
: >"$record"
orv_spawn compositor "$compositor" "$record"
orv_wait_for_line "$(orv_log compositor)" '^ready ' 10
wayland="$(awk '/^ready / {print $2}' "$(orv_log compositor)")"
pidfile="$XDG_RUNTIME_DIR/OrvKeyCenter-gamma-$wayland.pid"

on_wlroots() {
  env WAYLAND_DISPLAY="$wayland" XDG_SESSION_TYPE=wayland XDG_CURRENT_DESKTOP=sway "$cli" "$@"
}
randr_ramps() {  # PROFILE -> the three ramps RandR sets on Xvfb (256 entries)
  : >"$randr_record"
  env -u WAYLAND_DISPLAY XDG_SESSION_TYPE=x11 LD_PRELOAD="$recorder" \
    ORV_RANDR_RECORD="$randr_record" "$cli" Start Load "Profilename=$1" >/dev/null
  sed -n 2,4p "$randr_record"
}
last_set() { awk '/^set / {n = NR} {l[NR] = $0} END {if (n) print l[n+1] "\n" l[n+2] "\n" l[n+3]}' "$record"; }
holder_running() {  # PID
  [ "$(cat "/proc/$1/comm" 2>/dev/null)" = Cli ] && ! grep -q '^[0-9]* ([^)]*) Z' "/proc/$1/stat"
}
wait_gone() {  # PID WHAT
  local deadline=$((SECONDS + 5))
  while holder_running "$1"; do
    [ "$SECONDS" -lt "$deadline" ] || orv_fail "$2 still runs"
    sleep 0.05
  done
}

out="$(on_wlroots Start Load Profilename=BramloUnitapDisplayMovieMode)" || orv_fail "Cli failed"
orv_expect_eq "$out" 'Cli: profile "BramloUnitapDisplayMovieMode" loaded into FAKE-1' "Cli's line"
[ "$(last_set)" = "$(randr_ramps BramloUnitapDisplayMovieMode)" ] ||
  orv_fail "the table differs from RandR's ramps"
first="$(cat "$pidfile")"
sleep 0.3
holder_running "$first" || orv_fail "no holder keeps the ramps"
grep -q released "$record" && orv_fail "the ramps were released when Cli returned"
echo "ok: the movie ramps are set and held"

on_wlroots Start Load Profilename=BramloUnitapDisplayGameMode >/dev/null || orv_fail "Cli failed again"
wait_gone "$first" "the first holder"
second="$(cat "$pidfile")"
[ "$second" != "$first" ] && holder_running "$second" || orv_fail "no new holder"
orv_expect_eq "$(grep -c '^released' "$record")" 1 "controls released by the first holder"
[ "$(last_set)" = "$(randr_ramps BramloUnitapDisplayGameMode)" ] ||
  orv_fail "the game table differs from RandR's ramps"
echo "ok: the next profile replaced the holder"

kill "$second"
wait_gone "$second" "the holder after SIGTERM"
orv_expect_eq "$(grep -c '^released' "$record")" 2 "controls released after SIGTERM"
[ ! -e "$pidfile" ] || orv_fail "the holder left its PID file"
echo "ok: SIGTERM ends the holder and the compositor's ramps come back"

on_wlroots Start Load Profilename=BramloUnitapDisplayPictureMode >/dev/null
third="$(cat "$pidfile")"
orv_stop compositor
wait_gone "$third" "the holder once the compositor is gone"
echo "ok: the holder ends with the compositor"
echo "PASS"
