# Shell helpers for tests that need a real X server, on top of bus.sh (it
# brings require.sh along):
#
#   source "$ORV_SOURCE_DIR/tests/integration/lib/x11.sh"
#   orv_x11_require                         # SKIPPED when Xvfb or xdotool is missing
#   orv_xvfb_start 1280x800                 # exports DISPLAY; stopped at exit
#   wid="$(orv_x11_wait_window '^Title$')"  # a visible window by its title
#   wid="$(orv_x11_wait_window_of "$pid")"  # a visible window of a process
#   orv_x11_pixel "$shot" X Y               # "r,g,b" of a pixel of a PNG
#
# The server runs as "xvfb" (orv_stop xvfb stops it).

declare -F orv_require_installed >/dev/null || source "${BASH_SOURCE[0]%/*}/require.sh"

ORV_X11_CONVERT=/usr/bin/convert   # the `convert` on PATH may be a stand-in

# Skips the test unless the X server and the tools of these helpers are installed.
orv_x11_require() {
  orv_require_installed Xvfb xdotool import "$ORV_X11_CONVERT"
}

# Starts Xvfb on a free display (it names the display itself) and exports
# DISPLAY; Qt programs then use the xcb platform (a test that keeps some of
# them offscreen exports QT_QPA_PLATFORM again).
orv_xvfb_start() {  # [WIDTHxHEIGHT]
  local size="${1:-1280x800}" file="$ORV_TEST_DIR/xvfb.display" _
  : >"$file"
  Xvfb -displayfd 3 -nolisten tcp -screen 0 "${size}x24" 3>"$file" \
    >"$(orv_log xvfb)" 2>&1 &
  ORV_PIDS[xvfb]=$!
  for _ in $(seq 200); do
    [ -s "$file" ] && break
    kill -0 "${ORV_PIDS[xvfb]}" 2>/dev/null || orv_fail "Xvfb ended at start: $(cat "$(orv_log xvfb)")"
    sleep 0.05
  done
  [ -s "$file" ] || orv_fail "Xvfb named no display"
  export DISPLAY=":$(head -1 "$file")"
  unset QT_QPA_PLATFORM
}

# Prints the id of the first visible window whose title matches REGEX; fails
# after TIMEOUT seconds (default 20).
orv_x11_wait_window() {  # REGEX [TIMEOUT]
  orv_x11_wait_search --name "$1" "window /$1/" "${2:-20}"
}

# Prints the id of the first visible window of process PID; fails after
# TIMEOUT seconds (default 20).
orv_x11_wait_window_of() {  # PID [TIMEOUT]
  orv_x11_wait_search --pid "$1" "window of process $1" "${2:-20}"
}

# Prints the first visible window that `xdotool search OPTION VALUE` finds;
# fails with "no WHAT" after TIMEOUT seconds.
orv_x11_wait_search() {  # OPTION VALUE WHAT TIMEOUT
  local deadline=$((SECONDS + $4)) id
  while :; do
    id="$(xdotool search --onlyvisible "$1" "$2" 2>/dev/null | head -1 || true)"
    [ -n "$id" ] && { echo "$id"; return 0; }
    [ "$SECONDS" -lt "$deadline" ] || orv_fail "no $3 within $4s"
    sleep 0.05
  done
}

# Waits until no visible window's title matches REGEX.
orv_x11_wait_no_window() {  # REGEX [TIMEOUT]
  local deadline=$((SECONDS + ${2:-20}))
  while xdotool search --onlyvisible --name "$1" >/dev/null 2>&1; do
    [ "$SECONDS" -lt "$deadline" ] || orv_fail "window /$1/ still open after ${2:-20}s"
    sleep 0.05
  done
}

orv_x11_pixel() {  # PNG X Y -> "r,g,b"
  "$ORV_X11_CONVERT" "$1" -format "%[fx:int(255*p{$2,$3}.r)],%[fx:int(255*p{$2,$3}.g)],%[fx:int(255*p{$2,$3}.b)]" info:
}
