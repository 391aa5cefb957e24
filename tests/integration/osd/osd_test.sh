#!/usr/bin/env bash
# OrvOsd on a real X server (Xvfb with a compositing manager) with the real
# hub: the cinema button shows the animated display-mode tile in the corner
# and the hub's profile tool loads the profile into the output's gamma; a
# preset message shows the still tile at alpha 200 over what lies beneath,
# clicks pass through it, and it hides two seconds after the last message.
set -euo pipefail
source "$ORV_SOURCE_DIR/tests/integration/lib/bus.sh"
source "$ORV_SOURCE_DIR/tests/integration/lib/x11.sh"
bin="$ORV_BUILD_DIR/bin"
probe="$ORV_BUILD_DIR/tests/osd_screen_probe"
pictures="$ORV_BUILD_DIR/osd/pictures"
readonly screen_w=1280 screen_h=800
readonly bg_r=40 bg_g=160 bg_b=90

orv_require_installed Xvfb xcompmgr xdotool import xwininfo xprop

orv_bus_start
export XDG_CONFIG_DIRS="$ORV_TEST_DIR/xdg"   # no system-wide profile file
export QT_LOGGING_RULES="orv.osd.debug=true"
export QT_MESSAGE_PATTERN="%{time process} %{message}"

# ---- The X server, the compositing manager and a known background ---------
# Programs stay offscreen unless started with `env -u QT_QPA_PLATFORM`.
qpa="${QT_QPA_PLATFORM:-}"
orv_xvfb_start "${screen_w}x${screen_h}"
[ -z "$qpa" ] || export QT_QPA_PLATFORM="$qpa"
orv_spawn xcompmgr xcompmgr -n
deadline=$((SECONDS + 10))
until "$probe" compositor; do
  [ "$SECONDS" -lt "$deadline" ] || orv_fail "xcompmgr did not take the screen"
  sleep 0.05
done
orv_spawn background env -u QT_QPA_PLATFORM "$probe" click-target $bg_r $bg_g $bg_b
orv_wait_for_line "$(orv_log background)" '^ready' 15

# ---- Settings: the hub's folder, and the profile tool in a folder with a ---
# blank, named through an environment reference.
mkdir -p "$ORV_TEST_DIR/ati tool" "$XDG_CONFIG_HOME/OrvKeyCenter"
ln -s "$bin/Cli" "$ORV_TEST_DIR/ati tool/Cli"
cat >"$ORV_REGISTRY_DIR/HKEY_LOCAL_MACHINE.reg" <<REG
Windows Registry Editor Version 5.00

[HKEY_LOCAL_MACHINE\\Software\\OrvKeyCenter]
"InstallDir"="$bin"

[HKEY_LOCAL_MACHINE\\Software\\ATI\\ACE\\Packages\\Core-Static]
"Location"="%ORV_TEST_DIR%\\\\ati tool"
REG
# The user's own picture profile.
cat >"$XDG_CONFIG_HOME/OrvKeyCenter/DisplayProfiles.conf" <<'CONF'
[BramloUnitapDisplayPictureMode]
Gamma = 1.2:1.1:1.0
Brightness = 0.8
CONF

orv_spawn hub "$bin/OrvAvCtrl"
orv_spawn osd env -u QT_QPA_PLATFORM "$bin/OrvOsd"
orv_wait_window OrvAvCtrl "the hub" 20
orv_wait_window OrvEQOSD "the OSD" 20

source "$ORV_SOURCE_DIR/tests/integration/lib/osd_window.sh"
shot() {  # FILE X Y W H
  import -window root -crop "$4x$5+$2+$3" +repage "png:$1"
}
expect_corner() {  # X Y W H SIZE
  orv_expect_eq "$3x$4" "$5x$5" "OSD size"
  orv_expect_eq "$(($1 + $3)),$(($2 + $4))" "$((screen_w - 50)),$((screen_h - 50))" \
    "OSD bottom-right corner 50 px from the screen's"
}

# ---- The cinema button: the animated picture tile, the picture profile -----
# Screenshots are slow on a loaded machine: while they are taken, messages of
# a kind the OSD does not know keep it up without touching the animation
# (they name the item being shown, which the OSD records).
# Each post runs on its own, as a program start may itself take a second
# here; keep_down stops the posts and waits for the last of them.
keep_up() {
  local item
  while [ -e "$ORV_TEST_DIR/keep-up" ]; do
    item=$(sed -n 's/.*WM_ORV_EQ_OSD kind 1 item \([0-9]*\).*/\1/p' "$(orv_log osd)" | tail -n 1)
    "$bin/OrvMsg" post OrvEQOSD WM_ORV_EQ_OSD 2 "${item:-0}" &
    sleep 0.3
  done
  wait
}
# Starts keep_up and waits for its first message to arrive.
start_keep_up() {
  local before
  before=$(grep -c 'unknown kind 2' "$(orv_log osd)" || true)
  touch "$ORV_TEST_DIR/keep-up"
  keep_up >/dev/null 2>&1 &
  keeper=$!
  local deadline=$((SECONDS + 15))
  until [ "$(grep -c 'unknown kind 2' "$(orv_log osd)" || true)" -gt "$before" ]; do
    [ "$SECONDS" -lt "$deadline" ] || orv_fail "the OSD got no message to keep it up"
    sleep 0.02
  done
}
keep_down() {
  rm -f "$ORV_TEST_DIR/keep-up"
  wait "$keeper" 2>/dev/null || true
}
start_keep_up
"$bin/OrvAvCtrl" BTNID:8C
wait_window viewable 130
shot "$ORV_TEST_DIR/frame-a.png" "$x" "$y" "$w" "$h"
sleep 0.11
shot "$ORV_TEST_DIR/frame-b.png" "$x" "$y" "$w" "$h"
still="$(osd_window | awk '{print $5}')"
keep_down
orv_expect_eq "$still" viewable "the tile up for both shots"
expect_corner "$x" "$y" "$w" "$h" 130
# What a window manager reads: the class the hub finds it by, kept off the
# task bar and pager, above the others.
props="$(xprop -name "Tarvex OSD" WM_CLASS _NET_WM_STATE)"
for want in '"OrvEQOSD"' _NET_WM_STATE_SKIP_TASKBAR _NET_WM_STATE_SKIP_PAGER _NET_WM_STATE_ABOVE; do
  grep -q -- "$want" <<<"$props" || orv_fail "the OSD window lacks $want: $props"
done
echo "ok: class OrvEQOSD, off the task bar, above the others"
"$probe" differ "$ORV_TEST_DIR/frame-a.png" "$ORV_TEST_DIR/frame-b.png" ||
  orv_fail "two shots 110 ms apart show the same frame"
echo "ok: the animation moves"

mode="$(grep -i '"UnitapCinemaMode"' "$ORV_REGISTRY_DIR/HKEY_CURRENT_USER.reg" | tr -d '\r')"
orv_expect_eq "$mode" '"UnitapCinemaMode"=dword:00000001' "stored display mode"
# Mode 1, picture, with the settings of the user's file.
gamma=(1.2:1.1:1.0 0.8)
deadline=$((SECONDS + 10))
until "$probe" gamma "${gamma[@]}" >/dev/null; do
  [ "$SECONDS" -lt "$deadline" ] || orv_fail "gamma not set to ${gamma[*]}: $("$probe" gamma "${gamma[@]}")"
  sleep 0.05
done
echo "ok: the hub's profile tool set the output's gamma to ${gamma[*]}"

# ---- A preset: the still tile at alpha 200, clicks pass through -----------
start_keep_up
"$bin/OrvMsg" post OrvEQOSD WM_ORV_EQ_OSD 0 1
wait_window viewable 72
expect_corner "$x" "$y" "$w" "$h" 72
shot "$ORV_TEST_DIR/jazz.png" "$x" "$y" "$w" "$h"
"$probe" blend "$ORV_TEST_DIR/jazz.png" "$pictures/bitmap160.png" $bg_r $bg_g $bg_b 200 4 ||
  orv_fail "the JAZZ tile is not the picture at alpha 200 over the background"
echo "ok: the JAZZ tile at alpha 200"
cx=$((x + w / 2)) cy=$((y + h / 2))
xdotool mousemove "$cx" "$cy" click 1
orv_wait_for_line "$(orv_log background)" "^press $cx $cy\$" 10
still="$(osd_window | awk '{print $5}')"
keep_down
orv_expect_eq "$still" viewable "the tile up while clicked through"
echo "ok: a click on the OSD reached the window beneath"

# ---- Hidden two seconds after the last message -----------------------------
"$bin/OrvMsg" post OrvEQOSD WM_ORV_EQ_OSD 1 3
wait_window viewable 130
sleep 1
start=$(orv_now_ms)
"$bin/OrvMsg" post OrvEQOSD WM_ORV_EQ_OSD 0 4   # keeps it up, as a still
wait_window viewable 72
wait_window hidden "" 10
elapsed=$(($(orv_now_ms) - start))
if [ "$elapsed" -lt 1950 ] || [ "$elapsed" -gt 4500 ]; then
  orv_fail "hidden $elapsed ms after the last message, expected about 2000"
fi
echo "ok: hidden $elapsed ms after the last message"

# ---- Odd messages: a diagnostic line, and the OSD goes on ------------------
"$bin/OrvMsg" post OrvEQOSD WM_ORV_EQ_OSD 5 1
"$bin/OrvMsg" post OrvEQOSD WM_ORV_EQ_OSD 1 99
wait_window viewable 130
orv_wait_for_line "$(orv_log osd)" 'unknown kind 5' 5
orv_wait_for_line "$(orv_log osd)" 'item 99 of kind 1 is out of range' 5
wait_window hidden "" 10
echo "ok: odd messages were reported and the OSD went on"

# ---- The profile tool by hand: back to normal, unknown names change nothing -
"$bin/Cli" Start Load 'Profilename=BramloUnitapDisplayNormalMode' >/dev/null
"$probe" gamma 1.0:1.0:1.0 1.0 >/dev/null || orv_fail "normal did not restore the gamma"
status=0
"$bin/Cli" Start Load 'Profilename=BramloUnitapDisplayCinemaMode' 2>"$ORV_TEST_DIR/cli.err" ||
  status=$?
orv_expect_eq "$status" 1 "exit status for an unknown profile"
grep -q 'no display profile "BramloUnitapDisplayCinemaMode"' "$ORV_TEST_DIR/cli.err" ||
  orv_fail "no message for an unknown profile"
"$probe" gamma 1.0:1.0:1.0 1.0 >/dev/null || orv_fail "an unknown profile changed the gamma"
status=0
env -u DISPLAY "$bin/Cli" Start Load 'Profilename=BramloUnitapDisplayGameMode' 2>"$ORV_TEST_DIR/cli.err" ||
  status=$?
orv_expect_eq "$status" 3 "exit status without a display"
grep -q 'no X display' "$ORV_TEST_DIR/cli.err" || orv_fail "no message without a display"
# A damaged profile file: its bad lines are named, the rest still loads.
printf '[BramloUnitapDisplayGameMode]\nGamma = 1.5\n\x00\xff garbage\nBrightness = lots\n' \
  >"$XDG_CONFIG_HOME/OrvKeyCenter/DisplayProfiles.conf"
"$bin/Cli" Start Load 'Profilename=BramloUnitapDisplayGameMode' >/dev/null 2>"$ORV_TEST_DIR/cli.err"
orv_expect_eq "$(grep -c 'DisplayProfiles.conf:[34]: ' "$ORV_TEST_DIR/cli.err")" 2 \
  "diagnostics for the damaged profile file"
"$probe" gamma 1.5:1.5:1.5 1.0 >/dev/null || orv_fail "the good lines of a damaged file were not loaded"
echo "ok: the profile tool refuses unknown names, needs a display and survives a damaged file"

# ---- Without a display the OSD keeps running, and says so -----------------
orv_stop osd
orv_spawn osd_blind env -u QT_QPA_PLATFORM -u DISPLAY "$bin/OrvOsd"
orv_wait_for_line "$(orv_log osd_blind)" 'no X display .* running without a screen' 10
orv_wait_window OrvEQOSD "the OSD without a display"
"$bin/OrvMsg" post OrvEQOSD WM_ORV_EQ_OSD 1 2
sleep 0.3
kill -0 "$(orv_pid osd_blind)" || orv_fail "the OSD without a display ended"
echo "ok: without a display the OSD runs on"
echo "PASS"
