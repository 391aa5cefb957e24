#!/usr/bin/env bash
# The real hub with the BIOS-call service registered as a local server (no
# service): the hub's creation request starts OrvWmiSvc on the session bus,
# the readings arrive, and the server ends about 6 s after the hub, ending,
# released its object.
set -euo pipefail
source "$ORV_SOURCE_DIR/tests/integration/hub_bios/hub_bios_lib.sh"
bios_buses_start
export ORV_WMI_BUS=session
"$BIN/OrvWmiSvc" -RegServer >/dev/null 2>&1 || orv_fail "-RegServer failed"
bios_sim_start
bios_sim_values 0x1237 0x80 1800 2

busctl --user status "$SERVICE_NAME" >/dev/null 2>&1 && orv_fail "server runs before any request"
orv_panel_start
hub_bios_hub_start
server_pid="$(busctl --user status "$SERVICE_NAME" | sed -n 's/^PID=//p')"
[ -n "$server_pid" ] || orv_fail "no server process"
tr '\0' ' ' <"/proc/$server_pid/cmdline" | grep -q 'OrvWmiSvc.*-Embedding' ||
  orv_fail "another program serves: $(tr '\0' ' ' <"/proc/$server_pid/cmdline")"
echo "ok: the hub's creation request started OrvWmiSvc ($server_pid)"
orv_expect_eq "$(last_report 95)" "95 a1 01 08" "CPU report (mode 2, 1.8 GHz)"
orv_expect_eq "$(last_report 96)" "96 3e 00 00" "fan report"

"$BIN/OrvBiosSim" press 0x7B
orv_wait_for_line "$(orv_log hub)" 'WM_BIOS_BUTTON 0x7B$' 5
echo "ok: OrvBiosSim press 0x7B reached the hub"

# The hub ends and releases its object on the way out; the idle server
# follows about 6 s after the release, timed from the exit request.
asked_ms="$(orv_now_ms)"
"$MSG" command OrvAvCtrl 57665 >/dev/null
orv_wait_exit hub || orv_fail "hub exit status $?"
bios_expect_idle_exit "$server_pid" "$asked_ms" "the hub's exit request"
