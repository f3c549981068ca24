#!/usr/bin/env bash
# An undo that can no longer bring its text back, in the running program on a virtual X server of
# its own: a 20 MiB text file, Ctrl+A, Delete, Ctrl+S (the file is now empty), Ctrl+Z. The window
# says in its banner that the undo history was cleared (read through the accessibility bus), its
# Dismiss hides the banner, and the file on disk stays as saved. The process is ended by its id.
# Runs inside KeyringSession.sh, which gives it a session bus for the accessibility bus.
# Usage: KeyringSession.sh UndoNoticeUnderX.sh <path of quarn>
set -euo pipefail
program="$1"
source "$(dirname "${BASH_SOURCE[0]}")/XSession.sh"
source "$(dirname "${BASH_SOURCE[0]}")/AccessibleControls.sh"

# More than the undo history copies (16 MiB): what the deletion took is held by the file's pieces.
seq -f 'line %08g of a long text file' 1 620000 >"$work/big.txt"
truncate -s 20971520 "$work/big.txt"
QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 "$program" "$work/big.txt" 2>"$work/quarn.log" &
quarn_pid=$!
window="$(window_titled big.txt)"
focus_window "$window"
settle 1

# Keys before the index is complete change nothing: they are pressed again until the save lands.
emptied() { [ -e "$work/big.txt" ] && [ ! -s "$work/big.txt" ]; }
delete_all_and_save() {
  xdotool key ctrl+a Delete
  settle
  xdotool key ctrl+s
  eventually 50 emptied
}
eventually 20 delete_all_and_save || fail "Ctrl+A, Delete and Ctrl+S did not empty big.txt: $(stat -c %s "$work/big.txt") bytes"
saved_at="$(stat -c %Y.%i "$work/big.txt")"

notice="The undo history was cleared because the text it would bring back is no longer available"
xdotool key ctrl+z
says_cleared() { window_shows "$notice"; }
eventually 100 says_cleared || fail "Ctrl+Z after the save said nothing about the undo history"
settle 1
emptied || fail "Ctrl+Z changed big.txt on disk: $(stat -c %s "$work/big.txt") bytes"
[ "$(stat -c %Y.%i "$work/big.txt")" = "$saved_at" ] || fail "Ctrl+Z wrote big.txt again"

dismiss() { press_button "Dismiss"; }
eventually 50 dismiss || fail "the banner showed no Dismiss button"
gone() { ! window_shows "$notice"; }
eventually 100 gone || fail "Dismiss left the notice showing"

kill "$quarn_pid"
wait "$quarn_pid" || true
quarn_pid=""
echo "Ctrl+Z after saving the emptied 20 MiB file said the undo history was cleared; Dismiss hid it; the file stayed empty"
