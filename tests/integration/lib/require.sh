# Rules for integration tests that need an outside server (dovecot,
# pulseaudio, Xvfb, qemu ...), so that CTest never shows "passed" for a test
# that checked nothing:
#   - the server is not installed: the test is SKIPPED. It exits with 77,
#     which orv_add_integration_test declares as CTest's SKIP_RETURN_CODE.
#   - the server is installed but does not start: the test FAILS.
#
#   source "$ORV_SOURCE_DIR/tests/integration/lib/require.sh"
#   dovecot="${ORV_DOVECOT:-/usr/sbin/dovecot}"   # tests of these rules point it elsewhere
#   orv_require_installed "$dovecot"              # first, before starting anything
#   "$dovecot" -c "$conf" || orv_fail "dovecot is installed but did not start"
#   orv_wait_started dovecot 10 "$log" test -s "$run/master.pid"
#
# Works alone or with bus.sh (whose orv_fail and cleanup trap it uses).

ORV_SKIP_CODE=77

if ! declare -F orv_fail >/dev/null; then
  orv_fail() {
    echo "FAIL: $*" >&2
    exit 1
  }
fi

# Ends the test as skipped.
orv_skip() {  # WHY
  echo "SKIPPED: $*"
  exit "$ORV_SKIP_CODE"
}

# Skips the test unless every PROGRAM (a path, or a name on PATH) can be run.
orv_require_installed() {  # PROGRAM...
  local program
  for program in "$@"; do
    if [[ "$program" == */* ]]; then
      [ -f "$program" ] && [ -x "$program" ] || orv_skip "$program is not installed"
    else
      command -v "$program" >/dev/null 2>&1 || orv_skip "$program is not installed"
    fi
  done
}

# Runs CMD... until it succeeds; after TIMEOUT seconds the test fails with
# WHAT and the end of LOG (a file the server writes, or "" for none).
orv_wait_started() {  # WHAT TIMEOUT LOG CMD...
  local what="$1" timeout="$2" log="$3"
  shift 3
  local deadline=$((SECONDS + timeout))
  until "$@" >/dev/null 2>&1; do
    if [ "$SECONDS" -ge "$deadline" ]; then
      [ -n "$log" ] && [ -f "$log" ] && tail -n 20 "$log" >&2
      orv_fail "$what is installed but did not start within ${timeout}s"
    fi
    sleep 0.05
  done
}
