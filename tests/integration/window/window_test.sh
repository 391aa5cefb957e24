#!/usr/bin/env bash
# Windows of several programs on one private session bus: finding by class,
# posting, sending, time limits, broadcast and registered messages.
set -euo pipefail
source "$ORV_SOURCE_DIR/tests/integration/lib/bus.sh"
orv_bus_start

tw="$ORV_BUILD_DIR/tests/orv_test_window"
msg="$ORV_BUILD_DIR/bin/OrvMsg"

handle_of() {  # NAME -> the handle its ready line printed
  orv_wait_for_line "$(orv_log "$1")" '^ready 0x' 10
  sed -n 's/^ready //p' "$(orv_log "$1")"
}

status_of() {  # CMD... -> its exit status, output discarded
  local status=0
  "$@" >/dev/null 2>&1 || status=$?
  echo "$status"
}

# --- finding: across programs, without case, first of the class wins --------
orv_spawn mail1 "$tw" "Mail Checking Class" --atom WM_ORV_TEST
mail1="$(handle_of mail1)"
orv_expect_eq "$("$msg" find "MAIL checking CLASS")" "$mail1" "find across programs, any case"
orv_spawn mail2 "$tw" "mail checking class" --atom wm_Orv_Test
mail2="$(handle_of mail2)"
[ "$mail1" != "$mail2" ] || orv_fail "two windows got one handle"
orv_expect_eq "$("$msg" find "Mail Checking Class")" "$mail1" "the first window of a class is found"
orv_expect_eq "$(status_of "$msg" find NoSuchClass)" 1 "missing class exits 1"
orv_expect_eq "$(status_of "$msg" fnid X)" 2 "bad command line exits 2"
orv_expect_eq "$(status_of "$msg" post X 1 2)" 2 "missing parameter exits 2"

# --- registered messages: one number in every program ------------------------
atom1="$(sed -n 's/^atom WM_ORV_TEST //p' "$(orv_log mail1)")"
atom2="$(sed -n 's/^atom wm_Orv_Test //p' "$(orv_log mail2)")"
orv_expect_eq "$atom2" "$atom1" "registered message number in two programs"
[ $((atom1)) -ge $((0xC000)) ] || orv_fail "atom $atom1 below 0xC000"
"$msg" post "Mail Checking Class" WM_orv_TEST 3 4
orv_wait_for_line "$(orv_log mail1)" "^msg $atom1 3 4\$" 5
echo "ok: a registered name posted by OrvMsg arrives as the same number"

# --- send: the result, negative numbers, commands ----------------------------
orv_expect_eq "$("$msg" send "mail checking class" 0x8001 5 -3)" "-1" "send returns the result"
orv_expect_eq "$("$msg" send "mail checking class" 32769 0 0x7fffffffffff)" \
  "281474976710654" "64-bit parameters pass whole"
orv_expect_eq "$(status_of "$msg" command "mail checking class" 32810)" 0 "command is handled"
grep -q '^msg 0x111 32810 0$' "$(orv_log mail1)" || orv_fail "WM_COMMAND 32810 not received"
echo "ok: command arrives as WM_COMMAND"

# --- the second window of a class takes over when the first ends -------------
"$msg" post "Mail Checking Class" 0x10 0 7
status=0
orv_wait_exit mail1 || status=$?
orv_expect_eq "$status" 7 "WM_CLOSE ends the program with its code"
orv_expect_eq "$("$msg" find "Mail Checking Class")" "$mail2" "second window takes over the class"
orv_expect_eq "$(status_of "$msg" send OrvGone 1 1 1)" 1 "send to a missing class exits 1"

# --- posting order, from worker threads, across programs and within one ------
orv_spawn peer "$tw" OrvPeer
handle_of peer >/dev/null
orv_spawn poster "$tw" OrvPoster --peer OrvPeer
handle_of poster >/dev/null
"$msg" post OrvPoster 0x9002 300 0   # worker of OrvPoster posts 300 to OrvPeer
"$msg" post OrvPeer 0x9002 300 0     # worker of OrvPeer posts 300 to itself
deadline=$((SECONDS + 10))
until [ "$(grep -c '^msg 0x9003 ' "$(orv_log peer)")" -ge 600 ] || [ "$SECONDS" -ge "$deadline" ]; do
  sleep 0.05
done
sleep 0.2  # anything beyond the 600 would show up as a miscount
orv_expect_eq "$(grep -c '^msg 0x9003 ' "$(orv_log peer)")" 600 \
  "every message posted from worker threads arrived"
# Each sender's messages arrive in the order it posted them.
ordered="$(awk '$1 == "msg" && $2 == "0x9003" { print $3 }' "$(orv_log peer)" |
  awk 'BEGIN { a = 0; b = 0; bad = 0 }
       { if ($1 == a + 1) a = $1; else if ($1 == b + 1) b = $1; else bad = 1 }
       END { print (bad || a != 300 || b != 300) ? "out of order" : "in order" }')"
orv_expect_eq "$ordered" "in order" "posted messages keep their order per sender"

# --- a window owner that restarts is found again by a program that posts ----
# poster2 stays up throughout; its worker looks OrvRestarting up each time.
orv_spawn poster2 "$tw" OrvPoster2 --peer OrvRestarting
handle_of poster2 >/dev/null
orv_spawn owner1 "$tw" OrvRestarting
owner1="$(handle_of owner1)"
"$msg" post OrvPoster2 0x9002 2 0
orv_wait_for_line "$(orv_log owner1)" '^msg 0x9003 2 0$' 5
orv_stop owner1
orv_expect_eq "$(status_of "$msg" find OrvRestarting)" 1 "the ended owner is not found"
"$msg" post OrvPoster2 0x9002 2 0   # finds nobody: posts nothing
orv_wait_for_line "$(orv_log poster2)" '^msg 0x9002 2 0$' 5
orv_expect_eq "$("$msg" send OrvPoster2 0x8001 1 1)" 3 "the poster still answers without the owner"
orv_spawn owner2 "$tw" OrvRestarting
owner2="$(handle_of owner2)"
[ "$owner1" != "$owner2" ] || orv_fail "the new owner got the old handle"
"$msg" post OrvPoster2 0x9002 3 0
orv_wait_for_line "$(orv_log owner2)" '^msg 0x9003 3 0$' 5
"$msg" post OrvRestarting 0x8002 7 0
orv_wait_for_line "$(orv_log owner2)" '^msg 0x8002 7 0$' 5
orv_expect_eq "$(grep -c '^msg 0x9003 ' "$(orv_log owner2)")" 3 \
  "the new owner got only the posts made after it started"
echo "ok: a restarted owner is found and reached again"

# --- broadcast reaches every window of every program -------------------------
"$msg" post OrvPoster 0x9004 42 0
for name in mail2 peer poster; do
  orv_wait_for_line "$(orv_log "$name")" '^msg 0x9005 42 0$' 5
done
echo "ok: broadcast reaches every window"

# --- show, foreground and class names of another program's window ----------
"$msg" post OrvPoster 0x9006 5 0   # ShowWindow(OrvPeer, SW_SHOW)
orv_wait_for_line "$(orv_log peer)" '^present 1 0$' 5
"$msg" post OrvPoster 0x9007 0 0   # SetForegroundWindow(OrvPeer)
orv_wait_for_line "$(orv_log peer)" '^present 1 1$' 5
"$msg" post OrvPoster 0x9006 0 0   # ShowWindow(OrvPeer, SW_HIDE)
orv_wait_for_line "$(orv_log peer)" '^present 0 0$' 5
echo "ok: show, foreground and hide reach the presenter of another program"
peer_handle="$(sed -n 's/^ready //p' "$(orv_log peer)")"
"$msg" post OrvPoster 0x9008 0 "$peer_handle"
orv_wait_for_line "$(orv_log poster)" '^class OrvPeer$' 5
"$msg" post OrvPoster 0x9008 0 "$mail1"   # a window that has ended
orv_wait_for_line "$(orv_log poster)" '^class \(none\)$' 5
echo "ok: GetClassName of another program's window"

# --- a hung receiver bounds the sender's wait; finding still works -----------
"$msg" post OrvPeer 0x9001 6000 0   # OrvPeer's window thread sleeps 6 s
orv_wait_for_line "$(orv_log peer)" '^msg 0x9001 6000 0$' 5
start="$(orv_now_ms)"
orv_expect_eq "$("$msg" find OrvPeer)" "$(sed -n 's/^ready //p' "$(orv_log peer)")" \
  "a busy window is still found"
orv_expect_eq "$(status_of "$msg" --timeout 300 send OrvPeer 0x8001 1 1)" 3 \
  "send to a hung window gives up"
elapsed=$(($(orv_now_ms) - start))
[ "$elapsed" -lt 4000 ] || orv_fail "the send waited ${elapsed} ms for a hung window"
echo "ok: the wait for a hung window is bounded (${elapsed} ms)"
# The message sent during the hang is still handled once the window wakes.
orv_wait_for_line "$(orv_log peer)" '^msg 0x8001 1 1$' 10

echo "all window integration checks passed"
