#!/usr/bin/env bash
# Round trips through the byte lens come back to the row read, in the running program on a virtual
# X server of its own. The byte lens's rows are 8, 16, 24 or 32 bytes long; the records are not, and
# the record read starts past the first byte of the byte lens's row that holds it.
#   A CSV of 1,500,000 records shown as text at the line of record 1,200,000 (or the first after it
#   that no width of byte row starts), where a click in the middle of the editor, Home and "A" mark
#   the line shown there. Then the table, and three trips from it to the byte lens and back; text,
#   and two trips to the byte lens and back. A click at the same place, Home and "Z" go to the start
#   of the line "A" marked, the only line changed. The process is ended by its id.
# Usage: LensRoundTripsUnderX.sh <path of quarn>
set -euo pipefail
program="$1"
source "$(dirname "${BASH_SOURCE[0]}")/XSession.sh"

# Records of 20 to 31 bytes, one a line; the line of the record read.
awk -v csv="$work/orders.csv" -v target="$work/target" 'BEGIN {
  print "id,name,amount" >csv
  offset = 15
  for (i = 0; i < 1500000; i++) {
    record = i ",customer" substr("xxxxxxxxxx", 1, i % 11) "," (i * 7) % 1000
    if (!found && i >= 1200000 && offset % 8 != 0) { found = 1; print i + 2 >target }
    print record >csv
    offset += length(record) + 1
  }
}'
cp "$work/orders.csv" "$work/original.csv"
read -r target_line <"$work/target"
journal="$work/orders.csv.quarn-journal"
changed() { changed_lines "$work/original.csv" "$work/orders.csv"; }

"$program" "$work/orders.csv" 2>"$work/quarn.log" &
quarn_pid=$!
window="$(window_titled orders.csv)"
focus_window "$window"
settle 1

palette "Text"
go_to "Go to Line" "$target_line"
to_middle_line_start
type_until_taken A "$journal"

palette "Table"
for _ in 1 2 3; do
  palette "Hex"
  palette "Table"
done
palette "Text"
for _ in 1 2; do
  palette "Hex"
  palette "Text"
done
to_middle_line_start
type_text Z
xdotool key ctrl+s
z_saved() { grep -q "^ZA" "$work/orders.csv"; }
eventually 300 z_saved || fail "Z and A at the start of one line were not saved: $(changed | head -c 600)"

[ "$(changed | wc -l)" -eq 1 ] || fail "more than one line changed: $(changed | head -c 600)"
IFS=$'\t' read -r line text <<<"$(changed)"
original="$(sed -n "${line}p" "$work/original.csv")"
[[ "$text" =~ ^ZA+(.*)$ ]] && [ "${BASH_REMATCH[1]}" = "$original" ] || fail "line $line is not its text after Z and A: $text"
[ "$line" -gt "$target_line" ] && [ "$line" -lt "$((target_line + 100))" ] ||
  fail "the line marked, $line, is not on the screen of line $target_line"

kill "$quarn_pid"
wait "$quarn_pid" || true
quarn_pid=""
echo "every trip through the byte lens came back to the row read"
