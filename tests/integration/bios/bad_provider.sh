#!/usr/bin/env bash
# Providers that answer badly or vanish mid-call: the service returns error
# codes, the client reads 0, nobody crashes.
set -euo pipefail
source "$ORV_SOURCE_DIR/tests/integration/bios/bios_lib.sh"
bios_buses_start
"$BIN/OrvWmiSvc" /Service >/dev/null 2>&1 || orv_fail "/Service failed"
bios_service_start

# Probe codes: WBEM_E_NOT_FOUND for a missing output, WBEM_E_TYPE_MISMATCH
# for a text register (the six-register class is left out so that the calls
# go through OrvButtonMethodDW, whose answers the faults change).
for fault in missing-output:0x80041002 wrong-type:0x80041005; do
  name="${fault%%:*}"
  code="${fault##*:}"
  bios_sim_start --bus system --without DWSi --fault "$name"
  out="$("$PROBE" read)"
  echo "$out"
  orv_expect_eq "$(probe_value "$out" biosAvailable)" 0 "$name: the probe failed"
  # The service's call reports the provider's fault as its status.
  out="$("$PROBE" int15)"
  orv_expect_eq "$(probe_value "$out" status)" "$code" "$name: status of Int15"
  orv_stop sim
done

# A provider that ends while a call is open.
bios_sim_start --bus system --fault exit-mid-call
out="$("$PROBE" read)"
echo "$out"
orv_expect_eq "$(probe_value "$out" biosAvailable)" 0 "vanished provider: the probe failed"
orv_expect_eq "$(probe_value "$out" temperature)" 0 "vanished provider: no temperature"
kill -0 "$(orv_pid svc)" || orv_fail "the service died with its provider"

# A well-behaved provider afterwards is served again.
orv_spawn sim2 "$BIN/OrvBiosSim" run --bus system
bios_wait_name --system "$WMI_NAME"
"$BIN/OrvBiosSim" set temperature 0x37
out="$("$PROBE" read)"
orv_expect_eq "$(probe_value "$out" temperature)" 55 "a new provider is served"
