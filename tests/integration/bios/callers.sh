#!/usr/bin/env bash
# Who may make BIOS calls through OrvWmiSvc on a private system bus with the
# packaged policy: root; a user whose session is in front at a seat (logind);
# on a machine without logind, the members of the group "orvkeycenter"; and
# nobody else, also when the bus policy would let a caller through.
# Runs in a mount namespace of its own with an empty /run, so the login
# manager's records (/run/systemd, as logind and elogind keep them and
# sd-login reads them) are the test's own.
set -euo pipefail
if [ "${ORV_CALLERS_NAMESPACE:-}" != 1 ]; then
  exec env ORV_CALLERS_NAMESPACE=1 unshare --mount --propagation private bash "$0" "$@"
fi
mount -t tmpfs -o mode=755 run /run
source "$ORV_SOURCE_DIR/tests/integration/bios/bios_lib.sh"

user_of() {  # NAME [GROUP]: a system user for the test, in GROUP when given
  id "$1" >/dev/null 2>&1 || useradd --system --no-create-home --shell /usr/sbin/nologin "$1"
  [ -z "${2:-}" ] || usermod -aG "$2" "$1"
}
getent group orvkeycenter >/dev/null || groupadd --system orvkeycenter
user_of orvseat
user_of orvremote
user_of orvaway
user_of orvmember orvkeycenter
user_of orvtest

# CreateInstance of the BIOS-call object as USER: prints "admitted", or the
# error the caller got.
create_as() {  # USER
  local err="$ORV_TEST_DIR/create.err"
  if setpriv --reuid="$1" --regid="$(id -g "$1")" --init-groups \
    busctl --system call "$SERVICE_NAME" /org/orvkeycenter/Com/Factory \
    org.orvkeycenter.Com.ClassFactory CreateInstance ss \
    '{19CC539C-BC2A-40CA-8054-9EAE430B4851}' '{6F934DD2-BF93-4420-ACB6-D8290BF25A82}' \
    >/dev/null 2>"$err"; then
    echo admitted
  elif grep -q '0x80070005' "$err"; then
    echo "refused by the service"
  elif grep -qi 'AccessDenied\|Access denied\|rejected send message' "$err"; then
    echo "refused by the bus"
  else
    echo "failed: $(cat "$err")"
  fi
}
expect_caller() {  # USER OUTCOME WHY
  orv_expect_eq "$(create_as "$1")" "$2" "$3"
}

start_service_on() {  # POLICY-FOLDER
  bios_system_bus_start "$1"
  bios_sim_start --bus system
  bios_service_start
}
stop_service() {
  orv_stop svc
  orv_stop sim
  kill "$ORV_SYSBUS_PID" && ORV_SYSBUS_PID=""
}

bios_buses_start
kill "$ORV_SYSBUS_PID" && ORV_SYSBUS_PID=""
"$BIN/OrvWmiSvc" /Service >/dev/null 2>&1 || orv_fail "/Service failed"

# --- without a login manager ---------------------------------------------------
start_service_on "$ORV_SOURCE_DIR/packaging/dbus"
expect_caller root admitted "root"
expect_caller orvmember admitted "a member of orvkeycenter without logind"
expect_caller orvtest "refused by the bus" "another user without logind"
stop_service

# A policy that lets everyone through: the service still refuses.
mkdir -p "$ORV_TEST_DIR/loose"
cp "$ORV_SOURCE_DIR/packaging/dbus/org.orvkeycenter.Wmi.conf" "$ORV_TEST_DIR/loose/"
sed 's|<policy context="default">|<policy context="default"><allow send_destination="org.orvkeycenter.Com.C19CC539CBC2A40CA80549EAE430B4851"/>|; s|<deny send_destination="org.orvkeycenter.Com[^>]*>||' \
  "$ORV_SOURCE_DIR/packaging/dbus/org.orvkeycenter.OrvWmiSvc.conf" \
  >"$ORV_TEST_DIR/loose/org.orvkeycenter.OrvWmiSvc.conf"
start_service_on "$ORV_TEST_DIR/loose"
expect_caller orvtest "refused by the service" "another user, with a policy that lets everyone call"
expect_caller root admitted "root, with that policy"
stop_service

# --- with logind's records: who sits where -------------------------------------
# The files and keys are those logind keeps for sd-login.
mkdir -p /run/systemd/system /run/systemd/seats /run/systemd/users /run/systemd/sessions
printf 'IS_SEAT0=1\nCAN_MULTI_SESSION=1\nACTIVE=c1\nSESSIONS=c1 c3\n' >/run/systemd/seats/seat0
session() {  # ID USER SEAT ACTIVE REMOTE
  local uid
  uid=$(id -u "$2")
  printf 'UID=%s\nUSER=%s\nACTIVE=%s\nREMOTE=%s\nSTATE=%s\n%s' "$uid" "$2" "$4" "$5" \
    "$([ "$4" = 1 ] && echo active || echo online)" "$([ -n "$3" ] && echo "SEAT=$3")" \
    >"/run/systemd/sessions/$1"
  local active="" seats="" active_seats=""
  [ "$4" = 1 ] && active=$1
  [ -n "$3" ] && seats=$3
  [ -n "$3" ] && [ "$4" = 1 ] && active_seats=$3
  printf 'NAME=%s\nSTATE=%s\nSESSIONS=%s\nONLINE_SESSIONS=%s\nACTIVE_SESSIONS=%s\nSEATS=%s\nONLINE_SEATS=%s\nACTIVE_SEATS=%s\n' \
    "$2" "$([ "$4" = 1 ] && echo active || echo online)" "$1" "$1" "$active" "$seats" "$seats" \
    "$active_seats" >"/run/systemd/users/$uid"
}
session c1 orvseat seat0 1 0   # in front at the seat
session c2 orvremote "" 1 1    # logged in over the network
session c3 orvaway seat0 0 0   # at the seat, switched away
start_service_on "$ORV_SOURCE_DIR/packaging/dbus"
expect_caller root admitted "root with logind"
expect_caller orvseat admitted "the user in front at the seat"
expect_caller orvremote "refused by the bus" "a user logged in over the network"
expect_caller orvaway "refused by the service" "a user at the seat whose session is switched away"
expect_caller orvmember "refused by the service" "a member of orvkeycenter, where logind tracks seats"
stop_service
