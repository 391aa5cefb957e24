# shellcheck shell=bash
# Helpers of the hub-and-BIOS tests, on top of bios/bios_lib.sh: the panel
# simulator with its recorded reports and the real hub.
source "$ORV_SOURCE_DIR/tests/integration/bios/bios_lib.sh"

PANEL_SIM="$BIN/OrvPanelSim"
MSG="$BIN/OrvMsg"

# The panel simulator, recording every report the hub sends.
hub_bios_panel_start() {
  RECORD="$ORV_TEST_DIR/reports.hex"
  orv_spawn panel "$PANEL_SIM" run --record "$RECORD"
  local _
  for _ in $(seq 100); do
    [ -S "$XDG_RUNTIME_DIR/OrvKeyCenter/vhid/OrvPanelSim.sock" ] && return 0
    sleep 0.05
  done
  orv_fail "the panel simulator did not start"
}

# The hub without a display, so its message boxes and BIOS events are debug
# lines in its log; waits for its set-up reports (the last one selects the
# screen).
hub_bios_hub_start() {
  export QT_LOGGING_RULES="orv.hub.debug=true;orv.ui.debug=true;orv.bios.debug=true;orv.com.debug=true"
  orv_spawn hub env -u QT_QPA_PLATFORM "$BIN/OrvAvCtrl"
  hub_bios_wait_reports 7 30
}

reports() { [ -f "$RECORD" ] && wc -l <"$RECORD" || echo 0; }
hub_bios_wait_reports() {  # COUNT [TIMEOUT]
  local deadline=$((SECONDS + ${2:-20}))
  until [ "$(reports)" -ge "$1" ]; do
    [ "$SECONDS" -lt "$deadline" ] || orv_fail "only $(reports) of $1 reports recorded"
    sleep 0.02
  done
}

# Bytes 1..4 of the last report with command code CODE (hex, e.g. 95) as
# "CC P1 P2 P3", or nothing.
last_report() {  # CODE
  cut -c3-10 "$RECORD" | grep -i "^$1" | tail -1 | sed 's/\(..\)\(..\)\(..\)\(..\)/\1 \2 \3 \4/'
}

# Sends a menu command to the hub and waits for the reports it causes.
hub_command() {  # ID REPORTS
  local count
  count="$(reports)"
  "$MSG" command OrvAvCtrl "$1" >/dev/null
  hub_bios_wait_reports $((count + $2))
}
