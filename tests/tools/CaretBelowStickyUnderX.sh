#!/usr/bin/env bash
# The caret in view under the sticky header lines (on by default), in the running program on a
# virtual X server of its own, by real keys, over data.json: a blank line, then {"items": [...]}
# with 400 items of seven lines, every bracket on a line of its own, so that nested objects and
# arrays are pinned over the top of the text.
#   The status bar shows the caret ("Ln 1 · Col 1") for the file opened at start before any key.
#   Each road that moves the caret leaves its line in view below the pinned rows: a click just
#   below them (found in screenshots: the rows that differ from the text's background at the
#   start) lands on the caret's line or one above it. The roads: Go to Line by keys (Ctrl+L), by
#   the View menu and by the palette; the Up arrow; Page Up; the find bar landing on a line above
#   the view. The mouse wheel is no reveal: after it the same click lands below the caret.
#   A reload (another program replaces the file) shows the new caret in the status bar again, below
#   the rows pinned once the new file is parsed.
# Lines and the caret's line are read from the status bar through the accessibility bus. The
# process is ended by its id.
# Runs inside KeyringSession.sh, which gives it a session bus for the accessibility bus.
# Usage: KeyringSession.sh CaretBelowStickyUnderX.sh <path of quarn>
set -euo pipefail
program="$1"
source "$(dirname "${BASH_SOURCE[0]}")/XSession.sh"
source "$(dirname "${BASH_SOURCE[0]}")/AccessibleControls.sh"
require_tools xwd convert

# The caret's line, 1-based, as the status bar shows it; fails while it shows none.
caret_line() {
  "$accessible_python" - "$quarn_pid" <<'PY' 2>/dev/null
import re
import sys
import pyatspi

pid = int(sys.argv[1])


def find(node, depth=0):
    if node is None or depth > 30:
        return None
    found = re.match(r"Ln (.+?) \u00b7", node.name or "")
    if found and node.getState().contains(pyatspi.STATE_SHOWING):
        return re.sub(r"\D", "", found.group(1))
    for child in node:
        line = find(child, depth + 1)
        if line:
            return line
    return None


for app in pyatspi.Registry.getDesktop(0):
    if app is None or app.get_process_id() != pid:
        continue
    for window in app:
        line = find(window)
        if line:
            print(line)
            sys.exit(0)
sys.exit(1)
PY
}
# The last row of the first band, from the editor's top down, where the column differs from the
# column at the start (no pinned rows then): the bottom of the pinned rows; -1 without any.
pinned_bottom() {
  column_colours "$probe_x" >"$work/column.now"
  # Read to the end: an early exit would end paste by SIGPIPE.
  paste -d ' ' "$work/column.start" "$work/column.now" | awk -v top="$editor_top" '
    NR - 1 < top || done { next }
    $1 != $2 { last = NR - 1; seen = 1; next }
    seen { done = 1 }
    END { print seen ? last : -1 }'
}
# The line a click just below the pinned rows lands on.
click_below_pins() {
  local road="$1" bottom
  bottom="$(pinned_bottom)"
  [ "$bottom" -ge 0 ] || fail "$road: no rows were pinned over the text"
  xdotool mousemove --window "$window" "$probe_x" $((bottom + 3)) click 1
  settle
  caret_line || fail "$road: the status bar shows no caret after the click"
}
# After a road: the caret's line is in view below the pinned rows. A click just below them lands
# on its line or one above (two rows can unpin together), never below it.
expect_caret_shown() {
  local road="$1" caret clicked
  settle 1
  caret="$(caret_line)" || fail "$road: the status bar shows no caret"
  clicked="$(click_below_pins "$road")"
  [ "$clicked" -le "$caret" ] ||
    fail "$road: the caret's line $caret was under the pinned rows; the first line below them is $clicked"
  echo "$road: caret on line $caret, first line below the pinned rows $clicked"
}

awk 'BEGIN {
  printf "\n{\n  \"items\": [\n"
  for (i = 0; i < 400; i++) {
    printf "    {\n      \"id\": %d,\n      \"tags\": [\n        \"a\",\n        \"b\"\n      ]\n    }%s\n", i, i < 399 ? "," : ""
  }
  printf "  ]\n}\n"
}' >"$work/data.json"

QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 "$program" "$work/data.json" 2>"$work/quarn.log" &
quarn_pid=$!
window="$(window_titled data.json)"
focus_window "$window"

# Before any key: the caret at the start, read out.
at_start() { window_shows "Ln 1 · Col 1"; }
eventually 300 at_start || fail "the status bar shows no caret for the file opened at start"

# The column probed: near the right edge of the text, right of every line's text. The editor's
# top: the first row below the ribbon, from the top, of the text's background at the start.
eval "$(xdotool getwindowgeometry --shell "$window")"
probe_x=$((WIDTH - 40))
column_colours "$probe_x" >"$work/column.start"
editor_top="$(editor_top_in "$work/column.start")"
[ -n "$editor_top" ] || fail "the editor's top was not found in the window"

go_to "Go to Line" 1201
expect_caret_shown "Go to Line by Ctrl+L"
xdotool key Up Up Up
expect_caret_shown "the Up arrow"

view_go_to() { choose_menu_item "View" "Go to Line / Offset…"; }
eventually 100 view_go_to || fail "the View menu has no enabled Go to Line / Offset…"
sheet="$(find_window '^Go to Line$')" || fail "the View menu opened no Go to Line sheet"
focus_window "$sheet"
type_text "2021"
xdotool key Return
settle
focus_window "$window"
# A menu chosen through the accessibility bus leaves the menu bar taking the keys, as a mouse does not.
xdotool key Escape
expect_caret_shown "Go to Line by the View menu"

palette "Go to Line"
sheet="$(find_window '^Go to Line$')" || fail "the palette opened no Go to Line sheet"
focus_window "$sheet"
type_text "1502"
xdotool key Return
settle
focus_window "$window"
expect_caret_shown "Go to Line by the palette"
xdotool key Prior Prior
expect_caret_shown "Page Up"

# The find bar lands on "id": 25, (line 180) above the view, wrapping around from line 2501.
go_to "Go to Line" 2501
xdotool key ctrl+f
settle
type_text '"id": 25,'
found() { [ "$(caret_line)" = 180 ]; }
eventually 300 found || fail "the find bar did not land on line 180: the caret is on $(caret_line || echo nothing)"
xdotool key Escape
expect_caret_shown "the find bar"

# The wheel scrolls on past the caret, which stays where it was.
caret="$(caret_line)" || fail "the status bar shows no caret before the wheel"
xdotool mousemove --window "$window" "$probe_x" $((HEIGHT / 2)) click 5 click 5 click 5 click 5
settle 1
[ "$(caret_line)" = "$caret" ] || fail "the wheel moved the caret from line $caret to $(caret_line)"
clicked="$(click_below_pins "the wheel")"
[ "$clicked" -gt "$caret" ] || fail "the wheel went back to the caret on line $caret: the first line below the pins is $clicked"

# Another program replaces the file; the clean document is reloaded at the line read and its caret
# read out again, on the page read (not at the file's start, out of sight, where typing would land
# and take the view). The new file's headers are pinned once it is parsed again, which may come
# after the caret is placed: the caret is then below them, before any key. The caret is first taken
# a few lines down, so that the readout after the reload tells itself apart from the one before.
read_at="$(click_below_pins "before the reload")"
xdotool key Down Down Down
settle
before_reload="$(caret_line)" || fail "the status bar shows no caret before the reload"
sed 's/"a"/"c"/' "$work/data.json" >"$work/data.json.new"
mv "$work/data.json.new" "$work/data.json"
reloaded() { window_shows "Reloaded"; }
eventually 300 reloaded || fail "the replaced file was not reloaded"
read_out_again() { local line; line="$(caret_line)" && [ "$line" != "$before_reload" ]; }
eventually 300 read_out_again || fail "the status bar shows no caret after the reload"
at_start && fail "the reloaded document's caret is at the file's start, out of sight"
after_reload="$(caret_line)"
[ "$after_reload" -ge $((read_at - 10)) ] && [ "$after_reload" -le "$read_at" ] ||
  fail "after the reload the caret is on line $after_reload, off the page read at line $read_at"
pinned() { [ "$(pinned_bottom)" -ge 0 ]; }
eventually 300 pinned || fail "no rows were pinned over the reloaded text"
expect_caret_shown "the reload"

kill "$quarn_pid"
wait "$quarn_pid" || true
quarn_pid=""
echo "the caret stayed in view below the pinned rows by every road, the reload too, and the status bar read it out from the start and after a reload"
