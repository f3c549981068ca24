#!/usr/bin/env bash
# A save keeps the line read in the running program on a virtual X server of its own. A save opens
# the document again on the file written and counts its lines anew; the program's test seam
# (QUARN_TEST_INDEX_HOLD) holds that count after its first chunk while a file exists.
#   A log of 1,000,000 lines, shown as text at line 600,000. A click in the middle of the editor,
#   Home and "R" mark the line shown there. Saved with the count held, the lenses switched to the log
#   and back twice meanwhile: once the count is complete, "T" goes on at the caret, and a click at
#   the same place, Home and "U" go to the start of the same line. Saved with the count held again,
#   nothing switched: "W" goes on at the caret, and a click, Home and "X" again to that line's start.
# That line is the only one changed. The process is ended by its id.
# Usage: SaveReadingPlaceUnderX.sh <path of quarn>
set -euo pipefail
program="$1"
source "$(dirname "${BASH_SOURCE[0]}")/XSession.sh"

write_server_log
changed() { changed_lines "$work/original.log" "$work/server.log"; }

# Ctrl+S with the count of the file written held; returns once the file holds the edits and the
# journal of the edits is gone.
save_with_count_held() {
  local before
  before="$(sha256sum <"$work/server.log")"
  touch "$work/hold"
  xdotool key ctrl+s
  saved() { [ "$(sha256sum <"$work/server.log")" != "$before" ] && unjournaled; }
  eventually 300 saved || fail "Ctrl+S did not save"
}

QUARN_TEST_INDEX_HOLD="$work/hold" "$program" "$work/server.log" 2>"$work/quarn.log" &
quarn_pid=$!
window="$(window_titled server.log)"
focus_window "$window"
settle 1

mark_line_shown_at_600000 R

# Saved with the count held; the log and text twice meanwhile.
save_with_count_held
for _ in 1 2; do
  palette "Log"
  palette "Text"
done
rm "$work/hold"
type_until_taken T "$journal"
to_middle_line_start
type_text U

# Saved with the count held, nothing switched.
save_with_count_held
rm "$work/hold"
type_until_taken W "$journal"
to_middle_line_start
type_text X
xdotool key ctrl+s
x_saved() { grep -q "^XU" "$work/server.log" && unjournaled; }
eventually 300 x_saved || fail "X and U at the start of one line were not saved: $(changed | head -c 600)"

[ "$(changed | wc -l)" -eq 1 ] || fail "more than one line changed: $(changed | head -c 600)"
IFS=$'\t' read -r line text <<<"$(changed)"
original="$(sed -n "${line}p" "$work/original.log")"
[[ "$text" =~ ^XUW+R+T+(.*)$ ]] && [ "${BASH_REMATCH[1]}" = "$original" ] ||
  fail "line $line is not its text after XU, W, R and T: $text"
[ "$line" -gt 600000 ] && [ "$line" -lt 600100 ] || fail "the line marked, $line, is not on the screen of line 600,000"

kill "$quarn_pid"
wait "$quarn_pid" || true
quarn_pid=""
echo "both saves kept the line read, and the letters typed after them landed on it"
