#!/usr/bin/env bash
# The Navigator's outline follows the lens in the running program on a virtual X server of its
# own, read through the accessibility bus: data.json with the Navigator shown (Ctrl+Alt+O) lists
# its keys; the palette's "Hex" shows the byte lens and the outline empties; the palette's "Text"
# brings the keys back. The process is ended by its id.
# Runs inside KeyringSession.sh, which gives it a session bus for the accessibility bus.
# Usage: KeyringSession.sh NavigatorLensUnderX.sh <path of quarn>
set -euo pipefail
program="$1"
source "$(dirname "${BASH_SOURCE[0]}")/XSession.sh"
source "$(dirname "${BASH_SOURCE[0]}")/AccessibleControls.sh"

printf '{\n  "harbourLights": 1,\n  "zebraCrossing": {\n    "stripes": 7\n  }\n}\n' >"$work/data.json"
QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 "$program" "$work/data.json" 2>"$work/quarn.log" &
quarn_pid=$!
window="$(window_titled data.json)"
focus_window "$window"
settle 1

lists_keys() { window_shows "zebraCrossing" && window_shows "harbourLights"; }
lists_none() { ! window_shows "zebraCrossing" && ! window_shows "harbourLights"; }

xdotool key ctrl+alt+o
eventually 100 lists_keys || fail "the Navigator shown over data.json does not list its keys"

palette "Hex"
eventually 100 lists_none || fail "in the byte lens the Navigator still lists the text lens's keys"

palette "Text"
eventually 100 lists_keys || fail "back in the text lens the Navigator does not list the keys again"

kill "$quarn_pid"
wait "$quarn_pid" || true
quarn_pid=""
echo "the Navigator's outline emptied in the byte lens and came back in the text lens"
