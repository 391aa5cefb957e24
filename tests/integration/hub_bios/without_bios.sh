#!/usr/bin/env bash
# The real hub with a BIOS that offers neither method class: BIOS access
# stays off, every reading the panel gets is 0 and the BIOS is never called;
# the BIOS's button events still reach the hub.
set -euo pipefail
source "$ORV_SOURCE_DIR/tests/integration/hub_bios/hub_bios_lib.sh"
bios_buses_start
"$BIN/OrvWmiSvc" /Service >/dev/null 2>&1 || orv_fail "/Service failed"
bios_sim_start --bus system --without both
bios_sim_values 0x125A 0x80 2400 1
bios_service_start

orv_panel_start
hub_bios_hub_start
# Mode 0 (code a3) at 0 MHz, fan and temperature at the lowest level.
orv_expect_eq "$(last_report 95)" "95 a3 00 00" "CPU report"
orv_expect_eq "$(last_report 96)" "96 00 00 00" "fan report"
orv_expect_eq "$(last_report 92)" "92 00 00 00" "temperature report"

"$MSG" command OrvAvCtrl 32801 >/dev/null   # Show MsgBox
hub_command 32781 1
hub_command 32780 1
hub_command 32778 1
for box in 'Temperature: 0%' 'Fan Speed: 0RPM' 'CPU Speed: 0MHz'; do
  grep -qF "\"Information\": $box" "$(orv_log hub)" || orv_fail "no box '$box'"
  echo "ok: $box"
done

# A CPU-mode button makes no BIOS call either.
count="$(orv_panel_reports)"
"$PANEL_SIM" press 0x51
orv_panel_wait_reports $((count + 88))
orv_expect_eq "$(last_report 95)" "95 a3 00 00" "CPU report after the button"
calls="$("$BIN/OrvBiosSim" calls)" || orv_fail "the simulator did not answer the calls query"
[ -z "$calls" ] || orv_fail "the BIOS was called: $calls"
echo "ok: no BIOS call was made"

"$BIN/OrvBiosSim" press 0x7B
orv_wait_for_line "$(orv_log hub)" 'WM_BIOS_BUTTON 0x7B$' 5
echo "ok: BIOS button events still reach the hub"
