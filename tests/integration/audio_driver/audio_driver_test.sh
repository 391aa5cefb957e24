#!/usr/bin/env bash
# The EQ buttons for real: the hub with the audio driver control server on a
# private PulseAudio with a null output "hw" and a sysfs fixture of the
# vendor codec. Pink noise plays into the default output; the octave-band
# levels on hw's monitor must follow each preset's curve (pre-gain taken
# out), be flat after "normal", with hw the default again; an equaliser
# removed from outside makes the hub drop its driver controls (event 11).
# ORV_FORCE_WOW64=1 in the environment runs the same on the companion path.
set -euo pipefail
source "$ORV_SOURCE_DIR/tests/integration/lib/bus.sh"
source "$ORV_SOURCE_DIR/tests/integration/lib/require.sh"
source "$ORV_SOURCE_DIR/tests/integration/lib/pulse.sh"

orv_require_installed pulseaudio pactl pacat parec sox
[ -e /usr/lib/ladspa/caps.so ] || orv_skip "caps (the Eq10 equaliser) is not installed"

orv_bus_start
bin="$ORV_BUILD_DIR/bin"
presets="$ORV_SOURCE_DIR/audiodriver/eq-presets.conf"

# ---- the sound server ------------------------------------------------------
cat >"$ORV_TEST_DIR/server.pa" <<'PA'
load-module module-native-protocol-unix auth-anonymous=1
load-module module-null-sink sink_name=hw rate=48000 channels=2
load-module module-null-source source_name=microphone
set-default-sink hw
set-default-source microphone
PA
orv_pulse_start

# ---- the notebook: vendor codec, installed suite, registered server --------
"$ORV_SOURCE_DIR/scripts/sysfs-fixture" "$ORV_TEST_DIR/sysfs" vendor
export ORV_SYSFS_ROOT="$ORV_TEST_DIR/sysfs"
cat >"$ORV_REGISTRY_DIR/HKEY_LOCAL_MACHINE.reg" <<REG
Windows Registry Editor Version 5.00

[HKEY_LOCAL_MACHINE\\Software\\OrvKeyCenter]
"InstallDir"="$bin"
REG
"$bin/RegSvr32" /s "$bin/OrvAudioDriver.dll" || orv_fail "the driver server did not register"
grep -q 'C6606CA5-2108-4CAF-8E52-1953F2DBF716' "$ORV_REGISTRY_DIR/HKEY_CLASSES_ROOT.reg" ||
  orv_fail "no class key after registration"

# ---- pink noise into the default output ------------------------------------
sox -n -r 48000 -c 2 -b 16 -e signed -t raw "$ORV_TEST_DIR/pink.raw" synth 240 pinknoise vol 0.25
orv_spawn music pacat --playback --latency-msec=50 --format=s16le --rate=48000 --channels=2 \
  "$ORV_TEST_DIR/pink.raw"

# Octave-band levels (dB) of 3.5 s recorded from hw's monitor, centres
# 125 Hz .. 8 kHz: in a shorter piece of noise the lowest band's level
# wanders by more than a decibel between takes.
bands="125 250 500 1000 2000 4000 8000"
measure() {
  local rec="$ORV_TEST_DIR/rec.raw"
  parec --device=hw.monitor --latency-msec=20 --format=s16le --rate=48000 --channels=1 --raw |
    head -c $((48000 * 2 * 4)) >"$rec" || true
  local c
  for c in $bands; do
    sox -t raw -r 48000 -c 1 -b 16 -e signed "$rec" -n trim 0.5 \
      sinc "$(awk -v c="$c" 'BEGIN { printf "%d-%d", c / sqrt(2), c * sqrt(2) }')" stats 2>&1 |
      awk '/RMS lev dB/ { printf "%s ", $4 }'
  done
}
press() { "$bin/OrvAvCtrl" "BTNID:$1"; }
# Waits until the driver keeps EFFECT (0 or 1) and, when given, PRESET for
# the default output's device: on the companion path the hub returns before
# the companion has applied the button.
wait_state() {  # EFFECT [PRESET]
  local deadline=$((SECONDS + 20))
  until "$bin/OrvAudioDriverSim" state | awk -v e="$1" -v p="${2:-}" \
    '$1 !~ /^#/ && $2 == e && (p == "" || $3 == p) { found = 1 } END { exit !found }'; do
    [ "$SECONDS" -lt "$deadline" ] || orv_fail "the driver never reached effect $1 preset ${2:-any}"
    sleep 0.05
  done
}
# The curve of PRESET at each band centre (log-frequency interpolation).
expected() {  # PRESET
  /usr/bin/python3 - "$presets" "$1" "$bands" <<'PY'
import math, sys
centres = [50, 100, 156, 220, 311, 440, 622, 880, 1250, 1750, 2500, 3500, 5000, 10000, 20000]
curve = [0.0] * 15
for line in open(sys.argv[1]):
    line = line.split("#")[0].strip()
    if "=" in line and int(line.split("=")[0]) == int(sys.argv[2]):
        curve = [float(g) for g in line.split("=")[1].split()]
def gain(hz):
    for i in range(1, 15):
        if hz <= centres[i]:
            t = (math.log(hz) - math.log(centres[i - 1])) / (math.log(centres[i]) - math.log(centres[i - 1]))
            return curve[i - 1] + t * (curve[i] - curve[i - 1])
    return curve[-1]
print(" ".join("%.2f" % gain(float(c)) for c in sys.argv[3].split()))
PY
}
# Compares the change from FLAT with the curve: each band within 2 dB once
# the pre-gain (the median offset, the same for all bands) is taken out; no
# band may be louder than the plain output (DRY).
compare() {  # WHAT FLAT MEASURED EXPECTED
  /usr/bin/python3 - "$1" "$2" "$3" "$4" "$dry" <<'PY' || orv_fail "$1: the bands do not follow the curve"
import statistics, sys
what = sys.argv[1]
flat, got, want, dry = [list(map(float, a.split())) for a in sys.argv[2:6]]
change = [g - f for f, g in zip(flat, got)]
offset = statistics.median(c - w for c, w in zip(change, want))
off = [round(c - w - offset, 1) for c, w in zip(change, want)]
louder = [round(g - d, 1) for g, d in zip(got, dry)]
print("%s: change %s, curve %s, pre-gain %.1f dB, louder than plain %s" % (
    what, " ".join("%.1f" % c for c in change), " ".join("%.1f" % w for w in want), offset, louder))
sys.exit(1 if len(got) != len(want) or any(abs(o) > 2.0 for o in off) or max(louder) > 1.0 else 0)
PY
  echo "ok: $1 follows its curve within 2 dB"
}

# References, before the hub runs: the plain output, and the same through
# the equaliser at flat gains (the filter's own response, the base of every
# curve).
dry="$(measure)"
echo "dry: $dry"
reference=$(pactl load-module module-ladspa-sink sink_name=orvkeycenter.eq.reference sink_master=hw \
  plugin=caps label=Eq10 control=0,0,0,0,0,0,0,0,0,0)
pactl move-sink-input "$(pactl list short sink-inputs | awk '$3 != "-" { print $1; exit }')" \
  orvkeycenter.eq.reference
flat="$(measure)"
echo "flat: $flat"
pactl unload-module "$reference"
orv_expect_eq "$(pactl get-default-sink)" hw "the default output before the hub"

export QT_LOGGING_RULES="orv.hub.audio.debug=true;orv.audiodriver.debug=true;orv.retk.debug=true"
orv_spawn hub env -u QT_QPA_PLATFORM "$bin/OrvAvCtrl"
orv_wait_for_line "$(orv_log hub)" 'driver controls ready' 15

for pair in 7B:12 7C:0 7D:8 7E:11; do
  press "${pair%%:*}"
  wait_state 1 "${pair##*:}"
  orv_expect_eq "$(pactl list short modules | grep -c module-ladspa-sink)" 1 \
    "one equaliser after BTNID:${pair%%:*}"
  compare "BTNID:${pair%%:*} (preset ${pair##*:})" "$flat" "$(measure)" "$(expected "${pair##*:}")"
done
orv_expect_eq "$(pactl get-default-sink)" "$(pactl list short sinks | awk '/orvkeycenter.eq/ { print $2 }')" \
  "the equaliser is the default output while the effect is on"

press 7F
wait_state 0
last_press=$SECONDS
orv_expect_eq "$(pactl list short modules | grep -c module-ladspa-sink || true)" 0 "no equaliser after BTNID:7F"
orv_expect_eq "$(pactl get-default-sink)" hw "the previous default output is back after BTNID:7F"
compare "BTNID:7F" "$dry" "$(measure)" "0 0 0 0 0 0 0"

# ---- the companion: started once, forwarded to, gone after its idle time ---
if [ "${ORV_FORCE_WOW64:-0}" = 1 ]; then
  orv_expect_eq "$(grep -c 'orv.retk: resident with the driver controls' "$(orv_log hub)")" 1 \
    "OrvRetkCtrl started once, later presses forwarded to it"
  orv_wait_for_line "$(orv_log hub)" 'orv.retk: idle: ending' 60
  idle=$((SECONDS - last_press))
  [ "$idle" -ge $((ORV_RETK_IDLE_MS / 1000 - 1)) ] || orv_fail "OrvRetkCtrl ended after ${idle}s"
  echo "ok: OrvRetkCtrl ended ${idle}s after the last press"
  for _ in $(seq 100); do
    "$bin/OrvMsg" find ORVRETKCTRL >/dev/null 2>&1 || break
    sleep 0.05
  done
  "$bin/OrvMsg" find ORVRETKCTRL >/dev/null 2>&1 && orv_fail "OrvRetkCtrl's window is still there"
fi

# ---- the equaliser removed from outside: event 11 --------------------------
if [ "${ORV_FORCE_WOW64:-0}" != 1 ]; then
  press 7B
  pactl unload-module "$(pactl list short modules | awk '/module-ladspa-sink/ { print $1 }')"
  orv_wait_for_line "$(orv_log hub)" 'driver controls released' 10
  orv_expect_eq "$(pactl get-default-sink)" hw "the default output is not left on a dead sink"
  press 7C
  orv_expect_eq "$(pactl list short modules | grep -c module-ladspa-sink || true)" 0 \
    "no driver call after event 11"
fi
# ---- the server's registration goes again -----------------------------------
orv_stop hub
"$bin/RegSvr32" /s /u "$bin/OrvAudioDriver.dll" || orv_fail "the driver server did not unregister"
if grep -q 'C6606CA5-2108-4CAF-8E52-1953F2DBF716' "$ORV_REGISTRY_DIR/HKEY_CLASSES_ROOT.reg"; then
  orv_fail "the class key is still there after unregistration"
fi
echo "ok: the class key is gone after unregistration"
echo "PASS"
