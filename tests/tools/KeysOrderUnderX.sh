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
# A paste takes what the cut or copy chosen before it took; the clipboard holds "BEFORE" at first:
#   cut-paste: Shift+End, Ctrl+X, Down, Home, Ctrl+V: line M reads "XQ", line M+1 its original
#         text (what was cut) and its own.
#   copy-paste: the same with Ctrl+C: line M reads "XQ" and its text, line M+1 that text and its own.
#   menu-cut: Shift+End, Edit ▸ Cut with the mouse, then Paste from the context menu opened a few
#         lines below: line M reads "XQ", and the line clicked holds the cut text.
#   selection: a caret added below, Shift+Right to two before the line's end, Ctrl+C (two
#         selections), Escape (the caret on line M stays), two lines down, Home, Ctrl+V: the two
#         selections' texts, a line feed between them, start line M+2.
#   lens-back: Ctrl+L 400, "B2", "Hex" and "Text" from the palette, "G7", and once all is in "N":
#         line 400 reads "B2G7N" and its text, and line M "XQ" and its text.
# Input that waits is unsaved work for what replaces the document; another program renames a changed
# copy (line 10 "THEIRS") over the file:
#   auto-reload: while "Q" waits: the header says the file changed; once counted, "Q" is in and the
#         banner asks instead of reloading. Saved: "XQ" on line M, line 10 the user's.
#   banner-reload: automatic reloads off, the file replaced before "Q", the banner's Reload pressed
#         after it: once counted a question asks to discard the unsaved changes; Cancel keeps "Q".
#   shell-insert: the shell panel runs `printf ABC`: once counted its output goes in after "Q" and the
#         panel says "inserted 3 chars": line M reads "XQABC" and its text.
# A click waits its turn; over data.json (60,000 items of eight lines under {"items": [...]}) shown
# at line 240,000, whose headers are pinned over the top of the text:
#   sticky, breadcrumb: a click on the first pinned row (the breadcrumb's "items"), then "W": line M
#         reads "XQ" and its text, and "W" lands on a header's line above it.
# The texts of the question and the status bar are read through the accessibility bus. The process
# is ended by its id. Runs inside KeyringSession.sh, which gives it a session bus for that bus.
# Usage: KeyringSession.sh KeysOrderUnderX.sh <path of quarn>
#        goto|find|undo|save|lens|click|quit|close|stalled-quit|stalled-close|many|cut-paste|copy-paste|
#        menu-cut|selection|lens-back|auto-reload|banner-reload|shell-insert|sticky|breadcrumb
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
changed() { changed_lines "$original" "$document" || true; }
line_of() { sed -n "${1}p" "$original"; }
saved_line() { sed -n "${1}p" "$document"; }
# Another program renames a copy of the file, whose line 10 reads "THEIRS", over it.
replace_file() {
  sed '10s/.*/THEIRS/' "$document" >"$document.new"
  mv "$document.new" "$document"
}

case "$scenario" in
  sticky | breadcrumb)
    document="$work/data.json"
    original="$work/original.json"
    journal="$document.quarn-journal"
    shown_at=240000
    awk 'BEGIN {
      printf "{\n  \"items\": [\n"
      for (i = 0; i < 60000; i++)
        printf "    {\n      \"id\": %d,\n      \"tags\": [\n        \"a\",\n        \"b\"\n      ]\n    }%s\n", i, i < 59999 ? "," : ""
      printf "  ]\n}\n"
    }' >"$document"
    cp "$document" "$original"
    ;;
  *)
    write_server_log
    document="$work/server.log"
    original="$work/original.log"
    shown_at=600000
    ;;
esac
if [ "$scenario" = banner-reload ]; then
  printf '{"update.feedURL":"https://127.0.0.1:9/appcast.json","autoReloadCleanDocuments":false}\n' \
    >"$XDG_CONFIG_HOME/Quarn/defaults.json"
fi
# The clipboard holds a text of its own until the program takes it.
printf 'BEFORE' | xclip -selection clipboard >/dev/null 2>&1
SHELL=/bin/sh QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 QUARN_TEST_INDEX_HOLD="$work/hold" "$program" "$document" \
  2>"$work/quarn.log" &
quarn_pid=$!
window="$(window_titled "$(basename "$document")")"
focus_window "$window"
settle 1
if [ "$shown_at" = 600000 ]; then
  mark_line_shown_at_600000 X
else
  # Nothing is pinned over the text at the file's start: where the editor begins is read there.
  eval "$(xdotool getwindowgeometry --shell "$window")"
  column_colours $((WIDTH - 40)) >"$work/column.start"
  editor_top="$(editor_top_in "$work/column.start")"
  [ -n "$editor_top" ] || fail "the editor's top was not found in the window"
  go_to "Go to Line" "$shown_at"
  to_middle_line_start
  type_until_taken X "$journal"
fi

before="$(sha256sum <"$document")"
touch "$work/hold"
xdotool key ctrl+s
saved() { [ "$(sha256sum <"$document")" != "$before" ] && unjournaled; }
eventually 600 saved || fail "Ctrl+S did not save"
written="$(sha256sum <"$document")"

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

if [ "$scenario" = banner-reload ]; then
  # Nothing waits yet: the change of the clean document is asked about at once.
  replace_file
  eventually 300 window_shows "This file changed on disk." || fail "banner-reload: the banner did not show"
  written="$(sha256sum <"$document")"
  focus_window "$window"
fi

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
  cut-paste) xdotool key shift+End ctrl+x Down Home ctrl+v ;;
  copy-paste) xdotool key shift+End ctrl+c Down Home ctrl+v ;;
  menu-cut)
    xdotool key shift+End
    open_edit_menu
    # Cut and Paste are the third items of either menu.
    click_menu_item 3
    settle
    eval "$(xdotool getwindowgeometry --shell "$window")"
    xdotool mousemove --window "$window" $((WIDTH / 2)) $((HEIGHT / 2 + 50)) click 3
    context_open() { [ -n "$(popup_menu)" ]; }
    eventually 100 context_open || fail "the right click opened no context menu"
    menu="$(popup_menu)"
    settle
    click_menu_item 3
    settle
    focus_window "$window"
    ;;
  selection)
    # Every line of the log is as long: from column 2 the same count of characters selects the rest
    # of line M but its last two, and all of line M+1 after its first two.
    xdotool key alt+shift+Down
    xdotool key --delay 10 --repeat $(($(line_of 1 | wc -c) - 3)) shift+Right
    xdotool key ctrl+c Escape Down Down Home ctrl+v
    ;;
  lens-back)
    go_to "Go to Line" 400
    type_text B2
    palette "Hex"
    palette "Text"
    type_text G7
    ;;
  auto-reload)
    replace_file
    written="$(sha256sum <"$document")"
    # The header says it at once; what it does waits for "Q".
    eventually 300 window_shows "Changed on disk" || fail "auto-reload: the header did not say the file changed"
    window_shows "This file changed on disk." && fail "auto-reload: the banner asked before the keys were in"
    ;;
  banner-reload)
    press_button "Reload" || fail "banner-reload: the banner has no Reload"
    ;;
  shell-insert)
    palette "Shell"
    type_text "printf ABC"
    xdotool key Return
    settle 1
    window_shows "inserted" && fail "shell-insert: the panel said it inserted before the document took it"
    ;;
  sticky)
    eval "$(xdotool getwindowgeometry --shell "$window")"
    xdotool mousemove --window "$window" $((WIDTH - 40)) $((editor_top + 5)) click 1
    settle
    type_text W
    ;;
  breadcrumb)
    press_button "items" || fail "the breadcrumb shows no items"
    settle
    focus_window "$window"
    type_text W
    ;;
  *) fail "no such case: $scenario" ;;
esac
rm -f "$work/hold"

case "$scenario" in
  lens-back)
    # Once all is in, the caret stays where the keys went: the next key lands there too.
    eventually 300 journaled || fail "lens-back: nothing typed after Ctrl+S reached the document"
    type_text N
    ;;
  auto-reload)
    eventually 300 window_shows "This file changed on disk." ||
      fail "auto-reload: once the keys were in, no banner asked about the change on disk"
    ;;
  banner-reload)
    asked_then_cancelled "$scenario" "discard unsaved changes"
    ;;
  shell-insert)
    eventually 300 window_shows "inserted 3 chars" || fail "shell-insert: the panel did not say it inserted 3 chars"
    ;;
esac

if [ "$scenario" = save ]; then
  # The palette's Save came after "Q": it writes "Q" once the count lets it.
  saved_q() { grep -q '^X*Q2024' "$document"; }
  eventually 600 saved_q || fail "Save from the palette did not write the Q typed before it: $(changed | head -c 600)"
  echo "Save from the palette, chosen after Q while the file was counted, wrote Q"
else
  # Once the count lands what waited is applied, and journaled a moment later (not against a file
  # changed on disk, where the banner or the question said it).
  case "$scenario" in
    auto-reload | banner-reload) ;;
    *) eventually 300 journaled || fail "nothing typed after Ctrl+S reached the document" ;;
  esac
  if [ "$scenario" = many ]; then
    counted() { window_shows "1,000,010 lines" || window_shows "1000010 lines"; }
    eventually 100 counted || fail "the status bar does not count the ten lines typed"
  fi
  xdotool key ctrl+s
  resaved() { [ "$(sha256sum <"$document")" != "$written" ] && unjournaled; }
  eventually 600 resaved || fail "the second Ctrl+S did not save"
fi

if [ "$scenario" = many ]; then
  first="$(grep -n '^X*row01' "$document" | head -n 1 | cut -d: -f1)"
else
  # The line marked with X on the screen of the line shown; found by its X, as lines may be added.
  first="$(sed -n "$((shown_at + 1)),$((shown_at + 99))p" "$document" | grep -n '^X' | head -n 1 | cut -d: -f1)"
  [ -z "$first" ] || first=$((shown_at + first))
fi
[ -n "$first" ] || fail "no line on the screen of line $shown_at was marked: $(changed | head -c 600)"
[ "$first" -gt "$shown_at" ] && [ "$first" -lt $((shown_at + 100)) ] ||
  fail "the line marked, $first, is not on the screen of line $shown_at"
original_text="$(line_of "$first")"
text_of() { changed | awk -F '\t' -v n="$1" '$1 == n { print substr($0, length($1) + 2) }'; }
marked="$(saved_line "$first")"
# Line M reads X, Q and its text.
marked_xq() { [[ "$marked" =~ ^X+Q(.*)$ ]] && [ "${BASH_REMATCH[1]}" = "$original_text" ] || fail "line $first is not X, Q and its text: $marked"; }

case "$scenario" in
  goto)
    marked_xq
    [ "$(text_of 400)" = "W$(line_of 400)" ] || fail "line 400 is not W and its text: $(changed | head -c 600)"
    [ "$(changed | wc -l)" -eq 2 ] || fail "not exactly two lines changed: $(changed | head -c 600)"
    ;;
  find)
    marked_xq
    [ "$(text_of 700000)" = "2024-01-02 10:00:00 INFO Wserved in a while" ] ||
      fail "the word found on line 700,000 was not replaced by W: $(changed | head -c 600)"
    [ "$(changed | wc -l)" -eq 2 ] || fail "not exactly two lines changed: $(changed | head -c 600)"
    ;;
  undo)
    [[ "$marked" =~ ^X+W(.*)$ ]] && [ "${BASH_REMATCH[1]}" = "$original_text" ] || fail "line $first is not X, W and its text: $marked"
    [ "$(changed | wc -l)" -eq 1 ] || fail "not exactly one line changed: $(changed | head -c 600)"
    ;;
  save)
    marked_xq
    ;;
  click)
    marked_xq
    [ "$(changed | wc -l)" -eq 2 ] || fail "not exactly two lines changed: $(changed | head -c 600)"
    second="$(changed | sed -n 2p | cut -f 1)"
    [ "$second" -gt "$first" ] && [ "$second" -lt "$((first + 10))" ] || fail "W landed on line $second, not a few lines below $first"
    [ "$(text_of "$second" | tr -d W)" = "$(line_of "$second")" ] || fail "line $second is not its text with W in it: $(text_of "$second")"
    ;;
  lens)
    marked_xq
    [ "$(changed | wc -l)" -eq 2 ] || fail "not exactly two lines changed: $(changed | head -c 600)"
    second="$(changed | sed -n 1p | cut -f 1)"
    [ "$second" -lt 600000 ] || fail "W landed on line $second, not above line 600,000"
    [ "$(text_of "$second")" = "W$(line_of "$second")" ] || fail "line $second is not W and its text: $(text_of "$second")"
    ;;
  quit | close | stalled-quit | stalled-close)
    marked_xq
    ;;
  cut-paste | copy-paste)
    if [ "$scenario" = cut-paste ]; then
      [[ "$marked" =~ ^X+Q$ ]] || fail "line $first is not X and Q alone, the rest cut: $marked"
    else
      marked_xq
    fi
    [ "$(saved_line $((first + 1)))" = "$original_text$(line_of $((first + 1)))" ] ||
      fail "line $((first + 1)) is not the text of line $first and its own: $(saved_line $((first + 1)))"
    [ "$(changed | wc -l)" -eq 2 ] || fail "not exactly two lines changed: $(changed | head -c 600)"
    ;;
  menu-cut)
    [[ "$marked" =~ ^X+Q$ ]] || fail "line $first is not X and Q alone, the rest cut: $marked"
    [ "$(changed | wc -l)" -eq 2 ] || fail "not exactly two lines changed: $(changed | head -c 600)"
    second="$(changed | sed -n 2p | cut -f 1)"
    [ "$second" -gt "$first" ] && [ "$second" -lt "$((first + 10))" ] || fail "the paste landed on line $second, not a few lines below $first"
    pasted="$(text_of "$second")"
    [ "${pasted/"$original_text"/}" = "$(line_of "$second")" ] ||
      fail "line $second is not its text with the cut text in it: $pasted"
    ;;
  selection)
    marked_xq
    [ "$(saved_line $((first + 2)))" = "${original_text:0:$((${#original_text} - 2))}" ] ||
      fail "line $((first + 2)) is not the first selection's text: $(saved_line $((first + 2)))"
    [ "$(saved_line $((first + 3)))" = "$(line_of $((first + 1)) | cut -c 3-)$(line_of $((first + 2)))" ] ||
      fail "line $((first + 3)) is not the second selection's text and line $((first + 2))'s: $(saved_line $((first + 3)))"
    [ "$(wc -l <"$document")" -eq 1000001 ] || fail "the paste did not add exactly one line: $(wc -l <"$document")"
    ;;
  lens-back)
    marked_xq
    [ "$(text_of 400)" = "B2G7N$(line_of 400)" ] || fail "line 400 is not B2, G7, N and its text: $(changed | head -c 600)"
    [ "$(changed | wc -l)" -eq 2 ] || fail "not exactly two lines changed: $(changed | head -c 600)"
    ;;
  auto-reload | banner-reload)
    marked_xq
    [ "$(saved_line 10)" = "$(line_of 10)" ] || fail "line 10 is not the user's: $(saved_line 10)"
    [ "$(changed | wc -l)" -eq 1 ] || fail "not exactly one line changed: $(changed | head -c 600)"
    ;;
  shell-insert)
    [[ "$marked" =~ ^X+QABC(.*)$ ]] && [ "${BASH_REMATCH[1]}" = "$original_text" ] ||
      fail "line $first is not X, Q, the output ABC and its text: $marked"
    ;;
  sticky | breadcrumb)
    marked_xq
    [ "$(changed | wc -l)" -eq 2 ] || fail "not exactly two lines changed: $(changed | head -c 600)"
    header="$(changed | sed -n 1p | cut -f 1)"
    [ "$header" -lt "$first" ] || fail "W landed on line $header, not on a header above line $first"
    [ "$(text_of "$header" | tr -d W)" = "$(line_of "$header")" ] || fail "line $header is not its text with W in it: $(text_of "$header")"
    [[ "$(line_of "$header")" =~ [\{\[]$ ]] || fail "W landed on line $header, which opens nothing: $(line_of "$header")"
    ;;
  many)
    [[ "$marked" =~ ^X+row01 ]] || fail "line $first is not X and the first typed row: $marked"
    expected="$(printf '%s%s' "$typed" "$original_text" | sed '1s/^/X/')"
    got="$(sed -n "${first},$((first + 10))p" "$document" | sed '1s/^X*/X/')"
    [ "$got" = "$expected" ] || fail "the typed rows did not land in order: $(printf '%s' "$got" | head -c 900)"
    ;;
esac

kill "$quarn_pid"
wait "$quarn_pid" || true
quarn_pid=""
echo "$scenario: what was done while the file written was counted happened in the order done"
