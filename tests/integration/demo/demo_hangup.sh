#!/usr/bin/env bash
# scripts/demo in a terminal that is closed under it (a hang-up, not Ctrl-C):
# nothing it started may stay behind, and the next start must work. Then a
# demo that gets a second signal while it cleans up (a `kill`, then Ctrl-C and
# the terminal's hang-up) still stops everything it started.
set -euo pipefail
work="$(mktemp -d "${TMPDIR:-/tmp}/orv-demo-test.XXXXXX")"
demo="$work/demo"
mkdir -p -m 700 "$work/runtime" "$demo"
demo="$(cd "$demo" && pwd -P)"
bin="$ORV_BUILD_DIR/bin"
term_pid=""

fail() {
  echo "FAIL: $*" >&2
  [ -f "$work/terminal.log" ] && tail -n 30 "$work/terminal.log" | tr -d '\033' >&2
  exit 1
}

# What a demo in this folder runs: any process that carries its registry
# folder or names the folder on its command line (zombies excluded).
demo_processes() {
  local file pid
  {
    grep -lzxF "ORV_REGISTRY_DIR=$demo/registry" /proc/[0-9]*/environ 2>/dev/null
    grep -lzF "$demo/" /proc/[0-9]*/cmdline 2>/dev/null
  } | sort -u | while read -r file; do
    pid="${file#/proc/}"
    pid="${pid%%/*}"
    [ "$(cut -d' ' -f3 "/proc/$pid/stat" 2>/dev/null)" = Z ] && continue
    [ -e "/proc/$pid" ] || continue
    echo "$pid $(tr '\0' ' ' 2>/dev/null <"/proc/$pid/cmdline" | cut -c1-100)"
  done
  return 0
}

cleanup() {
  [ -n "$term_pid" ] && kill -KILL "$term_pid" 2>/dev/null
  local pid
  for pid in $(demo_processes | cut -d' ' -f1); do kill -KILL "$pid" 2>/dev/null; done
  [ -n "${ORV_KEEP_TEST_DIR:-}" ] || rm -rf "$work"
}
trap cleanup EXIT

# The demo's own view of the world: no session bus, no sound server, no
# display; its runtime folder is ours.
env_for_demo=(env -u DBUS_SESSION_BUS_ADDRESS -u PULSE_SERVER -u DISPLAY -u WAYLAND_DISPLAY
  -u ORV_REGISTRY_DIR XDG_RUNTIME_DIR="$work/runtime" ORV_DEMO_DIR="$demo"
  ORV_DEMO_SKIP_BUILD=1 ORV_BUILD_DIR="$ORV_BUILD_DIR")

# Starts the demo in a new terminal (a pseudo-terminal held by `script`).
start_demo() {
  "${env_for_demo[@]}" script -qfec "$ORV_SOURCE_DIR/scripts/demo" /dev/null \
    >"$work/terminal.log" 2>&1 </dev/null &
  term_pid=$!
}

# Waits until the hub and the panel simulator answer on the demo's bus.
wait_demo_up() {
  local deadline=$((SECONDS + 60))
  until [ -s "$demo/bus.out" ] &&
    DBUS_SESSION_BUS_ADDRESS="$(head -1 "$demo/bus.out")" XDG_RUNTIME_DIR="$work/runtime" \
      "$bin/OrvMsg" find OrvAvCtrl >/dev/null 2>&1 &&
    XDG_RUNTIME_DIR="$work/runtime" "$bin/OrvPanelSim" status >/dev/null 2>&1; do
    [ "$SECONDS" -lt "$deadline" ] || fail "the demo did not come up"
    kill -0 "$term_pid" 2>/dev/null || fail "the demo ended by itself"
    sleep 0.2
  done
  echo "ok: the hub and the panel simulator run"
}

# Waits until a process of the demo runs PROGRAM.
wait_program() {  # PROGRAM
  local deadline=$((SECONDS + 30))
  # (grep -q would end the listing early, which pipefail counts as failure)
  until [[ "$(demo_processes)" == *"$1"* ]]; do
    [ "$SECONDS" -lt "$deadline" ] || fail "$1 did not start; the demo runs:
$(demo_processes)"
    sleep 0.2
  done
  echo "ok: $1 runs"
}

# Waits until nothing of the demo runs any more.
expect_all_stopped() {  # WHAT
  local deadline=$((SECONDS + 30)) left
  while left="$(demo_processes)" && [ -n "$left" ]; do
    [ "$SECONDS" -lt "$deadline" ] || fail "left running after $1:
$left"
    sleep 0.2
  done
  [ ! -e "$work/runtime/OrvKeyCenter/OrvPanelSim.ctl" ] ||
    fail "the panel simulator's control socket was left behind"
  echo "ok: nothing of the demo runs after $1"
}

# Closes the terminal: its owner goes away at once, the kernel hangs it up.
hang_up() {
  kill -KILL "$term_pid"
  wait "$term_pid" 2>/dev/null || true
  term_pid=""
  expect_all_stopped "the hang-up"
}

# The demo's own shell under the terminal.
demo_shell() {
  local pid="$term_pid" child
  for _ in 1 2 3; do
    for child in $(ps -o pid= --ppid "$pid"); do
      if tr '\0' ' ' <"/proc/$child/cmdline" 2>/dev/null | grep -qF "scripts/demo"; then
        pid="$child"
        [ "$(cat "/proc/$pid/comm")" = bash ] && { echo "$pid"; return 0; }
      fi
    done
  done
  return 1
}

# Ends the demo with `kill`, and once its clean-up has begun (it has printed
# nothing yet: it is still ending its programs), interrupts and hangs it up.
two_signals() {
  local shell
  shell="$(demo_shell)" || fail "no demo shell under the terminal"
  kill -TERM "$shell"
  sleep 0.3
  kill -INT "$shell" 2>/dev/null || true
  kill -HUP "$shell" 2>/dev/null || true
  local deadline=$((SECONDS + 60))
  while kill -0 "$term_pid" 2>/dev/null; do
    [ "$SECONDS" -lt "$deadline" ] || fail "the demo did not end after the signals"
    sleep 0.2
  done
  wait "$term_pid" 2>/dev/null || true
  term_pid=""
  grep -q "Demo stopped." "$work/terminal.log" || fail "the clean-up did not run to its end"
  expect_all_stopped "a kill, an interrupt and a hang-up in a row"
}

start_demo
wait_demo_up
# The local server that the hub's BIOS request started, and the mail checker
# with its POP3 server (when dovecot is there), belong to the demo too.
wait_program OrvWmiSvc
if [ -x /usr/sbin/dovecot ]; then
  wait_program OrvMailWatch
  wait_program dovecot
fi
wait_program pulseaudio
hang_up

start_demo
wait_demo_up
grep -q "already running" "$work/terminal.log" && fail "the second start found a leftover"
echo "ok: the demo starts again after a hang-up"
hang_up

start_demo
wait_demo_up
wait_program OrvWmiSvc
wait_program pulseaudio
two_signals
