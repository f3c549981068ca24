#!/usr/bin/env bash
# Saving in the running program on a virtual X server of its own: `quarn FILE`, "abc" typed at the
# start and Ctrl+S must leave FILE beginning with "abc"; then `quarn` without a file, Ctrl+S and a
# path typed into the save panel must write that file and name the window after it. Each process
# is ended by its id.
# Usage: SaveUnderX.sh <path of quarn>
set -euo pipefail
program="$1"
source "$(dirname "${BASH_SOURCE[0]}")/XSession.sh"

stop_quarn() {
  kill "$quarn_pid"
  wait "$quarn_pid" || true
  quarn_pid=""
}

printf 'first line\nsecond line\n' >"$work/notes.txt"
"$program" "$work/notes.txt" 2>"$work/quarn.log" &
quarn_pid=$!
window="$(window_titled notes.txt)"
focus_window "$window"
# The caret starts at the beginning of the document.
xdotool type --delay 20 "abc"
xdotool key ctrl+s
typed_first() { [ "$(head -c 3 "$work/notes.txt")" = "abc" ]; }
eventually 600 typed_first || true
[ "$(cat "$work/notes.txt")" = "$(printf 'abcfirst line\nsecond line')" ] ||
  fail "notes.txt does not begin with the typed abc: $(head -c 40 "$work/notes.txt")"
stop_quarn

"$program" 2>"$work/quarn.log" &
quarn_pid=$!

window="$(window_titled Untitled)"
focus_window "$window"
xdotool key --window "$window" ctrl+s

panel="$(find_window '^Save$')" || fail "Ctrl+S opened no save panel"
focus_window "$panel"
enter_path "$work/saved.txt"
xdotool key Return

eventually 600 test -e "$work/saved.txt" || fail "the save panel's file was not written"
find_window '^saved\.txt$' >/dev/null || fail "the window was not renamed after the saved file"

stop_quarn
echo "typed text was saved to notes.txt; Ctrl+S saved the untitled document as saved.txt"
