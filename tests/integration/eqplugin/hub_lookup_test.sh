#!/usr/bin/env bash
# The plug-in and its hub across a hub restart, with a stand-in hub (a test
# window of class OrvAvCtrl) and a scripted MPRIS player: the first hub hears
# the player, nothing is lost or misdirected while no hub runs, the next hub
# is found and hears it. Also the library's registration entry points,
# called from a plain program that runs no Qt application.
set -euo pipefail
source "$ORV_SOURCE_DIR/tests/integration/lib/bus.sh"
source "$ORV_SOURCE_DIR/tests/integration/lib/require.sh"

orv_require_installed python3
/usr/bin/python3 -c 'import ctypes, dbus, gi' 2>/dev/null || orv_skip "python3-dbus or python3-gi is missing"

orv_bus_start
bin="$ORV_BUILD_DIR/bin"
tw="$ORV_BUILD_DIR/tests/orv_test_window"
here="$ORV_SOURCE_DIR/tests/integration/eqplugin"
lib="$bin/libOrvEQBkgd.so"
clsid='E4BA665E-B447-489A-8423-C5A49BD0FF2A'

# ---- registration from a program without a Qt application ------------------
export_call() {  # NAME -> the HRESULT in hex
  /usr/bin/python3 -c '
import ctypes, sys
print("0x%08x" % (getattr(ctypes.CDLL(sys.argv[1]), sys.argv[2])() & 0xffffffff))' "$lib" "$1"
}
orv_spawn listener "$tw" OrvListener --atom WMPlayer_PluginAddRemove
orv_wait_for_line "$(orv_log listener)" '^ready 0x' 10
notice="$(sed -n 's/^atom WMPlayer_PluginAddRemove //p' "$(orv_log listener)")"
notices() { grep -c "^msg $notice 0 0\$" "$(orv_log listener)" || true; }

orv_expect_eq "$(export_call DllRegisterServer)" 0x00000000 "DllRegisterServer without a Qt application"
grep -qi "$clsid" "$ORV_REGISTRY_DIR/HKEY_CLASSES_ROOT.reg" || orv_fail "the class was not registered"
orv_wait_for_line "$(orv_log listener)" "^msg $notice 0 0\$" 5
orv_expect_eq "$(export_call DllUnregisterServer)" 0x00000000 "DllUnregisterServer without a Qt application"
grep -qi "$clsid" "$ORV_REGISTRY_DIR/HKEY_CLASSES_ROOT.reg" && orv_fail "the class is still registered"
# A registration that fails still sends the notice: the machine hive cannot
# be written where a folder stands in its place.
mv "$ORV_REGISTRY_DIR/HKEY_LOCAL_MACHINE.reg" "$ORV_TEST_DIR/hklm.reg" 2>/dev/null || true
mkdir "$ORV_REGISTRY_DIR/HKEY_LOCAL_MACHINE.reg"
orv_expect_eq "$(export_call DllRegisterServer)" 0x80040201 "a registration that cannot be written fails"
rmdir "$ORV_REGISTRY_DIR/HKEY_LOCAL_MACHINE.reg"
deadline=$((SECONDS + 5))
until [ "$(notices)" -ge 3 ] || [ "$SECONDS" -ge "$deadline" ]; do sleep 0.05; done
orv_expect_eq "$(notices)" 3 "every registration call sent the change notice"

# ---- the hub goes away and comes back ---------------------------------------
orv_expect_eq "$(export_call DllRegisterServer)" 0x00000000 "registered for the host"
export QT_LOGGING_RULES="orv.pluginhost.debug=true"
orv_spawn host "$bin/OrvPluginHost"
orv_wait_for_line "$(orv_log host)" "plug-in \\{$clsid\\} loaded" 20

orv_spawn hub1 "$tw" OrvAvCtrl --atom WM_ORV_WMP_EVENT
orv_wait_for_line "$(orv_log hub1)" '^ready 0x' 10
event="$(sed -n 's/^atom WM_ORV_WMP_EVENT //p' "$(orv_log hub1)")"
orv_spawn player /usr/bin/python3 "$here/odd_player.py" odd
orv_wait_for_line "$(orv_log player)" '^ready$' 10
orv_wait_for_line "$(orv_log host)" 'player org.mpris.MediaPlayer2.odd' 10
kill -USR1 "$(orv_pid player)"   # playing
orv_wait_for_line "$(orv_log hub1)" "^msg $event 0 1\$" 10
echo "ok: the first hub hears the player"

orv_stop hub1
kill -USR2 "$(orv_pid player)"   # paused, while no hub runs
sleep 0.5                        # the host has had it and found no hub
"$bin/OrvMsg" find OrvPluginHost >/dev/null || orv_fail "the host does not answer without a hub"

orv_spawn hub2 "$tw" OrvAvCtrl
orv_wait_for_line "$(orv_log hub2)" '^ready 0x' 10
kill -USR1 "$(orv_pid player)"   # playing again
orv_wait_for_line "$(orv_log hub2)" "^msg $event 0 1\$" 10
sleep 0.3
orv_expect_eq "$(grep -c "^msg $event " "$(orv_log hub2)")" 1 \
  "the new hub hears only what happened after it started"
orv_expect_eq "$(grep -c "^msg $event " "$(orv_log hub1)")" 1 "the old hub heard only its own time"
echo "PASS"
