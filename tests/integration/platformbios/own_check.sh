#!/usr/bin/env bash
# On a bus whose policy lets everyone call the BIOS namespace, the provider's
# own check still refuses every caller but root. Bad settings lines are named
# with their line numbers and the rest is used; a platform profile that
# disappears fails the mode call without ending the provider.
set -euo pipefail
source "$ORV_SOURCE_DIR/tests/integration/platformbios/platformbios_lib.sh"
# The packaged policy but for one rule: anyone may call the namespace.
open_policy="$(mktemp -d "${TMPDIR:-/tmp}/orv-policy.XXXXXX")"
cp "$ORV_SOURCE_DIR/packaging/dbus/org.orvkeycenter.OrvWmiSvc.conf" "$open_policy/"
cat >"$open_policy/org.orvkeycenter.Wmi.conf" <<'CONF'
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-BUS Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <policy user="root">
    <allow own="org.orvkeycenter.Wmi.root_wmi"/>
  </policy>
  <policy context="default">
    <allow send_destination="org.orvkeycenter.Wmi.root_wmi"/>
  </policy>
</busconfig>
CONF
chmod 755 "$open_policy"
bios_buses_start "$open_policy"
trap 'bios_cleanup; rm -rf "$open_policy"' EXIT

fixture="$ORV_TEST_DIR/machine"
pbios_fixture "$fixture"
conf="$ORV_TEST_DIR/OrvPlatformBios.conf"
printf '%s\n' '[keys]' 'KEY_PROG1 = 0x7A' 'KEY_NO_SUCH_KEY = 0x7B' 'KEY_PROG1 = 0x7C' \
  'KEY_PROG2 = 0x7D' >"$conf"
pbios_start "$fixture" "$conf"

# --- the settings: each bad line named, the provider serves -------------------
stderr="$(orv_log pbios)"
grep -qE "^OrvPlatformBios: $conf: line 3: " "$stderr" || orv_fail "no line for the unknown key: $(cat "$stderr")"
grep -qE "^OrvPlatformBios: $conf: line 4: " "$stderr" || orv_fail "no line for the duplicate: $(cat "$stderr")"
echo "ok: bad settings lines named by number: $(grep -c "^OrvPlatformBios: $conf: line" "$stderr")"

# --- the provider's own check -----------------------------------------------
answer="$(pbios_call nobody 309 0)" && orv_fail "the provider served nobody: $answer"
grep -q '0x80041003' <<<"$answer" || orv_fail "nobody was refused otherwise: $answer"
echo "ok: the provider refuses nobody with WBEM_E_ACCESS_DENIED"
answer="$(pbios_call "" 309 0)" || orv_fail "root's call failed: $answer"
orv_expect_eq "$(pbios_register "$answer" CFlag)" 0 "root's mode call"
orv_expect_eq "$(pbios_register "$answer" OutECX)" 0 "mode of 'balanced'"
# A refused caller stays refused, an admitted one admitted (the cached answer).
answer="$(pbios_call nobody 309 0)" && orv_fail "nobody's second call was served: $answer"

# --- the platform profile disappears while running ----------------------------
rm "$fixture/sys/firmware/acpi/platform_profile"
answer="$(pbios_call "" 309 0)" || orv_fail "the call itself failed: $answer"
[ "$(pbios_register "$answer" CFlag)" != 0 ] || orv_fail "mode read without a profile: $answer"
answer="$(pbios_call "" 565 1)" || orv_fail "the set call itself failed: $answer"
[ "$(pbios_register "$answer" CFlag)" != 0 ] || orv_fail "mode set without a profile: $answer"
[ ! -e "$fixture/sys/firmware/acpi/platform_profile" ] || orv_fail "the set call wrote a profile file"
kill -0 "$(orv_pid pbios)" || orv_fail "the provider ended"
echo "ok: a vanished profile fails the mode calls, nothing written, the provider runs"

# --- SIGTERM ends it cleanly ------------------------------------------------------
kill -TERM "$(orv_pid pbios)"
orv_wait_exit pbios || orv_fail "the provider ended with status $?"
echo "ok: SIGTERM ends the provider with status 0"
