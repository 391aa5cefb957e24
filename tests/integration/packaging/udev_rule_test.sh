#!/usr/bin/env bash
# The panel's udev rule, run by udev itself (`udevadm test`) on hidraw nodes
# of a made-up sysfs: the node of interface 1 of the panel (USB 04b4:8000) is
# tagged for the user at the seat; its interface 0 and interface 1 of another
# product are not.
set -euo pipefail
source "$ORV_SOURCE_DIR/tests/integration/lib/require.sh"
[ "$(id -u)" = 0 ] || orv_skip "the test needs root (a mount namespace)"
orv_require_installed udevadm unshare

# In a mount namespace of its own: the made-up sysfs on /sys, only the
# suite's rule in udev's rule folders, and udev's database (/run) and /dev in
# throwaway folders, so nothing of this machine is read or written. The
# mounts end with the namespace.
if [ -z "${ORV_UDEV_TEST_NS:-}" ]; then
  exec unshare --mount --propagation private env ORV_UDEV_TEST_NS=1 bash "${BASH_SOURCE[0]}" "$@"
fi

work="$(mktemp -d /tmp/orv-udev-rule.XXXXXX)"
trap 'rm -rf "$work"' EXIT
sys="$work/sys"
mkdir -p "$sys/bus/usb" "$sys/bus/hid" "$sys/class/hidraw" "$work/rules" "$work/dev"

# A USB device VENDOR:PRODUCT at usb1/NAME with a HID interface NUMBER whose
# hidraw node is NODE; prints the node's sysfs path.
panel_node() {  # NAME VENDOR PRODUCT NUMBER NODE
  local usb="devices/usb1/$1" vendor="$2" product="$3" number="$4" node="$5"
  local interface="$usb/$1:1.$number"
  local hid="$interface/0003:${vendor^^}:${product^^}.000$((number + 1))"
  mkdir -p "$sys/$hid/hidraw/$node"
  ln -sfn /sys/bus/usb "$sys/$usb/subsystem"
  printf 'DEVTYPE=usb_device\nPRODUCT=%s/%s/100\n' "$vendor" "$product" >"$sys/$usb/uevent"
  echo "$vendor" >"$sys/$usb/idVendor"
  echo "$product" >"$sys/$usb/idProduct"
  ln -s /sys/bus/usb "$sys/$interface/subsystem"
  echo DEVTYPE=usb_interface >"$sys/$interface/uevent"
  echo "0$number" >"$sys/$interface/bInterfaceNumber"
  printf 'usb:v%sp%sd0100dc00dsc00dp00ic03isc00ip00in0%s\n' "${vendor^^}" "${product^^}" "$number" \
    >"$sys/$interface/modalias"
  ln -s /sys/bus/hid "$sys/$hid/subsystem"
  echo "HID_ID=0003:0000${vendor^^}:0000${product^^}" >"$sys/$hid/uevent"
  ln -s /sys/class/hidraw "$sys/$hid/hidraw/$node/subsystem"
  printf 'MAJOR=240\nMINOR=%s\nDEVNAME=%s\n' "${node#hidraw}" "$node" >"$sys/$hid/hidraw/$node/uevent"
  echo "/sys/$hid/hidraw/$node"
}

cp "$ORV_SOURCE_DIR/packaging/udev/70-orvkeycenter-panel.rules" "$work/rules/"
cp -a /dev/null "$work/dev/null"
mount --bind "$sys" /sys
mount --bind "$work/dev" /dev
mount -t tmpfs tmpfs /run
mkdir /run/udev
mount --bind "$work/rules" /usr/lib/udev/rules.d
mount -t tmpfs tmpfs /etc/udev/rules.d

# The tags udev gives NODE.
tags_of() {  # SYSFS-PATH
  SYSTEMD_DEVICE_VERIFY_SYSFS=0 udevadm test --action=add "$1" 2>"$work/udevadm.err" |
    sed -n 's/^TAGS=//p'
}

# name vendor product interface node, and whether the node is the user's.
while read -r name vendor product number node expected; do
  path="$(panel_node "$name" "$vendor" "$product" "$number" "$node")"
  tags="$(tags_of "$path")"
  grep -q "Reading rules file: .*70-orvkeycenter-panel.rules" "$work/udevadm.err" ||
    orv_fail "udevadm did not read the rule: $(tail -n 5 "$work/udevadm.err")"
  got=no
  [[ "$tags" == *:uaccess:* ]] && got=yes
  [ "$got" = "$expected" ] ||
    orv_fail "$vendor:$product interface $number: uaccess $got, expected $expected (tags '$tags')"
  echo "ok: $vendor:$product interface $number: uaccess $got"
done <<'CASES'
1-1 04b4 8000 1 hidraw1 yes
1-1 04b4 8000 0 hidraw0 no
1-2 04b4 8001 1 hidraw2 no
1-3 1234 8000 1 hidraw3 no
CASES
echo "ok: the panel's rule gives only its interface 1 to the user at the seat"
