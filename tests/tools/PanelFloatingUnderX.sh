#!/usr/bin/env bash
# Panels floated in the running program on a virtual X server of its own: the navigator shown by
# Ctrl+Alt+O floats by View ▸ Panels ▸ "Undock Navigator", whose item is enabled while the panel
# shows; the shell panel shown from the palette floats by its "⤢" button; after Ctrl+Q and a new
# start both come back in floating windows of their own.
# Runs inside KeyringSession.sh, which gives it a session bus. The process is ended by its id.
# Usage: KeyringSession.sh PanelFloatingUnderX.sh <path of quarn>
set -euo pipefail
program="$1"
source "$(dirname "${BASH_SOURCE[0]}")/XSession.sh"
require_tools jq
source "$(dirname "${BASH_SOURCE[0]}")/AccessibleControls.sh"

start_program() {
  QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 SHELL=/bin/sh "$program" "$work/notes.txt" 2>>"$work/quarn.log" &
  quarn_pid=$!
  window="$(window_titled notes.txt)"
}
floats() { xdotool search --onlyvisible --name "^$1\$" >/dev/null 2>&1; }

printf 'first line\nsecond line\n' >"$work/notes.txt"
start_program
focus_window "$window"
settle 1
xdotool key ctrl+alt+o
settle 1
status=0
undock() { choose_menu_item View Panels "Undock Navigator" || { status=$? && return 1; }; }
eventually 100 undock || {
  [ "$status" != 2 ] || fail "View ▸ Panels ▸ Undock Navigator is disabled while the navigator shows"
  fail "the menu bar offered no View ▸ Panels ▸ Undock Navigator"
}
eventually 100 floats Navigator || fail "Undock Navigator did not float the navigator"

focus_window "$window"
settle
palette "Shell"
pop_out() { press_button "⤢"; }
eventually 100 pop_out || fail "the shell panel showed no ⤢ button"
eventually 100 floats Shell || fail "the ⤢ button did not float the shell panel"

focus_window "$window"
settle
quit_with_ctrl_q
settings="$XDG_CONFIG_HOME/Quarn/defaults.json"
for panel in navigator shell; do
  [ "$(jq -r ".\"dock.$panel.placement\"" "$settings")" = floating ] ||
    fail "the settings do not hold the floating $panel: $(cat "$settings")"
done

start_program
eventually 100 floats Navigator || fail "the floating navigator did not come back after a relaunch"
eventually 100 floats Shell || fail "the floating shell panel did not come back after a relaunch"
echo "the navigator floated from the menu, the shell panel from its button, and both floated again after a relaunch"
