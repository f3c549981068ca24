#!/usr/bin/env bash
# The stored "wrapEnabled" setting in the running program on a virtual X server of its own, read
# from what the window shows (screenshots: the rows of the editor that hold text):
#   with "wrapEnabled" true, a file of one 2,400-character line opens wrapped, and the first Alt+Z
#   unwraps it; Alt+Z again wraps it;
#   a second file handed to the running program opens in a new tab, wrapped as the setting now
#   says, and its first Alt+Z unwraps it.
# The process is ended by its id.
# Usage: WrapSettingUnderX.sh <path of quarn>
set -euo pipefail
program="$1"
source "$(dirname "${BASH_SOURCE[0]}")/XSession.sh"
require_tools xwd convert jq

long_line() { for n in $(seq 1 240); do printf 'word%05d ' "$n"; done; printf '\n'; }
long_line >"$work/a.txt"
long_line >"$work/b.txt"
defaults="$XDG_CONFIG_HOME/Quarn/defaults.json"
jq -c '. + {"wrapEnabled": true}' "$defaults" >"$work/defaults.json" && mv "$work/defaults.json" "$defaults"

# The rows of the editor below its first line that hold text, in a band right of the gutter (below
# the menu bar, tab bar, header and ribbon, above the status bar): one line unwrapped leaves them
# empty, wrapped it fills a score of text rows.
text_rows() {
  local width height
  read -r width height < <(xdotool getwindowgeometry "$1" | sed -n 's/.*Geometry: \([0-9]*\)x\([0-9]*\).*/\1 \2/p')
  # Each row of the band averaged to one pixel: a row with any text differs from the background's.
  xwd -silent -id "$1" |
    convert xwd:- -crop "$((width / 2))x$((height - 230))+$((width / 4))+170" +repage -depth 16 -scale '1x!' txt:- |
    awk 'NR > 1 { match($0, /\([^)]*\)/); c = substr($0, RSTART, RLENGTH); count[c]++; row[NR] = c }
         END { for (c in count) if (count[c] > most) { most = count[c]; background = c }
               rows = 0; for (y in row) if (row[y] != background) rows++; print rows }'
}
wrapped() { (($(text_rows "$1") >= 60)); }
unwrapped() { (($(text_rows "$1") <= 10)); }
stored_wrap() { jq -r '.wrapEnabled' "$defaults"; }

"$program" "$work/a.txt" 2>"$work/quarn.log" &
quarn_pid=$!
window="$(window_titled a.txt)"
focus_window "$window"
eventually 100 wrapped "$window" || fail "a.txt opened unwrapped with wrapEnabled true ($(text_rows "$window") rows of text)"
xdotool key alt+z
eventually 100 unwrapped "$window" || fail "the first Alt+Z did not unwrap a.txt ($(text_rows "$window") rows of text)"
[ "$(stored_wrap)" = false ] || fail "the first Alt+Z stored wrapEnabled $(stored_wrap)"
xdotool key alt+z
eventually 100 wrapped "$window" || fail "Alt+Z again did not wrap a.txt ($(text_rows "$window") rows of text)"

# Handed to the running program: a new tab, which follows the setting as it stands now.
"$program" "$work/b.txt" 2>>"$work/quarn.log" || fail "the second start did not hand b.txt over"
window="$(window_titled b.txt)"
focus_window "$window"
eventually 100 wrapped "$window" || fail "b.txt's new tab opened unwrapped ($(text_rows "$window") rows of text)"
xdotool key alt+z
eventually 100 unwrapped "$window" || fail "the first Alt+Z did not unwrap b.txt ($(text_rows "$window") rows of text)"

kill "$quarn_pid"
wait "$quarn_pid" || true
quarn_pid=""
echo "a start and a handed-over tab followed the stored wrap setting, and each first Alt+Z changed what was shown"
