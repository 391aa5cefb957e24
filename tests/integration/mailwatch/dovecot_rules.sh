#!/usr/bin/env bash
# The tests that need dovecot follow the rules for outside servers: with no
# dovecot they end as skipped (77), with a dovecot that is installed but does
# not start (one that fails, one that exits at once without serving) they
# fail, never pass.
#   dovecot_rules.sh DOVECOT_TEST_BINARY [SCRIPT...]
set -uo pipefail
binary="$1"
shift
failures=0

expect() {  # WHAT WANTED(skip|fail) DOVECOT CMD...
  local what="$1" wanted="$2" dovecot="$3"
  shift 3
  local log status=0
  log="$(mktemp)"
  ORV_DOVECOT="$dovecot" "$@" >"$log" 2>&1 || status=$?
  local got=pass
  [ "$status" -eq 77 ] && got=skip
  [ "$status" -ne 0 ] && [ "$status" -ne 77 ] && got=fail
  if [ "$got" = "$wanted" ]; then
    echo "ok: $what with ORV_DOVECOT=$dovecot: $got"
  else
    echo "FAIL: $what with ORV_DOVECOT=$dovecot: $got (exit $status), expected $wanted"
    tail -n 15 "$log"
    failures=$((failures + 1))
  fi
  rm -f "$log"
}

expect "$(basename "$binary")" skip /nonexistent/dovecot "$binary"
expect "$(basename "$binary")" fail /bin/false "$binary"
expect "$(basename "$binary")" fail /bin/true "$binary"
for script in "$@"; do
  expect "$(basename "$script")" skip /nonexistent/dovecot bash "$script"
  expect "$(basename "$script")" fail /bin/false bash "$script"
  expect "$(basename "$script")" fail /bin/true bash "$script"
done
[ "$failures" -eq 0 ] || exit 1
echo PASS
