#!/usr/bin/env bash
# Two long replies of the assistant read to their end in the running program on a virtual X server
# of its own: with the local model server's provider, whose endpoint is a local server streaming
# two replies of 20 MB one after the other, two questions typed into the assistant panel are
# answered. Together the replies are taller than any widget may be. Once the program has drawn the
# second (its processor time stands still), the transcript shows the second reply's last line;
# a click into it and Ctrl+Home bring the first reply's beginning into view, and Ctrl+End the
# second reply's end again: the text selected and copied there (Ctrl+A, Ctrl+C in the reply
# clicked, which take all of it) holds the second reply's last line, the first reply's first
# section, then the last line again. The program never says that a widget would pass the largest size Qt allows.
# Runs inside KeyringSession.sh, which gives it a session bus. Each process is ended by its id.
# Usage: KeyringSession.sh AIReplyEndUnderX.sh <path of quarn> <path of the AI test server>
set -euo pipefail
program="$1"
server="$2"
source "$(dirname "${BASH_SOURCE[0]}")/XSession.sh"
source "$(dirname "${BASH_SOURCE[0]}")/AssistantSession.sh"

# About 20 MB of the Markdown a reply is made of: headings, paragraphs, lists, code and quotes.
unit() {
  printf '## %s %s\n\nA paragraph with *emphasis*, `code` and a [link](https://example.com/%s) about item %s. ' "$1" "$2" "$2" "$2"
  printf 'It goes on for a while, so that it wraps in a narrow panel and takes a few lines there.\n\n'
  printf -- '- first point of %s\n- second point with **bold**\n  - nested under %s\n\n' "$2" "$2"
  printf '```cpp\nint value = %s;\nfor (int i = 0; i < 10; ++i) value += i;\n```\n\n> A quote about %s.\n\n' "$2" "$2"
}
reply() {
  local name="$1" n
  for n in $(seq 1 56000); do unit "$name" "$n"; done
}
reply Section >"$work/first.md"
# The second ends in a list of a hundred lines with no blank line among them.
{
  reply Part
  printf '## The end\n\n'
  for n in $(seq 1 99); do printf -- '- closing line %s of the second reply\n' "$n"; done
  printf -- '- the very last line of the second reply\n'
} >"$work/second.md"
for file in first second; do
  [ "$(stat -c %s "$work/$file.md")" -ge 20000000 ] || fail "the $file reply is shorter than 20 MB"
done

"$server" --reply-file "$work/first.md" --reply-file "$work/second.md" --delta-bytes 1000 - "$work/port" \
  "$work/request" 2>"$work/server.log" &
server_pid=$!
trap 'kill "$server_pid" 2>/dev/null || true; cleanup' EXIT
eventually 1200 test -e "$work/port" || fail "the local AI server did not start: $(cat "$work/server.log")"
port="$(cat "$work/port")"

open_assistant "$port"
ask() {
  rm -f "$work/request"
  type_text "$1"
  xdotool key Return
  eventually 600 test -e "$work/request" || fail "the server was not asked \"$1\""
  eventually 6000 idle_twice || fail "the program never came to rest after the reply to \"$1\""
}
ask "Write it all out"
# The message field keeps the keyboard after a send.
ask "And once more"

eval "$(xdotool getwindowgeometry --shell "$window")"
# The transcript fills the panel from below its status line (about 130 pixels from the window's
# top) to the chips above the message field (about 120 pixels from its bottom).
column=$((WIDTH - 200))
near_top=200
near_bottom=$((HEIGHT - 160))
# Clicks at the row, then selects all of the reply clicked and copies it; prints the clipboard.
copy_reply_at() {
  printf 'nothing copied yet' | xclip -selection clipboard >/dev/null 2>&1
  xdotool mousemove --window "$window" "$column" "$1" click 1
  settle
  xdotool key ctrl+a ctrl+c
  # A long copy reaches the clipboard once a worker has put it together.
  eventually 300 copied_something || true
  xclip -o -selection clipboard 2>/dev/null || true
}
copied_something() { [ "$(xclip -o -selection clipboard 2>/dev/null | head -c 17)" != "nothing copied ye" ]; }
# Clicks into the transcript, presses the key and lets the transcript move there.
go_with() {
  xdotool mousemove --window "$window" "$column" "$near_bottom" click 1
  settle
  xdotool key "$1"
  settle 1
  alive
}

# The second reply's last line, in the reply copied whole.
last_line_shown() {
  # A list item is copied after its bullet and a tab.
  grep -qP '^(•\t)?the very last line of the second reply$' <<<"$1"
}
# The transcript followed the replies to their end.
end_text="$(copy_reply_at "$near_bottom")"
last_line_shown "$end_text" ||
  fail "the transcript did not follow the second reply to its last line: $(tail -c 300 <<<"$end_text")"
go_with ctrl+Home
top_text="$(copy_reply_at "$near_top")"
grep -qx 'Section 1' <<<"$top_text" ||
  fail "Ctrl+Home did not bring the first reply's beginning into view: $(head -c 300 <<<"$top_text")"
go_with ctrl+End
end_text="$(copy_reply_at "$near_bottom")"
last_line_shown "$end_text" ||
  fail "Ctrl+End did not bring the second reply's last line into view: $(tail -c 300 <<<"$end_text")"
quit_unless_logged 'setMinimumSize|largest allowed size' \
  "a widget of the transcript would be taller than Qt allows"
echo "two 20 MB replies were read from the first one's beginning to the second one's last line"
