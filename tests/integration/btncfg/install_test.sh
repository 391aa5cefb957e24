#!/usr/bin/env bash
# `cmake --install` puts OrvBtCfg beside the hub and names that folder as
# "InstallDir" in the machine hive, keeping the hive's other values, so the
# hub's "\"%s\\OrvBtCfg.exe\" BtnID:%X" names the installed program.
set -euo pipefail
stage="$(mktemp -d "${TMPDIR:-/tmp}/orv-install.XXXXXX")"
trap 'rm -rf "$stage"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

hive="$(cmake -L -N "$ORV_BUILD_DIR" | sed -n 's/^ORV_MACHINE_HIVE_DIR:PATH=//p')/HKEY_LOCAL_MACHINE.reg"
mkdir -p "$(dirname "$stage$hive")"
printf 'Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\Software\\OrvKeyCenter]\n"Other"=dword:00000007\n"InstallDir"="/old/place"\n' \
  >"$stage$hive"
DESTDIR="$stage" cmake --install "$ORV_BUILD_DIR" >/dev/null

hub="$(find "$stage" -type f -name OrvAvCtrl | head -1)"
[ -n "$hub" ] || fail "no installed OrvAvCtrl"
folder="$(dirname "${hub#"$stage"}")"
[ -x "$stage$folder/OrvBtCfg" ] || fail "no OrvBtCfg beside the hub in $folder"
grep -qxF "\"InstallDir\"=\"$folder\"" "$stage$hive" || fail "the hive does not name $folder: $(cat "$stage$hive")"
grep -qxF '"Other"=dword:00000007' "$stage$hive" || fail "the hive lost its other value"
[ "$(grep -ci '"InstallDir"=' "$stage$hive")" = 1 ] || fail "InstallDir written twice"
echo "ok: $folder/OrvBtCfg named by $hive"
