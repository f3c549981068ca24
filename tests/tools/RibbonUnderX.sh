#!/usr/bin/env bash
# The ribbon in the running program on a virtual X server of its own:
#   data.csv opens in the table lens; the ribbon's row is found in a screenshot (the band of the
#   status bar's gutter colour, 40 high with its bottom line, below the header) and its first
#   button, the lens switch's "Text" (inset 10, 30 × 30, centred in the row), is clicked: "X" typed
#   and Ctrl+S make the file begin with "X";
#   the palette's "Ribbon" hides it: the row shows the editor's background, and the settings hold
#   "ribbonEnabled": false.
# The process is ended by its id.
# Usage: RibbonUnderX.sh <path of quarn>
set -euo pipefail
program="$1"
source "$(dirname "${BASH_SOURCE[0]}")/XSession.sh"
require_tools xwd convert jq

type_text() { xdotool type --delay 40 "$1"; }
settle() { sleep "${1:-0.5}"; }

shoot() { xwd -silent -id "$window" >"$work/shot.xwd"; }
# The colour of one pixel of the last screenshot, as #RRGGBB.
pixel() {
  convert "$work/shot.xwd" -crop "1x1+$1+$2" +repage -depth 8 txt:- |
    awk 'NR == 2 { match($0, /#[0-9A-Fa-f]+/); print substr($0, RSTART, 7) }'
}
# The top row of the first band of the colour, 37 to 40 rows high (the fill above its bottom
# line), in the column; -1 when there is none.
band_top() {
  local colour="$1" x="$2"
  convert "$work/shot.xwd" -crop "1x${HEIGHT}+${x}+0" +repage -depth 8 txt:- | awk -F'[,: ]+' -v colour="$colour" '
    BEGIN { start = -1; top = -1 }
    NR > 1 && top < 0 {
      match($0, /#[0-9A-Fa-f]+/)
      if (substr($0, RSTART, 7) == colour) { if (start < 0) start = $2; length_ = $2 - start + 1; next }
      if (start >= 0 && length_ >= 37 && length_ <= 40) top = start
      start = -1
    }
    END { print top }'
}

printf 'name,qty\napple,3\npear,5\n' >"$work/data.csv"
"$program" "$work/data.csv" 2>"$work/quarn.log" &
quarn_pid=$!
window="$(window_titled data.csv)"
focus_window "$window"
settle 2

eval "$(xdotool getwindowgeometry --shell "$window")"
shoot
# The status bar at the bottom is filled with the gutter colour, like the header and the ribbon.
gutter="$(pixel 2 $((HEIGHT - 12)))"
top="$(band_top "$gutter" 2)"
[ "$top" -ge 0 ] || fail "no ribbon row of the gutter colour $gutter was found"
middle=$((WIDTH / 2))
[ "$(pixel "$middle" $((top + 2)))" = "$gutter" ] || fail "the ribbon's row at $top is not one band across"

# The lens switch's first button shows the text from the table's first record: the file's first
# line, the header, on top, where typing goes.
xdotool mousemove --window "$window" $((10 + 15)) $((top + 20)) click 1
settle 1
type_text "X"
settle
xdotool key ctrl+s
starts_with() { [ "$(head -c "${#2}" "$1" 2>/dev/null)" = "$2" ]; }
eventually 600 starts_with "$work/data.csv" "$(printf 'Xname,qty\napple')" ||
  fail "the ribbon's Text button and typing did not edit data.csv: $(head -c 40 "$work/data.csv")"

# The palette's "Ribbon" switches it off, for every window and the next launch. The caret leaves
# the first line, which the editor may mark.
xdotool key ctrl+End
xdotool key ctrl+shift+p
settle
type_text "Ribbon"
settle
xdotool key Return
defaults="$XDG_CONFIG_HOME/Quarn/defaults.json"
eventually 100 jq -e '.ribbonEnabled == false' "$defaults" >/dev/null 2>&1 ||
  fail "the settings do not hold ribbonEnabled false: $(jq '.ribbonEnabled' "$defaults" 2>/dev/null)"
hidden() {
  shoot
  local background
  background="$(pixel "$middle" $((HEIGHT - 80)))"
  [ "$background" != "$gutter" ] && [ "$(pixel "$middle" $((top + 2)))" = "$background" ]
}
eventually 50 hidden || fail "the ribbon's row does not show the editor's background after the palette's Ribbon"

kill "$quarn_pid"
wait "$quarn_pid" || true
quarn_pid=""
echo "the ribbon's Text button left the table for the text, and the palette's Ribbon hid the ribbon"
