# Processes the demo scripts started and remember by a pid file. A pid file
# left by a process that has ended may name another process by now, so a
# process counts only while its command line still holds the text given.
#
#   source "$root/scripts/lib/pidfile.sh"
#   pid="$(pidfile_running "$file" 'OrvBiosSim run')" && ...
#   pidfile_stop "$file" "$conf" 5     # TERM, wait up to 5 s, remove the file

# Prints the PID in FILE while that process runs with TEXT on its command
# line; fails otherwise.
pidfile_running() {  # FILE TEXT
  local pid
  [ -s "$1" ] || return 1
  pid="$(cat "$1")"
  [[ "$pid" =~ ^[0-9]+$ ]] || return 1
  tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null | grep -qF -- "$2" || return 1
  echo "$pid"
}

# Ends the process of FILE (see pidfile_running), or its whole process group
# with "group", waits up to SECONDS for it to go and removes FILE.
pidfile_stop() {  # FILE TEXT SECONDS [group]
  local pid _
  if pid="$(pidfile_running "$1" "$2")"; then
    if [ "${4:-}" = group ]; then
      kill -- "-$pid" 2>/dev/null || true
    else
      kill "$pid" 2>/dev/null || true
    fi
    for _ in $(seq $(($3 * 20))); do
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.05
    done
  fi
  rm -f "$1"
}
