#!/usr/bin/env bash
# A real MPRIS player (mpv with its MPRIS script) on a private session bus,
# playing into a real PulseAudio null sink, followed by the plug-in host that
# feeds OrvEQBkgd, which tells the hub; the panel simulator records the EQ
# bars. Covers play / pause / play / next track / stop / quit, the plug-in
# unregistered and registered again while the host runs, and players with odd
# properties or that vanish in the middle of a call.
set -euo pipefail
source "$ORV_SOURCE_DIR/tests/integration/lib/bus.sh"
source "$ORV_SOURCE_DIR/tests/integration/lib/panel.sh"
source "$ORV_SOURCE_DIR/tests/integration/lib/require.sh"
source "$ORV_SOURCE_DIR/tests/integration/lib/pulse.sh"

orv_require_installed mpv playerctl pulseaudio pactl
[ -e /etc/mpv/scripts/mpris.so ] || orv_skip "mpv-mpris is not installed"

orv_bus_start
bin="$ORV_BUILD_DIR/bin"
msg="$bin/OrvMsg"

# ---- the sound server: a child of this shell, stopped by PID ---------------
cat >"$ORV_TEST_DIR/server.pa" <<'PA'
load-module module-native-protocol-unix auth-anonymous=1
load-module module-null-sink sink_name=orv_null rate=48000 channels=2
set-default-sink orv_null
PA
orv_pulse_start

# Two 60 s tracks of a full-scale 1000 Hz tone.
/usr/bin/python3 - "$ORV_TEST_DIR" <<'PY'
import math, struct, sys, wave
frames = b"".join(struct.pack("<hh", v, v) for v in
                  (int(32767 * math.sin(2 * math.pi * i / 48)) for i in range(48)))
for name in ("one.wav", "two.wav"):
    with wave.open(sys.argv[1] + "/" + name, "wb") as w:
        w.setnchannels(2); w.setsampwidth(2); w.setframerate(48000)
        w.writeframes(frames * (1000 * 60))
PY

# ---- the suite: installed in the build's bin folder ------------------------
cat >"$ORV_REGISTRY_DIR/HKEY_LOCAL_MACHINE.reg" <<REG
Windows Registry Editor Version 5.00

[HKEY_LOCAL_MACHINE\\Software\\OrvKeyCenter]
"InstallDir"="$bin"
REG
cat >"$ORV_REGISTRY_DIR/HKEY_CURRENT_USER.reg" <<'REG'
Windows Registry Editor Version 5.00

[HKEY_CURRENT_USER\Software\OrvKeyCenter]
"SecDisStartupMode"=dword:00000003
REG

# The hub logs the player events it receives ("LOG MP status") into this folder.
mkdir -p "$XDG_STATE_HOME/OrvKeyCenter/temp"
export QT_LOGGING_RULES="orv.pluginhost.debug=true"
orv_spawn host "$bin/OrvPluginHost"
orv_wait_window OrvPluginHost "the plug-in host"

orv_panel_start
# The hub registers the plug-in at START; the host hears the broadcast.
orv_spawn hub env -u QT_QPA_PLATFORM "$bin/OrvAvCtrl"
orv_wait_for_line "$(orv_log host)" 'plug-in \{E4BA665E-B447-489A-8423-C5A49BD0FF2A\} loaded' 20
orv_panel_wait_reports 7
"$msg" command OrvAvCtrl 32810 >/dev/null  # "LOG MP status"
echo "ok: the hub registered the plug-in and the host loaded it"

log_file="$XDG_STATE_HOME/OrvKeyCenter/temp/OrvAvCtrl.log"
# The player events the hub received, as 1 (playing) and 0 (stopped or paused).
hub_events() {
  [ -f "$log_file" ] || return 0
  tr -d '\r' <"$log_file" | awk '/^MP is playing$/ { printf "1" } /^MP is stop\/paused$/ { printf "0" }'
}
wait_events() {  # EXPECTED WHAT
  local deadline=$((SECONDS + 30))
  until [ "$(hub_events)" = "$1" ]; do
    if [ "$SECONDS" -ge "$deadline" ]; then
      orv_fail "$2: the hub received '$(hub_events)', expected '$1'"
    fi
    sleep 0.02
  done
  echo "ok: $2 ($1)"
}
# Settles for a second and checks that nothing more came.
expect_no_more() {  # EXPECTED WHAT
  sleep 1
  orv_expect_eq "$(hub_events)" "$1" "$2"
}

# The audio level reports (0x98) after line FROM, ten decimal bar heights each.
levels_after() { orv_panel_levels_after "$1" | cut -d' ' -f2-; }
wait_moving_bars() {  # FROM
  local deadline=$((SECONDS + 20))
  until levels_after "$1" | grep -qv '^0 0 0 0 0 0 0 0 0 0$'; do
    [ "$SECONDS" -lt "$deadline" ] || orv_fail "no moving bars while the player plays"
    sleep 0.05
  done
  echo "ok: the bars move while the player plays: $(levels_after "$1" | grep -v '^0 0 0 0 0 0 0 0 0 0$' | tail -1)"
}
player() { playerctl --player=mpv "$@"; }
wait_status() {  # STATUS
  local deadline=$((SECONDS + 30))
  until [ "$(player status 2>/dev/null)" = "$1" ]; do
    [ "$SECONDS" -lt "$deadline" ] || orv_fail "mpv did not become $1"
    sleep 0.02
  done
}
start_player() {
  orv_spawn mpv mpv --no-video --ao=pulse --idle=no --no-terminal "$ORV_TEST_DIR/one.wav" \
    "$ORV_TEST_DIR/two.wav"
  wait_status Playing
}

# ---- play, pause, play, next track, stop, quit -----------------------------
mark="$(orv_panel_reports)"
start_player
wait_events 1 "the player plays"
wait_moving_bars "$mark"
player pause
wait_events 10 "paused"
sleep 0.5
mark="$(orv_panel_reports)"
sleep 0.5
[ -z "$(levels_after "$mark" | grep -v '^0 0 0 0 0 0 0 0 0 0$')" ] ||
  orv_fail "the bars move after the pause"
echo "ok: the bars are all zero after the pause"
player play
wait_events 101 "plays again"
player next
wait_events 101001 "the next track"
player stop
# Stop ends mpv (its playlist is cleared): "stopped", then the final 0 of
# the core going away.
wait_events 10100100 "stopped, then the player left"
orv_wait_exit mpv || true
orv_wait_for_line "$(orv_log host)" 'player org.mpris.MediaPlayer2.mpv left' 5
expect_no_more 10100100 "nothing after the player left"

# ---- the plug-in unregistered and registered again while the host runs ------
start_player
wait_events 101001001 "a new player plays"
"$bin/RegSvr32" /s /u "$bin\\OrvEQBkgd.dll" || orv_fail "RegSvr32 /u failed"
orv_wait_for_line "$(orv_log host)" 'plug-in \{E4BA665E-B447-489A-8423-C5A49BD0FF2A\} released' 10
wait_events 1010010010 "the released plug-in lets the hub know"
player pause
wait_status Paused
player play
wait_status Playing
expect_no_more 1010010010 "no events without the plug-in"
"$bin/RegSvr32" /s "$bin\\OrvEQBkgd.dll" || orv_fail "RegSvr32 failed"
orv_wait_for_line "$(orv_log host)" 'plug-in \{E4BA665E-B447-489A-8423-C5A49BD0FF2A\} loaded$' 10
sleep 0.2
player pause
wait_events 10100100100 "registered again: events are back"
orv_stop mpv
orv_wait_for_line "$(orv_log host)" 'player org.mpris.MediaPlayer2.mpv left' 5
wait_events 101001001000 "a killed player leaves a final 0"

# ---- bad input: odd players, a player that leaves in the middle of a call ---
here="$ORV_SOURCE_DIR/tests/integration/eqplugin"
events="$(hub_events)"
for kind in ghost bare odd; do
  orv_spawn "$kind" /usr/bin/python3 "$here/odd_player.py" "$kind"
  orv_wait_for_line "$(orv_log "$kind")" '^ready$' 10
done
host_log="$(orv_log host)"
orv_wait_for_line "$host_log" 'player org.mpris.MediaPlayer2.ghost left' 10
orv_wait_for_line "$host_log" 'player org.mpris.MediaPlayer2.bare has no PlaybackStatus' 10
orv_wait_for_line "$host_log" 'player org.mpris.MediaPlayer2.odd: PlaybackStatus "7" ignored' 10
orv_wait_for_line "$host_log" 'player org.mpris.MediaPlayer2.odd: Metadata of the wrong type' 10
echo "ok: odd players and one that left in the middle of a call are reported"
kill -USR1 "$(orv_pid odd)"
orv_wait_for_line "$host_log" 'odd: PlaybackStatus "Dancing" ignored' 10
wait_events "${events}1" "after malformed values, a player that plays is heard"
kill -USR2 "$(orv_pid odd)"
wait_events "${events}10" "and its pause"
orv_stop bare
orv_stop odd
wait_events "${events}100" "the last odd player left"

# ---- bad input: plug-in keys with values of the wrong type, a library that
# does not load ---------------------------------------------------------------
cat >>"$ORV_REGISTRY_DIR/HKEY_LOCAL_MACHINE.reg" <<'REG'

[HKEY_LOCAL_MACHINE\SOFTWARE\Microsoft\MediaPlayer\UIPlugins\{0D9C5E5A-1111-4A4A-9B9B-000000000001}]
"Capabilities"="1073741825"

[HKEY_LOCAL_MACHINE\SOFTWARE\Microsoft\MediaPlayer\UIPlugins\{0D9C5E5A-1111-4A4A-9B9B-000000000002}]
"Capabilities"=dword:40000001
REG
cat >>"$ORV_REGISTRY_DIR/HKEY_CLASSES_ROOT.reg" <<'REG'

[HKEY_CLASSES_ROOT\CLSID\{0D9C5E5A-1111-4A4A-9B9B-000000000002}\InprocServer32]
@="/nonexistent/libBroken.so"
REG
"$bin/RegSvr32" /s "$bin\\OrvEQBkgd.dll" || orv_fail "RegSvr32 failed"
orv_wait_for_line "$host_log" '\{0D9C5E5A-1111-4A4A-9B9B-000000000001\}: Capabilities is not a REG_DWORD' 10
orv_wait_for_line "$host_log" 'plug-in \{0D9C5E5A-1111-4A4A-9B9B-000000000002\} cannot be created' 10
echo "ok: broken plug-in keys are skipped with a diagnostic line"
events="$(hub_events)"
# A log of its own: the first odd player's log already says "ready".
orv_spawn odd2 /usr/bin/python3 "$here/odd_player.py" odd
orv_wait_for_line "$(orv_log odd2)" '^ready$' 10
kill -USR1 "$(orv_pid odd2)"
wait_events "${events}1" "the good plug-in still works beside the broken ones"

kill -0 "$(orv_pid host)" || orv_fail "the host ended"
kill -0 "$(orv_pid hub)" || orv_fail "the hub ended"
echo "PASS"
