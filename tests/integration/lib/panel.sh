# Shell helpers for tests that watch the panel simulator, on top of bus.sh:
# the simulator records every output report the hub sends, one hex line each.
#
#   source "$ORV_SOURCE_DIR/tests/integration/lib/panel.sh"
#   orv_panel_start                    # after orv_bus_start; waits for its socket
#   orv_panel_wait_reports 7           # until 7 reports are recorded
#   orv_panel_report_head 7            # "99 33": command code and first data byte
#   orv_panel_levels_after 7           # "LINE h0 ... h9" of each level report after line 7
#
# ORV_PANEL_RECORD is the record file; the simulator runs as "panel".

ORV_PANEL_RECORD=""

orv_panel_start() {
  ORV_PANEL_RECORD="$ORV_TEST_DIR/reports.hex"
  orv_spawn panel "$ORV_BUILD_DIR/bin/OrvPanelSim" run --record "$ORV_PANEL_RECORD"
  local _
  for _ in $(seq 100); do
    [ -S "$XDG_RUNTIME_DIR/OrvKeyCenter/vhid/OrvPanelSim.sock" ] && return 0
    sleep 0.05
  done
  orv_fail "the panel simulator did not start"
}

orv_panel_reports() {
  [ -f "$ORV_PANEL_RECORD" ] && wc -l <"$ORV_PANEL_RECORD" || echo 0
}

orv_panel_wait_reports() {  # COUNT [TIMEOUT]
  local deadline=$((SECONDS + ${2:-20}))
  until [ "$(orv_panel_reports)" -ge "$1" ]; do
    [ "$SECONDS" -lt "$deadline" ] || orv_fail "only $(orv_panel_reports) of $1 reports recorded"
    sleep 0.02
  done
}

# The command code (byte 1) and byte 2 of report N (1-based) as "CC DD".
orv_panel_report_head() {  # N
  sed -n "${1}p" "$ORV_PANEL_RECORD" | cut -c3-6 | sed 's/^\(..\)\(..\)$/\1 \2/'
}

# The audio level reports (command 0x98) after line FROM of the record, one
# line each: "LINE h0 ... h9", its line number and the ten bar heights in
# decimal.
orv_panel_levels_after() {  # FROM
  awk -v from="$1" -v hex=0123456789abcdef 'function byte(at) {
      return index(hex, substr($0, at, 1)) * 16 + index(hex, substr($0, at + 1, 1)) - 17
    }
    NR > from && substr($0, 3, 2) == "98" {
      line = NR
      for (i = 0; i < 10; i++) line = line " " byte(5 + 2 * i)
      print line
    }' "$ORV_PANEL_RECORD"
}
