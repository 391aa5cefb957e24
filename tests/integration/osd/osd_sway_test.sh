#!/usr/bin/env bash
# OrvOsd on a Wayland desktop: a headless sway with Xwayland, a focused
# window filling the workspace. The tile is composited in the bottom-right
# corner, 50 px from the edges (its X window's place, and the pixels of the
# compositor's screenshot), sway neither tiles nor floats it as a window of
# its own and the focus stays where it was; the still tile shows at alpha
# 200 over the window beneath; two seconds after the last message it is
# gone. Screenshots in the build's artifacts/osd.
set -euo pipefail
source "$ORV_SOURCE_DIR/tests/integration/lib/bus.sh"
source "$ORV_SOURCE_DIR/tests/integration/lib/sway.sh"
bin="$ORV_BUILD_DIR/bin"
probe="$ORV_BUILD_DIR/tests/osd_screen_probe"
pictures="$ORV_BUILD_DIR/osd/pictures"
artifacts="$ORV_BUILD_DIR/artifacts/osd"
readonly screen_w=1280 screen_h=800
readonly bg_r=40 bg_g=160 bg_b=90

orv_sway_require
orv_require_installed grim xwininfo
orv_bus_start
orv_sway_start "${screen_w}x${screen_h}"
mkdir -p "$artifacts"
export DISPLAY="$ORV_SWAY_X11" QT_QPA_PLATFORM=xcb
export QT_LOGGING_RULES="orv.osd.debug=true"

# The screen as sway composites it, into FILE.
shot() {  # FILE
  orv_as_sway_user grim "$ORV_SWAY_DIR/shot.png"
  cp "$ORV_SWAY_DIR/shot.png" "$1"
}
pixel() {  # PNG X Y -> "r,g,b"
  convert "$1" -format "%[fx:int(255*p{$2,$3}.r)],%[fx:int(255*p{$2,$3}.g)],%[fx:int(255*p{$2,$3}.b)]" info:
}
# The windows sway manages, "name focused|-" a line each.
views() {
  swaymsg -t get_tree | python3 -c '
import json, sys
def walk(node):
    if node.get("type") in ("con", "floating_con") and not node.get("nodes") and node.get("name"):
        print(node["name"], "focused" if node.get("focused") else "-")
    for child in node.get("nodes", []) + node.get("floating_nodes", []):
        walk(child)
walk(json.load(sys.stdin))'
}
source "$ORV_SOURCE_DIR/tests/integration/lib/osd_window.sh"
expect_corner() {  # SIZE
  orv_expect_eq "$w x $h" "$1 x $1" "OSD size"
  orv_expect_eq "$((x + w)),$((y + h))" "$((screen_w - 50)),$((screen_h - 50))" \
    "OSD bottom-right corner 50 px from the screen's"
}
expect_views_unchanged() {
  orv_expect_eq "$(views)" "OSD test background focused" "sway's windows and focus"
}

orv_spawn background "$probe" click-target $bg_r $bg_g $bg_b
orv_wait_for_line "$(orv_log background)" '^ready' 20
deadline=$((SECONDS + 10))
until [ "$(views)" = "OSD test background focused" ]; do
  [ "$SECONDS" -lt "$deadline" ] || orv_fail "the background window is not sway's focused one: $(views)"
  sleep 0.1
done
orv_spawn osd "$bin/OrvOsd"
orv_wait_window OrvEQOSD "the OSD" 20

# Messages of a kind the OSD does not know keep it up while the slow
# screenshots are taken, without touching what it shows.
keep_up() {
  while [ -e "$ORV_TEST_DIR/keep-up" ]; do
    "$bin/OrvMsg" post OrvEQOSD WM_ORV_EQ_OSD 2 0 &
    sleep 0.3
  done
  wait
}
start_keep_up() {
  touch "$ORV_TEST_DIR/keep-up"
  keep_up >/dev/null 2>&1 &
  keeper=$!
}
keep_down() {
  rm -f "$ORV_TEST_DIR/keep-up"
  wait "$keeper" 2>/dev/null || true
}

# ---- The display-mode animation: in the corner, not a window of sway's ----
start_keep_up
"$bin/OrvMsg" post OrvEQOSD WM_ORV_EQ_OSD 1 2
wait_window viewable 130
shot "$artifacts/sway-movie.png"
expect_views_unchanged
keep_down
expect_corner 130
inside="$(pixel "$artifacts/sway-movie.png" $((x + w / 2)) $((y + h / 2)))"
[ "$inside" != "$bg_r,$bg_g,$bg_b" ] || orv_fail "the tile is not on the screen sway shows"
orv_expect_eq "$(pixel "$artifacts/sway-movie.png" $((x - 5)) $((y - 5)))" "$bg_r,$bg_g,$bg_b" \
  "the background beside the tile"
echo "ok: the movie tile is composited in the corner, sway's windows and focus unchanged"

# ---- A preset: the still tile at alpha 200 over the window beneath --------
start_keep_up
"$bin/OrvMsg" post OrvEQOSD WM_ORV_EQ_OSD 0 1
wait_window viewable 72
shot "$ORV_TEST_DIR/screen.png"
expect_views_unchanged
keep_down
expect_corner 72
convert "$ORV_TEST_DIR/screen.png" -crop "${w}x${h}+${x}+${y}" +repage "$artifacts/sway-jazz.png"
"$probe" blend "$artifacts/sway-jazz.png" "$pictures/bitmap160.png" $bg_r $bg_g $bg_b 200 4 ||
  orv_fail "the JAZZ tile is not the picture at alpha 200 over the window beneath"
echo "ok: the JAZZ tile at alpha 200"

# ---- Gone two seconds after the last message -------------------------------
start=$(orv_now_ms)
"$bin/OrvMsg" post OrvEQOSD WM_ORV_EQ_OSD 1 1
wait_window viewable 130
wait_window hidden "" 10
elapsed=$(($(orv_now_ms) - start))
if [ "$elapsed" -lt 1950 ] || [ "$elapsed" -gt 4500 ]; then
  orv_fail "hidden $elapsed ms after the last message, expected about 2000"
fi
shot "$artifacts/sway-hidden.png"
orv_expect_eq "$(pixel "$artifacts/sway-hidden.png" $((x + w / 2)) $((y + h / 2)))" \
  "$bg_r,$bg_g,$bg_b" "the corner once the tile is hidden"
expect_views_unchanged
echo "ok: hidden $elapsed ms after the last message"
echo "PASS"
