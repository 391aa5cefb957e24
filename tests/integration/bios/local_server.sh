#!/usr/bin/env bash
# Without "LocalService" the service is a local server on the session bus:
# the creation request starts it, and it ends about 6 s after the client
# released the object.
set -euo pipefail
source "$ORV_SOURCE_DIR/tests/integration/bios/bios_lib.sh"
bios_buses_start
export ORV_WMI_BUS=session
"$BIN/OrvWmiSvc" -REGSERVER >/dev/null 2>&1 || orv_fail "-RegServer failed"
bios_sim_start
"$BIN/OrvBiosSim" set temperature 0x37

busctl --user status "$SERVICE_NAME" >/dev/null 2>&1 && orv_fail "server runs before any request"
orv_spawn client "$PROBE" hold 2
orv_wait_for_line "$(orv_log client)" '^ready$' 15
grep -q 'biosAvailable=1' "$(orv_log client)" || orv_fail "no object: $(cat "$(orv_log client)")"
server_pid="$(busctl --user status "$SERVICE_NAME" | sed -n 's/^PID=//p')"
[ -n "$server_pid" ] || orv_fail "no server process"
tr '\0' ' ' <"/proc/$server_pid/cmdline" | grep -q 'OrvWmiSvc' || orv_fail "another program serves"
echo "ok: the creation request started OrvWmiSvc ($server_pid)"
orv_wait_for_line "$(orv_log client)" '^released$' 10
released_ms="$(orv_now_ms)"
orv_wait_exit client
bios_expect_idle_exit "$server_pid" "$released_ms" "the release"

# A client that dies holding the object: the server releases it when the
# client leaves the bus, and ends about 6 s later.
orv_spawn doomed "$PROBE" hold 60
orv_wait_for_line "$(orv_log doomed)" '^ready$' 15
server_pid="$(busctl --user status "$SERVICE_NAME" | sed -n 's/^PID=//p')"
[ -n "$server_pid" ] || orv_fail "no server process for the second client"
kill -KILL "$(orv_pid doomed)"
bios_expect_idle_exit "$server_pid" "$(orv_now_ms)" "its client died"
