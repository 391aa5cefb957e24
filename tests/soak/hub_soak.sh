#!/usr/bin/env bash
# One hour (or SECONDS_TO_RUN) of the hub as a user has it: the panel
# simulator on the EQ screen, the BIOS simulator with the BIOS-call service as
# a local server, music playing with the bars running, a mail animation every
# minute and an EQ key every minute. Every minute it prints the hub's resident
# memory, open descriptors and threads; at the end each must be within a
# small margin of its value after the first minute.
#
#   ORV_BUILD_DIR=build tests/soak/hub_soak.sh [SECONDS_TO_RUN]
# Exit status 0 when nothing grew beyond its margin. Not a CTest test.
set -euo pipefail
export ORV_SOURCE_DIR="${ORV_SOURCE_DIR:-$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)}"
export ORV_BUILD_DIR="${ORV_BUILD_DIR:-$ORV_SOURCE_DIR/build}"
duration="${1:-3600}"
source "$ORV_SOURCE_DIR/tests/integration/hub_bios/hub_bios_lib.sh"
source "$ORV_SOURCE_DIR/tests/integration/lib/require.sh"
source "$ORV_SOURCE_DIR/tests/integration/lib/pulse.sh"
orv_require_installed pulseaudio pactl pacat

# Margins at the end against the first minute's figures.
rss_margin_kib=2048
fd_margin=2
thread_margin=1

bios_buses_start
export ORV_WMI_BUS=session
"$BIN/OrvWmiSvc" -RegServer >/dev/null 2>&1 || orv_fail "-RegServer failed"
bios_sim_start
bios_sim_values 0x1237 0x80 2400 1

cat >"$ORV_TEST_DIR/server.pa" <<'PA'
load-module module-native-protocol-unix auth-anonymous=1
load-module module-null-sink sink_name=orv_null rate=48000 channels=2
set-default-sink orv_null
PA
orv_pulse_start
# Ten seconds of music-like sound (a chord with a slow beat), played in a loop.
music="$ORV_TEST_DIR/music.raw"
/usr/bin/python3 - "$music" <<'PY'
import array, math, sys
rate, seconds = 48000, 10
samples = array.array("f")
for i in range(rate * seconds):
    t = i / rate
    beat = 0.5 + 0.5 * math.sin(2 * math.pi * 2 * t)
    s = 0.2 * beat * (math.sin(2 * math.pi * 110 * t) + math.sin(2 * math.pi * 440 * t)
                      + math.sin(2 * math.pi * 3520 * t))
    samples.extend((s, s))
with open(sys.argv[1], "wb") as f:
    samples.tofile(f)
PY
play_loop() {
  while :; do
    pacat --playback --latency-msec=20 --format=float32le --rate=48000 --channels=2 "$music" ||
      sleep 1
  done
}
orv_spawn music bash -c "$(declare -f play_loop); music='$music'; play_loop"

# The panel starts on its EQ screen; the hub hears that a player plays.
cat >"$ORV_REGISTRY_DIR/HKEY_CURRENT_USER.reg" <<'REG'
Windows Registry Editor Version 5.00

[HKEY_CURRENT_USER\Software\OrvKeyCenter]
"SecDisStartupMode"=dword:00000003
REG
orv_panel_start
hub_bios_hub_start
hub_pid="$(orv_pid hub)"
"$MSG" send OrvAvCtrl WM_ORV_WMP_EVENT 0 1 >/dev/null

figures() {  # -> "RSS_KIB FDS THREADS"
  local rss threads fds
  rss=$(awk '/^VmRSS:/{print $2}' "/proc/$hub_pid/status")
  threads=$(awk '/^Threads:/{print $2}' "/proc/$hub_pid/status")
  fds=$(find "/proc/$hub_pid/fd" -mindepth 1 -maxdepth 1 | wc -l)
  echo "$rss $fds $threads"
}

eq_keys=(0x7B 0x7C 0x7D 0x7E 0x7F)
start=$SECONDS
minute=0
first=""
printf '%8s %10s %6s %8s %8s\n' minute rss_kib fds threads levels
while [ $((SECONDS - start)) -lt "$duration" ]; do
  sleep 60 &
  wait $! || true
  minute=$((minute + 1))
  kill -0 "$hub_pid" 2>/dev/null || orv_fail "the hub ended in minute $minute"
  "$MSG" command OrvAvCtrl 32777 >/dev/null || orv_fail "mail animation not accepted"
  "$BIN/OrvBiosSim" press "${eq_keys[$((minute % 5))]}" || orv_fail "EQ key not pressed"
  now=$(figures)
  levels=$(orv_panel_levels_after 1 | wc -l)
  printf '%8d %10s %6s %8s %8s\n' "$minute" ${now} "$levels"
  [ -n "$first" ] || first="$now"
done

read -r rss0 fd0 th0 <<<"$first"
read -r rss1 fd1 th1 <<<"$(figures)"
echo "after minute 1: rss ${rss0} KiB, ${fd0} descriptors, ${th0} threads"
echo "at the end:     rss ${rss1} KiB, ${fd1} descriptors, ${th1} threads"
status=0
[ $((rss1 - rss0)) -le "$rss_margin_kib" ] || { echo "resident memory grew by $((rss1 - rss0)) KiB"; status=1; }
[ $((fd1 - fd0)) -le "$fd_margin" ] || { echo "descriptors grew by $((fd1 - fd0))"; status=1; }
[ $((th1 - th0)) -le "$thread_margin" ] || { echo "threads grew by $((th1 - th0))"; status=1; }
[ "$status" = 0 ] && echo "soak: PASS" || echo "soak: FAIL"
exit "$status"
