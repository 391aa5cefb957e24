#!/usr/bin/env bash
# OrvWmiSvc in service mode on a private system bus with the packaged
# policy, OrvBiosSim as the BIOS, and the hub's BIOS code as the client.
set -euo pipefail
source "$ORV_SOURCE_DIR/tests/integration/bios/bios_lib.sh"
bios_buses_start

"$BIN/OrvWmiSvc" /Service >"$ORV_TEST_DIR/register.log" 2>&1 || orv_fail "/Service failed"
[ -f "$ORV_SYSTEMD_UNIT_DIR/OrvWmiSvc.service" ] || orv_fail "no unit file written"
grep -q "^ExecStart=\"$BIN/OrvWmiSvc\"" "$ORV_SYSTEMD_UNIT_DIR/OrvWmiSvc.service" ||
  orv_fail "unit runs another program"
echo "ok: /Service wrote the unit"

bios_sim_start --bus system
bios_sim_values 0x1237 0x80 2400 1

bios_service_start

out="$("$PROBE" read)"
echo "$out"
orv_expect_eq "$(probe_value "$out" biosAvailable)" 1 "biosAvailable"
orv_expect_eq "$(probe_value "$out" newInt15)" 1 "six-register variant found"
orv_expect_eq "$(probe_value "$out" temperature)" 55 "temperature from dx 0x1237"
orv_expect_eq "$(probe_value "$out" fan)" 3840 "fan speed from count 0x80"
orv_expect_eq "$(probe_value "$out" cpu)" 2400 "CPU speed"
orv_expect_eq "$(probe_value "$out" mode)" 1 "CPU mode"

out="$("$PROBE" set-mode 2)"
orv_expect_eq "$(probe_value "$out" set)" 1 "SetCpuMode accepted"
"$BIN/OrvBiosSim" calls | grep -q 'bx=00000235 cx=00000002' || orv_fail "set-mode call not seen"
out="$("$PROBE" read)"
orv_expect_eq "$(probe_value "$out" mode)" 2 "the simulator's mode changed"

# A BIOS button event reaches the listener as WM_BIOS_BUTTON 0x7B.
orv_spawn listener "$PROBE" listen 5
orv_wait_for_line "$(orv_log listener)" '^ready$'
sleep 0.3
"$BIN/OrvBiosSim" press 0x7B
orv_wait_for_line "$(orv_log listener)" '^posted 0x806A wParam 0 lParam 0x7B$' 5
echo "ok: OrvBiosSim press 0x7B reached the listener"
orv_stop listener

# Garbage from another client: errors, and the service carries on.
if busctl --system call "$SERVICE_NAME" /org/orvkeycenter/Com/Factory \
  org.orvkeycenter.Com.ClassFactory CreateInstance u 5 2>"$ORV_TEST_DIR/garbage.err"; then
  orv_fail "CreateInstance with wrong arguments succeeded"
fi
if busctl --system call "$SERVICE_NAME" /org/orvkeycenter/Com/Factory \
  org.orvkeycenter.Com.ClassFactory CreateInstance ss nonsense '{00000000-0000-0000-0000-000000000000}' \
  2>>"$ORV_TEST_DIR/garbage.err"; then
  orv_fail "CreateInstance of garbage identifiers succeeded"
fi
path="$(busctl --system call "$SERVICE_NAME" /org/orvkeycenter/Com/Factory \
  org.orvkeycenter.Com.ClassFactory CreateInstance ss \
  '{19CC539C-BC2A-40CA-8054-9EAE430B4851}' '{6F934DD2-BF93-4420-ACB6-D8290BF25A82}' |
  sed 's/^o "\(.*\)"$/\1/')"
if busctl --system call "$SERVICE_NAME" "$path" org.orvkeycenter.OrvWmi Int15 ss a b \
  2>>"$ORV_TEST_DIR/garbage.err"; then
  orv_fail "Int15 with text arguments succeeded"
fi
dbus-send --system --print-reply --dest="$SERVICE_NAME" "$path" org.orvkeycenter.OrvWmi.NewInt15 \
  uint32:1 >/dev/null 2>>"$ORV_TEST_DIR/garbage.err" && orv_fail "NewInt15 with one argument succeeded"
kill -0 "$(orv_pid svc)" || orv_fail "the service died on garbage"
out="$("$PROBE" read)"
orv_expect_eq "$(probe_value "$out" temperature)" 55 "service still answers after garbage"

# A caller of another uid is refused by the bus policy.
id orvtest >/dev/null 2>&1 || useradd --system --no-create-home --shell /usr/sbin/nologin orvtest
if setpriv --reuid=orvtest --regid="$(id -g orvtest)" --clear-groups \
  busctl --system call "$SERVICE_NAME" /org/orvkeycenter/Com/Factory \
  org.orvkeycenter.Com.ClassFactory CreateInstance ss \
  '{19CC539C-BC2A-40CA-8054-9EAE430B4851}' '{6F934DD2-BF93-4420-ACB6-D8290BF25A82}' \
  2>"$ORV_TEST_DIR/other.err"; then
  orv_fail "another uid created the object"
fi
grep -qi 'denied\|AccessDenied' "$ORV_TEST_DIR/other.err" || orv_fail "not refused by policy: $(cat "$ORV_TEST_DIR/other.err")"
echo "ok: another uid is refused"
if setpriv --reuid=orvtest --regid="$(id -g orvtest)" --clear-groups \
  busctl --system call "$SERVICE_NAME" "$path" org.orvkeycenter.OrvWmi Int15 uuuu 1 2 3 4 \
  2>/dev/null; then
  orv_fail "another uid used root's object"
fi

# Stop control: the service logs its stop and ends.
kill -TERM "$(orv_pid svc)"
orv_wait_exit svc || orv_fail "service exit status $?"
grep -q '^Service stopped$' "$(orv_log svc)" || orv_fail "no 'Service stopped'"
echo "ok: stopped on SIGTERM"

"$BIN/OrvWmiSvc" /UnregServer >/dev/null 2>&1 || orv_fail "/UnregServer failed"
[ ! -f "$ORV_SYSTEMD_UNIT_DIR/OrvWmiSvc.service" ] || orv_fail "unit left behind"
echo "ok: /UnregServer removed the unit"
