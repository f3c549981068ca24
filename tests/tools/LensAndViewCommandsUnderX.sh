#!/usr/bin/env bash
# The lens, edit and view commands in the running program on a virtual X server of its own:
#   a CSV opens in the table lens; the palette's "Text" shows it as text from its first line, the
#   header's, above the first record the table showed: "X" typed and Ctrl+S put "X" at its start;
#   "Q" typed at the end of that line, then Edit ▸ Undo clicked with the pointer (the menu bar's
#   "Edit" and the menu's first item found in screenshots): Ctrl+S leaves the file without "Q";
#   Ctrl+Shift+T opens a terminal tab where `echo hi` runs; the palette's "Text" makes the
#   transcript the document, which Ctrl+S and the save panel write to a file holding a line "hi";
#   "Increase Font Size" twice from the palette: the settings hold 15.
# The process is ended by its id.
# Usage: LensAndViewCommandsUnderX.sh <path of quarn>
set -euo pipefail
program="$1"
source "$(dirname "${BASH_SOURCE[0]}")/XSession.sh"
require_tools xwd convert jq

starts_with() { [ "$(head -c "${#2}" "$1" 2>/dev/null)" = "$2" ]; }

printf 'name,qty\napple,3\npear,5\n' >"$work/orders.csv"
SHELL=/bin/sh ENV= PS1='$ ' "$program" "$work/orders.csv" 2>"$work/quarn.log" &
quarn_pid=$!
window="$(window_titled orders.csv)"
focus_window "$window"
settle 1

# From the table's first record to its text, which shows the header above it: typing edits the
# line read.
palette "Text"
type_text "X"
settle
xdotool key ctrl+s
eventually 600 starts_with "$work/orders.csv" "$(printf 'Xname,qty\napple')" ||
  fail "the palette's Text and typing did not edit orders.csv: $(head -c 40 "$work/orders.csv")"
saved="$(cat "$work/orders.csv")"

# Q at the end of the line, undone through the Edit menu by the pointer.
xdotool key End
type_text "Q"
settle
click_first_edit_item
settle
xdotool key ctrl+s
settle 2
[ "$(cat "$work/orders.csv")" = "$saved" ] ||
  fail "Edit ▸ Undo did not take the Q back: $(head -c 40 "$work/orders.csv")"

# A terminal's transcript becomes the document of its tab.
xdotool key ctrl+shift+t
settle 3
type_text "echo hi"
xdotool key Return
settle 1
palette "Text"
xdotool key ctrl+s
panel="$(find_window '^Save$')" || fail "Ctrl+S opened no save panel"
focus_window "$panel"
enter_path "$work/transcript.txt"
xdotool key Return
holds_hi() { grep -qx 'hi' "$work/transcript.txt" 2>/dev/null; }
eventually 600 holds_hi || fail "the saved transcript holds no line hi: $(head -c 200 "$work/transcript.txt" 2>/dev/null)"

# The font size, one point a run, for every window.
focus_window "$(window_titled transcript.txt)"
palette "Increase Font Size"
palette "Increase Font Size"
defaults="$XDG_CONFIG_HOME/Quarn/defaults.json"
eventually 100 jq -e '."settings.fontSize" == 15' "$defaults" >/dev/null 2>&1 ||
  fail "the settings do not hold font size 15: $(jq '."settings.fontSize"' "$defaults" 2>/dev/null)"

kill "$quarn_pid"
wait "$quarn_pid" || true
quarn_pid=""
echo "the palette's Text left the table and the terminal, Edit ▸ Undo took Q back, and the font size reached 15"
