#!/usr/bin/env bash
# A damaged settings file in the running program on a virtual X server of its own: a defaults.json
# whose "recentFiles" nests a million levels deep (2 MB) is set aside at start, and the first
# window comes up with an alert that says so, read through the accessibility bus. The program
# answers at once: Return closes the alert, typed text and Ctrl+S reach the file, and the settings
# file written meanwhile holds what it should, a few bytes. The next start, over that file, shows
# no alert. Runs on a session bus of its own (KeyringSession.sh). The process is ended by its id.
# Usage: KeyringSession.sh SettingsSetAsideUnderX.sh <path of quarn>
set -euo pipefail
program="$1"
source "$(dirname "${BASH_SOURCE[0]}")/XSession.sh"
require_tools jq
source "$(dirname "${BASH_SOURCE[0]}")/AccessibleControls.sh"
# The settings that point the update check at a closed port are set aside with the rest: the
# check goes through a proxy on a closed port instead, never to the network.
export https_proxy=http://127.0.0.1:9 HTTPS_PROXY=http://127.0.0.1:9

# Every text the program shows in its windows, one a line, through the accessibility bus.
shown_texts() {
  "$accessible_python" - "$quarn_pid" <<'PY' 2>/dev/null
import sys
import pyatspi

pid = int(sys.argv[1])


def texts(node, depth=0):
    if node is None or depth > 30:
        return
    if node.name:
        yield node.name
    for child in node:
        yield from texts(child, depth + 1)


for app in pyatspi.Registry.getDesktop(0):
    if app is not None and app.get_process_id() == pid:
        for text in texts(app):
            print(text.replace("\n", " "))
PY
}

# The program's shown windows other than the document window, one a line.
other_windows() { xdotool search --onlyvisible --pid "$quarn_pid" 2>/dev/null | grep -vx "$window" || true; }
shows_other_window() { [ -n "$(other_windows)" ]; }

defaults="$XDG_CONFIG_HOME/Quarn/defaults.json"
{
  printf '{"update.feedURL":"https://127.0.0.1:9/appcast.json","recentFiles":'
  head -c 1000000 /dev/zero | tr '\0' '['
  head -c 1000000 /dev/zero | tr '\0' ']'
  printf '}\n'
} >"$defaults"
damaged_size="$(stat -c %s "$defaults")"

printf 'first\n' >"$work/notes.txt"
QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 "$program" "$work/notes.txt" 2>"$work/quarn.log" &
quarn_pid=$!
window="$(window_titled notes.txt)"
reason='was set aside because it nests values deeper than 64 levels'
eventually 300 alert_says "$reason" || fail "no alert says the settings file $reason: $(shown_texts | tr '\n' '|')"
eventually 100 shows_other_window || fail "the alert is no window of its own"
alert="$(other_windows | head -n 1)"
focus_window "$alert"
xdotool key Return
alert_gone() { ! xdotool search --onlyvisible --pid "$quarn_pid" 2>/dev/null | grep -qx "$alert"; }
eventually 300 alert_gone || fail "Return left the alert open"

# The damaged file is kept as it was, beside the one written since.
kept="$(ls "$XDG_CONFIG_HOME/Quarn/" | grep '^defaults\.json\.corrupt-' || true)"
[ -n "$kept" ] || fail "the damaged settings file was not kept: $(ls "$XDG_CONFIG_HOME/Quarn/")"
[ "$(stat -c %s "$XDG_CONFIG_HOME/Quarn/$kept")" = "$damaged_size" ] || fail "the kept file is not the damaged one"

# The window answers keys at once.
append_and_save "$window" "$work/notes.txt" "second"
recent_written() { jq -e --arg file "$work/notes.txt" '.recentFiles == [$file]' "$defaults" >/dev/null 2>&1; }
eventually 100 recent_written || fail "the new settings file does not list the document: $(head -c 300 "$defaults")"
(($(stat -c %s "$defaults") < 4096)) || fail "the new settings file is $(stat -c %s "$defaults") bytes"
kill "$quarn_pid"
wait "$quarn_pid" || true
quarn_pid=""

# Started again over the file written since: nothing to report. Typed text reaching the document
# means launching has finished, and the alert would have been made by then.
printf 'first\n' >"$work/notes.txt"
QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 "$program" "$work/notes.txt" 2>>"$work/quarn.log" &
quarn_pid=$!
window="$(window_titled notes.txt)"
append_and_save "$window" "$work/notes.txt" "again"
[ -z "$(other_windows)" ] || fail "the second start showed another window: $(shown_texts | tr '\n' '|')"
if alert_says "was set aside"; then fail "the second start reported the settings again"; fi
kill "$quarn_pid"
wait "$quarn_pid" || true
quarn_pid=""
echo "the damaged settings file was set aside and reported once; the window answered at once; the next start was quiet"
