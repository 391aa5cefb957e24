#!/usr/bin/env bash
# Mail waiting, end to end: the demo's dovecot with two messages, the mail
# checker started with that account, the hub and the panel simulator. The
# checker's report makes the hub play the mail animation on the panel, light
# the mail indicator and show the current page again.
set -euo pipefail
source "$ORV_SOURCE_DIR/tests/integration/lib/bus.sh"
if [ ! -x /usr/sbin/dovecot ]; then
  echo "dovecot is not installed: skipped"
  exit 0
fi
orv_bus_start
bin="$ORV_BUILD_DIR/bin"
sim="$bin/OrvPanelSim"
record="$ORV_TEST_DIR/reports.hex"
demo_mail="$ORV_SOURCE_DIR/scripts/demo-mail"

stop_all() {
  "$demo_mail" stop "$ORV_TEST_DIR" || true
  orv_cleanup
}
trap stop_all EXIT

reports() { [ -f "$record" ] && wc -l <"$record" || echo 0; }
# Command code and first data byte of report N (1-based), as "CC DD".
report_head() { sed -n "${1}p" "$record" | cut -c3-6 | sed 's/^\(..\)\(..\)$/\1 \2/'; }
wait_reports() {  # COUNT [TIMEOUT]
  local deadline=$((SECONDS + ${2:-20}))
  until [ "$(reports)" -ge "$1" ]; do
    [ "$SECONDS" -lt "$deadline" ] || orv_fail "only $(reports) of $1 reports recorded"
    sleep 0.02
  done
}

cat >"$ORV_REGISTRY_DIR/HKEY_LOCAL_MACHINE.reg" <<REG
Windows Registry Editor Version 5.00

[HKEY_LOCAL_MACHINE\\Software\\OrvKeyCenter]
"InstallDir"="$bin"
REG

orv_spawn sim "$sim" run --record "$record"
for _ in $(seq 100); do
  [ -S "$XDG_RUNTIME_DIR/OrvKeyCenter/vhid/OrvPanelSim.sock" ] && break
  sleep 0.05
done
orv_spawn hub env -u QT_QPA_PLATFORM "$bin/OrvAvCtrl"
wait_reports 7
orv_expect_eq "$(report_head 1)" "93 00" "no mail indicated at start"

"$demo_mail" start "$ORV_TEST_DIR" >"$ORV_TEST_DIR/demo-mail.out" ||
  orv_fail "demo-mail did not start: $(cat "$ORV_TEST_DIR/demo-mail.out")"
count="$(reports)"
orv_spawn mailwatch env QT_QPA_PLATFORM=offscreen QT_LOGGING_RULES="orv.*.debug=true" \
  "$bin/OrvMailWatch"

# The animation's 222 reports, then the indicator, then the current page.
wait_reports $((count + 224)) 30
orv_expect_eq "$(report_head $((count + 1)))" "9b f2" "the mail animation starts"
orv_expect_eq "$(report_head $((count + 223)))" "93 ff" "the mail indicator is lit"
orv_expect_eq "$(report_head $((count + 224)) | cut -c1-2)" "99" "the current page is shown"
grep -q 'polling every 1 minute(s)' "$(orv_log mailwatch)" || orv_fail "the checker does not poll"
"$sim" snapshot "$ORV_TEST_DIR/after_mail.png"
kill -0 "$(orv_pid hub)" || orv_fail "the hub ended"
