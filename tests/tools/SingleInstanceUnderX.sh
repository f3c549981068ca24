#!/usr/bin/env bash
# One application process per session and display, on a virtual X server of its own: `quarn a.txt`
# twice leaves one process with one window for a.txt, and the second start ends with status 0;
# `quarn b.txt` opens in the first process. Once that process is killed, its socket is stale: the
# next start removes it and becomes the first itself.
# Usage: SingleInstanceUnderX.sh <path of quarn>
set -euo pipefail
program="$1"
source "$(dirname "${BASH_SOURCE[0]}")/XSession.sh"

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
echo "a second start handed its files to the first process, also after a killed one"
