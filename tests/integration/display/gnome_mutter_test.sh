#!/usr/bin/env bash
# Under a real GNOME compositor (mutter 43 headless, as a user):
#  - Cli reads mutter's own GetResources; its virtual monitor has no CRTC,
#    so there is nothing to set: status 3 and one line;
#  - a Wayland compositor without GNOME's display service on the session bus
#    and without wlroots' gamma control (as KDE Plasma is): status 3 and the
#    line that this desktop does not let programs set the display's gamma;
#  - the OSD through Xwayland keeps the place it asks for (bottom-right,
#    50 px from the edges), takes no focus from the window that has it, and
#    hides two seconds after the last message.
set -euo pipefail
source "$ORV_SOURCE_DIR/tests/integration/lib/bus.sh"
source "$ORV_SOURCE_DIR/tests/integration/lib/mutter.sh"
bin="$ORV_BUILD_DIR/bin"
probe="$ORV_BUILD_DIR/tests/osd_screen_probe"
readonly screen_w=1280 screen_h=800

orv_mutter_require
orv_require_installed xprop xwininfo
orv_bus_start
orv_mutter_start "${screen_w}x${screen_h}"

status=0
orv_as_mutter_user "$bin/Cli" Start Load Profilename=BramloUnitapDisplayMovieMode \
  2>"$ORV_TEST_DIR/err" || status=$?
orv_expect_eq "$status" 3 "status under mutter without a CRTC"
orv_expect_eq "$(cat "$ORV_TEST_DIR/err")" \
  'Cli: GNOME lists no screen whose gamma can be set; profile "BramloUnitapDisplayMovieMode" not loaded' \
  "Cli's line under mutter"

# The same compositor, seen without a session bus (none at the default
# place either): no GNOME display service.
status=0
orv_as_mutter_user env -u DBUS_SESSION_BUS_ADDRESS XDG_CURRENT_DESKTOP=KDE "$bin/Cli" Start Load \
  Profilename=BramloUnitapDisplayMovieMode 2>"$ORV_TEST_DIR/err" || status=$?
orv_expect_eq "$status" 3 "status on a desktop without a gamma interface"
orv_expect_eq "$(cat "$ORV_TEST_DIR/err")" \
  "Cli: this desktop (KDE) does not let programs set the display's gamma; profile \"BramloUnitapDisplayMovieMode\" not loaded" \
  "Cli's line on a desktop without a gamma interface"

# ---- The OSD through Xwayland ----------------------------------------------
export DISPLAY="$ORV_MUTTER_X11" XAUTHORITY="$ORV_MUTTER_XAUTH" QT_QPA_PLATFORM=xcb
active() { xprop -root _NET_ACTIVE_WINDOW | awk '{print $NF}'; }
orv_spawn background "$probe" click-target 40 160 90
orv_wait_for_line "$(orv_log background)" '^ready' 20
deadline=$((SECONDS + 10))
until [ "$(active)" != "0x0" ] && [ -n "$(active)" ]; do
  [ "$SECONDS" -lt "$deadline" ] || orv_fail "mutter gave the background window no focus"
  sleep 0.1
done
focused="$(active)"
orv_spawn osd "$bin/OrvOsd"
orv_wait_window OrvEQOSD "the OSD" 20
source "$ORV_SOURCE_DIR/tests/integration/lib/osd_window.sh"
start=$(orv_now_ms)
"$bin/OrvMsg" post OrvEQOSD WM_ORV_EQ_OSD 1 3
wait_window viewable 130
orv_expect_eq "$((x + w)),$((y + h))" "$((screen_w - 50)),$((screen_h - 50))" \
  "OSD bottom-right corner 50 px from the screen's"
orv_expect_eq "$(active)" "$focused" "the window with the focus"
wait_window hidden "" 10
elapsed=$(($(orv_now_ms) - start))
if [ "$elapsed" -lt 1950 ] || [ "$elapsed" -gt 4500 ]; then
  orv_fail "hidden $elapsed ms after the message, expected about 2000"
fi
orv_expect_eq "$(active)" "$focused" "the window with the focus after the OSD"
echo "ok: hidden $elapsed ms after the message"
echo "PASS"
