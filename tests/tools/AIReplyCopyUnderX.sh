#!/usr/bin/env bash
# Four long replies of the assistant copied whole in the running program on a virtual X server of
# its own: with the local model server's provider, whose endpoint is a local server streaming the
# replies one after the other, four questions typed into the assistant panel are answered by 200,000
# short lines with no blank line between them, by one line of 20 MB, by a code block of 200,000
# lines and by a table of 50,000 rows (every seventh with an empty cell). Once the program has drawn
# each (its processor time stands still), a click into the end of the reply, Ctrl+A and Ctrl+C put
# the reply's text on the clipboard as it is shown, to its last character (the table's every cell,
# each on a line of its own), which xclip reads back.
# Runs inside KeyringSession.sh, which gives it a session bus. Each process is ended by its id.
# Usage: KeyringSession.sh AIReplyCopyUnderX.sh <path of quarn> <path of the AI test server>
set -euo pipefail
program="$1"
server="$2"
source "$(dirname "${BASH_SOURCE[0]}")/XSession.sh"
source "$(dirname "${BASH_SOURCE[0]}")/AssistantSession.sh"
require_tools awk cmp

# The replies as the server sends them, and the text each shows: its lines, and a line end after the
# last block.
awk 'BEGIN { for (n = 1; n <= 200000; n++) printf "%sline %d", (n > 1 ? "\n" : ""), n }' >"$work/lines.md"
{ cat "$work/lines.md"; printf '\n'; } >"$work/lines.shown"
awk 'BEGIN { for (n = 1; size < 20000000; n++) { word = "word" n; printf "%s%s", (n > 1 ? " " : ""), word; size += length(word) + 1 } }' \
  >"$work/line.md"
{ cat "$work/line.md"; printf '\n'; } >"$work/line.shown"
awk 'BEGIN { for (n = 1; n <= 200000; n++) printf "total += %d;\n", n }' >"$work/code.shown"
{ printf '```cpp\n'; cat "$work/code.shown"; printf '```'; } >"$work/code.md"
[ "$(stat -c %s "$work/line.md")" -ge 20000000 ] || fail "the one line is shorter than 20 MB"
awk -v md="$work/table.md" -v shown="$work/table.shown" 'BEGIN {
  print "| n | square | note |\n|---|---|---|" >md
  printf "\nn\nsquare\nnote\n" >shown
  for (n = 1; n <= 50000; n++) {
    note = n % 7 ? "row " n : ""
    printf "| %d | %.0f | %s |\n", n, n * n, note >md
    printf "%d\n%.0f\n%s\n", n, n * n, note >shown
  }
}'

"$server" --reply-file "$work/lines.md" --reply-file "$work/line.md" --reply-file "$work/code.md" \
  --reply-file "$work/table.md" --delta-bytes 1000 - \
  "$work/port" "$work/request" 2>"$work/server.log" &
server_pid=$!
trap 'kill "$server_pid" 2>/dev/null || true; cleanup' EXIT
eventually 1200 test -e "$work/port" || fail "the local AI server did not start: $(cat "$work/server.log")"
port="$(cat "$work/port")"

open_assistant "$port"
eval "$(xdotool getwindowgeometry --shell "$window")"
# The transcript ends above the chips and the message field, about 120 pixels from the window's
# bottom; it follows the end of the last reply.
column=$((WIDTH - 200))
near_bottom=$((HEIGHT - 160))

# Asks the question, waits for the reply to be drawn, then copies the reply from its end.
ask_and_copy() {
  rm -f "$work/request"
  type_text "$1"
  xdotool key Return
  eventually 600 test -e "$work/request" || fail "the server was not asked \"$1\""
  eventually 6000 idle_twice || fail "the program never came to rest after the reply to \"$1\""
  printf 'nothing copied yet' | xclip -selection clipboard
  xdotool mousemove --window "$window" "$column" "$near_bottom" click 1
  settle
  xdotool key ctrl+a ctrl+c
  settle 1
  alive
}
copied_whole() {
  xclip -o -selection clipboard >"$work/copied" 2>/dev/null && cmp -s "$work/$1.shown" "$work/copied"
}
for reply in lines line code table; do
  ask_and_copy "Write the $reply out"
  if ! eventually 600 copied_whole "$reply"; then
    fail "the $reply reply was copied as $(stat -c %s "$work/copied") bytes, not $(stat -c %s "$work/$reply.shown"): $(cmp "$work/$reply.shown" "$work/copied" 2>&1 | head -1)"
  fi
  # The message field has the keyboard again for the next question.
  xdotool mousemove --window "$window" "$((WIDTH - 250))" "$((HEIGHT - 50))" click 1
  settle
done
quit_unless_logged 'setMinimumSize|largest allowed size' "a widget of the transcript would be taller than Qt allows"
echo "replies of 200,000 lines, of one 20 MB line, of 200,000 lines of code and of a table of 50,000 rows were copied whole"
