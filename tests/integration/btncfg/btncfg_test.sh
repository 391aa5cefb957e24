#!/usr/bin/env bash
# The user-defined buttons end to end on a real X server: the hub, the panel
# simulator and OrvBtCfg as real processes. A button without settings opens
# OrvBtCfg for it; clicks and the file dialog choose a program, OK stores it,
# and the next press starts it. Also: a stored command line with arguments,
# a second OrvBtCfg, damaged settings, and the window in all seven languages
# (screenshots in the build's artifacts).
set -euo pipefail
source "$ORV_SOURCE_DIR/tests/integration/lib/bus.sh"
source "$ORV_SOURCE_DIR/tests/integration/lib/panel.sh"
source "$ORV_SOURCE_DIR/tests/integration/lib/x11.sh"
orv_x11_require
orv_bus_start
orv_xvfb_start 1280x800

bin="$ORV_BUILD_DIR/bin"
sim="$bin/OrvPanelSim"
user_hive="$ORV_REGISTRY_DIR/HKEY_CURRENT_USER.reg"
artifacts="$ORV_BUILD_DIR/artifacts/btncfg"
mkdir -p "$artifacts"
export LANG=C.UTF-8 LC_ALL= LC_MESSAGES=
title='^User Define Button Setting$'

cat >"$ORV_REGISTRY_DIR/HKEY_LOCAL_MACHINE.reg" <<REG
Windows Registry Editor Version 5.00

[HKEY_LOCAL_MACHINE\\Software\\OrvKeyCenter]
"InstallDir"="$bin"
REG
cat >"$user_hive" <<'REG'
Windows Registry Editor Version 5.00

[HKEY_CURRENT_USER\Software\OrvKeyCenter]
"SynMPTime"=dword:0000ea60
REG

# A program in a folder with blanks; it records how it was started.
programs="$ORV_TEST_DIR/My Programs"
mkdir -p "$programs"
recorder="$programs/record args"
cat >"$recorder" <<'SH'
#!/bin/sh
dir="$(dirname "$0")"
printf '%s\n' "$#" "$@" >"$dir/.writing.$$" && mv "$dir/.writing.$$" "$dir/started.$$"
SH
chmod 755 "$recorder"
# Planted at a prefix of that path: must never run.
printf '#!/bin/sh\ntouch "%s/planted"\n' "$ORV_TEST_DIR" >"$ORV_TEST_DIR/My"
chmod 755 "$ORV_TEST_DIR/My"

started() { cat "$programs"/started.* 2>/dev/null || true; }
wait_started() {  # the recorder's one start; prints what it recorded
  local _
  for _ in $(seq 400); do
    compgen -G "$programs/started.*" >/dev/null && break
    sleep 0.05
  done
  compgen -G "$programs/started.*" >/dev/null || orv_fail "the chosen program did not start"
  started
  rm -f "$programs"/started.*
}
button_value() {  # CODE NAME -> the value's text in the hive, or "missing"
  awk -v key="[HKEY_CURRENT_USER\\\\Software\\\\OrvKeyCenter\\\\$1]" -v name="\"$2\"" '
    $0 == key { inside = 1; next }
    /^\[/ { inside = 0 }
    inside && index($0, name "=") == 1 { print substr($0, length(name) + 2); found = 1 }
    END { if (!found) print "missing" }' "$user_hive"
}
window_pid() { xdotool getwindowpid "$1"; }
geometry() { xdotool getwindowgeometry --shell "$1" | tr '\n' ' '; }
click_at() {  # WINDOW X Y: press and release the left button there
  xdotool mousemove --window "$1" "$2" "$3" click 1
}
shot() {  # WINDOW FILE
  import -window "$1" "$2"
}

orv_panel_start
orv_spawn hub "$bin/OrvAvCtrl"
orv_panel_wait_reports 7 60

# --- a user button without settings opens OrvBtCfg for that button ----------
"$sim" press 0x55
wid="$(orv_x11_wait_window "$title" 30)"
pid="$(window_pid "$wid")"
orv_expect_eq "$(tr '\0' ' ' </proc/"$pid"/cmdline)" "$bin\\OrvBtCfg.exe BtnID:55 " "OrvBtCfg started by the hub's command line"
eval "$(xdotool getwindowgeometry --shell "$wid")"
orv_expect_eq "${WIDTH}x${HEIGHT}" "488x270" "window size"
orv_expect_eq "$X,$Y" "396,265" "window centred on the 1280 x 800 screen"
shot "$wid" "$ORV_TEST_DIR/first.png"
orv_expect_eq "$(orv_x11_pixel "$ORV_TEST_DIR/first.png" 32 50)" "40,220,80" "media player ring selected"

# --- the program-file ring, Browse, the file dialog, OK ----------------------
click_at "$wid" 32 150
for _ in $(seq 100); do
  shot "$wid" "$ORV_TEST_DIR/second.png"
  [ "$(orv_x11_pixel "$ORV_TEST_DIR/second.png" 32 140)" = "40,220,80" ] && break
  sleep 0.05
done
orv_expect_eq "$(orv_x11_pixel "$ORV_TEST_DIR/second.png" 32 140)" "40,220,80" "program-file ring selected"
orv_expect_eq "$(orv_x11_pixel "$ORV_TEST_DIR/second.png" 32 50)" "150,150,150" "media player ring off"
click_at "$wid" 350 188   # Browse
files="$(orv_x11_wait_window '^Save As$' 20)"
shot "$files" "$artifacts/file_dialog.png"
xdotool mousemove --window "$files" 20 20
for _ in 1 2 3; do
  xdotool windowfocus --sync "$files" 2>/dev/null || true
  xdotool key --clearmodifiers ctrl+a BackSpace
  xdotool type --delay 15 "$recorder"
  sleep 0.3
  xdotool key Return
  sleep 0.5
  xdotool search --onlyvisible --name '^Save As$' >/dev/null 2>&1 || break
  xdotool key Return   # the first Return may only have closed the completion list
  sleep 0.5
  xdotool search --onlyvisible --name '^Save As$' >/dev/null 2>&1 || break
done
orv_x11_wait_no_window '^Save As$' 10
shot "$wid" "$artifacts/program_chosen.png"
click_at "$wid" 175 244   # OK
orv_x11_wait_no_window "$title" 20
for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.05; done
kill -0 "$pid" 2>/dev/null && orv_fail "OrvBtCfg still runs after OK"
orv_expect_eq "$(button_value 55 FuncOption)" "dword:00000002" "FuncOption stored"
orv_expect_eq "$(button_value 55 AppPath)" "\"$recorder\"" "AppPath stored as chosen, unquoted"

# --- the next press starts the chosen program, without arguments ------------
"$sim" press 0x55
orv_expect_eq "$(wait_started | tr '\n' '|')" "0|" "the chosen program started without arguments"
[ -e "$ORV_TEST_DIR/planted" ] && orv_fail "the program planted at a prefix of the path ran"
echo "ok: nothing planted ran"

# --- a hand-edited command line with arguments -----------------------------
cat >>"$user_hive" <<REG

[HKEY_CURRENT_USER\\Software\\OrvKeyCenter\\56]
"FuncOption"=dword:00000002
"AppPath"="\\"$recorder\\" one \\"two words\\""
REG
"$sim" press 0x56
orv_expect_eq "$(wait_started | tr '\n' '|')" "2|one|two words|" "started with the stored arguments"

# --- a second OrvBtCfg ends silently; the first window stays ----------------
"$sim" press 0x57
wid="$(orv_x11_wait_window "$title" 30)"
first_pid="$(window_pid "$wid")"
orv_spawn second "$bin/OrvBtCfg" BtnID:56
status=0
orv_wait_exit second || status=$?
orv_expect_eq "$status" 0 "the second OrvBtCfg ended"
orv_expect_eq "$(xdotool search --onlyvisible --name "$title" | wc -l)" 1 "one window"
kill -0 "$first_pid" || orv_fail "the first OrvBtCfg ended"
[ -s "$(orv_log second)" ] && orv_fail "the second OrvBtCfg printed: $(cat "$(orv_log second)")"
# The close image, 6 pixels wider than the cross: closes without saving.
click_at "$wid" 486 20
orv_x11_wait_no_window "$title" 20
orv_expect_eq "$(button_value 57 FuncOption)" "missing" "closing stored nothing"

# --- damaged settings: wrong types and huge values ---------------------------
huge="$(head -c 5000 /dev/zero | tr '\0' 'x')"
cat >>"$user_hive" <<REG

[HKEY_CURRENT_USER\\Software\\OrvKeyCenter\\58]
"FuncOption"="2"
"AppPath"=dword:00000041

[HKEY_CURRENT_USER\\Software\\OrvKeyCenter\\57]
"FuncOption"=hex:02,00,00,00,00,00,00,00,00
"AppPath"="$huge"
REG
for code in 58 57; do
  orv_spawn cfg "$bin/OrvBtCfg" "BtnID:$code"
  wid="$(orv_x11_wait_window "$title" 30)"
  click_at "$wid" 175 244   # OK
  orv_wait_exit cfg || orv_fail "OrvBtCfg failed on the damaged values of $code"
  orv_expect_eq "$(button_value "$code" FuncOption)" "dword:00000000" "$code: choice saved as a number"
  orv_expect_eq "$(button_value "$code" AppPath)" '""' "$code: the unreadable path saved as empty"
done
"$sim" press 0x58
"$sim" press 0x57
sleep 1
[ -z "$(started)" ] || orv_fail "a damaged setting started something"
kill -0 "$(orv_pid hub)" || orv_fail "the hub ended"
echo "ok: damaged values read safely"

# A hive that is not a settings file at all: the window opens with defaults
# and OK keeps the damaged file aside.
head -c 3000 /dev/urandom >"$user_hive"
orv_spawn cfg "$bin/OrvBtCfg" BtnID:55
wid="$(orv_x11_wait_window "$title" 30)"
click_at "$wid" 175 244
orv_wait_exit cfg || orv_fail "OrvBtCfg failed on a damaged hive"
orv_expect_eq "$(button_value 55 FuncOption)" "dword:00000000" "a damaged hive gives the defaults"
compgen -G "$user_hive.damaged-*" >/dev/null || orv_fail "the damaged hive was not kept"
echo "ok: the damaged hive was kept aside"

# --- the window in every language --------------------------------------------
# Text places of the window: title, program-file choice, Browse, OK, Apply, Cancel.
areas=("368x28+12+6" "315x28+61+140" "70x28+315+174" "70x28+140+230" "70x28+219+230" "70x28+298+230")
for locale in en_US de_DE fr_FR ru_RU ko_KR zh_TW zh_CN; do
  LANG="$locale.UTF-8" orv_spawn cfg "$bin/OrvBtCfg" BtnID:55
  wid="$(orv_x11_wait_window_of "$(orv_pid cfg)" 30)"
  sleep 0.3
  shot "$wid" "$artifacts/OrvBtCfg-$locale.png"
  for area in "${areas[@]}"; do
    spread="$("$ORV_X11_CONVERT" "$artifacts/OrvBtCfg-$locale.png" -crop "$area" -colorspace gray \
      -format '%[fx:int(1000*standard_deviation)]' info:)"
    [ "$spread" -gt 20 ] || orv_fail "$locale: no text in the area $area"
  done
  xdotool windowfocus --sync "$wid" 2>/dev/null || true
  xdotool key Escape
  orv_wait_exit cfg || orv_fail "OrvBtCfg ($locale) failed"
  echo "ok: $locale"
done
echo "screenshots in $artifacts"
