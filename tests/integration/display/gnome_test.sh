#!/usr/bin/env bash
# Cli in a GNOME Wayland session, against a stand-in of Mutter's display
# interface on a private session bus: each profile sets the ramps that the
# RandR path sets on an X server (Xvfb) for the same profile, the normal one
# the identity; a layout change between the calls is read again and retried,
# a refusal gives status 4, a service that vanishes status 3; per-output
# settings go by the name GNOME reports.
set -euo pipefail
source "$ORV_SOURCE_DIR/tests/integration/lib/bus.sh"
source "$ORV_SOURCE_DIR/tests/integration/lib/x11.sh"
cli="$ORV_BUILD_DIR/bin/Cli"
recorder="$ORV_BUILD_DIR/tests/orv_randr_gamma_recorder.so"
py=/usr/bin/python3

orv_require_installed Xvfb "$py"
"$py" -c 'import dbus, gi' 2>/dev/null || orv_skip "python3-dbus or python3-gi is missing"

orv_bus_start
export XDG_CONFIG_DIRS="$ORV_TEST_DIR/xdg"   # no system-wide profile file
mkdir -p "$XDG_CONFIG_HOME/OrvKeyCenter"
cat >"$XDG_CONFIG_HOME/OrvKeyCenter/DisplayProfiles.conf" <<'CONF'
[BramloUnitapDisplayGameMode]
eDP-1.Brightness = 0.5
CONF
orv_xvfb_start 640x480

# Cli as on X11, its RandR ramps recorded on their way to the X server, and
# as in a GNOME Wayland session (no compositor behind WAYLAND_DISPLAY: only
# the bus speaks).
randr_record="$ORV_TEST_DIR/randr.txt"
on_x11() {
  : >"$randr_record"
  env -u WAYLAND_DISPLAY XDG_SESSION_TYPE=x11 XDG_CURRENT_DESKTOP=GNOME LD_PRELOAD="$recorder" \
    ORV_RANDR_RECORD="$randr_record" "$cli" "$@"
}
on_gnome() {
  env WAYLAND_DISPLAY=wayland-gnome-test XDG_SESSION_TYPE=wayland XDG_CURRENT_DESKTOP=GNOME \
    "$cli" "$@"
}

# The X server's ramp size, which the stand-in takes for its CRTCs.
on_x11 Start Load Profilename=BramloUnitapDisplayNormalMode >/dev/null
size="$(awk 'NR == 1 {print $4}' "$randr_record")"
[ -n "$size" ] && [ "$size" -gt 1 ] || orv_fail "RandR set no ramp on Xvfb: $(head -c 200 "$randr_record")"
record="$ORV_TEST_DIR/set.txt" mode="$ORV_TEST_DIR/mode"
echo normal >"$mode"
orv_spawn mutter "$py" "$ORV_SOURCE_DIR/tests/integration/display/FakeMutterDisplayConfig.py" \
  --size "$size" --record "$record" --mode-file "$mode"
orv_wait_for_line "$(orv_log mutter)" '^ready' 20

# The three ramps the stand-in took last for CRTC N.
taken() {  # N
  awk -v want="crtc $1 " 'index($0, want) == 1 {found = NR} {line[NR] = $0}
    END {if (found) {print line[found + 1]; print line[found + 2]; print line[found + 3]}}' "$record"
}

for profile in Normal Picture Movie Game; do
  name="BramloUnitapDisplay${profile}Mode"
  on_x11 Start Load "Profilename=$name" >/dev/null || orv_fail "RandR did not load $name"
  randr="$(sed -n 2,4p "$randr_record")"
  [ "$(wc -w <<<"$randr")" -eq $((3 * size)) ] || orv_fail "RandR's ramps are not whole"
  : >"$record"
  out="$(on_gnome Start Load "Profilename=\"$name\"")" || orv_fail "Cli on GNOME failed for $name"
  orv_expect_eq "$out" "Cli: profile \"$name\" loaded into eDP-1 HDMI-1" "Cli's line for $name"
  [ "$(taken 1)" = "$randr" ] || orv_fail "HDMI-1's ramps for $name differ from RandR's"
  if [ "$profile" = Game ]; then
    # eDP-1 has its own brightness: the ramps end at half.
    top="$(taken 0 | awk '{print $NF}' | sort -u)"
    orv_expect_eq "$top" 32768 "the top of eDP-1's ramps in the game profile"
  else
    [ "$(taken 0)" = "$randr" ] || orv_fail "eDP-1's ramps for $name differ from RandR's"
  fi
  echo "ok: $profile sets the ramps RandR sets"
done
# Normal is the identity: entry i is i * 65535 / (size - 1).
: >"$record"
on_gnome Start Load Profilename=BramloUnitapDisplayNormalMode >/dev/null
taken 1 | awk -v n="$size" '{for (i = 1; i <= NF; i++) if ($i != int((i - 1) * 65535 / (n - 1) + 0.5)) bad++}
  END {exit bad > 0 || NR != 3}' || orv_fail "the normal profile is not the identity ramp"
echo "ok: normal sets the identity ramp"

# A layout change between GetResources and SetCrtcGamma: read again, retried.
: >"$record"
echo stale >"$mode"
on_gnome Start Load Profilename=BramloUnitapDisplayMovieMode >/dev/null ||
  orv_fail "Cli did not retry after a stale serial"
orv_expect_eq "$(grep -c '^crtc' "$record")" 2 "ramps taken after the retry"
orv_expect_eq "$(grep '^crtc' "$record" | awk '{print $6}' | sort -u)" 2 "the serial of the retry"

# A refusal: status 4 and a line; a stale serial refused twice is one too.
echo refuse >"$mode"
status=0
on_gnome Start Load Profilename=BramloUnitapDisplayMovieMode 2>"$ORV_TEST_DIR/err" || status=$?
orv_expect_eq "$status" 4 "status when GNOME refuses"
grep -q '^Cli: GNOME refused the gamma ramp: Changing the gamma is not allowed; profile' \
  "$ORV_TEST_DIR/err" || orv_fail "no line for the refusal: $(cat "$ORV_TEST_DIR/err")"

# The service vanishes in the middle: status 3 and a line, no crash.
echo vanish >"$mode"
status=0
on_gnome Start Load Profilename=BramloUnitapDisplayMovieMode 2>"$ORV_TEST_DIR/err" || status=$?
orv_expect_eq "$status" 3 "status when GNOME's display service vanishes"
grep -q "^Cli: GNOME's display service went away" "$ORV_TEST_DIR/err" ||
  orv_fail "no line for the vanished service: $(cat "$ORV_TEST_DIR/err")"
orv_wait_exit mutter || true

# GNOME's service gone, no compositor behind WAYLAND_DISPLAY and no X
# display: nothing to load into, status 3.
status=0
env WAYLAND_DISPLAY=wayland-gnome-test XDG_SESSION_TYPE=wayland XDG_CURRENT_DESKTOP=GNOME \
  DISPLAY= "$cli" Start Load Profilename=BramloUnitapDisplayMovieMode 2>"$ORV_TEST_DIR/err" ||
  status=$?
orv_expect_eq "$status" 3 "status without GNOME's service"
echo "PASS"
