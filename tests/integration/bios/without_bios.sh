#!/usr/bin/env bash
# A BIOS without either method class: the probes leave BIOS access off and
# every value reads 0; button events still arrive.
set -euo pipefail
source "$ORV_SOURCE_DIR/tests/integration/bios/bios_lib.sh"
bios_buses_start
"$BIN/OrvWmiSvc" /Service >/dev/null 2>&1 || orv_fail "/Service failed"
bios_sim_start --bus system --without both
bios_service_start

out="$("$PROBE" read)"
echo "$out"
orv_expect_eq "$(probe_value "$out" biosAvailable)" 0 "biosAvailable"
orv_expect_eq "$(probe_value "$out" int15)" 0 "int15Available"
for key in temperature fan cpu mode; do
  orv_expect_eq "$(probe_value "$out" $key)" 0 "$key"
done
"$BIN/OrvBiosSim" calls | grep -q . && orv_fail "the BIOS was called"
echo "ok: no BIOS call was made"
