#!/usr/bin/env bash
# Mail waiting, end to end: the demo's dovecot with two messages, the mail
# checker started with that account, the hub and the panel simulator. The
# checker's report makes the hub play the mail animation on the panel, light
# the mail indicator and show the current page again.
set -euo pipefail
source "$ORV_SOURCE_DIR/tests/integration/lib/bus.sh"
source "$ORV_SOURCE_DIR/tests/integration/lib/panel.sh"
source "$ORV_SOURCE_DIR/tests/integration/lib/require.sh"
orv_require_installed "${ORV_DOVECOT:-/usr/sbin/dovecot}"
orv_bus_start
bin="$ORV_BUILD_DIR/bin"
sim="$bin/OrvPanelSim"
demo_mail="$ORV_SOURCE_DIR/scripts/demo-mail"

stop_all() {
  "$demo_mail" stop "$ORV_TEST_DIR" || true
  orv_cleanup
}
trap stop_all EXIT

cat >"$ORV_REGISTRY_DIR/HKEY_LOCAL_MACHINE.reg" <<REG
Windows Registry Editor Version 5.00

[HKEY_LOCAL_MACHINE\\Software\\OrvKeyCenter]
"InstallDir"="$bin"
REG

orv_panel_start
orv_spawn hub env -u QT_QPA_PLATFORM "$bin/OrvAvCtrl"
orv_panel_wait_reports 7
orv_expect_eq "$(orv_panel_report_head 1)" "93 00" "no mail indicated at start"

"$demo_mail" start "$ORV_TEST_DIR" >"$ORV_TEST_DIR/demo-mail.out" ||
  orv_fail "demo-mail did not start: $(cat "$ORV_TEST_DIR/demo-mail.out")"
count="$(orv_panel_reports)"
orv_spawn mailwatch env QT_QPA_PLATFORM=offscreen QT_LOGGING_RULES="orv.*.debug=true" \
  "$bin/OrvMailWatch"

# The animation's 222 reports, then the indicator, then the current page.
orv_panel_wait_reports $((count + 224)) 30
orv_expect_eq "$(orv_panel_report_head $((count + 1)))" "9b f2" "the mail animation starts"
orv_expect_eq "$(orv_panel_report_head $((count + 223)))" "93 ff" "the mail indicator is lit"
orv_expect_eq "$(orv_panel_report_head $((count + 224)) | cut -c1-2)" "99" "the current page is shown"
grep -q 'polling every 1 minute(s)' "$(orv_log mailwatch)" || orv_fail "the checker does not poll"
"$sim" snapshot "$ORV_TEST_DIR/after_mail.png"
kill -0 "$(orv_pid hub)" || orv_fail "the hub ended"
