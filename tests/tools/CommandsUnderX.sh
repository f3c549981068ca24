#!/usr/bin/env bash
# The commands reached by their keys in the running program on a virtual X server of its own, on a
# file holding "hello\nworld\n":
#   Ctrl+F, "world", Escape, "X", Ctrl+S: the find bar selected the match, typing replaced it.
#   "a", Ctrl+Shift+P, "save", Return: the palette's Save wrote the file.
#   Alt+Shift+F (Format, greyed in plain text), Alt+Q (bound to nothing), "b", Ctrl+S: only "b" typed.
#   Ctrl+L, "1", Return, "Z", Ctrl+S: the Go to Line sheet put the caret at the first line.
#   Ctrl+Shift+L, "q", Ctrl+S: the locked document took no typing and wrote nothing.
#   Ctrl+T opens a tab titled "Untitled" and Ctrl+W closes it again.
#   Ctrl+Shift+T opens a terminal tab whose shell runs what is typed there; Ctrl+Tab goes back.
#   Ctrl+Alt+P prints the whole document to a PDF file of one page.
# Each process is ended by its id.
# Usage: CommandsUnderX.sh <path of quarn>
set -euo pipefail
program="$1"
source "$(dirname "${BASH_SOURCE[0]}")/XSession.sh"

# Waits up to a minute for the file to hold exactly the text.
wait_for_contents() {
  local file="$1" expected="$2"
  for _ in $(seq 600); do
    [ -e "$file" ] && [ "$(cat "$file")" = "$expected" ] && return 0
    sleep 0.1
  done
  return 1
}

printf 'hello\nworld\n' >"$work/notes.txt"
"$program" "$work/notes.txt" 2>"$work/quarn.log" &
quarn_pid=$!
window="$(window_titled notes.txt)"
focus_window "$window"
settle 1

# Find selects the match; Escape closes the bar and gives the editor the focus with it selected.
xdotool key ctrl+f
settle
type_text "world"
settle 1
xdotool key Escape
settle
type_text "X"
settle
xdotool key ctrl+s
wait_for_contents "$work/notes.txt" "$(printf 'hello\nX')" ||
  fail "find, Escape and typing did not replace world: $(head -c 40 "$work/notes.txt")"

# The palette runs Save.
type_text "a"
settle
xdotool key ctrl+shift+p
settle
type_text "save"
settle
xdotool key Return
wait_for_contents "$work/notes.txt" "$(printf 'hello\nXa')" ||
  fail "the palette's Save did not write the file: $(head -c 40 "$work/notes.txt")"

# Chords type nothing, whether their command is greyed out or there is none.
xdotool key alt+shift+f alt+q
settle
type_text "b"
settle
xdotool key ctrl+s
wait_for_contents "$work/notes.txt" "$(printf 'hello\nXab')" ||
  fail "Alt+Shift+F and Alt+Q typed into the document: $(head -c 40 "$work/notes.txt")"

# Go to Line 1, a sheet of its own.
xdotool key ctrl+l
sheet="$(find_window '^Go to Line$')" || fail "Ctrl+L opened no Go to Line sheet"
focus_window "$sheet"
type_text "1"
xdotool key Return
settle
focus_window "$window"
type_text "Z"
settle
xdotool key ctrl+s
wait_for_contents "$work/notes.txt" "$(printf 'Zhello\nXab')" ||
  fail "Go to Line 1 did not put the caret on the first line: $(head -c 40 "$work/notes.txt")"

# Locked: typing changes nothing and nothing is saved.
before="$(sha256sum "$work/notes.txt")"
xdotool key ctrl+shift+l
settle
type_text "q"
settle
xdotool key ctrl+s
settle 2
[ "$(sha256sum "$work/notes.txt")" = "$before" ] || fail "the locked document was written: $(head -c 40 "$work/notes.txt")"

# A new tab, then closing it: the window takes the title of its current tab.
xdotool key ctrl+t
find_window '^Untitled$' >/dev/null || fail "Ctrl+T opened no Untitled tab"
settle
xdotool key ctrl+w
find_window '^notes\.txt$' >/dev/null || fail "Ctrl+W did not close the Untitled tab"
settle

# A terminal tab runs a local shell.
xdotool key ctrl+shift+t
settle 3
type_text "echo hi > '$work/t.txt'"
xdotool key Return
wait_for_contents "$work/t.txt" "hi" || fail "the terminal tab did not run the typed command"

# Round the ends of the tab row, back to the document.
xdotool key ctrl+Tab
find_window '^notes\.txt$' >/dev/null || fail "Ctrl+Tab did not go back to notes.txt"
settle

# Printing to a file. Without a print server the PDF writer is the only printer; it is chosen by
# name all the same. The scope is the panel's own tab, reached by the pointer: the dialog opens at
# a fixed place over the window on this display.
xdotool key ctrl+alt+p
panel="$(find_window '^Print$')" || fail "Ctrl+Alt+P opened no print panel"
focus_window "$panel"
settle
# The name list is searched by typing (a space would open it).
xdotool key alt+n
type_text "Print"
xdotool key alt+o
settle
xdotool mousemove --window "$panel" 190 161 click 1
settle
xdotool mousemove --window "$panel" 103 255 click 1
settle
xdotool key alt+f ctrl+a
type_text "$work/printed.pdf"
xdotool key Return
for _ in $(seq 600); do
  pdfinfo "$work/printed.pdf" >/dev/null 2>&1 && break
  sleep 0.1
done
pages="$(pdfinfo "$work/printed.pdf" 2>/dev/null | awk '/^Pages:/ { print $2 }' || true)"
[ "$pages" = "1" ] || fail "the printed PDF has ${pages:-no} pages, not 1"

kill "$quarn_pid"
wait "$quarn_pid" || true
quarn_pid=""
echo "find, the palette, chords of no command, Go to Line, the lock, tabs, a terminal tab and printing worked by their keys"
