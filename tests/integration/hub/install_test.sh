#!/usr/bin/env bash
# `cmake --install` puts the programs into the install folder and the hub's
# XDG autostart entry beside the others, pointing at the installed hub.
set -euo pipefail
stage="$(mktemp -d "${TMPDIR:-/tmp}/orv-install.XXXXXX")"
trap 'rm -rf "$stage"' EXIT
DESTDIR="$stage" cmake --install "$ORV_BUILD_DIR" >/dev/null
hub="$(find "$stage" -type f -name OrvAvCtrl | head -1)"
[ -n "$hub" ] && [ -x "$hub" ] || { echo "FAIL: no installed OrvAvCtrl"; exit 1; }
entry="$(find "$stage" -path '*/xdg/autostart/OrvAvCtrl.desktop' | head -1)"
[ -n "$entry" ] || { echo "FAIL: no autostart entry"; exit 1; }
# The program of the Exec= line (quoted or not) is what the session starts.
exec_line="$(sed -n 's/^Exec=//p' "$entry")"
[ "$(grep -c '^Exec=' "$entry")" = 1 ] || { echo "FAIL: not one Exec= line"; exit 1; }
if [[ "$exec_line" == \"* ]]; then
  exec_path="${exec_line#\"}"
  exec_path="${exec_path%%\"*}"
else
  exec_path="${exec_line%% *}"
fi
[ "$stage$exec_path" = "$hub" ] || { echo "FAIL: entry runs '$exec_path', installed '$hub'"; exit 1; }
try_path="$(sed -n 's/^TryExec=//p' "$entry")"
[ -z "$try_path" ] || [ "$stage$try_path" = "$hub" ] || { echo "FAIL: TryExec '$try_path'"; exit 1; }
grep -q '^Type=Application$' "$entry" || { echo "FAIL: entry type"; exit 1; }
echo "ok: $hub and $entry"
