#!/usr/bin/env bash
# A chord is a command or nothing in every lens, in the running program on a virtual X server of its
# own, by real keys. One tab a lens, in this order: notes.txt (text), data.bin (bytes), wide.txt
# (decoded UTF-16), server.log (log), data.csv (table), readme.md (Markdown) and a terminal tab.
# In each lens whose view has the keyboard, Alt+1, Alt+2, Alt+A, Alt+Q, Alt+W, Alt+Shift+K, Super+B,
# Ctrl+Return and Alt+Backspace change nothing; where the view edits, a plain key typed after them
# and Ctrl+S leave on disk that key alone (the text; the byte lens's unit and ASCII columns). From
# every lens Ctrl+Tab shows the next tab and Ctrl+Shift+Tab the one before. The window's commands by
# their other roads from the byte lens: the palette's "Show Next Tab" and the Window menu's "Show
# Previous Tab", reached through the accessibility bus. The read-only files are left as they were.
# The process is ended by its id.
# Runs inside KeyringSession.sh, which gives it a session bus for the accessibility bus.
# Usage: KeyringSession.sh ChordsInLensesUnderX.sh <path of quarn>
set -euo pipefail
program="$1"
source "$(dirname "${BASH_SOURCE[0]}")/XSession.sh"
source "$(dirname "${BASH_SOURCE[0]}")/AccessibleControls.sh"

# The chords no command of the keymap takes, pressed in the view that has the keyboard.
press_chords() {
  xdotool key --delay 60 alt+1 alt+2 alt+a alt+q alt+w alt+shift+k super+b ctrl+Return alt+BackSpace
  settle
}
# Ctrl+S, then the file holds exactly the bytes of the other file. Once: a second Ctrl+S while the
# first save writes is refused with an alert.
save_until_same() {
  local file="$1" expected="$2"
  xdotool key ctrl+s
  same() { cmp -s "$file" "$expected"; }
  eventually 600 same || fail "$3: $(od -An -tx1 -N 16 "$file")"
}
# From the current tab (the first title) Ctrl+Shift+Tab shows the tab before it and, once back,
# Ctrl+Tab the one after it, which stays shown.
leave_both_ways() {
  local here="$1" before="$2" after="$3"
  press_until_titled "$before" ctrl+shift+Tab
  press_until_titled "$here" ctrl+Tab
  press_until_titled "$after" ctrl+Tab
}

printf 'hello\n' >"$work/notes.txt"
awk 'BEGIN { for (i = 0; i < 64; i++) printf "%c", i }' >"$work/data.bin"
printf '\377\376h\000i\000\n\000' >"$work/wide.txt"
printf '2024-01-02 10:00:00 INFO started\n2024-01-02 10:00:01 ERROR failed\n' >"$work/server.log"
printf 'name,qty\napple,3\n' >"$work/data.csv"
printf '# Title\n\nSome text.\n' >"$work/readme.md"
for name in data.bin wide.txt server.log data.csv readme.md; do cp "$work/$name" "$work/$name.original"; done

QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 "$program" "$work/notes.txt" 2>"$work/quarn.log" &
quarn_pid=$!
window="$(window_titled notes.txt)"
for name in data.bin wide.txt server.log data.csv readme.md; do
  timeout 60 "$program" "$work/$name" 2>>"$work/quarn.log" || fail "quarn $name did not hand its file over"
  window_titled "$name" >/dev/null
done
focus_window "$window"
settle 1
press_until_titled Terminal ctrl+shift+t
settle 3
press_until_titled notes.txt ctrl+Tab
settle 1

# The text lens.
press_chords
type_text "b"
printf 'bhello\n' >"$work/notes.expected"
save_until_same "$work/notes.txt" "$work/notes.expected" "the chords typed into the text lens"
leave_both_ways notes.txt Terminal data.bin

# The byte lens, its unit columns and its ASCII column, from the document's first byte.
cp "$work/data.bin.original" "$work/data.bin.expected"
printf 'A' | dd of="$work/data.bin.expected" conv=notrunc status=none
xdotool key ctrl+Home
press_chords
type_text "41"
save_until_same "$work/data.bin" "$work/data.bin.expected" "the chords typed into the byte lens's unit columns"
leave_both_ways data.bin notes.txt wide.txt
press_until_titled data.bin ctrl+shift+Tab
printf 'Z' | dd of="$work/data.bin.expected" conv=notrunc status=none
xdotool key ctrl+Home Tab
press_chords
type_text "Z"
save_until_same "$work/data.bin" "$work/data.bin.expected" "the chords typed into the byte lens's ASCII column"
leave_both_ways data.bin notes.txt wide.txt
press_until_titled data.bin ctrl+shift+Tab
# The window's commands by the palette and the menu from the byte lens.
palette "Show Next Tab"
eventually 100 titled wide.txt || fail "the palette's Show Next Tab from the byte lens showed $(title)"
press_until_titled data.bin ctrl+shift+Tab
previous_by_menu() { choose_menu_item "Window" "Show Previous Tab"; }
eventually 100 previous_by_menu || fail "the Window menu has no enabled Show Previous Tab"
eventually 100 titled notes.txt || fail "the Window menu's Show Previous Tab from the byte lens showed $(title)"
# A menu chosen through the accessibility bus leaves the menu bar taking the keys, as a mouse does not.
xdotool key Escape
press_until_titled data.bin ctrl+Tab
press_until_titled wide.txt ctrl+Tab

# The lenses that only show: decoded text, log, table, Markdown; then the terminal tab, whose keys
# are the shell's but for the window's.
press_chords
leave_both_ways wide.txt data.bin server.log
press_chords
leave_both_ways server.log wide.txt data.csv
press_chords
leave_both_ways data.csv server.log readme.md
press_chords
leave_both_ways readme.md data.csv Terminal
leave_both_ways Terminal readme.md notes.txt

for name in wide.txt server.log data.csv readme.md; do
  cmp -s "$work/$name" "$work/$name.original" || fail "$name changed on disk"
done
kill "$quarn_pid"
wait "$quarn_pid" || true
quarn_pid=""
echo "chords typed nothing in any lens, and Ctrl+Tab, Ctrl+Shift+Tab, the palette and the menu went round the tabs from each"
