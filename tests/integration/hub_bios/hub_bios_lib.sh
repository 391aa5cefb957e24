# shellcheck shell=bash
# Helpers of the hub-and-BIOS tests, on top of bios/bios_lib.sh: the panel
# simulator with its recorded reports and the real hub.
source "$ORV_SOURCE_DIR/tests/integration/bios/bios_lib.sh"
source "$ORV_SOURCE_DIR/tests/integration/lib/panel.sh"

PANEL_SIM="$BIN/OrvPanelSim"
MSG="$BIN/OrvMsg"

# The hub without a display, so its message boxes and BIOS events are debug
# lines in its log; waits for its set-up reports (the last one selects the
# screen).
hub_bios_hub_start() {
  export QT_LOGGING_RULES="orv.hub.debug=true;orv.ui.debug=true;orv.bios.debug=true;orv.com.debug=true"
  orv_spawn hub env -u QT_QPA_PLATFORM "$BIN/OrvAvCtrl"
  orv_panel_wait_reports 7 30
}

# Bytes 1..4 of the last report with command code CODE (hex, e.g. 95) as
# "CC P1 P2 P3", or nothing.
last_report() {  # CODE
  cut -c3-10 "$ORV_PANEL_RECORD" | grep -i "^$1" | tail -1 | sed 's/\(..\)\(..\)\(..\)\(..\)/\1 \2 \3 \4/'
}

# Sends a menu command to the hub and waits for the reports it causes.
hub_command() {  # ID REPORTS
  local count
  count="$(orv_panel_reports)"
  "$MSG" command OrvAvCtrl "$1" >/dev/null
  orv_panel_wait_reports $((count + $2))
}
