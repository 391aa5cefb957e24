# A private PulseAudio for shell tests, on top of bus.sh and require.sh:
# started as a child of the test's shell ("pulse", stopped by PID at exit),
# with its socket in the test's runtime folder.
#
#   orv_require_installed pulseaudio pactl     # first, before anything starts
#   orv_bus_start
#   cat >"$ORV_TEST_DIR/server.pa" <<'PA' ... PA
#   orv_pulse_start                            # PULSE_SERVER exported, server answers

orv_pulse_start() {
  export PULSE_SERVER="unix:$XDG_RUNTIME_DIR/pulse/native"
  orv_spawn pulse pulseaudio --daemonize=no --exit-idle-time=-1 -n -F "$ORV_TEST_DIR/server.pa" \
    --use-pid-file=no --log-target=file:"$ORV_TEST_DIR/pulse-server.log"
  orv_wait_started pulseaudio 10 "$ORV_TEST_DIR/pulse-server.log" pactl info
}
