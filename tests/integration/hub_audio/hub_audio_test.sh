#!/usr/bin/env bash
# The hub, the panel simulator on its EQ screen and a real PulseAudio server
# with a null sink: a server that starts after the hub, the bars of a playing
# tone, silence, a change of the default sink while the capture runs, a sink
# format the analyser refuses, a stop event, NaN and infinite samples, a poll
# period of 0, and a server that dies in the middle of a capture and comes
# back.
set -euo pipefail
source "$ORV_SOURCE_DIR/tests/integration/lib/bus.sh"
source "$ORV_SOURCE_DIR/tests/integration/lib/panel.sh"
source "$ORV_SOURCE_DIR/tests/integration/lib/require.sh"
source "$ORV_SOURCE_DIR/tests/integration/lib/pulse.sh"
orv_require_installed pulseaudio pactl pacat
orv_bus_start

bin="$ORV_BUILD_DIR/bin"
sim="$bin/OrvPanelSim"
msg="$bin/OrvMsg"
snapshots="$ORV_BUILD_DIR/snapshots/hub_audio"
mkdir -p "$snapshots"

# ---- the sound server: a child of this shell, stopped by PID ---------------
# Like a notebook's: a microphone (a null source) besides the output. With no
# source but the monitors, the server would make the default sink's monitor
# the default source and move a loopback stream along with the default sink
# by itself, which would hide whether the capture follows on its own.
cat >"$ORV_TEST_DIR/server.pa" <<'PA'
load-module module-native-protocol-unix auth-anonymous=1
load-module module-null-sink sink_name=orv_null rate=48000 channels=2
load-module module-null-source source_name=microphone
set-default-sink orv_null
set-default-source microphone
PA
export PULSE_SERVER="unix:$XDG_RUNTIME_DIR/pulse/native"  # the hub starts before the server
start_server() { orv_pulse_start; }

# 60 s of a full-scale 1000 Hz sine, float32 stereo at 48000 Hz (one period
# is exactly 48 frames).
tone="$ORV_TEST_DIR/tone1000.raw"
/usr/bin/python3 - "$tone" <<'PY'
import array, math, sys
period = array.array("f")
for i in range(48):
    s = math.sin(2 * math.pi * i / 48)
    period.extend((s, s))
with open(sys.argv[1], "wb") as f:
    (period * (1000 * 60)).tofile(f)
PY
# Low-latency streams into a named sink: the tone, or silence from /dev/zero
# (a stream that keeps the sink running, so loopback data comes steadily).
play() {  # NAME SINK FILE
  orv_spawn "$1" pacat --playback --latency-msec=20 --format=float32le --rate=48000 \
    --channels=2 --device="$2" "$3"
}

# ---- the panel on its EQ screen and the hub -------------------------------
cat >"$ORV_REGISTRY_DIR/HKEY_CURRENT_USER.reg" <<'REG'
Windows Registry Editor Version 5.00

[HKEY_CURRENT_USER\Software\OrvKeyCenter]
"SecDisStartupMode"=dword:00000003
REG

level_count() { orv_panel_levels_after "$1" | wc -l; }
wait_levels() {  # FROM COUNT [TIMEOUT]
  local deadline=$((SECONDS + ${3:-20}))
  until [ "$(level_count "$1")" -ge "$2" ]; do
    [ "$SECONDS" -lt "$deadline" ] || orv_fail "only $(level_count "$1") of $2 level reports after line $1"
    sleep 0.05
  done
}
# Waits for a level report after line FROM whose highest bar is band 4 alone
# (1000 Hz) and prints it.
wait_tone_bars() {  # FROM WHAT
  local deadline=$((SECONDS + 20)) found
  until found="$(orv_panel_levels_after "$1" | awk '{
      other = 0; for (i = 2; i <= 11; i++) if (i != 6 && $i >= $6) other = 1
      if (!other) { print; exit }
    }')" && [ -n "$found" ]; do
    [ "$SECONDS" -lt "$deadline" ] || {
      orv_panel_levels_after "$1" | tail -3 >&2
      orv_fail "$2: no level report with its highest bar in band 4"
    }
    sleep 0.05
  done
  echo "ok: $2: bars ${found#* }"
}
all_zero() { awk '{ for (i = 2; i <= 11; i++) if ($i != 0) exit 1 }'; }
# Waits until the hub logs a line matching REGEX after line LINE of its log
# and prints "ok: WHAT"; fails with FAIL (default WHAT) after 10 s.
wait_hub_lines_after() {  # LINE REGEX WHAT [FAIL]
  local deadline=$((SECONDS + 10))
  until tail -n +"$(($1 + 1))" "$(orv_log hub)" | grep -q "$2"; do
    [ "$SECONDS" -lt "$deadline" ] || orv_fail "${4:-$3}"
    sleep 0.05
  done
  echo "ok: $3"
}
player_event() {  # STATE; returns once the hub has handled it
  "$msg" send OrvAvCtrl WM_ORV_WMP_EVENT 0 "$1" >/dev/null
}

orv_panel_start
export QT_LOGGING_RULES="orv.audio.debug=true;orv.hub.debug=true"
orv_spawn hub env -u QT_QPA_PLATFORM "$bin/OrvAvCtrl"
orv_panel_wait_reports 7
orv_expect_eq "$(orv_panel_report_head 7)" "99 34" "the panel shows the EQ screen"
hub_pid="$(orv_pid hub)"

# ---- the sound server starts after the hub: the hub finds it ---------------
orv_wait_for_line "$(orv_log hub)" 'no sound server' 5
start_server

# ---- silence: the capture runs and every bar stays at 0 --------------------
play quiet orv_null /dev/zero
mark="$(orv_panel_reports)"
player_event 1
wait_levels "$mark" 25
orv_panel_levels_after "$mark" | all_zero ||
  orv_fail "bars above 0 in silence: $(orv_panel_levels_after "$mark" | grep -v ' 0 0 0 0 0 0 0 0 0 0$' | head -1)"
echo "ok: silence gives all-zero bars ($(level_count "$mark") reports)"

# ---- a 1000 Hz tone into the default sink: band 4 is the highest bar ------
orv_stop quiet
mark="$(orv_panel_reports)"
play tone orv_null "$tone"
wait_tone_bars "$mark" "1000 Hz tone on the default sink"
"$sim" snapshot "$snapshots/tone_1000hz.png"

# ---- a second sink becomes the default: the running capture follows ------
# The tone moves to the second sink while the first plays silence: the bars
# of the first sink's loopback drop to 0 ...
pactl load-module module-null-sink sink_name=second rate=48000 channels=2 >/dev/null
orv_stop tone
play quiet orv_null /dev/zero
play tone second "$tone"
mark="$(orv_panel_reports)"
deadline=$((SECONDS + 20))
until orv_panel_levels_after "$mark" | tail -1 | grep -q ' 0 0 0 0 0 0 0 0 0 0$'; do
  [ "$SECONDS" -lt "$deadline" ] || orv_fail "the bars did not drop with the tone on a sink that is not the default"
  sleep 0.05
done
mark="$(orv_panel_reports)"
wait_levels "$mark" 10
orv_panel_levels_after "$mark" | all_zero || orv_fail "the capture heard a sink that is not the default"
echo "ok: a tone on a sink that is not the default is not shown"
# ... and once the second sink is the default, they show its tone.
mark="$(orv_panel_reports)"
pactl set-default-sink second
wait_tone_bars "$mark" "after the default sink changed"
orv_wait_for_line "$(orv_log hub)" 'endpoint event 2 sink/second' 5

# ---- a stop event: the bars drop at once and stay down ---------------------
# A report that the capture thread had under way may come before the zero
# report, never after it.
mark="$(orv_panel_reports)"
player_event 0
zero_line=""
for _ in $(seq 50); do
  zero_line="$(orv_panel_levels_after "$mark" | awk '{ z = 1; for (i = 2; i <= 11; i++) if ($i != 0) z = 0
    if (z) { print $1; exit } }')"
  [ -n "$zero_line" ] && break
  sleep 0.02
done
[ -n "$zero_line" ] || orv_fail "no all-zero level report within 1 s of the stop event"
echo "ok: all-zero level report $((zero_line - mark)) report(s) after the stop event"
sleep 0.6
orv_expect_eq "$(level_count "$zero_line")" 0 "level reports after the zero report of the stop"
"$sim" snapshot "$snapshots/stopped.png"

# ---- a sink with three channels: the analyser refuses it, the hub goes on --
pactl load-module module-null-sink sink_name=three channels=3 \
  channel_map=front-left,front-right,front-center >/dev/null
pactl set-default-sink three
player_event 1
orv_wait_for_line "$(orv_log hub)" 'EQ capture ends: analyser format failed' 10
player_event 0
pactl set-default-sink second

# ---- damaged samples on a float sink, and a poll period of 0 ----------------
# NaN and infinities reach the loopback unchanged on a float32 sink; they must
# not stick in the analyser, so a tone afterwards shows its bars again.
damaged="$ORV_TEST_DIR/damaged.raw"
/usr/bin/python3 - "$damaged" <<'PY'
import array, sys
inf = float("inf")
(array.array("f", [float("nan"), inf, -inf, 1e30, 0.5, -inf]) * 16000).tofile(open(sys.argv[1], "wb"))
PY
pactl load-module module-null-sink sink_name=float_out format=float32le rate=48000 channels=2 >/dev/null
pactl set-default-sink float_out
orv_stop tone
play quiet float_out /dev/zero
mark="$(orv_panel_reports)"
player_event 1
wait_levels "$mark" 5
play damaged float_out "$damaged"
sleep 1.5
"$bin/OrvAvCtrl" PCMPD:0
orv_stop damaged
mark="$(orv_panel_reports)"
play tone float_out "$tone"
wait_tone_bars "$mark" "a tone after NaN and infinite samples, poll period 0"
"$msg" --timeout 5000 command OrvAvCtrl 32810 >/dev/null || orv_fail "no answer with a poll period of 0"
"$bin/OrvAvCtrl" PCMPD:20

# ---- the sound server dies in the middle of a capture ----------------------
kill -9 "$(orv_pid pulse)"
orv_stop pulse
orv_wait_for_line "$(orv_log hub)" 'EQ capture ends' 10
answer="$("$msg" --timeout 5000 send OrvAvCtrl WM_ORV_WMP_EVENT 0 0)" ||
  orv_fail "the hub did not answer after the sound server died"
echo "ok: the hub answers after the sound server died (result $answer)"
# A play event with no server: the new capture ends at once, the hub goes on.
player_event 1
player_event 0
"$msg" --timeout 5000 command OrvAvCtrl 32810 >/dev/null || orv_fail "the hub stopped answering"
kill -0 "$hub_pid" 2>/dev/null || orv_fail "the hub ended"
echo "ok: the hub runs on without a sound server"

# ---- the sound server is back: the hub connects by itself -------------------
# Nothing asks the hub anything meanwhile; a default-output change right after
# the restart reaches it all the same.
lines_before="$(wc -l <"$(orv_log hub)")"
start_server
wait_hub_lines_after "$lines_before" 'connected to the sound server' \
  "the hub connected to the restarted sound server by itself" \
  "the hub did not connect to the restarted server by itself"
# The sinks made by the steps above are gone after the restart, and the
# default went back from float_out to orv_null: removed devices, then the
# default change, as the hub hears them.
wait_hub_lines_after "$lines_before" 'WM_AUDIO_ENDPOINT_EVENT 4$' "sinks gone meanwhile are reported as removed"
wait_hub_lines_after "$lines_before" 'WM_AUDIO_ENDPOINT_EVENT 2$' "the default that changed meanwhile is reported"
lines_before="$(wc -l <"$(orv_log hub)")"
pactl load-module module-null-sink sink_name=after_restart >/dev/null
pactl set-default-sink after_restart
wait_hub_lines_after "$lines_before" 'WM_AUDIO_ENDPOINT_EVENT 0$' \
  "a default-output change after the restart reaches the hub" \
  "a default-output change after the restart did not reach the hub"
pactl set-default-sink orv_null

# ---- ... and the next play event shows bars again ---------------------------
play tone orv_null "$tone"
mark="$(orv_panel_reports)"
player_event 1
wait_tone_bars "$mark" "after the sound server came back"

# ---- the hub ends normally ---------------------------------------------------
"$msg" command OrvAvCtrl 57665 >/dev/null
status=0
orv_wait_exit hub || status=$?
orv_expect_eq "$status" 0 "the hub's exit status"
echo "snapshots in $snapshots"
