#!/usr/bin/env bash
# The hub and the panel simulator as real processes on a private session bus:
# the set-up reports, the screen button, the mail animation, unplug and plug,
# the firmware answer, and bad input from the panel.
set -euo pipefail
source "$ORV_SOURCE_DIR/tests/integration/lib/bus.sh"
orv_bus_start

bin="$ORV_BUILD_DIR/bin"
sim="$bin/OrvPanelSim"
msg="$bin/OrvMsg"
record="$ORV_TEST_DIR/reports.hex"
user_hive="$ORV_REGISTRY_DIR/HKEY_CURRENT_USER.reg"
snapshots="$ORV_BUILD_DIR/snapshots/hub_panel"
mkdir -p "$snapshots"

# A user who has run the suite before: the per-user key exists.
cat >"$user_hive" <<'REG'
Windows Registry Editor Version 5.00

[HKEY_CURRENT_USER\Software\OrvKeyCenter]
"SynMPTime"=dword:0000ea60
REG

reports() { [ -f "$record" ] && wc -l <"$record" || echo 0; }
# The command code (byte 1) and byte 2 of report N (1-based) as "CC DD".
report_head() { sed -n "${1}p" "$record" | cut -c3-6 | sed 's/^\(..\)\(..\)$/\1 \2/'; }
wait_reports() {  # COUNT [TIMEOUT]
  local deadline=$((SECONDS + ${2:-20}))
  until [ "$(reports)" -ge "$1" ]; do
    [ "$SECONDS" -lt "$deadline" ] || orv_fail "only $(reports) of $1 reports recorded"
    sleep 0.02
  done
}
user_dword() {  # NAME -> its value in decimal, or "missing"
  local line
  line="$(grep -i "^\"$1\"=dword:" "$user_hive" || true)"
  [ -n "$line" ] && echo $((16#${line##*:})) || echo missing
}
opens() { grep -c 'CreateFile(.*) ok' "$(orv_log hub)" || true; }

orv_spawn sim "$sim" run --record "$record"
for _ in $(seq 100); do
  [ -S "$XDG_RUNTIME_DIR/OrvKeyCenter/vhid/OrvPanelSim.sock" ] && break
  sleep 0.05
done

# Without a display the hub's message boxes go to the debug channel.
export QT_LOGGING_RULES="orv.hid.debug=true;orv.ui.debug=true"
orv_spawn hub env -u QT_QPA_PLATFORM "$bin/OrvAvCtrl"

# --- start-up: the set-up reports in the order of "Init Connection" ---------
wait_reports 7
heads=""
for n in 1 2 3 4 5 6 7; do heads+="$(report_head "$n" | cut -c1-2) "; done
orv_expect_eq "$heads" "93 91 95 94 96 92 99 " "set-up report codes"
orv_expect_eq "$(report_head 7)" "99 33" "the CPU screen is selected"
orv_expect_eq "$(user_dword SecDisModuleExistence)" 1 "panel presence recorded"
"$sim" snapshot "$snapshots/cpu_screen.png"

# --- the screen button steps the screen and stores it -----------------------
expected_screens=(32 31 34 33)
expected_stored=(1 2 3 0)
for i in 0 1 2 3; do
  count="$(reports)"
  "$sim" press 0x54
  wait_reports $((count + 1))
  orv_expect_eq "$(report_head $((count + 1)))" "99 ${expected_screens[$i]}" "screen after press $((i + 1))"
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
count="$(reports)"
"$msg" command OrvAvCtrl 32777 >/dev/null
wait_reports $((count + 222))
sleep 0.3
orv_expect_eq "$(reports)" $((count + 222)) "reports of ANIMATION"
orv_expect_eq "$(report_head $((count + 1)))" "9b f2" "first report of ANIMATION"
orv_expect_eq "$(report_head $((count + 2)) | cut -c1-2)" "9a" "second report of ANIMATION"
"$sim" snapshot "$snapshots/mail_animation_frame.png"

# --- a CPU-mode button: the CPU animation, the CPU report, the page ----------
count="$(reports)"
"$sim" press 0x52
wait_reports $((count + 88))
orv_expect_eq "$(report_head $((count + 1)))" "9b f2" "CPU button starts the CPU animation"
orv_expect_eq "$(report_head $((count + 87)) | cut -c1-2)" "95" "then the CPU report"
orv_expect_eq "$(report_head $((count + 88)))" "99 33" "then the CPU screen"
"$sim" snapshot "$snapshots/cpu_animation_frame.png"

# --- bad input from the panel: nothing happens, the hub keeps serving -------
count="$(reports)"
"$sim" press 0x00      # no button
"$sim" press 0x99      # a code without an action
sleep 0.5
orv_expect_eq "$(reports)" "$count" "no report for codes without an action"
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
count="$(reports)"
"$msg" command OrvAvCtrl 57665 >/dev/null
orv_wait_exit hub || true
wait_reports $((count + 1))
orv_expect_eq "$(sed -n '$p' "$record" | cut -c3-6)" "9930" "farewell screen"
"$sim" snapshot "$snapshots/hub_ended_screen.png"
echo "snapshots in $snapshots"
