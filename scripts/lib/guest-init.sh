#!/bin/busybox sh
# /init of the kernel test guests: mounts what the tests need, loads the
# modules of /modules.order, runs /guest-test with the arguments of
# /guest-test.args (one a line) and prints its result line.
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
# shellcheck disable=SC2046 # one argument a line, none with blanks
if /guest-test $(cat /guest-test.args) > /tmp/guest.log 2>&1; then
  result=PASS
else
  result=FAIL
fi
cat /tmp/guest.log
echo "ORV-GUEST-RESULT: $result"
poweroff -f
