# shellcheck shell=bash
# Helpers of the platform BIOS provider's tests, on top of bios/bios_lib.sh:
# a sysfs and proc fixture laid out as the kernel lays them out, and the
# provider started on it.
source "$ORV_SOURCE_DIR/tests/integration/bios/bios_lib.sh"

PBIOS="$BIN/OrvPlatformBios"
PROVIDER_PATH=/org/orvkeycenter/Wmi
PROVIDER_IFACE=org.orvkeycenter.Wmi.Provider
DW_INSTANCE='OrvButtonMethodDW.InstanceName="ACPI\\pnp0c14\\0_0"'

# A notebook under ROOT: a coretemp package sensor at 55 degrees, a fan at
# 3840 RPM, two online CPUs (the faster at 2.4 GHz) and the platform profile
# "balanced" of three. The class folders hold symlinks into /sys/devices, as
# the kernel's do.
pbios_fixture() {  # ROOT
  local root="$1" sys="$1/sys"
  local coretemp="$sys/devices/platform/coretemp.0/hwmon/hwmon2"
  local fan="$sys/devices/platform/thinkpad_hwmon/hwmon/hwmon4"
  mkdir -p "$coretemp" "$fan" "$sys/class/hwmon" "$sys/firmware/acpi" "$root/proc"
  echo coretemp >"$coretemp/name"
  echo "Package id 0" >"$coretemp/temp1_label"
  echo 55000 >"$coretemp/temp1_input"
  echo "Core 0" >"$coretemp/temp2_label"
  echo 61000 >"$coretemp/temp2_input"
  ln -s ../../../coretemp.0 "$coretemp/device"
  echo thinkpad >"$fan/name"
  echo 3840 >"$fan/fan1_input"
  ln -s ../../devices/platform/coretemp.0/hwmon/hwmon2 "$sys/class/hwmon/hwmon2"
  ln -s ../../devices/platform/thinkpad_hwmon/hwmon/hwmon4 "$sys/class/hwmon/hwmon4"
  local cpu
  mkdir -p "$sys/devices/system/cpu"
  echo 0-1 >"$sys/devices/system/cpu/online"
  for cpu in 0:1800000 1:2400000; do
    mkdir -p "$sys/devices/system/cpu/cpu${cpu%%:*}/cpufreq"
    echo "${cpu#*:}" >"$sys/devices/system/cpu/cpu${cpu%%:*}/cpufreq/scaling_cur_freq"
  done
  echo 1 >"$sys/devices/system/cpu/cpu1/online"
  echo balanced >"$sys/firmware/acpi/platform_profile"
  echo "low-power balanced performance" >"$sys/firmware/acpi/platform_profile_choices"
  printf 'processor\t: 0\ncpu MHz\t\t: 800.000\n\n' >"$root/proc/cpuinfo"
}

# OrvPlatformBios as "pbios" on the fixture under ROOT, with the settings
# file CONF, on the system bus; waits until it owns the namespace's name.
pbios_start() {  # ROOT CONF [ARGS...]
  local root="$1" conf="$2"
  shift 2
  mkdir -p "$root/input"
  export QT_LOGGING_RULES="orv.wmi.debug=true;orv.platformbios.debug=true"
  orv_spawn pbios env ORV_SYSFS_ROOT="$root/sys" ORV_PROC_ROOT="$root/proc" \
    ORV_INPUT_DIR="$root/input" "$PBIOS" run --bus system --config "$conf" "$@"
  bios_wait_name --system "$WMI_NAME"
}

# One BIOS call ax 0x9611 with BX and CX through ExecMethod, as root or as
# the user of AS ("" for root); prints busctl's answer or its error.
pbios_call() {  # AS BX CX
  local as=()
  [ -z "$1" ] || as=(setpriv --reuid="$1" --regid="$(id -g "$1")" --clear-groups)
  "${as[@]}" busctl --system call "$WMI_NAME" "$PROVIDER_PATH" "$PROVIDER_IFACE" ExecMethod \
    'ssa{sv}' "$DW_INSTANCE" ExecINT 3 InEAX u 38417 InEBX u "$2" InECX u "$3" 2>&1
}

# The value of register NAME ("OutECX", "CFlag") in a pbios_call answer.
pbios_register() {  # ANSWER NAME
  grep -oE "\"$2\" [ui] -?[0-9]+" <<<"$1" | awk '{print $3}'
}
