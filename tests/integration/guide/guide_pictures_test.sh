#!/usr/bin/env bash
# scripts/guide-pictures against the real programs: it makes every picture
# that docs/user-guide.md shows, each a real, non-blank PNG of the size of the
# one in docs/guide/, and leaves no process behind. A step that fails midway
# says so, ends with an error, leaves the output folder untouched and also
# leaves no process behind.
set -euo pipefail
source "$ORV_SOURCE_DIR/tests/integration/lib/require.sh"
orv_require_installed Xvfb

convert=/usr/bin/convert
script="$ORV_SOURCE_DIR/scripts/guide-pictures"
guide="$ORV_SOURCE_DIR/docs/user-guide.md"
committed="$ORV_SOURCE_DIR/docs"
artifacts="$ORV_BUILD_DIR/artifacts/guide"
# Every process the script starts inherits folders under this one, which is
# how the test finds any it left running.
scratch="$ORV_BUILD_DIR/artifacts/guide-run"
rm -rf "$artifacts" "$scratch"
mkdir -p "$artifacts" "$scratch/tmp"
export TMPDIR="$scratch/tmp"

# Processes (not zombies) whose environment or command line names the
# scratch folder (daemons such as dovecot clear their environment).
leftovers() {
  local file pid
  grep -lzF "$scratch/tmp/" /proc/[0-9]*/environ /proc/[0-9]*/cmdline 2>/dev/null | sort -u |
    while read -r file; do
      pid="${file#/proc/}"
      pid="${pid%%/*}"
      [ "$pid" = $$ ] && continue
      [ "$(ps -o stat= -p "$pid" 2>/dev/null | cut -c1)" = Z ] && continue
      ps -o pid=,args= -p "$pid" 2>/dev/null || true
    done | sort -u
  return 0
}
expect_no_leftovers() {  # WHEN
  local _ left=""
  for _ in $(seq 100); do
    left="$(leftovers)"
    [ -z "$left" ] && break
    sleep 0.05
  done
  if [ -n "$left" ]; then
    echo "$left" >&2
    while read -r pid _; do kill -KILL "$pid" 2>/dev/null || true; done <<<"$left"
    orv_fail "processes left running $1"
  fi
  echo "ok: nothing left running $1"
}

# --- a step that fails midway: the OSD program is broken ---------------------
# A build folder of hard links to the real programs (so that they still find
# their libraries beside them), with an OrvOsd that fails.
broken="$scratch/build"
mkdir -p "$broken"
cp -al "$ORV_BUILD_DIR/bin" "$broken/bin"
rm "$broken/bin/OrvOsd"
printf '#!/bin/sh\necho "OrvOsd: broken on purpose" >&2\nexit 3\n' >"$broken/bin/OrvOsd"
chmod 755 "$broken/bin/OrvOsd"
mkdir -p "$scratch/untouched"
echo "kept" >"$scratch/untouched/old.png"
status=0
ORV_BUILD_DIR="$broken" "$script" "$scratch/untouched" >"$scratch/broken.out" 2>&1 || status=$?
[ "$status" -ne 0 ] || orv_fail "a failed step ended with success: $(cat "$scratch/broken.out")"
grep -q 'guide-pictures: FAILED: OrvOsd --render .* failed' "$scratch/broken.out" ||
  orv_fail "no clear message for the failed step: $(cat "$scratch/broken.out")"
[ "$(ls "$scratch/untouched")" = old.png ] && [ "$(cat "$scratch/untouched/old.png")" = kept ] ||
  orv_fail "a failed run changed the output folder: $(ls "$scratch/untouched")"
echo "ok: a failed step is reported and the output folder kept as it was"
expect_no_leftovers "after a failed step"
rm -rf "$broken"

# --- the pictures -------------------------------------------------------------
"$script" "$artifacts" >"$scratch/run.out" 2>&1 || {
  cat "$scratch/run.out" >&2
  orv_fail "scripts/guide-pictures failed"
}
echo "ok: scripts/guide-pictures ran ($(grep -c '\.png$' "$scratch/run.out") pictures)"
expect_no_leftovers "after the pictures"

# The guide's image links, relative to docs/.
mapfile -t links < <(grep -o '!\[[^]]*\]([^)]*)' "$guide" | sed 's/^.*](\(.*\))$/\1/' | sort -u)
[ "${#links[@]}" -gt 0 ] || orv_fail "the guide shows no pictures"
size() { "$convert" "$1" -format '%wx%h' info:; }
for link in "${links[@]}"; do
  [[ "$link" == guide/*.png ]] || orv_fail "the guide shows $link, which is not in docs/guide/"
  name="${link#guide/}"
  made="$artifacts/$name"
  [ -f "$made" ] || orv_fail "the script did not make $name"
  [ "$(head -c 8 "$made" | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ] ||
    orv_fail "$name is not a PNG"
  "$convert" "$made" info: >/dev/null 2>&1 || orv_fail "$name does not decode"
  read -r w h <<<"$(size "$made" | tr x ' ')"
  [ "$w" -ge 64 ] && [ "$h" -ge 64 ] && [ "$w" -le 1280 ] && [ "$h" -le 800 ] ||
    orv_fail "$name has an implausible size ${w}x${h}"
  [ "$(stat -c %s "$made")" -le 200000 ] || orv_fail "$name is larger than 200 kB"
  spread="$("$convert" "$made" -alpha off -format '%[fx:int(1000*standard_deviation)]' info:)"
  [ "$spread" -gt 0 ] || orv_fail "$name is blank"
  # The committed picture is the one the script makes now, in size at least.
  # The certificate question shows the fingerprint of a certificate made for
  # this run, and its text wraps differently from run to run: only its width
  # is fixed.
  [ -f "$committed/$link" ] || orv_fail "docs/$link is not committed"
  made_size="$(size "$made")" committed_size="$(size "$committed/$link")"
  if [ "$name" = mail-certificate.png ]; then
    made_size="${made_size%x*}" committed_size="${committed_size%x*}"
  fi
  [ "$made_size" = "$committed_size" ] ||
    orv_fail "$name is $(size "$made"), the committed one $(size "$committed/$link"): run scripts/guide-pictures"
  echo "ok: $name ($(size "$made"))"
done
# Nothing in docs/guide/ that the guide does not show.
for file in "$committed"/guide/*.png; do
  printf '%s\n' "${links[@]}" | grep -qxF "guide/$(basename "$file")" ||
    orv_fail "docs/guide/$(basename "$file") is not shown by the guide"
done
echo "ok: all ${#links[@]} pictures of the guide made; pictures in $artifacts"
rm -rf "$scratch"
