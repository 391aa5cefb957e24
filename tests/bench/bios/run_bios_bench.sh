#!/usr/bin/env bash
# Runs bios_call_bench against OrvWmiSvc (service mode) and OrvBiosSim on a
# private system bus with the packaged policy.
#   ORV_BUILD_DIR=build ORV_SOURCE_DIR=. bash tests/bench/bios/run_bios_bench.sh
set -euo pipefail
export ORV_SOURCE_DIR="${ORV_SOURCE_DIR:-$(cd "$(dirname "${BASH_SOURCE[0]}")/../../.." && pwd)}"
export ORV_BUILD_DIR="${ORV_BUILD_DIR:-$ORV_SOURCE_DIR/build}"
source "$ORV_SOURCE_DIR/tests/integration/bios/bios_lib.sh"
bios_buses_start
"$BIN/OrvWmiSvc" /Service >/dev/null 2>&1 || orv_fail "/Service failed"
bios_sim_start --bus system
bios_service_start
"$ORV_BUILD_DIR/bench/bios_call_bench" "$@"
