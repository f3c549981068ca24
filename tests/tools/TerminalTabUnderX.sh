#!/usr/bin/env bash
# A terminal tab in the running program on a virtual X server of its own, with a job in it that
# ignores SIGHUP:
#   `quarn b.txt` from a later start while the terminal tab is active opens b.txt in a tab of its
#   own; so does Open… from the palette in the terminal tab; the terminal still runs what is typed.
#   A shell-panel command that ignores SIGHUP runs when Ctrl+Q quits: once the program has ended,
#   neither the terminal's job nor the command is left running.
# Usage: TerminalTabUnderX.sh <path of quarn>
set -euo pipefail
program="$1"
source "$(dirname "${BASH_SOURCE[0]}")/XSession.sh"

# Gone, or a zombie left to whoever adopted it.
ended() {
  local state
  state="$(sed -n 's/^.*) \(.\).*$/\1/p' "/proc/$1/stat" 2>/dev/null || true)"
  [ -z "$state" ] || [ "$state" = Z ] || [ "$state" = X ]
}
# No process of the group is alive.
group_ended() {
  local stat line fields
  for stat in /proc/[0-9]*/stat; do
    read -r line 2>/dev/null <"$stat" || continue
    read -r -a fields <<<"${line##*) }"
    [ "${fields[2]}" = "$1" ] && [ "${fields[0]}" != Z ] && [ "${fields[0]}" != X ] && return 1
  done
  return 0
}

printf 'first\n' >"$work/a.txt"
printf 'second\n' >"$work/b.txt"
printf 'third\n' >"$work/c.txt"
SHELL=/bin/sh "$program" "$work/a.txt" 2>"$work/quarn.log" &
quarn_pid=$!
window="$(window_titled a.txt)"
focus_window "$window"
settle 1

press_until_titled Terminal ctrl+shift+t
settle 3
in_terminal "(trap '' HUP; exec sleep 300) & echo \$! > '$work/job.pid'"
eventually 300 has_number "$work/job.pid" || fail "the terminal did not start the job"
job="$(cat "$work/job.pid")"

# A later start hands its file over: a tab of its own, not the terminal's.
timeout 60 "$program" "$work/b.txt" 2>>"$work/quarn.log" || fail "quarn b.txt did not hand its file over"
window_titled b.txt >/dev/null
press_until_titled a.txt ctrl+Tab
press_until_titled Terminal ctrl+Tab
settle

# Open… in the terminal tab: a tab of its own too.
xdotool mousemove --window "$window" 400 300 click 1
palette "Open…"
panel="$(find_window '^Open$')" || fail "Open… showed no open panel"
focus_window "$panel"
enter_path "$work/c.txt"
xdotool key Return
window_titled c.txt >/dev/null
press_until_titled Terminal ctrl+Tab
settle
in_terminal "echo alive > '$work/alive.txt'"
eventually 300 holds "$work/alive.txt" alive || fail "the terminal tab no longer runs what is typed"
ended "$job" && fail "the terminal's job ended before the quit"

# A shell-panel command that ignores SIGHUP, running when the program quits. The panel inserts
# into a document, so it is run from the tab of one.
press_until_titled a.txt ctrl+Tab
settle
palette "Shell"
type_text "echo \$\$ > '$work/command.pid'; trap '' HUP; sleep 300"
xdotool key Return
eventually 300 has_number "$work/command.pid" || fail "the shell panel did not start the command"
command="$(cat "$work/command.pid")"

xdotool key ctrl+q
timeout 60 tail --pid="$quarn_pid" -f /dev/null || fail "quarn did not end after Ctrl+Q"
quarn_pid=""
# The program waited out the grace before it ended; a kill may take a moment to show.
eventually 100 ended "$job" || fail "the terminal's job $job outlived the program"
eventually 100 group_ended "$command" || fail "the shell panel's command outlived the program"
echo "files opened beside the terminal tab in tabs of their own, and nothing started in it or in the shell panel outlived the quit"
