#!/usr/bin/env bash
# The dock's panels in the running program on a virtual X server of its own:
#   the shell panel from the palette runs `printf abc`, whose output lands at the caret; Ctrl+S
#   saves it into the file;
#   in a CSV, "Query Table…" from the palette, a count typed and run with Ctrl+Return, and
#   "Export CSV…" pressed through the accessibility bus write a file holding the count;
#   the navigator shown by Ctrl+Alt+O and floated from the palette, the inspector shown by
#   Ctrl+Alt+I; after Ctrl+Q and a new start the navigator's floating window is back, the inspector
#   is not, and the settings hold what the user did;
#   the assistant panel from the palette, with Agent on and the local model server's provider whose
#   endpoint is a local server: a question typed there is answered with a call of read_file_range,
#   and the server is then sent the tool's result, which holds the file's first line.
# Runs inside KeyringSession.sh, which gives it a session bus. The process is ended by its id.
# Usage: KeyringSession.sh PanelsUnderX.sh <path of quarn> <path of the AI test server>
set -euo pipefail
program="$1"
server="$2"
source "$(dirname "${BASH_SOURCE[0]}")/XSession.sh"
require_tools jq
source "$(dirname "${BASH_SOURCE[0]}")/AccessibleControls.sh"

stop_program() {
  kill "$quarn_pid" 2>/dev/null || true
  wait "$quarn_pid" 2>/dev/null || true
  quarn_pid=""
}

# The update check at launch asks a closed port, never the network.
mkdir -p "$XDG_CONFIG_HOME/Quarn"
printf '{"update.feedURL":"https://127.0.0.1:9/appcast.json"}\n' >"$XDG_CONFIG_HOME/Quarn/defaults.json"

starts_with() { [ "$(head -c "${#2}" "$1" 2>/dev/null)" = "$2" ]; }

# The shell panel: its output goes in at the caret, as typed text would.
printf 'first line\nsecond line\n' >"$work/notes.txt"
SHELL=/bin/sh "$program" "$work/notes.txt" 2>"$work/quarn.log" &
quarn_pid=$!
window="$(window_titled notes.txt)"
focus_window "$window"
settle 1
palette "Shell"
type_text "printf abc"
xdotool key Return
saved_output() {
  xdotool key ctrl+s
  sleep 1
  starts_with "$work/notes.txt" "abcfirst line"
}
eventually 30 saved_output || fail "the shell panel's output was not saved at the caret: $(head -c 40 "$work/notes.txt")"
stop_program

# The SQL panel over a table, and its export.
printf 'name,qty\napple,3\npear,5\nplum,7\n' >"$work/data.csv"
# Qt answers the accessibility bus only when asked to.
QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 "$program" "$work/data.csv" 2>"$work/quarn.log" &
quarn_pid=$!
window="$(window_titled data.csv)"
focus_window "$window"
settle 1
palette "Query Table"
xdotool key ctrl+a
type_text "SELECT count(*) FROM data"
xdotool key ctrl+Return
settle 1
pressed() { press_button "Export CSV"; }
eventually 100 pressed || fail "the SQL panel showed no Export CSV… button"
dialog_open() { [ "$(xdotool getactivewindow getwindowname 2>/dev/null)" != "data.csv" ]; }
eventually 100 dialog_open || fail "Export CSV… opened no dialog"
settle 1
enter_path "$work/count.csv"
xdotool key Return
exported() { grep -qx '3' "$work/count.csv" 2>/dev/null; }
eventually 100 exported || fail "the exported file does not hold the count: $(cat "$work/count.csv" 2>/dev/null)"
stop_program

# Placements survive a relaunch; the inspector never comes back by itself.
"$program" "$work/notes.txt" 2>"$work/quarn.log" &
quarn_pid=$!
window="$(window_titled notes.txt)"
focus_window "$window"
settle 1
xdotool key ctrl+alt+o
settle 1
palette "Undock Navigator"
navigator_floats() { xdotool search --onlyvisible --name '^Navigator$' >/dev/null 2>&1; }
eventually 100 navigator_floats || fail "the palette's Undock Navigator did not float the navigator"
focus_window "$window"
settle
xdotool key ctrl+alt+i
settle 1
quit_with_ctrl_q

settings="$XDG_CONFIG_HOME/Quarn/defaults.json"
[ "$(jq -r '."dock.navigator.placement"' "$settings")" = floating ] ||
  fail "the settings do not hold the floating navigator: $(cat "$settings")"
[ "$(jq -r '."dock.inspector.visible"' "$settings")" = true ] ||
  fail "the settings do not hold the shown inspector: $(cat "$settings")"

"$program" "$work/notes.txt" 2>"$work/quarn.log" &
quarn_pid=$!
window="$(window_titled notes.txt)"
eventually 100 navigator_floats || fail "the floating navigator did not come back after a relaunch"
settle 1
inspector_cleared() { [ "$(jq -r '."dock.inspector.visible"' "$settings")" = false ]; }
eventually 100 inspector_cleared || fail "the inspector was restored: $(cat "$settings")"
inspector_shown() { xdotool search --onlyvisible --name '^Inspector$' >/dev/null 2>&1; }
! inspector_shown || fail "the inspector came back in a window of its own"
stop_program

# The assistant's agentic turn: the server calls read_file_range, then answers with text.
"$server" "The first line says so." "$work/port" "$work/request" read_file_range '{"start_line":1,"end_line":1}' \
  2>"$work/server.log" &
server_pid=$!
trap 'kill "$server_pid" 2>/dev/null || true; cleanup' EXIT
eventually 300 test -e "$work/port" || fail "the local AI server did not start: $(cat "$work/server.log")"
port="$(cat "$work/port")"
printf '{"update.feedURL":"https://127.0.0.1:9/appcast.json","ai.provider":"ollama","ai.ollama.endpoint":"http://127.0.0.1:%s/api/chat","ai.agentMode":true}\n' \
  "$port" >"$settings"
"$program" "$work/notes.txt" 2>"$work/quarn.log" &
quarn_pid=$!
window="$(window_titled notes.txt)"
focus_window "$window"
settle 1
palette "Assistant"
type_text "What does the first line say?"
xdotool key Return
# The request that carries the tool's result, as the server last saw it.
tool_result_sent() {
  tail -n +2 "$work/request" 2>/dev/null |
    jq -e '[.messages[] | select(.role == "tool") | .content] | any(contains("abcfirst line"))' >/dev/null 2>&1
}
eventually 300 tool_result_sent || fail "the server was not sent read_file_range's result: $(cat "$work/request" 2>/dev/null)"
stop_program
echo "the shell and SQL panels did their jobs, the dock kept its places, and the assistant ran its tool"
