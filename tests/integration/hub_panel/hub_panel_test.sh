#!/usr/bin/env bash
# The hub and the panel simulator as real processes on a private session bus:
# the set-up reports, the screen button, the mail animation, unplug and plug,
# the firmware answer, and bad input from the panel.
set -euo pipefail
source "$ORV_SOURCE_DIR/tests/integration/lib/bus.sh"
source "$ORV_SOURCE_DIR/tests/integration/lib/panel.sh"
orv_bus_start

bin="$ORV_BUILD_DIR/bin"
sim="$bin/OrvPanelSim"
msg="$bin/OrvMsg"
user_hive="$ORV_REGISTRY_DIR/HKEY_CURRENT_USER.reg"
snapshots="$ORV_BUILD_DIR/snapshots/hub_panel"
mkdir -p "$snapshots"

# A user who has run the suite before: the per-user key exists.
cat >"$user_hive" <<'REG'
Windows Registry Editor Version 5.00

[HKEY_CURRENT_USER\Software\OrvKeyCenter]
"SynMPTime"=dword:0000ea60
REG

user_dword() {  # NAME -> its value in decimal, or "missing"
  local line
  line="$(grep -i "^\"$1\"=dword:" "$user_hive" || true)"
  [ -n "$line" ] && echo $((16#${line##*:})) || echo missing
}
opens() { grep -c 'CreateFile(.*) ok' "$(orv_log hub)" || true; }

orv_panel_start

# Without a display the hub's message boxes go to the debug channel.
export QT_LOGGING_RULES="orv.hid.debug=true;orv.ui.debug=true"
orv_spawn hub env -u QT_QPA_PLATFORM "$bin/OrvAvCtrl"

# --- start-up: the set-up reports in the order of "Init Connection" ---------
orv_panel_wait_reports 7
heads=""
for n in 1 2 3 4 5 6 7; do heads+="$(orv_panel_report_head "$n" | cut -c1-2) "; done
orv_expect_eq "$heads" "93 91 95 94 96 92 99 " "set-up report codes"
orv_expect_eq "$(orv_panel_report_head 7)" "99 33" "the CPU screen is selected"
orv_expect_eq "$(user_dword SecDisModuleExistence)" 1 "panel presence recorded"
"$sim" snapshot "$snapshots/cpu_screen.png"

# --- the screen button steps the screen and stores it -----------------------
expected_screens=(32 31 34 33)
expected_stored=(1 2 3 0)
for i in 0 1 2 3; do
  count="$(orv_panel_reports)"
  "$sim" press 0x54
  orv_panel_wait_reports $((count + 1))
  orv_expect_eq "$(orv_panel_report_head $((count + 1)))" "99 ${expected_screens[$i]}" "screen after press $((i + 1))"
  for _ in $(seq 100); do
    [ "$(user_dword SecDisStartupMode)" = "${expected_stored[$i]}" ] && break
    sleep 0.02
  done
  orv_expect_eq "$(user_dword SecDisStartupMode)" "${expected_stored[$i]}" "stored after press $((i + 1))"
  case $i in
    0) "$sim" snapshot "$snapshots/fan_temperature_screen.png" ;;
    1) "$sim" snapshot "$snapshots/clock_screen.png" ;;
    2) "$sim" snapshot "$snapshots/audio_levels_screen.png" ;;
  esac
done

# --- the mail animation: exactly 222 reports, the first the animation start --
count="$(orv_panel_reports)"
"$msg" command OrvAvCtrl 32777 >/dev/null
orv_panel_wait_reports $((count + 222))
sleep 0.3
orv_expect_eq "$(orv_panel_reports)" $((count + 222)) "reports of ANIMATION"
orv_expect_eq "$(orv_panel_report_head $((count + 1)))" "9b f2" "first report of ANIMATION"
orv_expect_eq "$(orv_panel_report_head $((count + 2)) | cut -c1-2)" "9a" "second report of ANIMATION"
"$sim" snapshot "$snapshots/mail_animation_frame.png"

# --- a CPU-mode button: the CPU animation, the CPU report, the page ----------
count="$(orv_panel_reports)"
"$sim" press 0x52
orv_panel_wait_reports $((count + 88))
orv_expect_eq "$(orv_panel_report_head $((count + 1)))" "9b f2" "CPU button starts the CPU animation"
orv_expect_eq "$(orv_panel_report_head $((count + 87)) | cut -c1-2)" "95" "then the CPU report"
orv_expect_eq "$(orv_panel_report_head $((count + 88)))" "99 33" "then the CPU screen"
"$sim" snapshot "$snapshots/cpu_animation_frame.png"

# --- bad input from the panel: nothing happens, the hub keeps serving -------
count="$(orv_panel_reports)"
"$sim" press 0x00      # no button
"$sim" press 0x99      # a code without an action
sleep 0.5
orv_expect_eq "$(orv_panel_reports)" "$count" "no report for codes without an action"
kill -0 "$(orv_pid hub)" || orv_fail "the hub ended on bad input"

# --- unplug, then plug: one reconnection about a second later ---------------
before="$(opens)"
"$sim" unplug
sleep 2
"$sim" plug
plugged="$(orv_now_ms)"
for _ in $(seq 200); do
  [ "$(opens)" -gt "$before" ] && break
  sleep 0.02
done
delay=$(($(orv_now_ms) - plugged))
orv_expect_eq "$(opens)" $((before + 1)) "one reconnection after plug"
[ "$delay" -ge 700 ] && [ "$delay" -le 3500 ] || orv_fail "reconnection came ${delay} ms after plug"
echo "ok: reconnection ${delay} ms after plug"
sleep 1.5
orv_expect_eq "$(opens)" $((before + 1)) "still one reconnection"

# --- a panel that vanishes in the middle of an upload ------------------------
"$msg" command OrvAvCtrl 32777 >/dev/null &
"$sim" unplug
wait $! || true
sleep 0.5
kill -0 "$(orv_pid hub)" || orv_fail "the hub ended when the panel vanished during an upload"
before="$(opens)"
"$sim" plug
for _ in $(seq 200); do
  [ "$(opens)" -gt "$before" ] && break
  sleep 0.02
done
[ "$(opens)" -gt "$before" ] || orv_fail "no reconnection after the panel came back"
echo "ok: reconnected after a vanished upload"

# --- the firmware answer with "Show MsgBox" on -------------------------------
"$msg" command OrvAvCtrl 32801 >/dev/null
"$sim" firmware 0x1234 0x0105
orv_wait_for_line "$(orv_log hub)" 'message box "HID": Checksum: 12\.34 \(hex\)' 10
grep -A1 'Checksum: 12\.34 (hex)' "$(orv_log hub)" | grep -q 'Firmware version: 1\.5 (decimal)' ||
  orv_fail "no firmware version line in the box"
echo "ok: firmware box text"

# --- the hub ends: the panel shows the ended screen --------------------------
count="$(orv_panel_reports)"
"$msg" command OrvAvCtrl 57665 >/dev/null
orv_wait_exit hub || true
orv_panel_wait_reports $((count + 1))
orv_expect_eq "$(sed -n '$p' "$ORV_PANEL_RECORD" | cut -c3-6)" "9930" "farewell screen"
"$sim" snapshot "$snapshots/hub_ended_screen.png"
echo "snapshots in $snapshots"
