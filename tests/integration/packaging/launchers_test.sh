#!/usr/bin/env bash
# The media-player and web-browser launchers start the desktop's defaults:
# the desktop entries chosen in mimeapps.list, their Exec lines run without
# the field codes, a default whose program is missing falls through to the
# next choice, and no choice at all fails with a message.
set -euo pipefail
source "$ORV_SOURCE_DIR/tests/integration/lib/require.sh"
orv_require_installed xdg-mime

work="$(mktemp -d "${TMPDIR:-/tmp}/orv-launchers.XXXXXX")"
trap 'rm -rf "$work"' EXIT
launchers="$ORV_SOURCE_DIR/packaging/launchers"
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_DATA_HOME="$work/home/.local/share"
export XDG_DATA_DIRS="$work/share" PATH="$work/bin:/usr/bin:/bin"
unset XDG_CURRENT_DESKTOP DESKTOP_SESSION GNOME_DESKTOP_SESSION_ID KDE_FULL_SESSION BROWSER
mkdir -p "$XDG_CONFIG_HOME" "$XDG_DATA_HOME/applications" "$work/share/applications" "$work/bin"

# A program that records how it was started.
fake_program() {  # NAME
  printf '#!/bin/sh\necho "%s $*" >>"%s/started"\n' "$1" "$work" >"$work/bin/$1"
  chmod +x "$work/bin/$1"
}
desktop_entry() {  # FILE EXEC
  printf '[Desktop Entry]\nType=Application\nName=%s\nExec=%s\n\n[Desktop Action x]\nExec=wrong\n' \
    "$1" "$2" >"$work/share/applications/$1"
}
started() { cat "$work/started" 2>/dev/null; rm -f "$work/started"; }

fake_program myplayer
fake_program mybrowser
desktop_entry myplayer.desktop 'myplayer --fullscreen "two words" %U'
desktop_entry mybrowser.desktop 'mybrowser %u'
desktop_entry gone.desktop 'not-installed-player %F'
cat >"$XDG_CONFIG_HOME/mimeapps.list" <<LIST
[Default Applications]
audio/mpeg=gone.desktop
audio/x-vorbis+ogg=myplayer.desktop
x-scheme-handler/http=mybrowser.desktop
text/html=mybrowser.desktop
LIST

"$launchers/wmplayer"
[ "$(started)" = "myplayer --fullscreen two words" ] || orv_fail "the player was not started as its entry says"
"$launchers/web-browser"
[ "$(started)" = "mybrowser " ] || orv_fail "the browser was not started without arguments"
echo "ok: the defaults start, field codes dropped, a missing default skipped"

# Nothing chosen and nothing known installed: a clear failure.
rm "$XDG_CONFIG_HOME/mimeapps.list"
for launcher in wmplayer web-browser; do
  if out="$(PATH="$work/bin:/nonexistent" /bin/sh "$launchers/$launcher" 2>&1)"; then orv_fail "$launcher succeeded with nothing to start"; fi
  grep -q "no .* is installed" <<<"$out" || orv_fail "$launcher said: $out"
done
echo "ok: no default fails with a message"
