#!/usr/bin/env bash
# The MailWatch program on a private session bus against a real dovecot: the
# hidden start with a valid account and its report to the hub's window, a
# second instance bringing the first forward, and a failed login (last:
# dovecot holds back the next login from the same address for a while).
set -euo pipefail
source "$ORV_SOURCE_DIR/tests/integration/lib/bus.sh"
source "$ORV_SOURCE_DIR/tests/integration/lib/require.sh"
dovecot="${ORV_DOVECOT:-/usr/sbin/dovecot}"
orv_require_installed "$dovecot"
orv_bus_start
export QT_QPA_PLATFORM=offscreen QT_LOGGING_RULES="orv.*.debug=true"
bin="$ORV_BUILD_DIR/bin"

# --- a dovecot of our own: users alice (3 messages) and empty (none) -------
mail="$ORV_TEST_DIR/dovecot"
mkdir -p "$mail/run" "$mail/state"
chmod 755 "$ORV_TEST_DIR" "$mail"
port=$(/usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
: >"$mail/passwd"
for user in alice empty; do
  mkdir -p "$mail/home/$user/Maildir/"{cur,new,tmp}
  echo "$user:{PLAIN}secret:65534:65534::$mail/home/$user::" >>"$mail/passwd"
done
for i in 1 2 3; do
  printf 'From: a@example.org\r\nSubject: %s\r\n\r\nHello.\r\n' "$i" >"$mail/home/alice/Maildir/new/100$i.M1P1.test"
done
chown -R 65534:65534 "$mail/home"
cat >"$mail/dovecot.conf" <<CONF
base_dir = $mail/run
state_dir = $mail/state
instance_name = orvmail-$port
protocols = pop3
listen = 127.0.0.1
ssl = no
disable_plaintext_auth = no
auth_failure_delay = 0
log_path = $mail/dovecot.log
passdb {
  driver = passwd-file
  args = scheme=PLAIN username_format=%u $mail/passwd
}
userdb {
  driver = passwd-file
  args = username_format=%u $mail/passwd
}
mail_location = maildir:~/Maildir
service pop3-login {
  inet_listener pop3 {
    port = $port
  }
  inet_listener pop3s {
    port = 0
  }
}
CONF
stop_dovecot() {
  [ -f "$mail/run/master.pid" ] && kill "$(cat "$mail/run/master.pid")" 2>/dev/null || true
  orv_cleanup
}
trap stop_dovecot EXIT
"$dovecot" -c "$mail/dovecot.conf" >>"$mail/start.log" 2>&1 ||
  orv_fail "dovecot is installed but did not start: $(cat "$mail/start.log")"
orv_wait_started dovecot 15 "$mail/dovecot.log" \
  /usr/bin/python3 -c "import socket; socket.create_connection(('127.0.0.1',$port))"

# --- settings: a valid POP3 account, so the checker starts hidden ----------
write_settings() {  # USER PASSWORD
  cat >"$ORV_REGISTRY_DIR/HKEY_CURRENT_USER.reg" <<REG
Windows Registry Editor Version 5.00

[HKEY_CURRENT_USER\\Software\\OrvKeyCenter]
"MailRunStartupFlag"=dword:00000001
"MailPollingTime"=dword:00000005
"MailUserId"="$1"
"MailPassword"="$2"
"MailServer"="127.0.0.1"
"MailPortNumber"=dword:$(printf '%08x' "$port")
"MailValidAccount"=dword:00000001
"MailWatchOption"=dword:00000001
REG
}
cat >"$ORV_REGISTRY_DIR/HKEY_LOCAL_MACHINE.reg" <<REG
Windows Registry Editor Version 5.00

[HKEY_LOCAL_MACHINE\\Software\\OrvKeyCenter]
"InstallDir"="$bin"
REG

orv_spawn hub "$ORV_BUILD_DIR/tests/orv_test_window" OrvAvCtrl --atom WM_ORV_MAILWATCH
orv_wait_for_line "$(orv_log hub)" '^ready ' 10
msg=$(sed -n 's/^atom WM_ORV_MAILWATCH //p' "$(orv_log hub)")
[ -n "$msg" ] || orv_fail "the test window printed no atom"

# 3 messages: report 1, polling with timer 2, the window stays hidden.
write_settings alice secret
orv_spawn mw1 "$bin/OrvMailWatch"
orv_wait_for_line "$(orv_log hub)" "^msg $msg 0 1\$" 20
orv_wait_for_line "$(orv_log mw1)" 'polling every 5 minute\(s\) with timer 2' 5
echo "ok: mail waiting reported to OrvAvCtrl with lParam 1"
grep -q '"MailPassword"=hex:' "$ORV_REGISTRY_DIR/HKEY_CURRENT_USER.reg" ||
  orv_fail "the password was not stored protected"
grep -q 'secret' "$ORV_REGISTRY_DIR/HKEY_CURRENT_USER.reg" && orv_fail "the password is readable"
echo "ok: the plain password was stored protected"
key="$XDG_DATA_HOME/OrvKeyCenter/DataProtection.key"
orv_expect_eq "$(stat -c %a "$key")" 600 "key file mode"
grep -q "^Exec=\"$bin/OrvMailWatch\"\$" "$XDG_CONFIG_HOME/autostart/OrvMailWatch.desktop" ||
  orv_fail "autostart entry: $(cat "$XDG_CONFIG_HOME/autostart/OrvMailWatch.desktop" 2>&1)"
echo "ok: autostart entry names the program"

# A second instance ends at once; the first stops polling.
start=$(orv_now_ms)
"$bin/OrvMailWatch" >"$ORV_TEST_DIR/second.log" 2>&1 || orv_fail "second instance failed"
echo "ok: second instance ended after $(($(orv_now_ms) - start)) ms"
orv_wait_for_line "$(orv_log mw1)" 'polling stopped' 5
kill -0 "$(orv_pid mw1)" || orv_fail "the first instance ended"
orv_stop mw1

# An empty maildrop: report 0.
write_settings empty secret
: >"$(orv_log hub)"
orv_spawn mw2 "$bin/OrvMailWatch"
orv_wait_for_line "$(orv_log hub)" "^msg $msg 0 0\$" 20
orv_wait_for_line "$(orv_log mw2)" 'with timer 2' 5
echo "ok: empty maildrop reported with lParam 0"
orv_stop mw2

# No usable key store (the key folder is open to others, so the key is
# refused): the stored plain-text password is removed rather than kept, the
# user is told, and the check still runs with the password in hand.
write_settings alice secret
chmod 777 "$XDG_DATA_HOME/OrvKeyCenter"
: >"$(orv_log hub)"
orv_spawn mw4 "$bin/OrvMailWatch"
orv_wait_for_line "$(orv_log hub)" "^msg $msg 0 1\$" 20
grep -q 'message box "Mail Checking Message": The password could not be stored safely and was not saved\.' \
  "$(orv_log mw4)" || orv_fail "the user was not told that the password was not saved"
grep -q '"MailPassword"' "$ORV_REGISTRY_DIR/HKEY_CURRENT_USER.reg" &&
  orv_fail "a password that could not be protected is still stored"
echo "ok: without a key store the password is removed and the user told"
orv_stop mw4
chmod 700 "$XDG_DATA_HOME/OrvKeyCenter"

# A wrong password: the message box (on the debug channel without a
# display), report 0, no timer, MailValidAccount 0.
write_settings alice wrong
: >"$(orv_log hub)"
orv_spawn mw3 "$bin/OrvMailWatch"
orv_wait_for_line "$(orv_log hub)" "^msg $msg 0 0\$" 30
orv_wait_for_line "$(orv_log mw3)" 'Mail Checking Message' 5
grep -q 'polling every' "$(orv_log mw3)" && orv_fail "a timer runs after a failed login"
grep -q '"MailValidAccount"=dword:00000000' "$ORV_REGISTRY_DIR/HKEY_CURRENT_USER.reg" ||
  orv_fail "MailValidAccount is not 0"
grep -q 'wrong' "$(orv_log mw3)" && orv_fail "the password appears in the debug output"
echo "ok: failed login shown, not polled, account marked invalid"
orv_stop mw3
echo "PASS"
