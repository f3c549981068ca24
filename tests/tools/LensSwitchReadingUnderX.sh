#!/usr/bin/env bash
# Switching lenses keeps the line read, and typing then edits it, in the running program on a
# virtual X server of its own. The program's test seam (QUARN_TEST_INDEX_HOLD) holds every index
# after its first chunk while a file exists, so the table's record index, begun anew at each
# switch, has counted only its first records when the table comes back.
#   A CSV of 2,000,000 records, every seventh two lines long with doubled quotes. Table, text, the
#   byte lens at an offset inside the quoted field "He said ""hi""" of a record past the index's
#   first chunk, the table (its index held, then let go), text: "Z" goes to the start of that
#   record's first line. The wheel then takes the text on, leaving the caret behind, the table
#   (held again) and text: "W" goes to the start of the top record's first line. One Ctrl+S saves
#   both (a save counts the lines anew, and the hold would stop that count too).
#   A log of 1,000,000 lines opened with its line index held: Ctrl+L 40000 in the log lens, then
#   text, where the document takes typing only once the hold is gone: "Q" lands on line 40,000.
# Nothing else in either file changes. Each process is ended by its id.
# Usage: LensSwitchReadingUnderX.sh <path of quarn>
set -euo pipefail
program="$1"
source "$(dirname "${BASH_SOURCE[0]}")/XSession.sh"

# The records, and a byte offset that every width of the byte lens's rows (8, 16, 24 or 32 bytes)
# puts at the start of its top row, inside the quoted field "He said ""hi""" of a record past the
# index's first chunk, with the record's first line.
awk -v csv="$work/said.csv" -v target="$work/target" 'BEGIN {
  print "id,said,note" >csv
  offset = 13; line = 2
  for (i = 0; i < 2000000; i++) {
    if (i % 7 == 0) {
      record = i ",\"He said \"\"hi\"\"\",\"two\nlines\""
      quote = offset + length(i) + 1
      at = int((quote + 1 + 95) / 96) * 96
      if (!found && i > 1500000 && at <= quote + 14) { found = 1; print at, line >target }
      lines = 2
    } else {
      record = i ",plain,words"
      lines = 1
    }
    print record >csv
    offset += length(record) + 1
    line += lines
  }
}'
cp "$work/said.csv" "$work/original.csv"
read -r byte record_line <"$work/target"

# The table comes back with its record index held after its first chunk; the hold goes, then text.
table_while_held_then_text() {
  touch "$work/hold"
  palette "Table"
  settle 1
  rm "$work/hold"
  settle 2
  palette "Text"
}

QUARN_TEST_INDEX_HOLD="$work/hold" "$program" "$work/said.csv" 2>"$work/quarn.log" &
quarn_pid=$!
window="$(window_titled said.csv)"
focus_window "$window"
settle 1

# Table, text, the byte lens inside the quoted field, the table with its index held, text.
palette "Text"
palette "Hex"
go_to "Go to Offset" "$byte"
settle 1
table_while_held_then_text
type_text Z
settle

# The wheel takes the text a few screens on, leaving the caret behind; the table again, its index
# held, and text: the table's top record is the one read, and "W" goes to the start of its first
# line, not where Z left the caret.
xdotool mousemove --window "$window" 400 300 click --repeat 80 --delay 20 5
settle 1
table_while_held_then_text
type_text W
settle
xdotool key ctrl+s
sed "${record_line}s/^/Z/" "$work/original.csv" >"$work/after-z.csv"
# The one line besides Z's that changed: its number, a tab, its text.
changed_line() {
  diff "$work/after-z.csv" "$work/said.csv" 2>/dev/null | awk '/^[0-9]+c[0-9]+$/ { n = $1 + 0; c++ } /^> / { t = substr($0, 3) } END { if (c == 1) printf "%d\t%s\n", n, t }'
}
w_saved() { [ -n "$(changed_line)" ]; }
eventually 600 w_saved ||
  fail "Z at the start of line $record_line and W elsewhere were not saved: $(diff "$work/after-z.csv" "$work/said.csv" | head -n 4)"
IFS=$'\t' read -r w_line w_text <<<"$(changed_line)"
[ "$w_line" -gt "$((record_line + 40))" ] ||
  fail "W went to line $w_line, not below the screen the wheel left (line $record_line holds Z's caret): $w_text"
[[ "$w_text" =~ ^W[0-9]+, ]] && [ "W$(sed -n "${w_line}p" "$work/after-z.csv")" = "$w_text" ] ||
  fail "W is not at the start of a record's first line: line $w_line is $w_text"

kill "$quarn_pid"
wait "$quarn_pid" || true
quarn_pid=""

# A log whose line index is held when it opens.
write_server_log
touch "$work/hold"
QUARN_TEST_INDEX_HOLD="$work/hold" "$program" "$work/server.log" 2>"$work/quarn.log" &
quarn_pid=$!
window="$(window_titled server.log)"
focus_window "$window"
settle 1

go_to "Go to Line" 40000
palette "Text"
rm "$work/hold"
# The document takes typing once its index is complete; until then each Q goes nowhere.
saved_q() {
  type_text "Q"
  xdotool key ctrl+s
  sleep 1
  ! cmp -s "$work/server.log" "$work/original.log"
}
eventually 60 saved_q || fail "no typing was saved once the index was complete"
line="$(sed -n '40000p' "$work/server.log")"
[[ "$line" =~ ^Q+2024-01-02\ 10:00:00\ INFO\ request\ 0040000\  ]] ||
  fail "line 40,000 does not start with the typed Q: $line (line 1: $(head -n 1 "$work/server.log"))"
sed '40000s/^Q*//' "$work/server.log" | cmp -s - "$work/original.log" ||
  fail "the log changed elsewhere than at the start of line 40,000"
kill "$quarn_pid"
wait "$quarn_pid" || true
quarn_pid=""
echo "every switch kept the line read, and the typed letters landed at its start"
