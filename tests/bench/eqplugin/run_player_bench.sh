#!/usr/bin/env bash
# Runs player_latency_bench against OrvPluginHost with OrvEQBkgd registered,
# on a private session bus, then measures the host's idle cost: CPU time and
# wake-ups (context switches of all its threads) over 5 s without events.
#   ORV_BUILD_DIR=build ORV_SOURCE_DIR=. bash tests/bench/eqplugin/run_player_bench.sh
set -euo pipefail
export ORV_SOURCE_DIR="${ORV_SOURCE_DIR:-$(cd "$(dirname "${BASH_SOURCE[0]}")/../../.." && pwd)}"
export ORV_BUILD_DIR="${ORV_BUILD_DIR:-$ORV_SOURCE_DIR/build}"
source "$ORV_SOURCE_DIR/tests/integration/lib/bus.sh"
orv_bus_start
bin="$ORV_BUILD_DIR/bin"
"$bin/RegSvr32" /s "$bin/OrvEQBkgd.dll" || orv_fail "the plug-in could not be registered"
orv_spawn host "$bin/OrvPluginHost"
orv_wait_window OrvPluginHost "the plug-in host"
"$ORV_BUILD_DIR/bench/player_latency_bench" "$@"

host="$(orv_pid host)"
# Let the player of the benchmark leave, then nothing happens for 5 s.
sleep 1
switches() { cat /proc/"$host"/task/*/status | awk '/^(non)?voluntary_ctxt_switches/ { n += $2 } END { print n }'; }
cpu_ticks() { awk '{ print $14 + $15 }' /proc/"$host"/stat; }
s0="$(switches)"; c0="$(cpu_ticks)"
sleep 5
s1="$(switches)"; c1="$(cpu_ticks)"
echo "OrvPluginHost idle for 5 s: $((s1 - s0)) wake-ups, $((c1 - c0)) CPU ticks ($(getconf CLK_TCK)/s)"
