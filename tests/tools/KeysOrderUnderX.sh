#!/usr/bin/env bash
# What the user does right after a save, while the document takes no edits, happens in the order
# done, in the running program on a virtual X server of its own. A log of 1,000,000 lines, shown as
# text at line 600,000; "X" is typed at the start of the line shown in the middle of the editor
# (line M). Ctrl+S writes the file and counts its lines anew, the count held by
# QUARN_TEST_INDEX_HOLD while a file exists; meanwhile "Q" is typed, then the case's road, then the
# count is let go. Each case ends with Ctrl+S and checks the lines that changed.
#   goto: Ctrl+L 400 and "W": line M reads "XQ" and its text, line 400 "W" and its text.
#   find: Ctrl+F, "request 0700000 ", Return, Escape and "W": line M reads "XQ" and its text; the
#         word found on line 700,000, and only it, is replaced by "W".
#   undo: Edit ▸ Undo with the mouse, then "W": line M reads "XW" and its text.
#   save: "Save" from the palette: the file written holds "XQ" on line M.
#   lens: the wheel scrolls line M away, "Hex" and "Text" from the palette, then "W": line M reads
#         "XQ" and its text, and "W" starts a line above line 600,000, the first shown.
#   click: a click three lines below the middle, then "W": line M reads "XQ" and its text, and "W"
#          lands on a line a few lines below it.
#   quit, close: Ctrl+Q (Ctrl+W) and the count let go: a question about the unsaved "Q" comes,
#          Escape keeps the program, and "Q" is in the document.
#   stalled-quit, stalled-close: Ctrl+Q (Ctrl+W) while the count is still held: after a while a
#          question says what was typed is not applied yet; Escape keeps the program, and once the
#          count is let go "Q" is in the document.
#   many: 600 characters in ten lines (a typed clipboard) instead of "Q": once counted they are all
#         in the document, in order, and the status bar counts the ten lines they made.
# The texts of the question and the status bar are read through the accessibility bus. The process
# is ended by its id. Runs inside KeyringSession.sh, which gives it a session bus for that bus.
# Usage: KeyringSession.sh KeysOrderUnderX.sh <path of quarn>
#        goto|find|undo|save|lens|click|quit|close|stalled-quit|stalled-close|many
set -euo pipefail
program="$1"
scenario="$2"
source "$(dirname "${BASH_SOURCE[0]}")/XSession.sh"
source "$(dirname "${BASH_SOURCE[0]}")/AccessibleControls.sh"

visible_windows() { xdotool search --onlyvisible --pid "$quarn_pid" 2>/dev/null | wc -l; }
asking() { [ "$(visible_windows)" -ge 2 ]; }
not_asking() { [ "$(visible_windows)" -lt 2 ]; }
journaled() { [ -e "$journal" ]; }
# diff says "differ" by its status.
changed() { changed_lines "$work/original.log" "$work/server.log" || true; }
line_of() { sed -n "${1}p" "$work/original.log"; }

write_server_log
QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 QUARN_TEST_INDEX_HOLD="$work/hold" "$program" "$work/server.log" 2>"$work/quarn.log" &
quarn_pid=$!
window="$(window_titled server.log)"
focus_window "$window"
settle 1
mark_line_shown_at_600000 X

before="$(sha256sum <"$work/server.log")"
touch "$work/hold"
xdotool key ctrl+s
saved() { [ "$(sha256sum <"$work/server.log")" != "$before" ] && unjournaled; }
eventually 600 saved || fail "Ctrl+S did not save"
written="$(sha256sum <"$work/server.log")"

# A question that says the words comes while the program runs; Escape answers Cancel and the
# program goes on.
asked_then_cancelled() {
  local what="$1" words="$2"
  for _ in $(seq 600); do
    asking && break
    kill -0 "$quarn_pid" 2>/dev/null || fail "$what: quarn ended without a question"
    sleep 0.1
  done
  asking || fail "$what: no question came"
  eventually 100 alert_says "$words" || fail "$what: the question does not say \"$words\""
  xdotool key Escape
  eventually 100 not_asking || fail "$what: Escape did not close the question"
  kill -0 "$quarn_pid" 2>/dev/null || fail "$what: quarn ended after Cancel"
  focus_window "$window"
}

if [ "$scenario" = many ]; then
  typed=""
  for row in $(seq 10); do
    line="$(printf 'row%02d' "$row")$(printf '%.0s-' $(seq 55))"
    typed+="$line"$'\n'
    xdotool type --delay 5 "$line"
    xdotool key Return
  done
else
  type_text Q
fi

case "$scenario" in
  goto)
    go_to "Go to Line" 400
    type_text W
    ;;
  find)
    xdotool key ctrl+f
    settle
    type_text "request 0700000 "
    xdotool key Return Escape
    settle
    type_text W
    ;;
  undo)
    click_first_edit_item
    settle
    focus_window "$window"
    type_text W
    ;;
  save)
    palette "Save"
    ;;
  lens)
    eval "$(xdotool getwindowgeometry --shell "$window")"
    xdotool mousemove --window "$window" $((WIDTH / 2)) $((HEIGHT / 2)) click --repeat 80 --delay 10 4
    settle
    palette "Hex"
    palette "Text"
    type_text W
    ;;
  click)
    eval "$(xdotool getwindowgeometry --shell "$window")"
    xdotool mousemove --window "$window" $((WIDTH / 2)) $((HEIGHT / 2 + 50)) click 1
    settle
    type_text W
    ;;
  quit | close)
    [ "$scenario" = quit ] && xdotool key ctrl+q || xdotool key ctrl+w
    settle
    rm "$work/hold"
    # Asked about the "Q" applied, or, on a machine slow enough to count, first that it is not yet.
    asked_then_cancelled "$scenario" "server.log"
    ;;
  stalled-quit | stalled-close)
    [ "$scenario" = stalled-quit ] && xdotool key ctrl+q || xdotool key ctrl+w
    asked_then_cancelled "$scenario" "is not applied yet"
    ;;
  many) ;;
  *) fail "no such case: $scenario" ;;
esac
rm -f "$work/hold"

if [ "$scenario" = save ]; then
  # The palette's Save came after "Q": it writes "Q" once the count lets it.
  saved_q() { grep -q '^X*Q2024' "$work/server.log"; }
  eventually 600 saved_q || fail "Save from the palette did not write the Q typed before it: $(changed | head -c 600)"
  echo "Save from the palette, chosen after Q while the file was counted, wrote Q"
else
  # Once the count lands what waited is applied, and journaled a moment later.
  eventually 300 journaled || fail "nothing typed after Ctrl+S reached the document"
  if [ "$scenario" = many ]; then
    counted() { window_shows "1,000,010 lines" || window_shows "1000010 lines"; }
    eventually 100 counted || fail "the status bar does not count the ten lines typed"
  fi
  xdotool key ctrl+s
  resaved() { [ "$(sha256sum <"$work/server.log")" != "$written" ] && unjournaled; }
  eventually 600 resaved || fail "the second Ctrl+S did not save"
fi

if [ "$scenario" = many ]; then
  first="$(grep -n '^X*row01' "$work/server.log" | head -n 1 | cut -d: -f1)"
else
  # The changed line on the screen of line 600,000.
  first="$(changed | awk -F '\t' '$1 > 600000 && $1 < 600100 { print $1; exit }')"
fi
[ -n "$first" ] || fail "no line on the screen of line 600,000 changed: $(changed | head -c 600)"
[ "$first" -gt 600000 ] && [ "$first" -lt 600100 ] || fail "the line marked, $first, is not on the screen of line 600,000"
original="$(line_of "$first")"
text_of() { changed | awk -F '\t' -v n="$1" '$1 == n { print substr($0, length($1) + 2) }'; }
marked="$(sed -n "${first}p" "$work/server.log")"

case "$scenario" in
  goto)
    [[ "$marked" =~ ^X+Q(.*)$ ]] && [ "${BASH_REMATCH[1]}" = "$original" ] || fail "line $first is not X, Q and its text: $marked"
    [ "$(text_of 400)" = "W$(line_of 400)" ] || fail "line 400 is not W and its text: $(changed | head -c 600)"
    [ "$(changed | wc -l)" -eq 2 ] || fail "not exactly two lines changed: $(changed | head -c 600)"
    ;;
  find)
    [[ "$marked" =~ ^X+Q(.*)$ ]] && [ "${BASH_REMATCH[1]}" = "$original" ] || fail "line $first is not X, Q and its text: $marked"
    [ "$(text_of 700000)" = "2024-01-02 10:00:00 INFO Wserved in a while" ] ||
      fail "the word found on line 700,000 was not replaced by W: $(changed | head -c 600)"
    [ "$(changed | wc -l)" -eq 2 ] || fail "not exactly two lines changed: $(changed | head -c 600)"
    ;;
  undo)
    [[ "$marked" =~ ^X+W(.*)$ ]] && [ "${BASH_REMATCH[1]}" = "$original" ] || fail "line $first is not X, W and its text: $marked"
    [ "$(changed | wc -l)" -eq 1 ] || fail "not exactly one line changed: $(changed | head -c 600)"
    ;;
  save)
    [[ "$marked" =~ ^X+Q(.*)$ ]] && [ "${BASH_REMATCH[1]}" = "$original" ] || fail "line $first is not X, Q and its text: $marked"
    ;;
  click)
    [[ "$marked" =~ ^X+Q(.*)$ ]] && [ "${BASH_REMATCH[1]}" = "$original" ] || fail "line $first is not X, Q and its text: $marked"
    [ "$(changed | wc -l)" -eq 2 ] || fail "not exactly two lines changed: $(changed | head -c 600)"
    second="$(changed | sed -n 2p | cut -f 1)"
    [ "$second" -gt "$first" ] && [ "$second" -lt "$((first + 10))" ] || fail "W landed on line $second, not a few lines below $first"
    [ "$(text_of "$second" | tr -d W)" = "$(line_of "$second")" ] || fail "line $second is not its text with W in it: $(text_of "$second")"
    ;;
  lens)
    [[ "$marked" =~ ^X+Q(.*)$ ]] && [ "${BASH_REMATCH[1]}" = "$original" ] || fail "line $first is not X, Q and its text: $marked"
    [ "$(changed | wc -l)" -eq 2 ] || fail "not exactly two lines changed: $(changed | head -c 600)"
    second="$(changed | sed -n 1p | cut -f 1)"
    [ "$second" -lt 600000 ] || fail "W landed on line $second, not above line 600,000"
    [ "$(text_of "$second")" = "W$(line_of "$second")" ] || fail "line $second is not W and its text: $(text_of "$second")"
    ;;
  quit | close | stalled-quit | stalled-close)
    [[ "$marked" =~ ^X+Q(.*)$ ]] && [ "${BASH_REMATCH[1]}" = "$original" ] || fail "line $first is not X, Q and its text: $marked"
    ;;
  many)
    [[ "$marked" =~ ^X+row01 ]] || fail "line $first is not X and the first typed row: $marked"
    expected="$(printf '%s%s' "$typed" "$original" | sed '1s/^/X/')"
    got="$(sed -n "${first},$((first + 10))p" "$work/server.log" | sed '1s/^X*/X/')"
    [ "$got" = "$expected" ] || fail "the typed rows did not land in order: $(printf '%s' "$got" | head -c 900)"
    ;;
esac

kill "$quarn_pid"
wait "$quarn_pid" || true
quarn_pid=""
echo "$scenario: what was done while the file written was counted happened in the order done"
