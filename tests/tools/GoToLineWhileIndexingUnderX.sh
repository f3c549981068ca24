#!/usr/bin/env bash
# Go to Line before the line index has reached the line, in the running program on a virtual X
# server of its own. The program's test seam (QUARN_TEST_INDEX_HOLD) holds the index after its
# first chunk while a file exists, so line 150,000 of a 200,000-line file is not known when the
# Go to Line sheet is answered:
#   Ctrl+L, "150,000", Return, then "X": the document takes no typing while the line is waited for;
#   once the hold is lifted and the index is complete, "Y" and Ctrl+S write Y at the start of line
#   150,000: the caret went to the line asked for, and nothing else in the file changed.
# The process is ended by its id.
# Usage: GoToLineWhileIndexingUnderX.sh <path of quarn>
set -euo pipefail
program="$1"
source "$(dirname "${BASH_SOURCE[0]}")/XSession.sh"

# About 9 MB, more than the index's first chunk of 4 MiB; line 150,000 lies beyond it.
awk 'BEGIN { for (i = 1; i <= 200000; i++) printf "line %06d of a long file padded to be long enough\n", i }' \
  >"$work/big.txt"
cp "$work/big.txt" "$work/original.txt"

touch "$work/hold"
QUARN_TEST_INDEX_HOLD="$work/hold" "$program" "$work/big.txt" 2>"$work/quarn.log" &
quarn_pid=$!
window="$(window_titled big.txt)"
focus_window "$window"
settle 1

xdotool key ctrl+l
sheet="$(find_window '^Go to Line$')" || fail "Ctrl+L opened no Go to Line sheet"
focus_window "$sheet"
type_text "150,000"
xdotool key Return
settle
focus_window "$window"
type_text "X"
settle 1
[ -e "$work/hold" ] || fail "the hold went before the line was asked for"
rm "$work/hold"

# Typing is taken once the index is complete; until then each Y goes nowhere.
saved_y() {
  type_text "Y"
  xdotool key ctrl+s
  sleep 1
  ! cmp -s "$work/big.txt" "$work/original.txt"
}
eventually 60 saved_y || fail "no typing was saved once the index was complete"
target="$(sed -n '150000p' "$work/big.txt")"
[[ "$target" =~ ^Y+line\ 150000\  ]] || fail "line 150,000 does not start with the typed Y: $target (line 1: $(head -n 1 "$work/big.txt"))"
sed '150000s/^Y*//' "$work/big.txt" | cmp -s - "$work/original.txt" ||
  fail "the file changed elsewhere than at the start of line 150,000: $(diff <(sed '150000s/^Y*//' "$work/big.txt") "$work/original.txt" | head -n 4)"

kill "$quarn_pid"
wait "$quarn_pid" || true
quarn_pid=""
echo "Go to Line waited for line 150,000 and put the caret there; nothing was typed elsewhere"
