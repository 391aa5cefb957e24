# Shell helpers for tests under GNOME's compositor: mutter 43 headless with a
# virtual monitor, Wayland and Xwayland, as `nobody` on a session bus of its
# own, on top of bus.sh:
#
#   source "$ORV_SOURCE_DIR/tests/integration/lib/mutter.sh"
#   orv_mutter_require              # SKIPPED when mutter or Xwayland is missing
#   orv_mutter_start 1280x800       # after orv_bus_start; stopped at exit
#   orv_as_mutter_user CMD...       # CMD as mutter's user, on its bus
#
# Exported: ORV_MUTTER_DIR, ORV_MUTTER_WAYLAND, ORV_MUTTER_BUS (mutter's
# session bus), ORV_MUTTER_X11 and ORV_MUTTER_XAUTH (Xwayland's DISPLAY and
# XAUTHORITY; root reads the file too). A virtual monitor has no CRTC, so
# mutter's display interface lists no gamma.

declare -F orv_require_installed >/dev/null || source "${BASH_SOURCE[0]%/*}/require.sh"

ORV_MUTTER_USER=nobody
ORV_MUTTER_GROUP=nogroup

orv_mutter_require() {
  orv_require_installed mutter Xwayland setpriv dbus-daemon
}

orv_as_mutter_user() {
  setpriv --reuid="$ORV_MUTTER_USER" --regid="$ORV_MUTTER_GROUP" --clear-groups \
    env HOME="$ORV_MUTTER_DIR" XDG_RUNTIME_DIR="$ORV_MUTTER_DIR/run" \
    DBUS_SESSION_BUS_ADDRESS="$ORV_MUTTER_BUS" WAYLAND_DISPLAY="$ORV_MUTTER_WAYLAND" \
    DISPLAY="$ORV_MUTTER_X11" XAUTHORITY="$ORV_MUTTER_XAUTH" \
    XDG_SESSION_TYPE=wayland XDG_CURRENT_DESKTOP=GNOME "$@"
}

orv_mutter_start() {  # [WIDTHxHEIGHT]
  local size="${1:-1280x800}"
  chmod 711 "$ORV_TEST_DIR"
  ORV_MUTTER_DIR="$ORV_TEST_DIR/mutter"
  mkdir -p "$ORV_MUTTER_DIR/run"
  chmod 700 "$ORV_MUTTER_DIR/run"
  chown -R "$ORV_MUTTER_USER:$ORV_MUTTER_GROUP" "$ORV_MUTTER_DIR"
  local as_user=(setpriv --reuid="$ORV_MUTTER_USER" --regid="$ORV_MUTTER_GROUP" --clear-groups)
  export ORV_MUTTER_BUS="unix:path=$ORV_MUTTER_DIR/run/mutter-bus"
  orv_spawn mutter_bus "${as_user[@]}" dbus-daemon --session --nofork --nopidfile \
    --address="$ORV_MUTTER_BUS"
  local deadline=$((SECONDS + 20))
  until [ -S "$ORV_MUTTER_DIR/run/mutter-bus" ]; do
    [ "$SECONDS" -lt "$deadline" ] || orv_fail "mutter's session bus did not start"
    sleep 0.05
  done
  orv_spawn mutter "${as_user[@]}" env -i PATH="$PATH" HOME="$ORV_MUTTER_DIR" \
    XDG_RUNTIME_DIR="$ORV_MUTTER_DIR/run" DBUS_SESSION_BUS_ADDRESS="$ORV_MUTTER_BUS" \
    mutter --headless --virtual-monitor "$size" --wayland
  deadline=$((SECONDS + 60))
  local log display
  log="$(orv_log mutter)"
  until display="$(sed -n 's/.*Using public X11 display \(:[0-9]*\).*/\1/p' "$log" | head -1)" &&
    [ -n "$display" ] && [ -S "$ORV_MUTTER_DIR/run/wayland-0" ] &&
    ls "$ORV_MUTTER_DIR/run"/.mutter-Xwaylandauth.* >/dev/null 2>&1; do
    kill -0 "$(orv_pid mutter)" 2>/dev/null || orv_fail "mutter ended at start: $(tail -5 "$log")"
    [ "$SECONDS" -lt "$deadline" ] || orv_fail "mutter did not start: $(tail -5 "$log")"
    sleep 0.1
  done
  export ORV_MUTTER_WAYLAND=wayland-0 ORV_MUTTER_X11="$display"
  ORV_MUTTER_XAUTH="$(ls "$ORV_MUTTER_DIR/run"/.mutter-Xwaylandauth.* | head -1)"
  export ORV_MUTTER_XAUTH
  deadline=$((SECONDS + 30))
  until DISPLAY="$ORV_MUTTER_X11" XAUTHORITY="$ORV_MUTTER_XAUTH" xprop -root _NET_SUPPORTING_WM_CHECK \
    2>/dev/null | grep -q 'window id'; do
    [ "$SECONDS" -lt "$deadline" ] || orv_fail "Xwayland under mutter did not answer"
    sleep 0.2
  done
}
