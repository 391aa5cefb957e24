#!/usr/bin/env bash
# The hub's CPU cost while the panel shows the EQ bars, against a bare
# capture of the same stream at the same poll period, measured side by side
# in one run: a private PulseAudio with a null sink plays a full-scale
# 1000 Hz tone, the panel simulator is on the EQ screen, the player's play
# event starts the capture, and both processes are measured over the same
# SECONDS (default 30) of wall time.
#   ORV_BUILD_DIR=build ORV_SOURCE_DIR=. tests/bench/hub/audio/hub_bars_cpu.sh [SECONDS]
set -euo pipefail
ORV_BUILD_DIR="${ORV_BUILD_DIR:-$(pwd)/build}"
ORV_SOURCE_DIR="${ORV_SOURCE_DIR:-$(cd "$(dirname "${BASH_SOURCE[0]}")/../../../.." && pwd)}"
source "$ORV_SOURCE_DIR/tests/integration/lib/bus.sh"
source "$ORV_SOURCE_DIR/tests/integration/lib/panel.sh"
source "$ORV_SOURCE_DIR/tests/integration/lib/require.sh"
source "$ORV_SOURCE_DIR/tests/integration/lib/pulse.sh"
seconds="${1:-30}"
period=20
bin="$ORV_BUILD_DIR/bin"
orv_bus_start
export QT_QPA_PLATFORM=offscreen

cat >"$ORV_TEST_DIR/server.pa" <<'PA'
load-module module-native-protocol-unix auth-anonymous=1
load-module module-null-sink sink_name=orv_null rate=48000 channels=2
set-default-sink orv_null
PA
orv_pulse_start
tone="$ORV_TEST_DIR/tone.raw"
/usr/bin/python3 - "$tone" "$((seconds + 30))" <<'PY'
import array, math, sys
period = array.array("f")
for i in range(48):
    s = math.sin(2 * math.pi * i / 48)
    period.extend((s, s))
with open(sys.argv[1], "wb") as f:
    (period * (1000 * int(sys.argv[2]))).tofile(f)
PY
orv_spawn tone pacat --playback --latency-msec=20 --format=float32le --rate=48000 --channels=2 \
  --device=orv_null "$tone"

cat >"$ORV_REGISTRY_DIR/HKEY_CURRENT_USER.reg" <<'REG'
Windows Registry Editor Version 5.00

[HKEY_CURRENT_USER\Software\OrvKeyCenter]
"SecDisStartupMode"=dword:00000003
REG
orv_panel_start
orv_spawn hub "$bin/OrvAvCtrl"
orv_panel_wait_reports 7
"$bin/OrvAvCtrl" PCMPD:$period
"$bin/OrvMsg" send OrvAvCtrl WM_ORV_WMP_EVENT 0 1 >/dev/null
sleep 3  # past the capture's start

ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }
levels() { grep -c '^0098' "$ORV_PANEL_RECORD" || true; }
hub_pid="$(orv_pid hub)"
hz="$(getconf CLK_TCK)"
reports_before="$(levels)"
hub_before="$(ticks "$hub_pid")"
start_ns="$(date +%s%N)"
bare="$("$ORV_BUILD_DIR/bench/orv_bare_capture" "$period" "$seconds")"
hub_after="$(ticks "$hub_pid")"
wall="$(awk -v a="$start_ns" -v b="$(date +%s%N)" 'BEGIN { print (b - a) / 1e9 }')"
reports=$(($(levels) - reports_before))

hub_percent="$(awk -v t=$((hub_after - hub_before)) -v hz="$hz" -v w="$wall" \
  'BEGIN { printf "%.3f", 100 * t / hz / w }')"
bare_percent="$(sed -n 's/.*cpu_percent=\([0-9.]*\).*/\1/p' <<<"$bare")"
echo "poll period ${period} ms, ${wall%.*} s of a 1000 Hz tone"
echo "hub:          ${hub_percent} % of one core, $(awk -v r="$reports" -v w="$wall" 'BEGIN { printf "%.1f", r / w }') level reports/s"
echo "bare capture: ${bare_percent} % of one core ($bare)"
awk -v h="$hub_percent" -v b="$bare_percent" \
  'BEGIN { if (b > 0) printf "ratio hub / bare capture: %.2f\n", h / b }'
# The same as one line for scripts/bench.
awk -v h="$hub_percent" -v b="$bare_percent" 'BEGIN {
  printf "measure=hub_cpu_eq_bars value=%s unit=%% reference=%s ratio=%s aim=<= 1.2x\n", \
    h, b, (b > 0 ? sprintf("%.2f", h / b) : "na") }'
