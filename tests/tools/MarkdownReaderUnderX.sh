#!/usr/bin/env bash
# The Markdown reader's first layout in the running program on a virtual X server of its own, with
# default settings: README.md opens in the reading lens; once the window's picture stops changing,
# the window is made narrower and given its size back, and its picture must then be the one first
# shown (a text first laid out in a column narrower than the view shows it wrapped word by word
# until a resize). The same for notes.md, handed over by a later start into a new tab.
# The process is ended by its id.
# Usage: MarkdownReaderUnderX.sh <path of quarn>
set -euo pipefail
program="$1"
source "$(dirname "${BASH_SOURCE[0]}")/XSession.sh"
require_tools xwd convert cmp

# The window's pixels, raw, into the file.
shoot() { xwd -silent -id "$window" | convert xwd:- -depth 8 rgb:"$1"; }

# Waits until two pictures of the window half a second apart are the same, and keeps it in the file.
settled_shot() {
  local tries
  shoot "$1"
  for tries in $(seq 1 240); do
    sleep 0.5
    shoot "$work/next.rgb"
    cmp -s "$1" "$work/next.rgb" && return 0
    mv "$work/next.rgb" "$1"
  done
  fail "the window's picture never settled"
}

# The reader's first picture against its picture after a narrower size and back.
first_layout_holds() {
  local name="$1" width height
  eval "$(xdotool getwindowgeometry --shell "$window")"
  width="$WIDTH"
  height="$HEIGHT"
  settled_shot "$work/first.rgb"
  xdotool windowsize --sync "$window" $((width * 2 / 3)) "$height"
  settled_shot "$work/narrow.rgb"
  xdotool windowsize --sync "$window" "$width" "$height"
  settled_shot "$work/resized.rgb"
  cmp -s "$work/first.rgb" "$work/resized.rgb" ||
    fail "$name was first laid out otherwise than after a resize of the window"
}

readme='# Project Title

A paragraph long enough to fill most of one line of the reading view at this width, written
over two lines of the file.

- a point
- another point
'
printf '%s' "$readme" >"$work/README.md"
printf '%s' "${readme/Project Title/Notes Taken}" >"$work/notes.md"

"$program" "$work/README.md" 2>"$work/quarn.log" &
quarn_pid=$!
window="$(window_titled README.md)"
first_layout_holds README.md

# A later start hands its file over; it opens in a new tab of the same window.
timeout 60 "$program" "$work/notes.md" 2>>"$work/quarn.log" || fail "quarn notes.md did not hand its file over"
window="$(window_titled notes.md)"
first_layout_holds notes.md
echo "README.md and notes.md were first laid out at the reader's width"
