#!/usr/bin/env bash
# Saving in the running program on a virtual X server of its own: `quarn FILE`, "abc" typed at the
# start and Ctrl+S must leave FILE beginning with "abc"; then `quarn` without a file, Ctrl+S and a
# path typed into the save panel must write that file and name the window after it. Each process
# is ended by its id.
# Usage: SaveUnderX.sh <path of quarn>
set -euo pipefail
program="$1"
for tool in Xvfb xdotool; do
  if ! command -v "$tool" >/dev/null; then
    echo "$tool is missing: run scripts/setup" >&2
    exit 1
  fi
done

work="$(mktemp -d)"
xvfb_pid=""
quarn_pid=""
cleanup() {
  [ -z "$quarn_pid" ] || kill "$quarn_pid" 2>/dev/null || true
  [ -z "$xvfb_pid" ] || kill "$xvfb_pid" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "$1" >&2
  cat "$work/quarn.log" >&2 || true
  exit 1
}

# Settings, the recent lists and the support folder stay inside the test's folder.
export HOME="$work/home" XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" XDG_RUNTIME_DIR="$work"
mkdir -p "$HOME"
unset WAYLAND_DISPLAY QT_QPA_PLATFORM

mkfifo "$work/display"
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb_pid=$!
read -r display <"$work/display"
export DISPLAY=":$display"

stop_quarn() {
  kill "$quarn_pid"
  wait "$quarn_pid" || true
  quarn_pid=""
}

printf 'first line\nsecond line\n' >"$work/notes.txt"
"$program" "$work/notes.txt" 2>"$work/quarn.log" &
quarn_pid=$!
window="$(timeout 120 xdotool search --sync --name '^notes\.txt$' | head -n 1)" || fail "no window titled notes.txt appeared"
xdotool windowfocus --sync "$window"
# The caret starts at the beginning of the document.
xdotool type --delay 20 "abc"
xdotool key ctrl+s
for _ in $(seq 600); do
  [ "$(head -c 3 "$work/notes.txt")" = "abc" ] && break
  sleep 0.1
done
[ "$(cat "$work/notes.txt")" = "$(printf 'abcfirst line\nsecond line')" ] ||
  fail "notes.txt does not begin with the typed abc: $(head -c 40 "$work/notes.txt")"
stop_quarn

"$program" 2>"$work/quarn.log" &
quarn_pid=$!

window="$(timeout 120 xdotool search --sync --name '^Untitled$' | head -n 1)" || fail "no window titled Untitled appeared"
xdotool windowfocus --sync "$window"
xdotool key --window "$window" ctrl+s

panel="$(timeout 60 xdotool search --sync --name '^Save$' | head -n 1)" || fail "Ctrl+S opened no save panel"
xdotool windowfocus --sync "$panel"
xdotool key ctrl+a
xdotool type --delay 20 "$work/saved.txt"
xdotool key Return

for _ in $(seq 600); do
  [ -e "$work/saved.txt" ] && break
  sleep 0.1
done
[ -e "$work/saved.txt" ] || fail "the save panel's file was not written"
timeout 60 xdotool search --sync --name '^saved\.txt$' >/dev/null || fail "the window was not renamed after the saved file"

stop_quarn
echo "typed text was saved to notes.txt; Ctrl+S saved the untitled document as saved.txt"
