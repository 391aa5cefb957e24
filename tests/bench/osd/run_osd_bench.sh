#!/usr/bin/env bash
# The OSD's benchmark on Xvfb with a compositing manager: the animation tick
# against a bare blit (osd_tick_bench), then the running OrvOsd's CPU share
# while it animates without a pause, and its resident memory with all 160
# frames decoded.
#   ORV_BUILD_DIR=build ORV_SOURCE_DIR=. bash tests/bench/osd/run_osd_bench.sh [SECONDS]
set -euo pipefail
export ORV_SOURCE_DIR="${ORV_SOURCE_DIR:-$(cd "$(dirname "${BASH_SOURCE[0]}")/../../.." && pwd)}"
export ORV_BUILD_DIR="${ORV_BUILD_DIR:-$ORV_SOURCE_DIR/build}"
source "$ORV_SOURCE_DIR/tests/integration/lib/bus.sh"
source "$ORV_SOURCE_DIR/tests/integration/lib/x11.sh"
bin="$ORV_BUILD_DIR/bin"
seconds="${1:-10}"

orv_bus_start
orv_xvfb_start 1280x800
orv_spawn xcompmgr xcompmgr -n

"$ORV_BUILD_DIR/bench/osd_tick_bench" --benchmark_min_time=1

orv_spawn osd "$bin/OrvOsd"
orv_wait_window OrvEQOSD "OrvOsd" 20
pid="$(orv_pid osd)"
ticks() { awk '{print $14 + $15}' "/proc/$pid/stat"; }
rss_kb() { awk '/^VmRSS/ {print $2}' "/proc/$pid/status"; }
idle_rss=$(rss_kb)

# A display-mode message every 1.5 s keeps the animation running.
"$bin/OrvMsg" post OrvEQOSD WM_ORV_EQ_OSD 1 3
sleep 0.5
start_ticks=$(ticks)
start_ms=$(orv_now_ms)
end=$((start_ms + seconds * 1000))
item=0
while [ "$(orv_now_ms)" -lt "$end" ]; do
  "$bin/OrvMsg" post OrvEQOSD WM_ORV_EQ_OSD 1 $((item++ % 4))
  sleep 1.5
done
used_ticks=$(($(ticks) - start_ticks))
elapsed_ms=$(($(orv_now_ms) - start_ms))
hz=$(getconf CLK_TCK)
busy_rss=$(rss_kb)
awk -v t="$used_ticks" -v hz="$hz" -v ms="$elapsed_ms" -v idle="$idle_rss" -v busy="$busy_rss" 'BEGIN {
  printf "OrvOsd animating for %.1f s: CPU %.2f%% of one core\n", ms / 1000, 100 * t / hz / (ms / 1000)
  printf "OrvOsd resident memory: %.1f MB with all 160 frames decoded, %.1f MB while animating\n", idle / 1024, busy / 1024
}'
