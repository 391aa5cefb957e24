#!/usr/bin/env bash
# The real hub with OrvWmiSvc in service mode and OrvPlatformBios on a
# private system bus with the packaged policy, reading a fixture of the
# kernel's sysfs: the readings reach the panel and the hub's boxes, a
# CPU-mode button writes the platform profile, and a user other than root
# is refused by the bus.
set -euo pipefail
source "$ORV_SOURCE_DIR/tests/integration/platformbios/platformbios_lib.sh"
source "$ORV_SOURCE_DIR/tests/integration/hub_bios/hub_bios_lib.sh"
bios_buses_start
fixture="$ORV_TEST_DIR/machine"
pbios_fixture "$fixture"
: >"$ORV_TEST_DIR/empty.conf"
pbios_start "$fixture" "$ORV_TEST_DIR/empty.conf"
"$BIN/OrvWmiSvc" /Service >/dev/null 2>&1 || orv_fail "/Service failed"
bios_service_start

orv_panel_start
hub_bios_hub_start
grep -q 'not created' "$(orv_log hub)" && orv_fail "the hub made no service object"

# --- the start-up refresh: mode 0 (code a3), 2.4 GHz; 3840 RPM; 55 degrees -
orv_expect_eq "$(last_report 95)" "95 a3 02 04" "CPU report"
orv_expect_eq "$(last_report 96)" "96 3e 00 00" "fan report"
orv_expect_eq "$(last_report 92)" "92 00 00 00" "temperature report"

"$MSG" command OrvAvCtrl 32801 >/dev/null   # Show MsgBox
hub_command 32781 1                         # Get Temperature
hub_command 32780 1                         # Get Fan Speed
hub_command 32778 1                         # Get CPU Speed
for box in 'Temperature: 55%' 'Fan Speed: 3840RPM' 'CPU Speed: 2400MHz'; do
  grep -qF "\"Information\": $box" "$(orv_log hub)" || orv_fail "no box '$box'"
  echo "ok: $box"
done

# --- panel button 0x51 asks for mode 2: the machine's "low-power" ----------
count="$(orv_panel_reports)"
"$PANEL_SIM" press 0x51
orv_panel_wait_reports $((count + 88))
orv_expect_eq "$(cat "$fixture/sys/firmware/acpi/platform_profile")" "low-power" "platform profile"
orv_expect_eq "$(last_report 95)" "95 a1 02 04" "CPU report after the button (mode 2)"

# --- only root calls: the bus refuses anyone else -----------------------------
answer="$(pbios_call nobody 0x135 0)" && orv_fail "a call as nobody was let through: $answer"
# busctl words the bus's AccessDenied error so; the provider's own refusal
# would carry 0x80041003 instead.
grep -q '^Call failed: Access denied' <<<"$answer" || orv_fail "nobody's call failed otherwise: $answer"
echo "ok: the bus refuses a call from nobody"
answer="$(pbios_call "" 309 0)" || orv_fail "root's call failed: $answer"
orv_expect_eq "$(pbios_register "$answer" OutECX)" 2 "mode read by root"

# --- the hub ends; the provider carries on ------------------------------------
"$MSG" command OrvAvCtrl 57665 >/dev/null
orv_wait_exit hub || orv_fail "hub exit status $?"
kill -0 "$(orv_pid pbios)" || orv_fail "the provider ended with the hub"
