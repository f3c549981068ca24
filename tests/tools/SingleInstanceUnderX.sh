#!/usr/bin/env bash
# One application process per session and display, on a virtual X server of its own: `quarn a.txt`
# twice leaves one process with one window for a.txt, and the second start ends with status 0;
# `quarn b.txt` opens in the first process. Once that process is killed, its socket is stale: the
# next start removes it and becomes the first itself, also when a link was left in its place. A
# start that cannot hand over (the first process is stopped) runs on its own and shows a banner,
# and the first process, resumed, leaves its file alone.
# Usage: SingleInstanceUnderX.sh <path of quarn>
set -euo pipefail
program="$1"
source "$(dirname "${BASH_SOURCE[0]}")/XSession.sh"
require_tools xwd convert
first_pid=""
trap '[ -z "$first_pid" ] || { kill -CONT "$first_pid"; kill "$first_pid"; } 2>/dev/null || true; cleanup' EXIT

# A later start must hand over and end by itself, quickly.
start_again() {
  local status=0
  timeout 60 "$program" "$@" 2>>"$work/quarn.log" || status=$?
  [ "$status" -eq 0 ] || fail "quarn $* ended with status $status instead of handing its file over"
}
windows_titled() { xdotool search --onlyvisible --name "^${1//./\\.}\$" 2>/dev/null | wc -l; }
visible_windows() { xdotool search --onlyvisible --pid "$quarn_pid" 2>/dev/null | wc -l; }

printf 'first\n' >"$work/a.txt"
printf 'second\n' >"$work/b.txt"
"$program" "$work/a.txt" 2>"$work/quarn.log" &
quarn_pid=$!
window_titled a.txt >/dev/null

start_again "$work/a.txt"
[ "$(windows_titled a.txt)" -eq 1 ] || fail "a.txt is shown in $(windows_titled a.txt) windows"
[ "$(visible_windows)" -eq 1 ] || fail "the first process shows $(visible_windows) windows"

# A relative path is handed over as the file it names here.
(cd "$work" && start_again b.txt)
window_titled b.txt >/dev/null
[ "$(visible_windows)" -eq 1 ] || fail "b.txt did not open as a tab of the first process's window"
kill -0 "$quarn_pid" || fail "the first process ended"

# Killed, it cannot remove its socket; the next start finds nobody listening.
kill -KILL "$quarn_pid"
wait "$quarn_pid" 2>/dev/null || true
"$program" "$work/b.txt" 2>>"$work/quarn.log" &
quarn_pid=$!
window_titled b.txt >/dev/null
start_again "$work/a.txt"
window_titled a.txt >/dev/null

# Something left at the socket's place (here a link to a file of the user's) is made anew, never
# followed: the next start after a killed process is the first again, the file stays untouched.
kill -KILL "$quarn_pid"
wait "$quarn_pid" 2>/dev/null || true
socket="$(find "$XDG_RUNTIME_DIR/quarn" -name 'display-*.socket' | head -n 1)"
[ -n "$socket" ] || fail "the first process's socket was not found in $XDG_RUNTIME_DIR"
printf 'precious\n' >"$work/precious.txt"
rm -f "$socket"
ln -s "$work/precious.txt" "$socket"
"$program" "$work/b.txt" 2>>"$work/quarn.log" &
quarn_pid=$!
window_titled b.txt >/dev/null
start_again "$work/a.txt"
window_titled a.txt >/dev/null
[ "$(cat "$work/precious.txt")" = precious ] || fail "the file the link led to was changed"

# A first process that does not answer (stopped): the later start waits for it, then runs on its
# own, and its window says so in a banner under the header.
kill -STOP "$quarn_pid"
first_pid="$quarn_pid"
printf 'third\n' >"$work/c.txt"
"$program" "$work/c.txt" 2>>"$work/quarn.log" &
quarn_pid=$!
stranded="$(window_titled c.txt)"
kill -CONT "$first_pid"
shows_banner() { (($(band_rows "$1") >= 20)); }
eventually 100 shows_banner "$stranded" || fail "the separate process's window shows no banner"
# Resumed, the first process does not open the file the separate one holds.
[ "$(windows_titled c.txt)" -eq 1 ] || fail "c.txt is open in both processes"
kill "$first_pid"
wait "$first_pid" 2>/dev/null || true
first_pid=""
echo "a second start handed its files to the first process, also after a killed one or a planted link; one that could not says so"
