#!/usr/bin/env bash
# The assistant's application actions in the running program on a virtual X server of its own:
#   With the local model server's provider chosen in the settings and its endpoint a local server
#   that speaks its protocol: Ctrl+A, the palette's "Edit Selection with AI", an instruction and
#   Return show the "Review AI Edit" window; Return applies it and Ctrl+S writes the server's reply.
#   With the Anthropic provider: the palette's "Set API Key…", "sk-test" and Return store the key in
#   the keyring, and neither the settings file nor the program's output holds it.
# Runs inside KeyringSession.sh, which gives it a session bus and a keyring of its own. Each process
# is ended by its id.
# Usage: KeyringSession.sh AIEditUnderX.sh <path of quarn> <path of the server>
set -euo pipefail
program="$1"
server="$2"
source "$(dirname "${BASH_SOURCE[0]}")/XSession.sh"

# The id of the window with the exact title, once it exists; fails the test otherwise.
sheet_titled() {
  local pattern
  pattern="$(sed 's/[][().*+?^$|\\]/\\&/g' <<<"$1")"
  find_window "^$pattern\$" || fail "no window titled $1 appeared"
}

start_quarn() {
  "$program" "$work/notes.txt" >>"$work/quarn.log" 2>&1 &
  quarn_pid=$!
  window="$(window_titled notes.txt)"
  focus_window "$window"
  settle 1
}

stop_quarn() {
  kill "$quarn_pid"
  wait "$quarn_pid" || true
  quarn_pid=""
}

# The settings the program starts with: its update feed a closed port, the provider as given.
write_settings() {
  printf '{"update.feedURL":"https://127.0.0.1:9/appcast.json",%s}\n' "$1" >"$XDG_CONFIG_HOME/Quarn/defaults.json"
}

reply="$(printf 'FIRST LINE\nSECOND LINE, REWRITTEN\n')"
"$server" "$reply" "$work/port" "$work/request" 2>"$work/server.log" &
server_pid=$!
trap 'kill "$server_pid" 2>/dev/null || true; cleanup' EXIT
eventually 300 test -e "$work/port" || fail "the local AI server did not start: $(cat "$work/server.log")"
port="$(cat "$work/port")"

printf 'first line\nsecond line\n' >"$work/notes.txt"
write_settings "\"ai.provider\":\"ollama\",\"ai.ollama.endpoint\":\"http://127.0.0.1:$port/api/chat\""
start_quarn
xdotool key ctrl+a
palette "Edit Selection with AI"
sheet="$(sheet_titled 'Edit Selection with AI')"
focus_window "$sheet"
type_text "Shout it"
xdotool key Return

review="$(sheet_titled 'Review AI Edit')"
grep -qF 'Shout it' "$work/request" || fail "the server was not sent the instruction: $(cat "$work/request")"
grep -qF 'second line' "$work/request" || fail "the server was not sent the selection: $(cat "$work/request")"
focus_window "$review"
settle
xdotool key Return
settle
focus_window "$window"
xdotool key ctrl+s
holds_reply() { [ "$(cat "$work/notes.txt")" = "$reply" ]; }
eventually 600 holds_reply || fail "the reviewed edit was not applied and saved: $(head -c 80 "$work/notes.txt")"
stop_quarn

write_settings '"ai.provider":"anthropic"'
start_quarn
palette "Set API Key"
sheet="$(sheet_titled 'Anthropic (Claude) API Key')"
focus_window "$sheet"
type_text "sk-test"
xdotool key Return
stored() { [ "$(secret-tool lookup service org.quarn.Quarn account anthropic-api-key 2>/dev/null)" = "sk-test" ]; }
eventually 300 stored || fail "the keyring does not hold the typed key"
stop_quarn

if grep -qF "sk-test" "$XDG_CONFIG_HOME/Quarn/defaults.json"; then fail "the settings file holds the key"; fi
if grep -qF "sk-test" "$work/quarn.log"; then fail "the program's output holds the key"; fi
echo "the reviewed AI edit from the local server was applied and saved; the typed key went to the keyring only"
