# Steps shared by the tests that boot Debian's own kernel under QEMU with a
# small initramfs of the project's (scripts/kernel-hid-test,
# scripts/kernel-keyboard-test and scripts/kernel-sound-test). Source it
# after setting `work` (a folder of the build) and defining `log`.

# Debian's kernel, without its initramfs tooling, unpacked once under $work.
# Sets kpkg, kver, kroot and moddir.
guest_kernel_fetch() {
  kpkg=$(apt-cache depends linux-image-amd64 2>/dev/null | awk '/Depends: linux-image-[0-9]/{print $2; exit}')
  if [ -z "$kpkg" ]; then
    apt-get -o DPkg::Lock::Timeout=600 -q update >/dev/null
    kpkg=$(apt-cache depends linux-image-amd64 | awk '/Depends: linux-image-[0-9]/{print $2; exit}')
  fi
  kver=${kpkg#linux-image-}
  kroot="$work/$kpkg"
  if [ ! -f "$kroot/lib/modules/$kver/modules.dep" ]; then
    log "fetching $kpkg"
    rm -rf "$kroot" && mkdir -p "$kroot"
    ( cd "$work" && rm -f "${kpkg}"_*.deb &&
      { apt-get download "$kpkg" >/dev/null 2>&1 ||
        { apt-get -o DPkg::Lock::Timeout=600 -q update >/dev/null && apt-get download "$kpkg" >/dev/null; }; } )
    dpkg-deb -x "$work/${kpkg}"_*.deb "$kroot"
    /usr/sbin/depmod -b "$kroot" "$kver"
  fi
  moddir="$kroot/lib/modules/$kver"
}

# A fresh initramfs folder RD with busybox and the named modules (and what
# they need, first), listed in RD/modules.order for /init to load.
guest_initramfs_start() {  # RD MODULE...
  local rd="$1" name line dep base
  shift
  rm -rf "$rd" && mkdir -p "$rd"/{bin,dev,proc,sys,lib,lib64,modules}
  cp /bin/busybox "$rd/bin/busybox"
  : > "$rd/modules.order"
  for name in "$@"; do
    line=$(grep -E "(^|/)$name\.ko(\.xz|\.zst)?:" "$moddir/modules.dep") || continue
    for dep in $(echo "${line#*:}" | tr ' ' '\n' | tac) "${line%%:*}"; do
      [ -n "$dep" ] || continue
      base=$(basename "$dep")
      grep -qx "$base" "$rd/modules.order" && continue
      cp "$moddir/$dep" "$rd/modules/$base"
      echo "$base" >> "$rd/modules.order"
    done
  done
}

# Puts PROGRAM into RD as DEST with the shared libraries it needs.
guest_initramfs_add_program() {  # RD PROGRAM DEST
  local rd="$1" lib
  install -m 755 "$2" "$rd/$3"
  for lib in $(ldd "$2" | awk '/=> \//{print $3} /^[ \t]*\/lib64/{print $1}'); do
    mkdir -p "$rd$(dirname "$lib")"
    cp -L "$lib" "$rd$lib"
  done
}

# Makes RD run PROGRAM as its test, with the ARGs (no blanks in them), under
# the shared /init, which prints "ORV-GUEST-RESULT: PASS" or "... FAIL".
guest_initramfs_add_test() {  # RD PROGRAM [ARG...]
  local rd="$1" program="$2"
  shift 2
  install -m 755 "${BASH_SOURCE[0]%/*}/guest-init.sh" "$rd/init"
  guest_initramfs_add_program "$rd" "$program" guest-test
  printf '%s\n' "$@" > "$rd/guest-test.args"
}

# Packs RD into IMAGE, boots the kernel with it and writes the serial
# console to CONSOLE; the QEMU_ARGs (emulated devices) go on QEMU's command
# line. KVM only when the processor offers hardware virtualisation. QEMU
# exits 0 whatever the guest did: judge by the console.
guest_boot() {  # RD IMAGE CONSOLE TIMEOUT [QEMU_ARG...]
  local rd="$1" image="$2" console="$3" timeout="$4" accel=tcg
  shift 4
  ( cd "$rd" && find . | cpio -o -H newc --quiet | gzip -1 ) > "$image"
  log "initramfs $(du -h "$image" | cut -f1)"
  if [ -w /dev/kvm ] && grep -qE '\b(vmx|svm)\b' /proc/cpuinfo; then
    accel=kvm
  fi
  log "accel $accel"
  timeout "$timeout" qemu-system-x86_64 -accel "$accel" -m 512 -smp 1 -nographic -no-reboot \
    -kernel "$kroot/boot/vmlinuz-$kver" -initrd "$image" \
    -append "console=ttyS0 quiet panic=-1 oops=panic" "$@" > "$console" 2>&1 || true
}

# Shows the last LINES lines of the guest's CONSOLE and ends the script with
# the guest's verdict: 0 when its test passed.
guest_verdict() {  # CONSOLE LINES
  tr -d '\r' < "$1" | grep -vE '^\s*$' | tail -n "$2"
  if tr -d '\r' < "$1" | grep -q '^ORV-GUEST-RESULT: PASS'; then
    log PASS
    exit 0
  fi
  log FAIL
  exit 1
}
