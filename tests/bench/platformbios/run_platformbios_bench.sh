#!/usr/bin/env bash
# Figures of the BIOS provider OrvPlatformBios, one line per measure:
#   measure=<name> value=<x> unit=<u> reference=<y> ratio=<r> aim=<text>
# - In a QEMU guest on Debian's kernel (scripts/kernel-platform-test bench):
#   a uinput key press -> kernel -> provider -> system bus -> the hub's button
#   listener (BiosLink) -> WM_BIOS_BUTTON, median of ROUNDS presses, against
#   the median of a bare signal round trip (a signal out to a second
#   connection and its answer back) on the same guest bus in the same run;
#   the shares of that path up to the provider's signal at a plain listener
#   and up to a plain evdev reader (the kernel's part); and the provider's
#   wake-ups over 5 s idle with a watched keyboard. The
#   guest runs under software emulation: its absolute times are several times
#   a real machine's, the ratio is the figure to read.
# - On this machine: the provider's wake-ups over 10 s idle on a private
#   system bus with a fixture tree, after one BIOS call.
#   ORV_BUILD_DIR=build ORV_SOURCE_DIR=. bash tests/bench/platformbios/run_platformbios_bench.sh [ROUNDS]
set -euo pipefail
export ORV_SOURCE_DIR="${ORV_SOURCE_DIR:-$(cd "$(dirname "${BASH_SOURCE[0]}")/../../.." && pwd)}"
export ORV_BUILD_DIR="${ORV_BUILD_DIR:-$ORV_SOURCE_DIR/build}"
rounds="${1:-200}"

# The guest's figures.
guest_log="$(mktemp)"
status=0
"$ORV_SOURCE_DIR/scripts/kernel-platform-test" "$ORV_BUILD_DIR" bench "$rounds" >"$guest_log" 2>&1 ||
  status=$?
grep -E '^kernel-platform: (initramfs|preparation)' "$guest_log" | sed 's/^/# /'
if [ "$status" -eq 77 ]; then
  echo "# guest figures skipped: $(grep SKIPPED "$guest_log")"
else
  tr -d '\r' <"$ORV_BUILD_DIR/kernel-hid/console-platform.log" | sed -n 's/^ORV-BENCH //p'
  [ "$status" -eq 0 ] || { cat "$guest_log"; echo "# the guest test failed" >&2; }
fi
rm -f "$guest_log"

# The provider's idle cost here.
source "$ORV_SOURCE_DIR/tests/integration/bios/bios_lib.sh"
bios_buses_start
fixture="$ORV_TEST_DIR/sys"
zone="$fixture/devices/virtual/thermal/thermal_zone0"
mkdir -p "$zone" "$fixture/class/thermal"
echo acpitz >"$zone/type"
echo 55000 >"$zone/temp"
ln -s ../../devices/virtual/thermal/thermal_zone0 "$fixture/class/thermal/thermal_zone0"
printf '[keys]\nKEY_PROG1 = 0x7A\n' >"$ORV_TEST_DIR/OrvPlatformBios.conf"
ORV_SYSFS_ROOT="$fixture" orv_spawn provider "$BIN/OrvPlatformBios" run --bus system \
  --config "$ORV_TEST_DIR/OrvPlatformBios.conf"
bios_wait_name --system "$WMI_NAME"
provider="$(orv_pid provider)"
# One temperature call (ax 0x9611, bx 0x2B, cx 0x20), then nobody calls.
answer="$(busctl --system call "$WMI_NAME" /org/orvkeycenter/Wmi org.orvkeycenter.Wmi.Provider \
  ExecMethod 'ssa{sv}' 'OrvButtonMethodDW.InstanceName="ACPI\\pnp0c14\\0_0"' ExecINT \
  4 InEAX u 38417 InEBX u 43 InECX u 32 InEDX u 0 2>&1)" || true
echo "# temperature call: $answer"
switches() {
  cat /proc/"$provider"/task/*/status | awk '/^(non)?voluntary_ctxt_switches/ { n += $2 } END { print n }'
}
sleep 1
s0="$(switches)"
sleep 10
s1="$(switches)"
echo "measure=host_provider_idle_wakeups_10s value=$((s1 - s0)) unit=wakeups reference=0 ratio=na aim=0"
