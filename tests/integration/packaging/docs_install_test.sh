#!/usr/bin/env bash
# `cmake --install` stages the man pages, the menu and autostart entries and
# the icons; each is checked the way man, a desktop menu and lintian read it.
set -uo pipefail
source "$ORV_SOURCE_DIR/tests/integration/lib/require.sh"
orv_require_installed man lexgrog desktop-file-validate gzip od

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
fixtures="$here/fixtures"
stage="$(mktemp -d "${TMPDIR:-/tmp}/orv-docs.XXXXXX")"
trap 'rm -rf "$stage"' EXIT
export LC_ALL=C.UTF-8 MANWIDTH=80 MANPAGER=cat PAGER=cat

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# What man and groff complain about while setting PAGE at 80 columns.
render_warnings() {  # PAGE
  { man --warnings=all -l "$1" >/dev/null; } 2>&1
}

# Prints one line per problem of an installed man page PAGE (.../manN/NAME.N.gz).
page_problems() {  # PAGE
  local page="$1" base name section header flags mtime th whatis
  base="$(basename "$page")"
  section="$(basename "$(dirname "$page")")"
  section="${section#man}"
  if [[ "$base" != *.gz ]]; then
    echo "not compressed"
    return
  fi
  # gzip header: magic 1f 8b, method 08, flags, 4 bytes of time. -n leaves
  # neither the file's name (flag bit 3) nor its time in it.
  header="$(od -An -tx1 -N8 "$page" | tr -d ' \n')"
  if [[ "$header" != 1f8b08* ]] || ! gzip -t "$page" 2>/dev/null; then
    echo "not gzip data"
    return
  fi
  flags="${header:6:2}"
  mtime="${header:8:8}"
  if (((16#$flags & 8) != 0)) || [ "$mtime" != 00000000 ]; then
    echo "compressed without gzip -n: the file's name or time is in it"
  fi
  name="${base%.gz}"
  name="${name%.*}"
  th="$(zcat "$page" | sed -n 's/^\.TH  *\([^ ]*\)  *\([^ ]*\).*/\1 \2/p' | head -1)"
  [ "$th" = "$name $section" ] || echo ".TH says '$th'; installed as $name($section)"
  if ! whatis="$(lexgrog "$page" 2>&1)"; then
    echo "lexgrog cannot read the NAME section: $whatis"
  elif [[ "$whatis" != *": \"$name - "* ]]; then
    echo "the NAME section does not describe $name: $whatis"
  fi
  render_warnings "$page"
}

# The program of an Exec= or TryExec= value: the first word, quoted or not.
program_of() {  # VALUE
  local value="$1"
  if [[ "$value" == \"* ]]; then
    value="${value#\"}"
    printf '%s\n' "${value%%\"*}"
  else
    printf '%s\n' "${value%% *}"
  fi
}

# Prints one line per problem of a staged desktop entry.
entry_problems() {  # ENTRY
  local entry="$1" report program try icon
  if ! report="$(desktop-file-validate "$entry" 2>&1)"; then
    echo "desktop-file-validate fails"
  fi
  grep -E ': (error|warning): ' <<<"$report"
  [ "$(grep -c '^Exec=' "$entry")" = 1 ] || echo "not one Exec= line"
  program="$(program_of "$(sed -n 's/^Exec=//p' "$entry" | head -1)")"
  [ -f "$stage$program" ] && [ -x "$stage$program" ] || echo "Exec runs $program, which is not installed"
  try="$(sed -n 's/^TryExec=//p' "$entry")"
  if [ -n "$try" ] && [ "$try" != "$program" ]; then
    echo "TryExec $try is not the program of Exec, $program"
  fi
  icon="$(sed -n 's/^Icon=//p' "$entry")"
  if [ -z "$icon" ]; then
    echo "no Icon="
  elif [[ "$icon" == /* ]]; then
    [ -f "$stage$icon" ] || echo "Icon $icon is not installed"
  elif [ -z "$(find "$stage" -path "*/share/icons/hicolor/*/apps/$icon.*" \( -name '*.svg' -o -name '*.png' \))" ]; then
    echo "Icon $icon is not in the installed hicolor theme"
  fi
}

report() {  # WHAT PROBLEMS
  [ -z "$2" ] || fail "$1:"$'\n'"$(sed 's/^/    /' <<<"$2")"
}

# The checks themselves must see faults here: man's warnings and the
# validator's errors.
[ -n "$(render_warnings "$fixtures/unbreakable.1")" ] ||
  fail "man reports no warning for a line it cannot break: page warnings would go unseen"
desktop-file-validate "$fixtures/invalid.desktop" >/dev/null 2>&1 &&
  fail "desktop-file-validate accepts an entry without Name: entry errors would go unseen"

DESTDIR="$stage" cmake --install "$ORV_BUILD_DIR" >/dev/null || orv_fail "cmake --install failed"

mapfile -t pages < <(find "$stage" -path '*/share/man/man*' -type f | sort)
[ "${#pages[@]}" -gt 0 ] || fail "no man page installed"
for page in "${pages[@]}"; do
  report "${page#"$stage"}" "$(page_problems "$page")"
done

# lintian asks a page of every program on the PATH.
while IFS= read -r program; do
  name="$(basename "$program")"
  [ -n "$(find "$stage" -path '*/share/man/man[18]/*' -name "$name.[18].gz")" ] ||
    fail "$name is on the PATH without a man page"
done < <(find "$stage" \( -path '*/bin/*' -o -path '*/sbin/*' \) ! -path '*/lib/*' \( -type f -o -type l \))

mapfile -t entries < <(find "$stage" \( -path '*/share/applications/*' -o -path '*/xdg/autostart/*' \) -name '*.desktop' | sort)
for entry in "${entries[@]}"; do
  report "${entry#"$stage"}" "$(entry_problems "$entry")"
done

# The menu: the mail checker, and the settings tool once per user button.
buttons=""
mail=0
for entry in "${entries[@]}"; do
  [[ "$entry" == */share/applications/* ]] || continue
  exec_line="$(sed -n 's/^Exec=//p' "$entry" | head -1)"
  case "$(basename "$(program_of "$exec_line")")" in
    OrvBtCfg) buttons+="${exec_line##* } " ;;
    OrvMailWatch) [[ "$exec_line" == *OrvMailWatch || "$exec_line" == *OrvMailWatch\" ]] && mail=1 ;;
  esac
done
[ "$(tr ' ' '\n' <<<"$buttons" | sed '/^$/d' | sort | tr '\n' ' ')" = "BtnID:55 BtnID:56 BtnID:57 " ] ||
  fail "the menu opens the button settings with '$buttons', not once each with BtnID:55, BtnID:56, BtnID:57"
[ "$mail" = 1 ] || fail "no menu entry starts OrvMailWatch without arguments"

# The fixed-size renderings are what their folder says.
while IFS= read -r png; do
  size="$(basename "$(dirname "$(dirname "$png")")")"
  width_height="$(od -An -tu4 --endian=big -j16 -N8 "$png" | awk '{print $1 "x" $2}')"
  [ "$width_height" = "$size" ] || fail "${png#"$stage"} is $width_height, in the $size folder"
done < <(find "$stage" -path '*/share/icons/hicolor/[0-9]*x[0-9]*/apps/*.png')

if [ "$failures" -gt 0 ]; then
  echo "$failures problem(s)" >&2
  exit 1
fi
echo "ok: ${#pages[@]} man pages, ${#entries[@]} desktop entries"
