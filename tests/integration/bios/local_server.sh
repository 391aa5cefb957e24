#!/usr/bin/env bash
# Without "LocalService" the service is a local server on the session bus:
# the creation request starts it, and it ends about 6 s after the client
# released the object.
set -euo pipefail
source "$ORV_SOURCE_DIR/tests/integration/bios/bios_lib.sh"
bios_buses_start
export ORV_WMI_BUS=session
"$BIN/OrvWmiSvc" -REGSERVER >/dev/null 2>&1 || orv_fail "-RegServer failed"
orv_spawn sim "$BIN/OrvBiosSim" run
bios_wait_name --user "$WMI_NAME"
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
# An ended server whose parent is gone may linger as a zombie for a moment.
alive() { kill -0 "$1" 2>/dev/null && [ "$(ps -o stat= -p "$1" | cut -c1)" != Z ]; }
while alive "$server_pid"; do
  [ $(($(orv_now_ms) - released_ms)) -lt 15000 ] || orv_fail "server still runs after 15 s"
  sleep 0.05
done
elapsed=$(($(orv_now_ms) - released_ms))
echo "server ended ${elapsed} ms after the release"
[ "$elapsed" -ge 5000 ] || orv_fail "server ended too early (${elapsed} ms)"
[ "$elapsed" -le 9000 ] || orv_fail "server ended too late (${elapsed} ms)"
echo "ok: local server ended about 6 s after the release"

# A client that dies holding the object: the server releases it when the
# client leaves the bus, and ends about 6 s later.
orv_spawn doomed "$PROBE" hold 60
orv_wait_for_line "$(orv_log doomed)" '^ready$' 15
server_pid="$(busctl --user status "$SERVICE_NAME" | sed -n 's/^PID=//p')"
[ -n "$server_pid" ] || orv_fail "no server process for the second client"
kill -KILL "$(orv_pid doomed)"
killed_ms="$(orv_now_ms)"
while alive "$server_pid"; do
  [ $(($(orv_now_ms) - killed_ms)) -lt 15000 ] || orv_fail "server still runs 15 s after its client died"
  sleep 0.05
done
elapsed=$(($(orv_now_ms) - killed_ms))
[ "$elapsed" -ge 5000 ] || orv_fail "server ended too early after the client died (${elapsed} ms)"
echo "ok: the object of a dead client was released; server ended ${elapsed} ms later"
