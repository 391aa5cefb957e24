#!/usr/bin/env bash
# The real hub with the real KeyTrap library on a real X server (Xvfb): a
# window of class "WMPlayerApp" appears, and about five seconds later the
# hub's play event follows, as its log shows once "LOG MP status" is on.
set -euo pipefail
source "$ORV_SOURCE_DIR/tests/integration/lib/bus.sh"
source "$ORV_SOURCE_DIR/tests/integration/lib/x11.sh"

orv_require_installed Xvfb
orv_bus_start

hub="$ORV_BUILD_DIR/bin/OrvAvCtrl"
msg="$ORV_BUILD_DIR/bin/OrvMsg"
window_tool="$ORV_BUILD_DIR/tests/orv_x11_window"
[ -e "$ORV_BUILD_DIR/bin/libKeyTrap.so" ] || orv_fail "libKeyTrap.so is not beside the hub"
# A section of the test's own, not the user's.
export ORV_KEYTRAP_SECTION="OrvKeyTrap.hubtest.$$"
trap 'rm -f "/dev/shm/$ORV_KEYTRAP_SECTION"; orv_cleanup' EXIT
log_file="$XDG_STATE_HOME/OrvKeyCenter/temp/OrvAvCtrl.log"
mkdir -p "$(dirname "$log_file")"

# The hub's Qt stays offscreen: only its KeyTrap library uses the X server.
qpa="${QT_QPA_PLATFORM:-}"
orv_xvfb_start
[ -z "$qpa" ] || export QT_QPA_PLATFORM="$qpa"

export QT_LOGGING_RULES="orv.hub.debug=true;orv.keytrap.debug=true"
orv_spawn hub "$hub"
orv_wait_window OrvAvCtrl "the hub"
"$msg" command OrvAvCtrl 32810 >/dev/null
# START has run once the command above was handled (it was queued behind it).
# Without a panel, the connection attempts START queues keep the hub's window
# thread busy for a while; a message sent now is answered only after them, so
# the player's window below is not timed against that wait.
"$msg" send OrvAvCtrl 0 0 0 >/dev/null

# Another client's window of the player's class.
orv_spawn player "$window_tool" WMPlayerApp
orv_wait_for_line "$(orv_log player)" '^window 0x' 10
shown_ms="$(orv_now_ms)"
echo "ok: a WMPlayerApp window is shown: $(cat "$(orv_log player)")"

orv_wait_for_line "$log_file" '^MP is playing' 30
elapsed=$(($(orv_now_ms) - shown_ms))
echo "play event logged ${elapsed} ms after the window appeared"
[ "$elapsed" -ge 4500 ] || orv_fail "the play event came after only ${elapsed} ms"
[ "$elapsed" -lt 20000 ] || orv_fail "the play event came only after ${elapsed} ms"
grep -Eq '^[0-9]{4}\\[0-9]{2}\\[0-9]{2}  [0-9]{2}:[0-9]{2}:[0-9]{2}' "$log_file" ||
  orv_fail "no time line after the play event"
echo "ok: the player's window became a play event about 5 s later"

# Other windows are no play event.
before="$(grep -c '^MP is playing' "$log_file")"
orv_spawn other "$window_tool" Notepad
orv_wait_for_line "$(orv_log other)" '^window 0x' 10
sleep 6.5
orv_expect_eq "$(grep -c '^MP is playing' "$log_file")" "$before" "another class makes no play event"

# The hub's teardown removes the monitor before the library goes.
"$msg" command OrvAvCtrl 57665 >/dev/null
status=0
orv_wait_exit hub || status=$?
orv_expect_eq "$status" 0 "the hub ends cleanly"
