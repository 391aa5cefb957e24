#!/bin/busybox sh
# /init of the keyboard-hook test guest: mounts what the test needs, loads
# the input modules, runs the guest test and prints its result line.
/bin/busybox --install -s /bin
export PATH=/bin:/sbin:/usr/bin
mount -t devtmpfs dev /dev
mount -t proc proc /proc
mount -t sysfs sys /sys
mkdir -p /tmp /run /dev/shm && mount -t tmpfs tmp /tmp && mount -t tmpfs run /run &&
  mount -t tmpfs shm /dev/shm
for m in $(cat /modules.order); do
  insmod "/modules/$m" || echo "insmod $m failed"
done
export XDG_RUNTIME_DIR=/run LD_LIBRARY_PATH=/lib:/usr/lib
if /guest-test > /tmp/guest.log 2>&1; then
  result=PASS
else
  result=FAIL
fi
cat /tmp/guest.log
echo "ORV-KERNEL-KEYBOARD-RESULT: $result"
poweroff -f
