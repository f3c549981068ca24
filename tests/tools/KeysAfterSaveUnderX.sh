#!/usr/bin/env bash
# Keys typed while a save runs and just after it, in the running program on a virtual X server of
# its own. A save writes the file (slowed here by QUARN_TEST_SAVE_WRITE_DELAY_MS), opens the
# document again on the file written and counts its lines anew (held here by QUARN_TEST_INDEX_HOLD
# while a file exists); the document takes no edits meanwhile.
#   A log of 1,000,000 lines, shown as text at line 600,000. A click in the middle of the editor,
#   Home and "X" mark the line shown there. Ctrl+S; "Q" while the file is written; "Z", Page Down and
#   "P" while the file written is counted. Once counted, the keys go on in that order: the line
#   reads "X", "QZ" and its text, and a line a page below has "P" after its first three characters.
#   Ctrl+S saves both lines; no other line changed. The process is ended by its id.
# Usage: KeysAfterSaveUnderX.sh <path of quarn>
set -euo pipefail
program="$1"
source "$(dirname "${BASH_SOURCE[0]}")/XSession.sh"

write_server_log
journaled() { [ -e "$journal" ]; }
changed() { changed_lines "$work/original.log" "$work/server.log"; }

QUARN_TEST_INDEX_HOLD="$work/hold" QUARN_TEST_SAVE_WRITE_DELAY_MS=200 "$program" "$work/server.log" \
  2>"$work/quarn.log" &
quarn_pid=$!
window="$(window_titled server.log)"
focus_window "$window"
settle 1

mark_line_shown_at_600000 X

before="$(sha256sum <"$work/server.log")"
touch "$work/hold"
xdotool key ctrl+s
# The save's staging folder stands beside the file while the file is written.
writing() { compgen -G "$work/.quarn-save-*" >/dev/null; }
eventually 300 writing || fail "Ctrl+S wrote nothing"
type_text Q
saved() { [ "$(sha256sum <"$work/server.log")" != "$before" ] && unjournaled && ! writing; }
eventually 600 saved || fail "Ctrl+S did not save"
# The count of the file written is held: the document takes no edits yet.
type_text Z
xdotool key Page_Down
type_text P
rm "$work/hold"

# Once the count lands the keys go on, and their edits are journaled a moment later.
eventually 300 journaled || fail "nothing typed after Ctrl+S reached the document"
xdotool key ctrl+s
both_saved() { grep -q "^X*QZ" "$work/server.log" && unjournaled; }
eventually 300 both_saved || fail "Q and Z typed during the save were not saved after X: $(changed | head -c 600)"

[ "$(changed | wc -l)" -eq 2 ] || fail "not exactly two lines changed: $(changed | head -c 600)"
{
  IFS=$'\t' read -r first first_text
  IFS=$'\t' read -r second second_text
} <<<"$(changed)"
original="$(sed -n "${first}p" "$work/original.log")"
[[ "$first_text" =~ ^X+QZ(.*)$ ]] && [ "${BASH_REMATCH[1]}" = "$original" ] ||
  fail "line $first is not X, Q, Z and its text: $first_text"
[ "$first" -gt 600000 ] && [ "$first" -lt 600100 ] || fail "the line marked, $first, is not on the screen of line 600,000"
original="$(sed -n "${second}p" "$work/original.log")"
[ "$second_text" = "${original:0:3}P${original:3}" ] || fail "line $second is not its text with P after three characters: $second_text"
[ "$second" -gt "$((first + 1))" ] || fail "P landed on line $second, not a page below line $first"

kill "$quarn_pid"
wait "$quarn_pid" || true
quarn_pid=""
echo "the keys typed while the save wrote and counted the file went on in order once it was counted"
