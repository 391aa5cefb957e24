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

# Garbage from another client: each call is refused for its own reason, and
# the service carries on.
refused() {  # WHAT EXPECTED-ERROR-PATTERN CMD...
  local what="$1" pattern="$2"
  shift 2
  if "$@" >/dev/null 2>"$ORV_TEST_DIR/garbage.err"; then
    orv_fail "$what succeeded"
  fi
  grep -Eq -- "$pattern" "$ORV_TEST_DIR/garbage.err" ||
    orv_fail "$what failed for another reason: $(cat "$ORV_TEST_DIR/garbage.err")"
  echo "ok: $what refused"
}
factory=(/org/orvkeycenter/Com/Factory org.orvkeycenter.Com.ClassFactory CreateInstance)
refused "CreateInstance with wrong arguments" '0x80070057' \
  busctl --system call "$SERVICE_NAME" "${factory[@]}" u 5
refused "CreateInstance of garbage identifiers" '0x80070057' \
  busctl --system call "$SERVICE_NAME" "${factory[@]}" ss nonsense \
  '{00000000-0000-0000-0000-000000000000}'
refused "CreateInstance of an unknown interface" '0x80004002' \
  busctl --system call "$SERVICE_NAME" "${factory[@]}" ss \
  '{19CC539C-BC2A-40CA-8054-9EAE430B4851}' '{00000000-0000-0000-0000-000000000001}'
id orvtest >/dev/null 2>&1 || useradd --system --no-create-home --shell /usr/sbin/nologin orvtest
# Calls on an object go through the connection that created it (an object
# goes away with its client), so one client makes them all; it also holds the
# object while another uid tries to use it.
/usr/bin/python3 - "$SERVICE_NAME" <<'PY' || orv_fail "garbage calls on the object"
import re, subprocess, sys
import dbus

name = sys.argv[1]
iface = "org.orvkeycenter.OrvWmi"
bus = dbus.SystemBus()
factory = bus.get_object(name, "/org/orvkeycenter/Com/Factory")
path = factory.CreateInstance("{19CC539C-BC2A-40CA-8054-9EAE430B4851}",
                              "{6F934DD2-BF93-4420-ACB6-D8290BF25A82}",
                              dbus_interface="org.orvkeycenter.Com.ClassFactory")
obj = bus.get_object(name, path)

def refused(what, pattern, call):
    try:
        call()
    except dbus.DBusException as error:
        text = "%s: %s" % (error.get_dbus_name(), error.get_dbus_message())
        if not re.search(pattern, text):
            sys.exit("FAIL: %s failed for another reason: %s" % (what, text))
        print("ok: %s refused" % what)
        return
    sys.exit("FAIL: %s succeeded" % what)

refused("Int15 with text arguments", r"InvalidArgs.*Int15 takes \(uuuu\)",
        lambda: obj.Int15("a", "b", dbus_interface=iface, signature="ss"))
refused("NewInt15 with one argument", r"InvalidArgs.*NewInt15 takes \(uuuuuu\)",
        lambda: obj.NewInt15(dbus.UInt32(1), dbus_interface=iface, signature="u"))
other = subprocess.run(
    ["setpriv", "--reuid=orvtest", "--regid=orvtest", "--clear-groups", "busctl", "--system",
     "call", name, path, iface, "Int15", "uuuu", "1", "2", "3", "4"],
    capture_output=True, text=True)
if other.returncode == 0:
    sys.exit("FAIL: another uid used root's object")
if not re.search(r"AccessDenied|[Dd]enied|not your object", other.stderr):
    sys.exit("FAIL: another uid's call failed for another reason: " + other.stderr.strip())
print("ok: another uid may not use root's object")
# The object itself still serves its owner.
status = obj.Int15(0x9611, 0x2B, 0x20, 0, dbus_interface=iface, signature="uuuu")
if int(status[0]) != 0:
    sys.exit("FAIL: the owner's call after the garbage answered %r" % (status,))
print("ok: the object still serves its owner")
PY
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

# Stop control: the service logs its stop and ends.
kill -TERM "$(orv_pid svc)"
orv_wait_exit svc || orv_fail "service exit status $?"
grep -q '^Service stopped$' "$(orv_log svc)" || orv_fail "no 'Service stopped'"
echo "ok: stopped on SIGTERM"

"$BIN/OrvWmiSvc" /UnregServer >/dev/null 2>&1 || orv_fail "/UnregServer failed"
[ ! -f "$ORV_SYSTEMD_UNIT_DIR/OrvWmiSvc.service" ] || orv_fail "unit left behind"
echo "ok: /UnregServer removed the unit"
