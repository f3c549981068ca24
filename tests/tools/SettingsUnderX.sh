#!/usr/bin/env bash
# The settings window in the running program on a virtual X server of its own: `quarn FILE`,
# Ctrl+, opens a window titled "Settings"; Tab to the size field and Up twice raise the font size
# from 13 to 15; once the window is closed the settings file holds 15 and a screenshot of the
# document window shows its first row of text taller than before. The process is ended by its id.
# Usage: SettingsUnderX.sh <path of quarn>
set -euo pipefail
program="$1"
source "$(dirname "${BASH_SOURCE[0]}")/XSession.sh"
require_tools xwd convert jq

# The height in pixels of the first band of ink with background above and below it in one column
# of the screenshot: the first row with text. The background is the column's commonest colour.
band_height() {
  local shot="$1" x="$2"
  convert "$shot" -crop "1x100000+$x+0" +repage txt:- | awk -F'[,: ]+' '
    NR > 1 { match($0, /#[0-9A-Fa-f]+/); color[$2] = substr($0, RSTART + 1, 6); count[color[$2]]++; rows = $2 + 1 }
    END {
      for (c in count) if (count[c] > most) { most = count[c]; background = c }
      y = 0
      while (y < rows) {
        if (color[y] == background) { y++; continue }
        start = y
        while (y < rows && color[y] != background) y++
        if (start > 0 && y < rows && y - start >= 4) { print y - start; exit }
      }
      print 0
    }'
}

# The tallest band over a few columns through the row of blocks (a column may fall on a seam
# between two block glyphs).
row_height() {
  local shot="$work/shot.xwd" best=0 height
  xwd -silent -id "$window" >"$shot"
  for x in 150 220 290 360 430; do
    height="$(band_height "$shot" "$x")"
    ((height > best)) && best="$height"
  done
  echo "$best"
}

# True once the first row of text is taller than the given height; its height is left in
# $work/row.
row_taller_than() {
  local height
  height="$(row_height)"
  echo "$height" >"$work/row"
  ((height > $1))
}

settings_hidden() { [ -z "$(xdotool search --onlyvisible --name '^Settings$' 2>/dev/null)" ]; }

# Two empty rows, then a row of full blocks, whose ink is as tall as the font.
blocks="$(printf '\u2588%.0s' $(seq 60))"
printf '\n\n%s\nmore text\n' "$blocks" >"$work/notes.txt"
"$program" "$work/notes.txt" 2>"$work/quarn.log" &
quarn_pid=$!
window="$(window_titled notes.txt)"
focus_window "$window"
eventually 100 row_taller_than 0 || fail "the row of blocks never showed in the window"
before="$(cat "$work/row")"

xdotool key ctrl+comma
settings="$(window_titled Settings)"
focus_window "$settings"
# The font list has the focus first; the size field is next.
xdotool key --delay 100 Tab Up Up
xdotool key Escape
eventually 100 settings_hidden || fail "Escape left the settings window open"

defaults="$XDG_CONFIG_HOME/Quarn/defaults.json"
eventually 100 jq -e '."settings.fontSize" == 15' "$defaults" >/dev/null 2>&1 ||
  fail "the settings file does not hold font size 15: $(cat "$defaults" 2>/dev/null)"
eventually 100 row_taller_than "$before" ||
  fail "the first row of text is $(cat "$work/row") pixels tall, not taller than the $before before"
after="$(cat "$work/row")"

kill "$quarn_pid"
wait "$quarn_pid" || true
quarn_pid=""
echo "Ctrl+, opened Settings; Up twice in the size field stored 15 and the first row grew from $before to $after pixels"
