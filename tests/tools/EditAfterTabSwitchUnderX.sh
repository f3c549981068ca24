#!/usr/bin/env bash
# The Edit menu right after the shown tab changed, before any click into the text, in the running
# program on a virtual X server of its own:
#   a.txt edited and saved, then a later start hands b.txt over: Select All and Copy take its text,
#   and the Edit menu opens and closes;
#   a click on the tab of a.txt: Edit ▸ Undo, chosen with the pointer, takes the saved edit back;
#   Select All and Paste replace its text, Undo and Redo step through that, and Ctrl+S saves each
#   state;
#   Ctrl+Tab back to b.txt: Select All and Cut empty it.
# Usage: EditAfterTabSwitchUnderX.sh <path of quarn>
set -euo pipefail
program="$1"
source "$(dirname "${BASH_SOURCE[0]}")/XSession.sh"
require_tools xwd convert

clipboard_holds() { [ "$(xclip -o -selection clipboard 2>/dev/null)" = "$1" ]; }
# Ctrl+S, then the file holds the text.
saved_as() {
  xdotool key ctrl+s
  eventually 300 holds "$1" "$2" || fail "$3: $(basename "$1") holds \"$(cat "$1")\", not \"$2\""
}

printf 'alpha\n' >"$work/a.txt"
printf 'beta\n' >"$work/b.txt"
"$program" "$work/a.txt" 2>"$work/quarn.log" &
quarn_pid=$!
window="$(window_titled a.txt)"
focus_window "$window"
settle 1
type_text "Q"
saved_as "$work/a.txt" Qalpha "Typing Q at the start of a.txt"

# Handed over by a later start: the new tab shows, nothing clicked since.
timeout 60 "$program" "$work/b.txt" 2>>"$work/quarn.log" || fail "quarn b.txt did not hand its file over"
window_titled b.txt >/dev/null
focus_window "$window"
settle
xdotool key ctrl+a ctrl+c
eventually 100 clipboard_holds beta || fail "Select All and Copy after the hand-over did not copy b.txt's text"
# A look into the Edit menu, closed again.
open_edit_menu
xdotool key Escape
settle

# Another tab by a click on it: the first tab, at the left end of the bar under the menu bar.
xdotool mousemove --window "$window" 25 35 click 1
eventually 300 titled a.txt || fail "a click on the first tab left $(title) shown"
settle
click_first_edit_item
settle
saved_as "$work/a.txt" alpha "Edit ▸ Undo by the pointer after a click on the tab"
xdotool key ctrl+a ctrl+v
saved_as "$work/a.txt" beta "Select All and Paste after a click on the tab"
xdotool key ctrl+z
saved_as "$work/a.txt" alpha "Undo after a click on the tab"
xdotool key ctrl+shift+z
saved_as "$work/a.txt" beta "Redo after a click on the tab"

# And back by its key.
press_until_titled b.txt ctrl+Tab
settle
xdotool key ctrl+a ctrl+x
saved_as "$work/b.txt" "" "Select All and Cut after Ctrl+Tab"
echo "the Edit menu acted on the tab shown after a hand-over, a click on a tab and Ctrl+Tab"
