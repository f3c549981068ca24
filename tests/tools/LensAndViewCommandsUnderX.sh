#!/usr/bin/env bash
# The lens, edit and view commands in the running program on a virtual X server of its own:
#   a CSV opens in the table lens; the palette's "Text" shows it as text, where "X" typed and
#   Ctrl+S make the file begin with "X";
#   "Q" typed at the end of the first line, then Edit ▸ Undo clicked with the pointer (the menu bar's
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

# The columns where the menu bar's titles have ink, as "first-last" runs, left to right: the rows
# of the window's top where the titles' letters are, with their commonest colour as background. A
# column counts with two inked pixels, so a border line across the bar does not.
menu_title_runs() {
  local shot="$work/bar.xwd"
  xwd -silent -id "$window" >"$shot"
  convert "$shot" -crop "600x12+0+3" +repage txt:- | awk -F'[,: ]+' '
    NR > 1 { match($0, /#[0-9A-Fa-f]+/); c = substr($0, RSTART + 1, 6); count[c]++; ink[$1 "," $2] = c
             if ($1 + 1 > width) width = $1 + 1; if ($2 + 1 > height) height = $2 + 1 }
    END {
      for (c in count) if (count[c] > most) { most = count[c]; background = c }
      for (x = 0; x < width; x++) {
        n = 0
        for (y = 0; y < height; y++) if (ink[x "," y] != background) n++
        inked[x] = n >= 2
      }
      x = 0
      while (x < width) {
        if (!inked[x]) { x++; continue }
        start = x; gap = 0
        while (x < width && gap < 6) { if (inked[x]) { gap = 0; last = x } else gap++; x++ }
        printf "%d-%d\n", start, last
      }
    }'
}

# The middle row of the first band of text in a window (a menu's first item), from its left edge
# past the item's margin; -1 when there is none.
first_text_row() {
  local shot="$work/menu.xwd"
  xwd -silent -id "$1" >"$shot"
  convert "$shot" -crop "160x200+0+0" +repage txt:- | awk -F'[,: ]+' '
    NR > 1 { match($0, /#[0-9A-Fa-f]+/); c = substr($0, RSTART + 1, 6); count[c]++; ink[$1 "," $2] = c
             if ($1 + 1 > width) width = $1 + 1; if ($2 + 1 > height) height = $2 + 1 }
    END {
      for (c in count) if (count[c] > most) { most = count[c]; background = c }
      y = 0
      while (y < height) {
        inked = 0
        for (x = 8; x < width; x++) if (ink[x "," y] != background) inked++
        if (inked < 2) { y++; continue }
        start = y
        while (y < height) { inked = 0; for (x = 8; x < width; x++) if (ink[x "," y] != background) inked++; if (inked < 2) break; y++ }
        if (y - start >= 5 && y - start < 40) { print int((start + y) / 2); exit }
      }
      print -1
    }'
}

# The menu that popped up: a shown window of the program's other than the document window.
popup_menu() {
  xdotool search --onlyvisible --classname '^quarn$' 2>/dev/null | while read -r id; do
    [ "$id" != "$window" ] && [ "$(xdotool getwindowpid "$id" 2>/dev/null)" = "$quarn_pid" ] && echo "$id"
  done | head -n 1
}

starts_with() { [ "$(head -c "${#2}" "$1" 2>/dev/null)" = "$2" ]; }

printf 'name,qty\napple,3\npear,5\n' >"$work/orders.csv"
SHELL=/bin/sh ENV= PS1='$ ' "$program" "$work/orders.csv" 2>"$work/quarn.log" &
quarn_pid=$!
window="$(window_titled orders.csv)"
focus_window "$window"
settle 1

# From the table to its text, where typing edits the file.
palette "Text"
type_text "X"
settle
xdotool key ctrl+s
eventually 600 starts_with "$work/orders.csv" "Xname" ||
  fail "the palette's Text and typing did not edit orders.csv: $(head -c 40 "$work/orders.csv")"
saved="$(cat "$work/orders.csv")"

# Q at the end of the first line, undone through the Edit menu by the pointer.
xdotool key End
type_text "Q"
settle
runs="$(menu_title_runs)"
edit_run="$(echo "$runs" | sed -n 2p)"
[ -n "$edit_run" ] || fail "the menu bar's titles were not found: $runs"
edit_left="${edit_run%-*}"
edit_right="${edit_run#*-}"
xdotool mousemove --window "$window" "$(((edit_left + edit_right) / 2))" 12 click 1
menu_open() { [ -n "$(popup_menu)" ]; }
eventually 100 menu_open || fail "clicking Edit in the menu bar opened no menu"
menu="$(popup_menu)"
settle
row="$(first_text_row "$menu")"
[ "$row" -ge 0 ] || fail "the Edit menu's first item was not found"
xdotool mousemove --window "$menu" 30 "$row" click 1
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
panel="$(timeout 60 xdotool search --sync --name '^Save$' | head -n 1)" || fail "Ctrl+S opened no save panel"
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
