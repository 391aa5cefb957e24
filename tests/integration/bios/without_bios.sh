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
calls="$("$BIN/OrvBiosSim" calls)" || orv_fail "the simulator did not answer the calls query"
[ -z "$calls" ] || orv_fail "the BIOS was called: $calls"
echo "ok: no BIOS call was made"

# Through the bus, a call without a method class answers S_FALSE and leaves
# every register and the carry flag as the caller set them.
keep="$("$PROBE" keep)"
echo "$keep"
grep -qx "new=0x00000001 A1 B2 C3 D4 E5 F6 7" <<<"$keep" || orv_fail "NewInt15 changed the outputs"
grep -qx "int15=0x00000001 A1 B2 C3 D4 7" <<<"$keep" || orv_fail "Int15 changed the outputs"
echo "ok: S_FALSE leaves the outputs alone"
