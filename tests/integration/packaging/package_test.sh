#!/usr/bin/env bash
# The Debian package in a fresh Debian 12 root without systemd: lintian has
# no error for it; it installs with its dependencies from the mirror; its
# files, machine settings and registrations are in place; the BIOS-call
# service and the BIOS provider start by D-Bus activation, and the provider
# is enabled for boot; the hub starts for an ordinary user on
# a private bus with the panel simulator and selects its first screen;
# removing the package while the hub runs ends the hub cleanly and leaves
# nothing registered; purging leaves no file of the package. The install runs
# from a shell whose ORV_* and XDG_* variables point elsewhere, which must not
# move what the maintainer scripts write; a removal or deconfiguration that
# dpkg aborts registers the suite again. A second round installs over machine
# settings a person edited, reinstalls (an upgrade from the same package)
# while the BIOS-call service runs, and checks that the person's values
# survive, the registrations come back and the service runs the new program.
set -euo pipefail
source "$ORV_SOURCE_DIR/tests/integration/lib/require.sh"
source "$ORV_SOURCE_DIR/scripts/lib/debian-root.sh"

[ "$(id -u)" = 0 ] || orv_skip "the install test needs root (chroot, mounts)"
orv_require_installed debootstrap lintian dpkg-shlibdeps fakeroot unshare cpack convert

# Everything below runs in its own mount and PID namespaces: the root's
# mounts and processes end with the test, and the package's scripts see only
# the test's processes.
if [ -z "${ORV_PACKAGE_TEST_NS:-}" ]; then
  exec unshare --mount --pid --fork --propagation private \
    env ORV_PACKAGE_TEST_NS=1 bash "${BASH_SOURCE[0]}" "$@"
fi

work="$ORV_BUILD_DIR/package-test"
root="$work/root"
artifacts="$ORV_BUILD_DIR/artifacts/package"
mkdir -p "$work" "$artifacts"
step() { echo "== $*"; }

passed=0
cleanup() {
  # This script is PID 1 of the namespace: every other process in it is one
  # the test started in the root, and ends now so the mounts can go. A passed
  # run removes the root, but only once nothing is mounted in it (its /dev is
  # the machine's).
  kill -KILL -1 2>/dev/null || true
  sleep 0.5
  umount -R "$root/dev" 2>/dev/null || true
  umount "$root/proc" "$root/var/cache/apt/archives" 2>/dev/null || true
  [ "$passed" = 1 ] || return 0
  local mounted
  mounted=$(findmnt -rn -o TARGET | grep "^$root/" || true)
  if [ -z "$mounted" ]; then
    rm -rf --one-file-system "$root"
  else
    echo "the root stays: still mounted: $mounted" >&2
  fi
}
trap cleanup EXIT

in_root() {  # CMD...: as root in the system root, with a clean environment
  chroot "$root" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 \
    DEBIAN_FRONTEND=noninteractive "$@"
}
apt_in_root() { in_root apt-get -q -o Dpkg::Use-Pty=0 -o APT::Keep-Downloaded-Packages=true "$@"; }

# --- the package --------------------------------------------------------------
step "building the package"
rm -rf "$ORV_BUILD_DIR/package"
(cd "$ORV_BUILD_DIR" && cpack -G DEB >"$work/cpack.log" 2>&1) || { cat "$work/cpack.log"; orv_fail "cpack failed"; }
deb=$(ls "$ORV_BUILD_DIR"/package/orvkeycenter_*.deb)
dpkg-deb -c "$deb" >"$work/contents"
grep -q ' ./usr/lib/orvkeycenter/OrvAvCtrl$' "$work/contents" ||
  orv_fail "the package does not install into /usr/lib/orvkeycenter (the build's install prefix must be /usr)"
cp "$deb" "$artifacts/"

step "lintian"
# lintian exits 0 without errors, 1 with errors, anything else when it did not run.
lintian_status=0
lintian --tag-display-limit 0 "$deb" >"$work/lintian.log" 2>&1 || lintian_status=$?
grep -v 'running with root privileges' "$work/lintian.log" || true
case $lintian_status in
  0) if grep -q '^E:' "$work/lintian.log"; then orv_fail "lintian reports errors"; fi ;;
  1) orv_fail "lintian reports errors" ;;
  *) orv_fail "lintian did not run (exit $lintian_status)" ;;
esac

# --- the root -------------------------------------------------------------------
step "unpacking a fresh Debian 12 root"
debian_root_unpack "$root" || orv_fail "no Debian root"
mount -t proc proc "$root/proc"
mount --rbind /dev "$root/dev"
mount --bind "$(debian_root_archives)" "$root/var/cache/apt/archives"
[ ! -e "$root/bin/systemctl" ] && [ ! -d "$root/run/systemd/system" ] || orv_fail "the root has systemd"

step "installing the package's dependencies with apt"
apt_in_root update >"$work/apt-update.log" 2>&1 || { tail "$work/apt-update.log"; orv_fail "apt-get update"; }
apt_in_root satisfy -y --no-install-recommends "$(dpkg-deb -f "$deb" Depends)" >"$work/apt-deps.log" 2>&1 ||
  { tail -n 30 "$work/apt-deps.log"; orv_fail "the dependencies did not install"; }

# The test's own files live under /tmp of the root (not the package's).
t="$root/tmp/orvtest"
mkdir -p "$t"
cp "$deb" "$t/orvkeycenter.deb"
cp "$ORV_BUILD_DIR/bin/OrvPanelSim" "$t/"
# The ordinary user who runs the hub, with a throwaway home under /tmp.
echo 'orvuser:x:1000:1000:OrvKeyCenter test user:/tmp/orvtest/home:/bin/sh' >>"$root/etc/passwd"
echo 'orvuser:x:1000:' >>"$root/etc/group"

# The root's files, but for the folders that change by themselves (package
# lists and caches, logs, run-time state) and the test's own.
file_list() {
  (cd "$root" && find . -xdev \( -path ./proc -o -path ./sys -o -path ./dev -o -path ./tmp \
    -o -path ./run -o -path ./var/cache -o -path ./var/lib/apt -o -path ./var/lib/dpkg \
    -o -path ./var/log \) -prune -o -print) | sort
}
# The folders where keytrap-access puts its two files belong to udev and
# the module loader, which a desktop system has and this minimal root lacks.
mkdir -p "$root/etc/udev/rules.d" "$root/etc/modules-load.d"
file_list >"$work/files-before"

hive() { echo "$root/etc/OrvKeyCenter/HKEY_$1.reg"; }
query() {  # KEY [/v NAME | /ve] -> the value's text
  in_root /usr/lib/orvkeycenter/OrvReg query "$@" | sed -E 's/^ +[^ ].*    REG_[A-Z_]+    //'
}
wmi_clsid="{19CC539C-BC2A-40CA-8054-9EAE430B4851}"
plugin_clsid="{E4BA665E-B447-489A-8423-C5A49BD0FF2A}"
driver_clsid="{C6606CA5-2108-4CAF-8E52-1953F2DBF716}"
registered() {  # CLSID -> 0 when the class is registered
  grep -qiF "[HKEY_CLASSES_ROOT\\CLSID\\$1]" "$(hive CLASSES_ROOT)" 2>/dev/null
}
suite_processes() {  # the processes running a program of the package
  local p exe
  for p in /proc/[0-9]*; do
    exe=$(readlink "$p/exe" 2>/dev/null) || continue
    case "$exe" in *"/usr/lib/orvkeycenter/"*) echo "${p#/proc/} $exe" ;; esac
  done
}

# --- round 1: install, use, remove while running, purge -----------------------
step "installing the package from a shell that sets the suite's variables"
# What a shell with the demo's environment has, and more that the suite's
# programs read: none of it may move the hives, the unit or the service's bus.
elsewhere=/tmp/orvtest/elsewhere
in_root env ORV_REGISTRY_DIR="$elsewhere/registry" ORV_SYSTEMD_UNIT_DIR="$elsewhere/units" \
  ORV_WMI_BUS=session XDG_CONFIG_HOME="$elsewhere/config" XDG_STATE_HOME="$elsewhere/state" \
  XDG_RUNTIME_DIR="$elsewhere/runtime" \
  apt-get -q -o Dpkg::Use-Pty=0 -o APT::Keep-Downloaded-Packages=true \
  install -y --no-install-recommends /tmp/orvtest/orvkeycenter.deb >"$work/install.log" 2>&1 ||
  { tail -n 30 "$work/install.log"; orv_fail "the package did not install"; }
[ ! -e "$root$elsewhere" ] ||
  orv_fail "the maintainer scripts followed the caller's variables: $(find "$root$elsewhere")"

step "checking the installed files"
for f in usr/lib/orvkeycenter/OrvAvCtrl usr/lib/orvkeycenter/OrvWmiSvc usr/lib/orvkeycenter/OrvOsd \
  usr/lib/orvkeycenter/OrvPluginHost usr/lib/orvkeycenter/OrvBtCfg usr/lib/orvkeycenter/OrvMailWatch \
  usr/lib/orvkeycenter/OrvRetkCtrl usr/lib/orvkeycenter/Cli usr/lib/orvkeycenter/RegSvr32 \
  usr/lib/orvkeycenter/OrvPlatformBios \
  usr/lib/orvkeycenter/launchers/wmplayer usr/lib/orvkeycenter/launchers/web-browser \
  usr/bin/OrvAvCtrl usr/bin/OrvMailWatch usr/bin/OrvBtCfg; do
  [ -x "$root/$f" ] || orv_fail "/$f is not an installed program"
done
for f in usr/lib/orvkeycenter/libOrvEQBkgd.so usr/lib/orvkeycenter/libOrvAudioDriver.so \
  usr/lib/orvkeycenter/libKeyTrap.so usr/lib/systemd/system/OrvWmiSvc.service \
  usr/share/dbus-1/system.d/org.orvkeycenter.OrvWmiSvc.conf \
  usr/share/dbus-1/system-services/org.orvkeycenter.Com.C19CC539CBC2A40CA80549EAE430B4851.service \
  usr/lib/systemd/system/OrvPlatformBios.service etc/OrvKeyCenter/OrvPlatformBios.conf \
  usr/share/dbus-1/system-services/org.orvkeycenter.Wmi.root_wmi.service \
  usr/lib/udev/rules.d/70-orvkeycenter-panel.rules \
  usr/lib/orvkeycenter/keytrap/71-orvkeycenter-keytrap.rules usr/lib/orvkeycenter/keytrap/orvkeycenter-keytrap.conf \
  etc/xdg/autostart/OrvAvCtrl.desktop etc/xdg/autostart/OrvOsd.desktop \
  etc/xdg/autostart/OrvPluginHost.desktop usr/share/doc/orvkeycenter/copyright; do
  [ -f "$root/$f" ] || orv_fail "/$f is missing"
done
# Every program a desktop entry, the unit or the activation file names exists.
for f in "$root"/etc/xdg/autostart/Orv*.desktop "$root"/usr/share/applications/*rv*.desktop; do
  [ -f "$f" ] || continue
  exe=$(sed -n 's/^Exec="\{0,1\}\([^" ]*\).*/\1/p' "$f" | head -n 1)
  [ -x "$root$exe" ] || orv_fail "$f starts $exe, which is not installed"
done
for f in "$root"/usr/lib/systemd/system/Orv*.service; do
  exe=$(sed -n 's/^ExecStart="\{0,1\}\([^" ]*\).*/\1/p' "$f")
  [ -x "$root$exe" ] || orv_fail "$f starts $exe"
done
for f in "$root"/usr/share/dbus-1/system-services/org.orvkeycenter.*.service; do
  exe=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$f")
  [ -x "$root$exe" ] || orv_fail "$f starts $exe"
done
in_root dpkg-query -W -f='${Conffiles}\n' orvkeycenter | grep -q ' /etc/OrvKeyCenter/OrvPlatformBios.conf ' ||
  orv_fail "the provider's settings are no conffile"
# Enabled for boot although no systemd runs here.
[ -L "$root/etc/systemd/system/multi-user.target.wants/OrvPlatformBios.service" ] ||
  orv_fail "OrvPlatformBios.service is not enabled"
echo "ok: programs, libraries, units, bus files, udev rules, entries, provider enabled"

step "checking that key injection is switched off"
keytrap_access=/usr/lib/orvkeycenter/keytrap-access
rules_on=etc/udev/rules.d/71-orvkeycenter-keytrap.rules
modules_on=etc/modules-load.d/orvkeycenter-keytrap.conf
# No file of the package that udev or the module loader reads names uinput.
active=$(in_root dpkg -L orvkeycenter | grep -E '/(udev/rules\.d|modules-load\.d)/' |
  while read -r f; do [ -f "$root$f" ] && grep -l uinput "$root$f"; done || true)
[ -z "$active" ] || orv_fail "the package switches uinput access on: $active"
[ ! -e "$root/$rules_on" ] && [ ! -e "$root/$modules_on" ] || orv_fail "access files in /etc after install"
[ "$(in_root $keytrap_access status)" = off ] || orv_fail "keytrap-access does not say off"
in_root $keytrap_access enable >"$work/keytrap-access.log" 2>&1 || { cat "$work/keytrap-access.log"; orv_fail "keytrap-access enable failed"; }
grep -q 'KERNEL=="uinput".*GROUP="input"' "$root/$rules_on" && grep -qx uinput "$root/$modules_on" ||
  orv_fail "keytrap-access enable did not put the rule and the module list in place"
[ "$(in_root $keytrap_access status)" = on ] || orv_fail "keytrap-access does not say on"
in_root $keytrap_access disable >>"$work/keytrap-access.log" 2>&1 || orv_fail "keytrap-access disable failed"
[ ! -e "$root/$rules_on" ] && [ ! -e "$root/$modules_on" ] || orv_fail "keytrap-access disable left access files"
# Left on for the removal below, which must take it away.
in_root $keytrap_access enable >>"$work/keytrap-access.log" 2>&1 || orv_fail "keytrap-access enable failed"
echo "ok: no uinput access after install; keytrap-access turns it on and off"

step "checking the machine settings and registrations"
[ "$(query 'HKLM\Software\OrvKeyCenter' /v InstallDir)" = /usr/lib/orvkeycenter ] || orv_fail "InstallDir: $(cat "$(hive LOCAL_MACHINE)")"
[ "$(query 'HKLM\Software\ATI\ACE\Packages\Core-Static' /v Location)" = /usr/lib/orvkeycenter ] || orv_fail "Location"
[ "$(query 'HKLM\Software\Microsoft\MediaPlayer' /v 'Installation Directory')" = /usr/lib/orvkeycenter/launchers ] ||
  orv_fail "the player's Installation Directory"
[ "$(query 'HKLM\Software\Microsoft\Windows\CurrentVersion\App Paths\iexplore.exe' /ve)" = \
  /usr/lib/orvkeycenter/launchers/web-browser ] || orv_fail "the browser's App Paths value"
for clsid in "$wmi_clsid" "$plugin_clsid" "$driver_clsid"; do
  registered "$clsid" || orv_fail "$clsid is not registered: $(cat "$(hive CLASSES_ROOT)")"
done
query "HKCR\\AppID\\{CD5E070C-865F-4F03-B695-B78AF95F9A98}" /v LocalService | grep -qx OrvWmiSvc ||
  orv_fail "the BIOS-call service is not registered as a service"
echo "ok: InstallDir, Location, player, browser; service, plug-in and driver classes"

step "aborting a removal and a deconfiguration"
# dpkg calls the new postinst with abort-* when something fails after the
# prerm undid the registrations; the package stays, so they must return.
while IFS='|' read -r prerm_args postinst_args; do
  in_root /var/lib/dpkg/info/orvkeycenter.prerm $prerm_args >>"$work/abort.log" 2>&1 ||
    orv_fail "prerm $prerm_args failed"
  ! registered "$wmi_clsid" || orv_fail "prerm $prerm_args left the service registered"
  in_root /var/lib/dpkg/info/orvkeycenter.postinst $postinst_args >>"$work/abort.log" 2>&1 ||
    orv_fail "postinst $postinst_args failed"
  for clsid in "$wmi_clsid" "$plugin_clsid" "$driver_clsid"; do
    registered "$clsid" || orv_fail "after postinst $postinst_args $clsid is not registered"
  done
done <<'ABORTS'
remove|abort-remove
deconfigure in-favour other 2.0|abort-deconfigure in-favour other 2.0
ABORTS
echo "ok: abort-remove and abort-deconfigure register again"

step "starting the BIOS-call service by D-Bus activation (no systemd here)"
mkdir -p "$root/run/dbus"
in_root dbus-daemon --system --fork --nopidfile || orv_fail "the root's system bus did not start"
in_root dbus-send --system --print-reply --reply-timeout=20000 \
  --dest=org.orvkeycenter.Com.C19CC539CBC2A40CA80549EAE430B4851 / org.freedesktop.DBus.Peer.Ping \
  >"$work/activation.log" 2>&1 || { cat "$work/activation.log"; orv_fail "the service was not activated"; }
suite_processes | grep -q '/usr/lib/orvkeycenter/OrvWmiSvc' || orv_fail "no OrvWmiSvc runs"
echo "ok: the bus started OrvWmiSvc"
in_root dbus-send --system --print-reply --reply-timeout=20000 \
  --dest=org.orvkeycenter.Wmi.root_wmi / org.freedesktop.DBus.Peer.Ping \
  >"$work/activation-provider.log" 2>&1 ||
  { cat "$work/activation-provider.log"; orv_fail "the BIOS provider was not activated"; }
suite_processes | grep -q '/usr/lib/orvkeycenter/OrvPlatformBios' || orv_fail "no OrvPlatformBios runs"
echo "ok: the bus started OrvPlatformBios"

step "starting the hub for an ordinary user with the panel simulator"
home=/tmp/orvtest/home
mkdir -p "$root$home/run" && chmod 700 "$root$home/run" && chown -R 1000:1000 "$root$home"
as_user() {  # CMD...: uid 1000 with a throwaway home, on the test's session bus
  chroot "$root" env -i PATH=/usr/bin:/bin HOME="$home" LANG=C.UTF-8 XDG_RUNTIME_DIR="$home/run" \
    DBUS_SESSION_BUS_ADDRESS="unix:path=$home/run/bus" QT_QPA_PLATFORM=offscreen \
    QT_LOGGING_RULES="orv.*.debug=true" \
    setpriv --reuid=1000 --regid=1000 --clear-groups "$@"
}
as_user dbus-daemon --session --fork --nopidfile --address="unix:path=$home/run/bus" ||
  orv_fail "the session bus did not start"
as_user /tmp/orvtest/OrvPanelSim run --record /tmp/orvtest/home/reports.hex >"$work/panel.log" 2>&1 &
for _ in $(seq 200); do [ -S "$root$home/run/OrvKeyCenter/vhid/OrvPanelSim.sock" ] && break; sleep 0.05; done
[ -S "$root$home/run/OrvKeyCenter/vhid/OrvPanelSim.sock" ] || orv_fail "the panel simulator did not start"
as_user /usr/bin/OrvAvCtrl >"$work/hub.log" 2>&1 &
hub=$!
reports="$t/home/reports.hex"
for _ in $(seq 600); do [ "$(wc -l <"$reports" 2>/dev/null || echo 0)" -ge 7 ] && break; sleep 0.1; done
[ "$(sed -n 7p "$reports" 2>/dev/null | cut -c3-6)" = 9933 ] ||
  { tail -n 20 "$work/hub.log"; orv_fail "the hub did not select its first screen: $(head -n 7 "$reports" 2>/dev/null)"; }
as_user /tmp/orvtest/OrvPanelSim snapshot /tmp/orvtest/home/first-screen.png || orv_fail "no snapshot"
cp "$t/home/first-screen.png" "$artifacts/first-screen.png"
[ "$(convert "$t/home/first-screen.png" -format '%[fx:mean>0]' info:)" = 1 ] || orv_fail "the first screen is blank"
echo "ok: the hub set the panel up and shows its first screen ($artifacts/first-screen.png)"

step "removing the package while the hub runs"
apt_in_root remove -y orvkeycenter >"$work/remove.log" 2>&1 || { tail -n 30 "$work/remove.log"; orv_fail "removal failed"; }
status=0
wait "$hub" || status=$?
[ "$status" = 0 ] || { tail -n 20 "$work/hub.log"; orv_fail "the hub ended with $status"; }
left=$(suite_processes)
[ -z "$left" ] || orv_fail "still running (OrvWmiSvc, OrvPlatformBios and the hub must end): $left"
for clsid in "$wmi_clsid" "$plugin_clsid" "$driver_clsid"; do
  ! registered "$clsid" || orv_fail "$clsid is still registered"
done
grep -q '"InstallDir"=' "$(hive LOCAL_MACHINE)" || orv_fail "removal dropped the machine settings"
[ ! -e "$root/$rules_on" ] && [ ! -e "$root/$modules_on" ] || orv_fail "removal left the keyboard hook's access on"
echo "ok: the hub ended cleanly, nothing registered, key injection off, machine settings kept"

step "purging the package"
# The settings store keeps a copy of a hive it found damaged; purge takes it too.
touch "$root/etc/OrvKeyCenter/HKEY_LOCAL_MACHINE.reg.damaged-20260101T120000Z" \
  "$root/etc/OrvKeyCenter/HKEY_CLASSES_ROOT.reg.damaged-20260101T120000Z-2"
apt_in_root purge -y orvkeycenter >"$work/purge.log" 2>&1 || { tail -n 30 "$work/purge.log"; orv_fail "purge failed"; }
[ ! -e "$root/etc/OrvKeyCenter" ] || orv_fail "purge left /etc/OrvKeyCenter: $(ls -a "$root/etc/OrvKeyCenter")"
file_list >"$work/files-after"
if ! diff -u "$work/files-before" "$work/files-after" >"$work/files.diff"; then
  cat "$work/files.diff"
  orv_fail "the root's files differ after purge"
fi
echo "ok: after purge the root holds the same files as before the install"

# --- round 2: a person's machine settings, an upgrade -------------------------
step "installing over machine settings a person edited"
mkdir -p "$root/etc/OrvKeyCenter"
printf '%s\r\n' 'Windows Registry Editor Version 5.00' '' \
  '[HKEY_LOCAL_MACHINE\Software\Microsoft\MediaPlayer]' \
  '"Installation Directory"="/opt/myplayer"' '' \
  '[HKEY_LOCAL_MACHINE\Software\OrvKeyCenter]' '"InstallDir"="/old/place"' '"Mine"=dword:00000007' \
  >"$(hive LOCAL_MACHINE)"
apt_in_root install -y --no-install-recommends /tmp/orvtest/orvkeycenter.deb >"$work/install2.log" 2>&1 ||
  { tail -n 30 "$work/install2.log"; orv_fail "the package did not install over the edited settings"; }
check_round2() {  # WHEN
  [ "$(query 'HKLM\Software\Microsoft\MediaPlayer' /v 'Installation Directory')" = /opt/myplayer ] ||
    orv_fail "$1: the person's player folder was replaced"
  [ "$(query 'HKLM\Software\OrvKeyCenter' /v Mine)" = 0x7 ] || orv_fail "$1: the person's value is gone"
  [ "$(query 'HKLM\Software\OrvKeyCenter' /v InstallDir)" = /usr/lib/orvkeycenter ] ||
    orv_fail "$1: InstallDir does not name the install folder"
  for clsid in "$wmi_clsid" "$plugin_clsid" "$driver_clsid"; do
    registered "$clsid" || orv_fail "$1: $clsid is not registered"
  done
}
check_round2 "install"
echo "ok: the person's values kept, InstallDir names this installation"

step "upgrading from the same package while the BIOS-call service runs"
activate_service() {  # -> the PID of the running service
  in_root dbus-send --system --print-reply --reply-timeout=20000 \
    --dest=org.orvkeycenter.Com.C19CC539CBC2A40CA80549EAE430B4851 / org.freedesktop.DBus.Peer.Ping \
    >>"$work/activation.log" 2>&1 || { cat "$work/activation.log"; orv_fail "the service was not activated"; }
  # (a program whose file was replaced shows as "... (deleted)")
  suite_processes | awk 'NF == 2 && $2 ~ /\/usr\/lib\/orvkeycenter\/OrvWmiSvc$/ { print $1 }'
}
old_service=$(activate_service)
[ -n "$old_service" ] || orv_fail "no OrvWmiSvc runs before the upgrade"
apt_in_root install -y --reinstall /tmp/orvtest/orvkeycenter.deb >"$work/upgrade.log" 2>&1 ||
  { tail -n 30 "$work/upgrade.log"; orv_fail "the reinstall failed"; }
check_round2 "upgrade"
left=$(suite_processes | grep -F '(deleted)' || true)
[ -z "$left" ] || orv_fail "the old program still runs after the upgrade: $left"
new_service=$(activate_service)
[ -n "$new_service" ] && [ "$new_service" != "$old_service" ] ||
  orv_fail "the service was not started anew after the upgrade (before $old_service, now '$new_service')"
echo "ok: an upgrade keeps the settings, registers again and the service runs the new program"
apt_in_root purge -y orvkeycenter >"$work/purge2.log" 2>&1 || orv_fail "the second purge failed"
[ ! -e "$root/etc/OrvKeyCenter" ] || orv_fail "the second purge left /etc/OrvKeyCenter"
passed=1
echo "ok: package test passed"
