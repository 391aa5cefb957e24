#!/usr/bin/env bash
# `cmake --install` writes only where it is told: under the prefix given at
# install time (`--prefix DIR`), or under DESTDIR in front of the configured
# prefix. Both run as a fresh unprivileged user who can write nowhere but the
# test's folder, so a file meant for the system's own folders makes the
# install fail, and anything the user made elsewhere is found by its owner.
set -euo pipefail
source "$ORV_SOURCE_DIR/tests/integration/lib/require.sh"
[ "$(id -u)" = 0 ] || orv_skip "the test needs root to run the install as a fresh user"
orv_require_installed setpriv cmake

work="$(mktemp -d /tmp/orv-install-prefix.XXXXXX)"
chmod 755 "$work"
# A user and group that no one on this machine has.
uid=47000
while getent passwd "$uid" >/dev/null || getent group "$uid" >/dev/null; do uid=$((uid + 1)); done

# cmake --install writes its list of files into the build folder: the user
# may write that one file too, for the test's time.
manifest="$ORV_BUILD_DIR/install_manifest.txt"
[ -e "$manifest" ] || : >"$manifest"
manifest_owner="$(stat -c %u:%g "$manifest")"
chown "$uid:$uid" "$manifest"
cleanup() {
  chown "$manifest_owner" "$manifest" 2>/dev/null || true
  [ -n "${ORV_KEEP_TEST_DIR:-}" ] || rm -rf "$work"
}
trap cleanup EXIT

configured_prefix="$(cmake -L -N "$ORV_BUILD_DIR" | sed -n 's/^CMAKE_INSTALL_PREFIX:PATH=//p')"
hive_dir="$(cmake -L -N "$ORV_BUILD_DIR" | sed -n 's/^ORV_MACHINE_HIVE_DIR:PATH=//p')"
[ "$configured_prefix" = /usr ] || orv_skip "the build is configured for $configured_prefix, not /usr"

as_user() {  # CMD...: the fresh user, with a home and runtime folder in the test's folder
  setpriv --reuid="$uid" --regid="$uid" --clear-groups \
    env -i PATH=/usr/bin:/bin HOME="$work/home" XDG_RUNTIME_DIR="$work/run" LANG=C.UTF-8 "$@"
}

# Every file or folder the user made outside the test's folder: it can write
# only where everyone may (a search of the whole tree would take long). The
# build's manifest, which the test handed to the user, may be among them
# when the build folder is under /tmp.
owned_elsewhere() {
  find /tmp /var/tmp /dev/shm /run -xdev \( -path "$work" -o -path "$manifest" \) -prune \
    -o -uid "$uid" -print 2>/dev/null | sort -u
}

install_as_user() {  # LOG ARG... (after `cmake --install BUILD`)
  local log="$1"
  shift
  if ! as_user "$@" >"$log" 2>&1; then
    tail -n 20 "$log" >&2
    orv_fail "the install failed: $*"
  fi
  local elsewhere
  elsewhere="$(owned_elsewhere)"
  [ -z "$elsewhere" ] || orv_fail "the install wrote outside its folder:
$elsewhere"
}

# Checks the tree under ROOT: the links on the PATH, the configuration files
# in SYSCONF, the hive in HIVES naming INSTALL_DIR.
check_tree() {  # ROOT PREFIX SYSCONF HIVES INSTALL_DIR
  local root="$1" prefix="$2" sysconf="$3" hives="$4" install_dir="$5" f
  for f in OrvAvCtrl OrvMailWatch OrvBtCfg; do
    [ -L "$root$prefix/bin/$f" ] && [ -x "$root$prefix/bin/$f" ] ||
      orv_fail "$prefix/bin/$f is not a link to an installed program"
  done
  for f in xdg/autostart/OrvAvCtrl.desktop xdg/autostart/OrvOsd.desktop \
    xdg/autostart/OrvPluginHost.desktop xdg/OrvKeyCenter/DisplayProfiles.conf; do
    [ -f "$root$sysconf/$f" ] || orv_fail "$sysconf/$f is missing"
  done
  [ -x "$root$install_dir/OrvAvCtrl" ] || orv_fail "no $install_dir/OrvAvCtrl"
  [ -f "$root$prefix/lib/udev/rules.d/70-orvkeycenter-panel.rules" ] || orv_fail "no udev rule"
  grep -qxF "\"InstallDir\"=\"$install_dir\"" "$root$hives/HKEY_LOCAL_MACHINE.reg" 2>/dev/null ||
    orv_fail "no hive in $hives naming $install_dir: $(find "$root" -name '*.reg')"
}

mkdir -p "$work/p" "$work/d" "$work/home" "$work/run"
chown "$uid:$uid" "$work/p" "$work/d" "$work/home" "$work/run"
chmod 700 "$work/run"

# A prefix given at install time, as a person installs into ~/.local.
install_as_user "$work/prefix.log" cmake --install "$ORV_BUILD_DIR" --prefix "$work/p"
check_tree "" "$work/p" "$work/p/etc" "$work/p/etc/OrvKeyCenter" "$work/p/lib/orvkeycenter"
echo "ok: --prefix: everything under $work/p"

# DESTDIR in front of the configured prefix, as a package build stages it.
install_as_user "$work/destdir.log" env DESTDIR="$work/d" cmake --install "$ORV_BUILD_DIR"
check_tree "$work/d" /usr /etc "$hive_dir" /usr/lib/orvkeycenter
[ -z "$(find "$work/d" -mindepth 1 -maxdepth 1 ! -name usr ! -name etc)" ] ||
  orv_fail "DESTDIR holds more than usr/ and etc/: $(ls "$work/d")"
echo "ok: DESTDIR: everything under $work/d, the configuration in its /etc"
echo "ok: install prefix test passed"
