# The OSD's X window as the tests see it, under any X server (Xvfb, or
# Xwayland under sway or mutter):
#
#   source "$ORV_SOURCE_DIR/tests/integration/lib/osd_window.sh"
#   osd_window              # "x y width height viewable|hidden" (nothing when absent)
#   wait_window viewable 130  # until it is in that state (and that wide); x, y, w, h set

osd_window() {
  xwininfo -name "Tarvex OSD" 2>/dev/null | awk '
    /Absolute upper-left X/ {x=$NF} /Absolute upper-left Y/ {y=$NF}
    /Width:/ {w=$NF} /Height:/ {h=$NF}
    /Map State:/ {s=($NF=="IsViewable") ? "viewable" : "hidden"}
    END { if (s != "") print x, y, w, h, s }'
}

# Waits until the window is in STATE (and WIDTH wide); its place and size
# are then in x, y, w and h.
wait_window() {  # STATE [WIDTH] [TIMEOUT]
  local deadline=$((SECONDS + ${3:-10})) s
  while true; do
    read -r x y w h s <<<"$(osd_window)" || true
    if [ "${s:-}" = "$1" ] && { [ -z "${2:-}" ] || [ "$w" = "$2" ]; }; then
      return 0
    fi
    [ "$SECONDS" -lt "$deadline" ] || orv_fail "OSD window not $1 ${2:-} (now: $(osd_window))"
    sleep 0.02
  done
}
