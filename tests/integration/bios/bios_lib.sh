# Helpers of the BIOS tests, on top of lib/bus.sh: a private system bus with
# the packaged policy, the simulator, and the BIOS-call service's
# registration in a private registry.
source "$ORV_SOURCE_DIR/tests/integration/lib/bus.sh"

BIN="$ORV_BUILD_DIR/bin"
PROBE="$ORV_BUILD_DIR/tests/orv_bios_probe"
ORV_SYSBUS_PID=""

bios_cleanup() {
  orv_cleanup
  if [ -n "$ORV_SYSBUS_PID" ]; then
    kill "$ORV_SYSBUS_PID" 2>/dev/null || true
  fi
}

# A private session bus and folders, and a private system bus whose policy
# includes the suite's policy files (or those of POLICY_DIR).
bios_buses_start() {  # [POLICY_DIR]
  orv_bus_start
  trap bios_cleanup EXIT
  chmod 755 "$ORV_TEST_DIR"
  bios_system_bus_start "${1:-$ORV_SOURCE_DIR/packaging/dbus}"
  export ORV_SYSTEMD_UNIT_DIR="$ORV_TEST_DIR/units"
  mkdir -p "$ORV_SYSTEMD_UNIT_DIR"
}

# A private system bus with Debian's deny-by-default policy and the policy
# files of POLICY_DIR; DBUS_SYSTEM_BUS_ADDRESS names it, ORV_SYSBUS_PID its
# daemon.
bios_system_bus_start() {  # POLICY_DIR
  sed -e "s|@DIR@|$ORV_TEST_DIR|" -e "s|@POLICY@|$1|" \
    "$ORV_SOURCE_DIR/tests/integration/bios/system-bus.conf.in" >"$ORV_TEST_DIR/system.conf"
  dbus-daemon --config-file="$ORV_TEST_DIR/system.conf" --fork --nopidfile \
    --print-address=1 --print-pid=1 >"$ORV_TEST_DIR/sysbus.out" ||
    orv_fail "system dbus-daemon did not start"
  local address pid
  { read -r address && read -r pid; } <"$ORV_TEST_DIR/sysbus.out"
  ORV_SYSBUS_PID="$pid"
  export DBUS_SYSTEM_BUS_ADDRESS="$address"
}

# Waits until NAME has an owner on the bus (--system or --user).
bios_wait_name() {  # BUS NAME [TIMEOUT]
  local bus="$1" name="$2" timeout="${3:-10}"
  local deadline=$((SECONDS + timeout))
  until busctl "$bus" status "$name" >/dev/null 2>&1; do
    [ "$SECONDS" -lt "$deadline" ] || orv_fail "no owner of $name within ${timeout}s"
    sleep 0.05
  done
}

SERVICE_NAME=org.orvkeycenter.Com.C19CC539CBC2A40CA80549EAE430B4851
WMI_NAME=org.orvkeycenter.Wmi.root_wmi

# The value of KEY=... in the probe's output.
probe_value() {  # OUTPUT KEY
  grep -Eo "(^| )$2=[^ ]+" <<<"$1" | head -1 | sed 's/.*=//'
}

# Waits for the local server PID to end and checks that it ended about 6 s
# (5 to 9 s) after FROM_MS, the moment its last object was let go.
bios_expect_idle_exit() {  # PID FROM_MS WHAT
  local pid="$1" from="$2" what="$3" elapsed
  # An ended server whose parent is gone may linger as a zombie for a moment.
  while kill -0 "$pid" 2>/dev/null && [ "$(ps -o stat= -p "$pid" | cut -c1)" != Z ]; do
    [ $(($(orv_now_ms) - from)) -lt 15000 ] || orv_fail "server still runs 15 s after $what"
    sleep 0.05
  done
  elapsed=$(($(orv_now_ms) - from))
  [ "$elapsed" -ge 5000 ] || orv_fail "server ended too early after $what (${elapsed} ms)"
  [ "$elapsed" -le 9000 ] || orv_fail "server ended too late after $what (${elapsed} ms)"
  echo "ok: local server ended ${elapsed} ms after $what"
}

# OrvBiosSim as "sim", on the bus its ARGS or ORV_WMI_BUS name (the system
# bus without either), answering once it owns the namespace's name.
bios_sim_start() {  # [ARGS...]
  local bus=--system
  if [[ " $* " == *" --bus session "* ]] ||
    { [[ " $* " != *" --bus "* ]] && [ "${ORV_WMI_BUS:-}" = session ]; }; then
    bus=--user
  fi
  orv_spawn sim "$BIN/OrvBiosSim" run "$@"
  bios_wait_name "$bus" "$WMI_NAME"
}

# Sets the simulator's readings (on the bus of ORV_WMI_BUS).
bios_sim_values() {  # TEMPERATURE FAN_COUNT CPU_MHZ CPU_MODE
  "$BIN/OrvBiosSim" set temperature "$1"
  "$BIN/OrvBiosSim" set fan-count "$2"
  "$BIN/OrvBiosSim" set cpu-mhz "$3"
  "$BIN/OrvBiosSim" set cpu-mode "$4"
}

# OrvWmiSvc in service mode as "svc", once it has taken its name.
bios_service_start() {
  orv_spawn svc "$BIN/OrvWmiSvc"
  orv_wait_for_line "$(orv_log svc)" '^Service started$'
  bios_wait_name --system "$SERVICE_NAME"
}
