# Shell helpers for integration tests: a private session bus, fresh per-user
# folders, background programs stopped by PID at exit, and waits on log lines.
#
#   source "$ORV_SOURCE_DIR/tests/integration/lib/bus.sh"
#   orv_bus_start                         # bus + folders; cleanup trap on EXIT
#   orv_spawn tw1 "$ORV_BUILD_DIR/tests/orv_test_window" MyClass
#   orv_wait_for_line "$(orv_log tw1)" '^ready ' 5
#   orv_wait_window OrvAvCtrl "the hub"  # until OrvMsg finds its window
#   orv_expect_eq "$actual" "$expected" "what was compared"
#   orv_stop tw1                          # optional; everything stops at exit
#
# After orv_bus_start: ORV_TEST_DIR (temp folder, removed at exit),
# DBUS_SESSION_BUS_ADDRESS, XDG_RUNTIME_DIR (mode 700), XDG_CONFIG_HOME,
# XDG_STATE_HOME, XDG_DATA_HOME, XDG_CACHE_HOME and ORV_REGISTRY_DIR are
# exported, all inside ORV_TEST_DIR. Tests must run with `set -u`-clean code;
# a failed expectation prints a line and exits 1 (the trap still cleans up).

declare -gA ORV_PIDS=()   # name -> PID of programs started by orv_spawn
ORV_BUS_PID=""

orv_fail() {
  echo "FAIL: $*" >&2
  exit 1
}

orv_expect_eq() {  # ACTUAL EXPECTED WHAT
  if [ "$1" != "$2" ]; then
    orv_fail "$3: got '$1', expected '$2'"
  fi
  echo "ok: $3"
}

orv_cleanup() {
  local name pid
  for name in "${!ORV_PIDS[@]}"; do
    orv_stop "$name"
  done
  if [ -n "$ORV_BUS_PID" ]; then
    kill "$ORV_BUS_PID" 2>/dev/null || true
    ORV_BUS_PID=""
  fi
  if [ -n "${ORV_TEST_DIR:-}" ] && [ -z "${ORV_KEEP_TEST_DIR:-}" ]; then
    rm -rf "$ORV_TEST_DIR"
  fi
}

# Starts dbus-daemon on a socket in a fresh temp folder and points the
# session-bus and XDG variables there. Installs the cleanup trap.
orv_bus_start() {
  ORV_TEST_DIR="$(mktemp -d "${TMPDIR:-/tmp}/orv-test.XXXXXX")"
  export ORV_TEST_DIR
  trap orv_cleanup EXIT
  mkdir -m 700 "$ORV_TEST_DIR/runtime"
  mkdir -p "$ORV_TEST_DIR/config" "$ORV_TEST_DIR/state" "$ORV_TEST_DIR/data" \
    "$ORV_TEST_DIR/cache" "$ORV_TEST_DIR/registry"
  export XDG_RUNTIME_DIR="$ORV_TEST_DIR/runtime"
  export XDG_CONFIG_HOME="$ORV_TEST_DIR/config"
  export XDG_STATE_HOME="$ORV_TEST_DIR/state"
  export XDG_DATA_HOME="$ORV_TEST_DIR/data"
  export XDG_CACHE_HOME="$ORV_TEST_DIR/cache"
  export ORV_REGISTRY_DIR="$ORV_TEST_DIR/registry"
  # The daemon forks once it listens; its address and PID land in a file
  # (not in $(...), whose pipe the daemon would keep open).
  dbus-daemon --session --fork --nopidfile --address="unix:path=$ORV_TEST_DIR/bus" \
    --print-address=1 --print-pid=1 >"$ORV_TEST_DIR/bus.out" ||
    orv_fail "dbus-daemon did not start"
  local address pid
  { read -r address && read -r pid; } <"$ORV_TEST_DIR/bus.out"
  [ -n "$address" ] && [ -n "$pid" ] || orv_fail "dbus-daemon printed no address"
  ORV_BUS_PID="$pid"
  export ORV_BUS_PID  # for tests that stop the bus on purpose
  export DBUS_SESSION_BUS_ADDRESS="$address"
}

orv_log() {  # NAME -> the file that orv_spawn writes NAME's output to
  echo "$ORV_TEST_DIR/$1.log"
}

# Starts CMD... in the background with stdout and stderr in $(orv_log NAME).
orv_spawn() {  # NAME CMD...
  local name="$1"
  shift
  "$@" >"$(orv_log "$name")" 2>&1 &
  ORV_PIDS[$name]=$!
}

orv_pid() {  # NAME
  echo "${ORV_PIDS[$1]}"
}

# Stops NAME (SIGTERM, then SIGKILL after 2 s) and reaps it; prints nothing.
orv_stop() {  # NAME
  local pid="${ORV_PIDS[$1]:-}"
  unset "ORV_PIDS[$1]"
  [ -n "$pid" ] || return 0
  kill "$pid" 2>/dev/null || true
  local i
  for i in $(seq 40); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.05
  done
  kill -9 "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
}

# Waits for NAME to end by itself and returns its exit status.
orv_wait_exit() {  # NAME
  local pid="${ORV_PIDS[$1]}" status=0
  unset "ORV_PIDS[$1]"
  wait "$pid" || status=$?
  return "$status"
}

# Waits until FILE has a line matching the extended regex; fails after
# TIMEOUT seconds (default 10).
orv_wait_for_line() {  # FILE REGEX [TIMEOUT]
  local file="$1" regex="$2" timeout="${3:-10}"
  local deadline=$((SECONDS + timeout))
  until grep -Eq -- "$regex" "$file" 2>/dev/null; do
    [ "$SECONDS" -lt "$deadline" ] || orv_fail "no line /$regex/ in $file within ${timeout}s"
    sleep 0.02
  done
}

# Waits until OrvMsg finds a window of class CLASS, the one WHAT opens;
# fails after TIMEOUT seconds (default 10).
orv_wait_window() {  # CLASS WHAT [TIMEOUT]
  local timeout="${3:-10}"
  local deadline=$((SECONDS + timeout))
  until "$ORV_BUILD_DIR/bin/OrvMsg" find "$1" >/dev/null 2>&1; do
    [ "$SECONDS" -lt "$deadline" ] || orv_fail "$2: no window of class $1 within ${timeout}s"
    sleep 0.05
  done
}

# Milliseconds since the epoch, for bounding how long a wait took.
orv_now_ms() {
  echo $(($(date +%s%N) / 1000000))
}
