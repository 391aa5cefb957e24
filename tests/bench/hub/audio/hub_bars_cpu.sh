#!/usr/bin/env bash
# The hub's CPU cost while the panel shows the EQ bars, against a bare
# capture of the same stream at the same poll period, measured side by side
# in one run: a private PulseAudio with a null sink plays a full-scale
# 1000 Hz tone, the panel simulator is on the EQ screen, the player's play
# event starts the capture, and the processes are measured over the same
# SECONDS (default 30) of wall time. A second bare capture also sends one
# levels report a period to a panel simulator of its own: the floor, what
# capture and report cost without the analysis.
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

# CPU time of every thread of a process in nanoseconds (the scheduler's own
# count, finer than the clock ticks of /proc/PID/stat). The hub's threads all
# live through the measurement, so none of their time drops out of the sum.
cpu_ns() { cat /proc/"$1"/task/*/schedstat 2>/dev/null | awk '{ s += $1 } END { print s }'; }
levels() { grep -c '^0098' "$1" || true; }
field() { sed -n "s/.*$1=\([0-9.]*\).*/\1/p" <<<"$2"; }

# The floor's panel: another simulator, in a runtime folder of its own.
floor_runtime="$ORV_TEST_DIR/floor-runtime"
floor_record="$ORV_TEST_DIR/floor-reports.hex"
floor_socket="$floor_runtime/OrvKeyCenter/vhid/OrvPanelSim.sock"
mkdir -m 700 "$floor_runtime"
XDG_RUNTIME_DIR="$floor_runtime" orv_spawn floor_panel "$bin/OrvPanelSim" run --record "$floor_record"
for _ in $(seq 100); do
  [ -S "$floor_socket" ] && break
  sleep 0.05
done
[ -S "$floor_socket" ] || orv_fail "the floor's panel simulator did not start"

hub_pid="$(orv_pid hub)"
reports_before="$(levels "$ORV_PANEL_RECORD")"
hub_before="$(cpu_ns "$hub_pid")"
[ -n "$hub_before" ] || orv_fail "no scheduler statistics in /proc/$hub_pid/task"
start_ns="$(date +%s%N)"
"$ORV_BUILD_DIR/bench/orv_bare_capture" "$period" "$seconds" >"$ORV_TEST_DIR/bare.out" &
bare_job=$!
"$ORV_BUILD_DIR/bench/orv_bare_capture" "$period" "$seconds" "$floor_socket" \
  >"$ORV_TEST_DIR/floor.out" &
floor_job=$!
wait "$bare_job" || orv_fail "the bare capture failed"
wait "$floor_job" || orv_fail "the bare capture with reports failed"
hub_after="$(cpu_ns "$hub_pid")"
wall="$(awk -v a="$start_ns" -v b="$(date +%s%N)" 'BEGIN { print (b - a) / 1e9 }')"
reports=$(($(levels "$ORV_PANEL_RECORD") - reports_before))
bare="$(cat "$ORV_TEST_DIR/bare.out")"
floor="$(cat "$ORV_TEST_DIR/floor.out")"

hub_percent="$(awk -v t=$((hub_after - hub_before)) -v w="$wall" \
  'BEGIN { printf "%.3f", 100 * t / 1e9 / w }')"
bare_percent="$(field cpu_percent "$bare")"
floor_percent="$(field cpu_percent "$floor")"
floor_reports="$(field reports "$floor")"
echo "poll period ${period} ms, ${wall%.*} s of a 1000 Hz tone"
echo "hub:                   ${hub_percent} % of one core, $(awk -v r="$reports" -v w="$wall" 'BEGIN { printf "%.1f", r / w }') level reports/s"
echo "bare capture:          ${bare_percent} % of one core ($bare)"
echo "bare capture + report: ${floor_percent} % of one core ($floor, $(levels "$floor_record") recorded by its panel)"
awk -v h="$hub_percent" -v b="$bare_percent" -v f="$floor_percent" 'BEGIN {
  if (b > 0) printf "ratio hub / bare capture: %.2f, bare capture + report / bare capture: %.2f\n", h / b, f / b
  if (f > 0) printf "ratio hub / bare capture + report: %.2f\n", h / f }'
[ "${floor_reports:-0}" -gt 0 ] || orv_fail "the floor sent no report"
# The same as lines for scripts/bench: the aim, and the floor for the record.
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { print (b > 0 ? sprintf("%.2f", a / b) : "na") }'; }
echo "measure=hub_cpu_eq_bars value=$hub_percent unit=% reference=$bare_percent ratio=$(ratio "$hub_percent" "$bare_percent") aim=<= 1.2x"
echo "measure=bare_capture_and_report_cpu value=$floor_percent unit=% reference=$bare_percent ratio=$(ratio "$floor_percent" "$bare_percent") aim=-"
