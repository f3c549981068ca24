#!/usr/bin/env bash
# Files dropped on the running program's window on a virtual X server of its own, through the X
# drag-and-drop protocol, as a file manager drops them (the drop tool owns the drag's data and
# speaks the protocol to the window; the program takes it through its toolkit's own drop path):
#   on a terminal tab running a shell: the file opens in a tab of its own and the shell runs on;
#   a file open in another tab: that tab comes to the front, where an edit is saved to the file,
#   and no second tab of it appears;
#   on an empty untitled tab (Ctrl+N): the tab takes the file.
# Usage: DropUnderX.sh <path of quarn> <path of the drop tool>
set -euo pipefail
program="$1"
drop_tool="$2"
source "$(dirname "${BASH_SOURCE[0]}")/XSession.sh"

# Drops the file on the middle of the window; the tab it leads to shows.
drop_file() {
  "$drop_tool" "$window" 500 400 "$1" || fail "the window did not take the drop of $1"
  eventually 300 titled "$2" || fail "after the drop of $1 the window shows $(title), not $2"
}

# The titles of the tabs after the shown one, in order round to it, one Ctrl+Tab each.
tabs_after_shown() {
  local start before now tick press
  start="$(title)"
  for press in $(seq 1 8); do
    before="$(title)"
    xdotool key ctrl+Tab
    for tick in $(seq 1 300); do
      now="$(title)"
      [ "$now" != "$before" ] && break
      sleep 0.1
    done
    [ "$now" != "$before" ] || fail "Ctrl+Tab left the tab $before shown"
    printf '%s\n' "$now"
    [ "$now" = "$start" ] && return 0
  done
}

printf 'first\n' >"$work/a.txt"
printf 'second\n' >"$work/b.txt"
printf 'third\n' >"$work/c.txt"
SHELL=/bin/sh ENV= PS1='$ ' "$program" "$work/a.txt" 2>"$work/quarn.log" &
quarn_pid=$!
window="$(window_titled a.txt)"
focus_window "$window"
settle 1

press_until_titled Terminal ctrl+shift+t
settle 3
in_terminal "echo \$\$ > '$work/shell.pid'"
eventually 300 has_number "$work/shell.pid" || fail "the terminal's shell did not answer"
shell="$(cat "$work/shell.pid")"

# On the terminal: a tab of its own, the shell untouched.
drop_file "$work/b.txt" b.txt
kill -0 "$shell" 2>/dev/null || fail "dropping b.txt on the terminal tab ended its shell"
press_until_titled Terminal ctrl+Tab
in_terminal "echo alive > '$work/alive.txt'"
eventually 300 holds "$work/alive.txt" alive || fail "the terminal no longer runs what is typed"

# A file open in another tab comes to the front, and is the only tab of it.
drop_file "$work/a.txt" a.txt
xdotool mousemove --window "$window" 500 400 click 1
xdotool key ctrl+Home
type_text "Z"
xdotool key ctrl+s
eventually 300 holds "$work/a.txt" Zfirst || fail "the edit after the drop of a.txt did not reach it: $(cat "$work/a.txt")"
tabs="$(tabs_after_shown | paste -sd,)"
[ "$tabs" = "Terminal,b.txt,a.txt" ] || fail "the tabs after a.txt are $tabs, not Terminal,b.txt,a.txt"

# An empty untitled tab takes the file dropped on it.
press_until_titled Untitled ctrl+n
drop_file "$work/c.txt" c.txt
tabs="$(tabs_after_shown | paste -sd,)"
[ "$tabs" = "Terminal,b.txt,a.txt,c.txt" ] || fail "the tabs after c.txt are $tabs, not Terminal,b.txt,a.txt,c.txt"
kill -0 "$shell" 2>/dev/null || fail "the terminal's shell ended"
echo "dropped files opened as opened files do: beside the terminal, in their own tab, in the empty tab"
