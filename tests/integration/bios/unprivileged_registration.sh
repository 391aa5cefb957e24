#!/usr/bin/env bash
# OrvWmiSvc's registration switches run by a user who may not change the
# services: the local server registers while no service exists, and an
# installed service keeps what it needs to start when it cannot be removed.
set -euo pipefail
source "$ORV_SOURCE_DIR/tests/integration/bios/bios_lib.sh"
bios_buses_start

id orvtest >/dev/null 2>&1 || useradd --system --no-create-home --shell /usr/sbin/nologin orvtest
# The user owns the registry and a runtime folder; the unit folder stays root's.
chown orvtest "$ORV_REGISTRY_DIR"
mkdir -m 700 "$ORV_TEST_DIR/user-runtime"
chown orvtest "$ORV_TEST_DIR/user-runtime"
chmod 755 "$ORV_SYSTEMD_UNIT_DIR"
as_user() {  # LOG CMD...
  local log="$1"
  shift
  setpriv --reuid=orvtest --regid="$(id -g orvtest)" --clear-groups \
    env XDG_RUNTIME_DIR="$ORV_TEST_DIR/user-runtime" QT_LOGGING_RULES="orv.*.debug=true" \
    "$@" >"$log" 2>&1
}
setpriv --reuid=orvtest --regid="$(id -g orvtest)" --clear-groups test -w "$ORV_SYSTEMD_UNIT_DIR" &&
  orv_fail "the test user can write the unit folder"

APPID='HKEY_CLASSES_ROOT\AppID\{CD5E070C-865F-4F03-B695-B78AF95F9A98}'
CLSID='HKEY_CLASSES_ROOT\CLSID\{19CC539C-BC2A-40CA-8054-9EAE430B4851}'
hive="$ORV_REGISTRY_DIR/HKEY_CLASSES_ROOT.reg"
has_key() { [ -f "$hive" ] && grep -qiF "[$1]" "$hive"; }

as_user "$ORV_TEST_DIR/reg.log" "$BIN/OrvWmiSvc" /RegServer ||
  orv_fail "/RegServer as a user failed: $(cat "$ORV_TEST_DIR/reg.log")"
grep -q "Could not open Service Manager" "$ORV_TEST_DIR/reg.log" &&
  orv_fail "the service manager was asked although no service exists"
has_key "$CLSID" || orv_fail "the class was not registered"
has_key "$APPID" || orv_fail "the AppID was not registered"
echo "ok: a user registers the local server"

as_user "$ORV_TEST_DIR/unreg.log" "$BIN/OrvWmiSvc" /UnregServer ||
  orv_fail "/UnregServer as a user failed: $(cat "$ORV_TEST_DIR/unreg.log")"
has_key "$CLSID" && orv_fail "the class is still registered"
has_key "$APPID" && orv_fail "the AppID is still registered"
echo "ok: a user unregisters the local server"

# Root installs the service; the user cannot remove it.
"$BIN/OrvWmiSvc" /Service >/dev/null 2>&1 || orv_fail "/Service failed"
chown orvtest "$hive"
[ -f "$ORV_SYSTEMD_UNIT_DIR/OrvWmiSvc.service" ] || orv_fail "no unit file"
if as_user "$ORV_TEST_DIR/unreg2.log" "$BIN/OrvWmiSvc" /UnregServer; then
  orv_fail "/UnregServer reported success although the service stays"
fi
grep -q "Could not open Service Manager" "$ORV_TEST_DIR/unreg2.log" ||
  orv_fail "no message about the service manager: $(cat "$ORV_TEST_DIR/unreg2.log")"
[ -f "$ORV_SYSTEMD_UNIT_DIR/OrvWmiSvc.service" ] || orv_fail "the unit went away"
grep -A3 -iF "[$APPID]" "$hive" | grep -q '"LocalService"="OrvWmiSvc"' ||
  orv_fail "the service lost its LocalService entry"
has_key 'HKEY_CLASSES_ROOT\AppID\OrvWmiSvc.EXE' || orv_fail "the module's AppID entry went away"
echo "ok: a service that stays keeps its AppID entries"

"$BIN/OrvWmiSvc" /UnregServer >/dev/null 2>&1 || orv_fail "/UnregServer as root failed"
[ ! -f "$ORV_SYSTEMD_UNIT_DIR/OrvWmiSvc.service" ] || orv_fail "unit left behind"
has_key "$APPID" && orv_fail "the AppID is still registered after the service went"
echo "ok: root removes the service and then its AppID entries"
