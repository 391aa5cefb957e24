#!/usr/bin/env bash
# The real hub with OrvWmiSvc in service mode on a private system bus (the
# packaged policy) and OrvBiosSim as the BIOS: the readings reach the panel,
# a CPU-mode button sets the BIOS's mode, and a BIOS button event reaches the
# hub's frame.
set -euo pipefail
source "$ORV_SOURCE_DIR/tests/integration/hub_bios/hub_bios_lib.sh"
bios_buses_start
"$BIN/OrvWmiSvc" /Service >/dev/null 2>&1 || orv_fail "/Service failed"
bios_sim_start --bus system
bios_sim_values 0x1237 0x80 2400 1
bios_service_start

orv_panel_start
hub_bios_hub_start
grep -q 'not created' "$(orv_log hub)" && orv_fail "the hub made no service object"

# --- the start-up refresh carries the BIOS's readings to the panel ----------
# CPU: mode 1 (code a2), 2.4 GHz; fan 3840 RPM: the top bar level (3e);
# 55 degrees: the lowest temperature level.
orv_expect_eq "$(last_report 95)" "95 a2 02 04" "CPU report"
orv_expect_eq "$(last_report 96)" "96 3e 00 00" "fan report"
orv_expect_eq "$(last_report 92)" "92 00 00 00" "temperature report"

# --- the "Get ..." commands show the exact values ---------------------------
"$MSG" command OrvAvCtrl 32801 >/dev/null   # Show MsgBox
hub_command 32781 1                         # Get Temperature
hub_command 32780 1                         # Get Fan Speed
hub_command 32778 1                         # Get CPU Speed
for box in 'Temperature: 55%' 'Fan Speed: 3840RPM' 'CPU Speed: 2400MHz'; do
  grep -qF "\"Information\": $box" "$(orv_log hub)" || orv_fail "no box '$box'"
  echo "ok: $box"
done

# A hotter BIOS: the next reading moves the panel's temperature bar.
"$BIN/OrvBiosSim" set temperature 0x125A
hub_command 32781 1
orv_expect_eq "$(last_report 92)" "92 3e 00 00" "temperature report at 90 degrees"

# --- a CPU-mode button on the panel sets the BIOS's mode --------------------
# Button 0x51 asks for mode 2: the set call, the CPU animation (86 reports),
# then the CPU report read back from the BIOS and the current screen.
count="$(orv_panel_reports)"
"$PANEL_SIM" press 0x51
orv_panel_wait_reports $((count + 88))
"$BIN/OrvBiosSim" calls | grep -q 'bx=00000235 cx=00000002' || orv_fail "no set-mode call"
orv_expect_eq "$(last_report 95)" "95 a1 02 04" "CPU report after the button (mode 2)"

# --- a BIOS button event reaches the hub's frame ----------------------------
"$BIN/OrvBiosSim" press 0x7B
orv_wait_for_line "$(orv_log hub)" 'WM_BIOS_BUTTON 0x7B$' 5
echo "ok: OrvBiosSim press 0x7B reached the hub"

# --- the hub ends: it releases its object and the service carries on ---------
"$MSG" command OrvAvCtrl 57665 >/dev/null
orv_wait_exit hub || orv_fail "hub exit status $?"
kill -0 "$(orv_pid svc)" || orv_fail "the service ended with the hub"
