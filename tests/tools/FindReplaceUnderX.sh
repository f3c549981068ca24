#!/usr/bin/env bash
# Find and Replace in the running program on a virtual X server of its own, by keys as a user types
# them: Ctrl+Alt+F, the text to find, Tab, the replacement, the bar's "All" button, Ctrl+S. The file
# on disk must hold the replacement wherever the text was. The process is ended by its id.
# Runs inside KeyringSession.sh, which gives it a session bus for the accessibility bus.
# Usage: KeyringSession.sh FindReplaceUnderX.sh <path of quarn>
set -euo pipefail
program="$1"
source "$(dirname "${BASH_SOURCE[0]}")/XSession.sh"
source "$(dirname "${BASH_SOURCE[0]}")/AccessibleControls.sh"

printf 'cat one\nthe cat two\ncat\n' >"$work/pets.txt"
QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 "$program" "$work/pets.txt" 2>"$work/quarn.log" &
quarn_pid=$!
window="$(window_titled pets.txt)"
focus_window "$window"
settle 1
xdotool key ctrl+alt+f
settle
type_text "cat"
xdotool key Tab
type_text "dog"
# All is enabled once the scan has counted every match.
replace_all() { press_button "All"; }
eventually 300 replace_all || fail "the find bar showed no enabled All button"
# Replace All runs off the interface thread; a save asked for before it lands is refused, so the
# save is asked again until the file holds the replacement.
replaced() { [ "$(cat "$work/pets.txt")" = "$(printf 'dog one\nthe dog two\ndog')" ]; }
save_replaced() { xdotool key ctrl+s; settle; replaced; }
eventually 60 save_replaced || fail "pets.txt does not hold the replacement: $(head -c 80 "$work/pets.txt" | od -c | head -n 5)"
kill "$quarn_pid"
wait "$quarn_pid" || true
quarn_pid=""
echo "the replacement typed after Tab from the find field replaced every match on disk"
