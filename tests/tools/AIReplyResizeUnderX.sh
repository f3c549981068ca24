#!/usr/bin/env bash
# A long reply of the assistant resized in the running program on a virtual X server of its own:
# with the local model server's provider, whose endpoint is a local server streaming a reply of
# 5 MB in deltas of 100 bytes, a question typed into the assistant panel is answered. Once the
# program has drawn the reply (its processor time stands still), the divider between the editor and
# the panel is dragged 20 times, each drag coming while the reply is still being laid out for the
# width before. The program must live through it and never say that a timer was stopped from a
# thread other than its own.
# Runs inside KeyringSession.sh, which gives it a session bus. Each process is ended by its id.
# Usage: KeyringSession.sh AIReplyResizeUnderX.sh <path of quarn> <path of the AI test server>
set -euo pipefail
program="$1"
server="$2"
source "$(dirname "${BASH_SOURCE[0]}")/XSession.sh"
source "$(dirname "${BASH_SOURCE[0]}")/AssistantSession.sh"
require_tools jq

# About 5 MB of the Markdown a reply is made of: headings, paragraphs, lists, code and quotes.
unit() {
  printf '## Section %s\n\nA paragraph with *emphasis*, `code` and a [link](https://example.com/%s) about item %s. ' "$1" "$1" "$1"
  printf 'It goes on for a while, so that it wraps in a narrow panel and takes a few lines there.\n\n'
  printf -- '- first point of %s\n- second point with **bold**\n  - nested under %s\n\n' "$1" "$1"
  printf '```cpp\nint value = %s;\nfor (int i = 0; i < 10; ++i) value += i;\n```\n\n> A quote about %s.\n\n' "$1" "$1"
}
for n in $(seq 1 15000); do unit "$n"; done >"$work/reply.md"
[ "$(stat -c %s "$work/reply.md")" -ge 5000000 ] || fail "the reply is shorter than 5 MB"

"$server" --reply-file "$work/reply.md" --delta-bytes 100 - "$work/port" "$work/request" 2>"$work/server.log" &
server_pid=$!
trap 'kill "$server_pid" 2>/dev/null || true; cleanup' EXIT
eventually 300 test -e "$work/port" || fail "the local AI server did not start: $(cat "$work/server.log")"
port="$(cat "$work/port")"

open_assistant "$port"
type_text "Write it all out"
xdotool key Return
eventually 600 test -e "$work/request" || fail "the server was not asked"
eventually 300 idle_twice || fail "the program never came to rest after the reply"

# The divider stands just left of the panel: the editor's split spans the window, its divider is
# one pixel wide and Qt widens its grip to five.
eval "$(xdotool getwindowgeometry --shell "$window")"
divider=$((WIDTH - 400 - 1))
row=$((HEIGHT / 2))
stored_size() { jq -r '."dock.size.right"' "$XDG_CONFIG_HOME/Quarn/defaults.json" 2>/dev/null; }
size_stored() { [ "$(stored_size)" = "$1" ]; }
# Drags the divider from x to x + shift, in steps, as a hand would.
drag() {
  local from="$1" shift="$2" step
  xdotool mousemove --window "$window" "$from" "$row"
  sleep 0.1
  xdotool mousedown 1
  for step in 1 2 3 4; do
    xdotool mousemove --window "$window" "$((from + shift * step / 4))" "$row"
    sleep 0.05
  done
  xdotool mouseup 1
}
for k in $(seq 1 20); do
  if [ $((k % 2)) -eq 1 ]; then
    drag "$divider" -120
    # The first drag shows the divider was found: the panel's new width is kept.
    [ "$k" -gt 1 ] || eventually 100 size_stored 520 || fail "the divider did not move: $(stored_size)"
  else
    drag "$((divider - 120))" 120
  fi
  # The next drag comes while the reply is laid out again for this width.
  sleep 0.3
  alive
done
eventually 300 idle_twice || fail "the program never came to rest after the drags"
quit_unless_logged 'QBasicTimer|different thread' \
  "the program stopped a timer from a thread other than its own"
echo "the 5 MB reply was drawn and the panel dragged 20 times, with no timer stopped from another thread"
