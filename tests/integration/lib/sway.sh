# Shell helpers for tests under a real Wayland compositor: sway in headless
# mode (it refuses to run as root, so it runs as `nobody`) with Xwayland,
# on top of bus.sh:
#
#   source "$ORV_SOURCE_DIR/tests/integration/lib/sway.sh"
#   orv_sway_require                  # SKIPPED when sway or Xwayland is missing
#   orv_sway_start 1280x800           # after orv_bus_start; stopped at exit
#   orv_as_sway_user CMD...           # CMD as sway's user, in its session
#   swaymsg_tree                      # `swaymsg -t get_tree`
#
# Exported: ORV_SWAY_DIR (the user's home and runtime folder), SWAYSOCK,
# ORV_SWAY_WAYLAND (WAYLAND_DISPLAY) and ORV_SWAY_X11 (Xwayland's DISPLAY).
# Root reaches Xwayland too (the test's own X clients run as root).

declare -F orv_require_installed >/dev/null || source "${BASH_SOURCE[0]%/*}/require.sh"

ORV_SWAY_USER=nobody
ORV_SWAY_GROUP=nogroup

orv_sway_require() {
  orv_require_installed sway swaymsg Xwayland setpriv xhost
}

orv_as_sway_user() {
  setpriv --reuid="$ORV_SWAY_USER" --regid="$ORV_SWAY_GROUP" --clear-groups \
    env -u DBUS_SESSION_BUS_ADDRESS HOME="$ORV_SWAY_DIR" XDG_RUNTIME_DIR="$ORV_SWAY_DIR/run" \
    XDG_CONFIG_HOME="$ORV_SWAY_DIR/config" XDG_CONFIG_DIRS="$ORV_SWAY_DIR/xdg" \
    XDG_SESSION_TYPE=wayland XDG_CURRENT_DESKTOP=sway \
    WAYLAND_DISPLAY="$ORV_SWAY_WAYLAND" DISPLAY="$ORV_SWAY_X11" SWAYSOCK="$SWAYSOCK" "$@"
}

swaymsg_tree() {
  swaymsg -t get_tree
}

orv_sway_start() {  # [WIDTHxHEIGHT]
  local size="${1:-1280x800}"
  # The user has to reach its folder inside the test's.
  chmod 711 "$ORV_TEST_DIR"
  ORV_SWAY_DIR="$ORV_TEST_DIR/sway"
  mkdir -p "$ORV_SWAY_DIR/run" "$ORV_SWAY_DIR/config" "$ORV_SWAY_DIR/xdg"
  chmod 700 "$ORV_SWAY_DIR/run"
  cat >"$ORV_SWAY_DIR/sway.conf" <<CONF
output HEADLESS-1 resolution $size position 0 0 background #285a3c solid_color
xwayland enable
default_border none
exec echo "\$DISPLAY" >"$ORV_SWAY_DIR/x11-display"
CONF
  chown -R "$ORV_SWAY_USER:$ORV_SWAY_GROUP" "$ORV_SWAY_DIR"
  orv_spawn sway setpriv --reuid="$ORV_SWAY_USER" --regid="$ORV_SWAY_GROUP" --clear-groups \
    env -i PATH="$PATH" HOME="$ORV_SWAY_DIR" XDG_RUNTIME_DIR="$ORV_SWAY_DIR/run" \
    WLR_BACKENDS=headless WLR_LIBINPUT_NO_DEVICES=1 WLR_RENDERER=pixman \
    sway -c "$ORV_SWAY_DIR/sway.conf"
  local deadline=$((SECONDS + 30)) socket
  while :; do
    socket="$(find "$ORV_SWAY_DIR/run" -maxdepth 1 -name 'sway-ipc.*.sock' | head -1)"
    if [ -n "$socket" ] && [ -s "$ORV_SWAY_DIR/x11-display" ] &&
      ls "$ORV_SWAY_DIR/run" | grep -qx 'wayland-[0-9]*'; then
      break
    fi
    kill -0 "$(orv_pid sway)" 2>/dev/null || orv_fail "sway ended at start: $(tail -5 "$(orv_log sway)")"
    [ "$SECONDS" -lt "$deadline" ] || orv_fail "sway did not start: $(tail -5 "$(orv_log sway)")"
    sleep 0.1
  done
  export SWAYSOCK="$socket"
  export ORV_SWAY_WAYLAND="$(ls "$ORV_SWAY_DIR/run" | grep -x 'wayland-[0-9]*' | head -1)"
  export ORV_SWAY_X11="$(cat "$ORV_SWAY_DIR/x11-display")"
  # Xwayland lets only its own user in; the test's X clients run as root.
  deadline=$((SECONDS + 30))
  until orv_as_sway_user xhost +si:localuser:root >/dev/null 2>&1; do
    [ "$SECONDS" -lt "$deadline" ] || orv_fail "Xwayland ($ORV_SWAY_X11) did not answer"
    sleep 0.2
  done
}
