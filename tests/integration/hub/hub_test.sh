#!/usr/bin/env bash
# The hub as real processes on a private session bus: the messenger verbs, the
# single instance, the fresh user's sync period, the log, the debug window.
set -euo pipefail
source "$ORV_SOURCE_DIR/tests/integration/lib/bus.sh"
orv_bus_start

hub="$ORV_BUILD_DIR/bin/OrvAvCtrl"
msg="$ORV_BUILD_DIR/bin/OrvMsg"
export QT_LOGGING_RULES="orv.hub.debug=true"
log_file="$XDG_STATE_HOME/OrvKeyCenter/temp/OrvAvCtrl.log"
user_hive="$ORV_REGISTRY_DIR/HKEY_CURRENT_USER.reg"

status_of() {  # CMD... -> its exit status, output discarded
  local status=0
  "$@" >/dev/null 2>&1 || status=$?
  echo "$status"
}

# --- a verb with no hub running: ends at once and starts nothing -------------
before="$(orv_now_ms)"
orv_expect_eq "$(status_of timeout 10 "$hub" BTNID:7b)" 0 "messenger without a hub exits 0"
elapsed=$(($(orv_now_ms) - before))
[ "$elapsed" -lt 5000 ] || orv_fail "messenger without a hub took ${elapsed} ms"
orv_expect_eq "$(status_of "$msg" find OrvAvCtrl)" 1 "no hub window after a verb"
[ ! -e "$user_hive" ] || orv_fail "a messenger touched the registry"

# --- the hub ----------------------------------------------------------------
mkdir -p "$XDG_STATE_HOME/OrvKeyCenter/temp"
orv_spawn hub "$hub"
orv_wait_window OrvAvCtrl "the hub"
first="$("$msg" find OrvAvCtrl)" || orv_fail "the hub's window did not appear"

# A second plain start ends silently and leaves the first alone.
orv_spawn second env -u QT_LOGGING_RULES "$hub"
status=0
orv_wait_exit second || status=$?
orv_expect_eq "$status" 0 "second plain start exits 0"
orv_expect_eq "$(cat "$(orv_log second)")" "" "second start says nothing"
kill -0 "$(orv_pid hub)" || orv_fail "the first hub ended"
orv_expect_eq "$("$msg" find OrvAvCtrl)" "$first" "the first hub keeps its window"

# The messenger waits until the hub has handled the button (after the
# first Init Connection, whose six attempts take 15 s without a panel).
orv_expect_eq "$(status_of timeout 60 "$hub" btnid:7b)" 0 "messenger with a hub exits 0"
grep -q 'WM_BIOS_BUTTON 0x7B$' "$(orv_log hub)" || orv_fail "the hub did not get button 0x7B"
echo "ok: the hub received WM_BIOS_BUTTON 0x7B"

# The first refresh gave the fresh user its sync period.
grep -qi '^"SynMPTime"=dword:0000ea60' "$user_hive" || orv_fail "SynMPTime not 60000 in $user_hive"
echo "ok: a fresh user got SynMPTime = 60000"

# --- the poll period and its log lines -------------------------------------
[ ! -e "$log_file" ] || orv_fail "the log was written before logging was switched on"
"$hub" PCMPD:35
[ ! -e "$log_file" ] || orv_fail "PCMPD logged while logging was off"
"$msg" command OrvAvCtrl 32810 >/dev/null
"$hub" PCMPD:35
"$hub" PCMPD:0  # nothing is sent
mapfile -t lines <"$log_file"
orv_expect_eq "${#lines[@]}" 2 "log lines"
orv_expect_eq "${lines[0]}" $'PCM parser delay changed to: 35\r' "text line with CR LF"
[[ "${lines[1]}" =~ ^[0-9]{4}\\[0-9]{2}\\[0-9]{2}\ \ [0-9]{2}:[0-9]{2}:[0-9]{2}$'\r'$ ]] ||
  orv_fail "time line '${lines[1]}'"
echo "ok: time line with CR LF"

# --- bad input: an unknown message number and a command line of noise ------
orv_expect_eq "$("$msg" send OrvAvCtrl 0x7777 1 2)" 0 "unknown message gets the default answer"
orv_expect_eq "$(status_of "$hub" $'\x01\xfe' "BTNID" 'pcmpd:zz')" 0 "noise verb exits 0"
kill -0 "$(orv_pid hub)" || orv_fail "the hub ended on bad input"

# --- idle: no CPU between the timers ---------------------------------------
cpu_ticks() { awk '{print $14 + $15}' "/proc/$(orv_pid hub)/stat"; }
before="$(cpu_ticks)"
sleep 3
idle=$(($(cpu_ticks) - before))
echo "idle CPU over 3 s: $idle ticks"
[ "$idle" -le 5 ] || orv_fail "the hub used $idle CPU ticks while idle"

# --- the debug window, and E&xit ends the hub ------------------------------
"$hub" DEBUG:Show
orv_wait_for_line "$(orv_log hub)" 'debug window shown' 10
"$hub" DEBUG:
orv_wait_for_line "$(orv_log hub)" 'debug window hidden' 10
"$msg" command OrvAvCtrl 57665 >/dev/null || true
status=0
orv_wait_exit hub || status=$?
orv_expect_eq "$status" 0 "E&xit ends the hub with 0"
orv_expect_eq "$(status_of "$msg" find OrvAvCtrl)" 1 "no hub window after exit"
# The single-instance lock went with it: a new plain start becomes the hub.
orv_spawn again "$hub"
orv_wait_window OrvAvCtrl "a new hub after the first ended"
echo "ok: a new hub starts after the first ended"
