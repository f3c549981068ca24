#!/usr/bin/env bash
# The first frames after a switch into the table, in the running program on a virtual X server of
# its own. The program's test seam (QUARN_TEST_INDEX_HOLD) holds the table's record index, begun
# anew at the switch, after its first chunk while a file exists.
#   A CSV of short records for 2.5 MB and wide ones after them, shown in the log lens at the line of
#   the 400th wide record. The table comes with its index held: every picture taken of the lens
#   meanwhile is the log as it was, not the rows counted so far. Once the hold goes the pictures
#   change once, to the table at the row read, drawn as it stays. The process is ended by its id.
# Usage: TableFirstFrameUnderX.sh <path of quarn>
set -euo pipefail
program="$1"
source "$(dirname "${BASH_SOURCE[0]}")/XSession.sh"

# The line of the record read.
awk -v csv="$work/wide.csv" -v target="$work/target" 'BEGIN {
  print "id,name,note" >csv
  offset = 13; i = 0
  while (offset < 2500000) { record = i ",a,b"; print record >csv; offset += length(record) + 1; i++ }
  for (n = 0; n < 2000; n++) {
    if (n == 400) print i + 2 >target
    print i ",nnnnnnnnnnnnnnnnnnnnnnnn,oooooooooooooooooooooooooooooooooooooooo" >csv
    i++
  }
}'
read -r target_line <"$work/target"

QUARN_TEST_INDEX_HOLD="$work/hold" "$program" "$work/wide.csv" 2>"$work/quarn.log" &
quarn_pid=$!
window="$(window_titled wide.csv)"
focus_window "$window"
eval "$(xdotool getwindowgeometry --shell "$window")"
settle 1

# A band across the middle of the lens, well inside it whatever the window's bars, and left of the
# scroller (which follows the rows counted): its pixels' digest.
band_top=$((HEIGHT * 2 / 5))
band_height=$((HEIGHT / 4))
band_width=$((WIDTH - 40))
band() {
  xwd -silent -id "$window" | convert xwd:- -crop "${band_width}x${band_height}+0+${band_top}" +repage rgb:- | sha256sum
}

palette "Log"
go_to "Go to Line" "$target_line"
settle 2
read_band="$(band)"

touch "$work/hold"
palette "Table"
for picture in 1 2 3 4 5; do
  [ "$(band)" = "$read_band" ] || fail "picture $picture of the held table is not the log as it was"
  sleep 0.2
done
rm "$work/hold"
first_band=""
changed() {
  first_band="$(band)"
  [ "$first_band" != "$read_band" ]
}
eventually 600 changed || fail "the table never showed its rows"
settle 2
[ "$(band)" = "$first_band" ] || fail "the first picture of the table's rows is not the one it stays at"

kill "$quarn_pid"
wait "$quarn_pid" || true
quarn_pid=""
echo "the table showed the log as it was until its first frame, the row read"
