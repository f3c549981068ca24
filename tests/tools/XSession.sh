# Sourced by the tests that run the program on a virtual X server of their own: checks the tools,
# makes a work folder with the settings, recent lists and support folder inside it, starts Xvfb on
# a free display and ends it (and the program, when $quarn_pid is set) on exit. The runtime folder
# and the display are the test's own, so a start of the program joins only a program of the same
# test (one application process per session and display), never one of a test running beside it.
# Ends the test when one of the named programs is not installed.
require_tools() {
  local tool
  for tool in "$@"; do
    if ! command -v "$tool" >/dev/null; then
      echo "$tool is missing: run scripts/setup" >&2
      exit 1
    fi
  done
}
require_tools Xvfb xdotool xclip

work="$(mktemp -d)"
xvfb_pid=""
quarn_pid=""
# The program writes here each time its interface thread waited for a host (platform/HostWait.h):
# the test fails at its end, naming each road, whatever else it found.
export QUARN_TEST_HOST_WAIT_LOG="$work/host-waits.log"
cleanup() {
  local status=$?
  [ -z "$quarn_pid" ] || kill "$quarn_pid" 2>/dev/null || true
  [ -z "$xvfb_pid" ] || kill "$xvfb_pid" 2>/dev/null || true
  wait 2>/dev/null || true
  # A tripped input turn fails the test even when what it checked came out right.
  if grep -hs "input turn tripwire" "$work"/*.log >&2; then status=1; fi
  if [ -s "$QUARN_TEST_HOST_WAIT_LOG" ]; then
    echo "the program's interface thread waited for a host:" >&2
    cat "$QUARN_TEST_HOST_WAIT_LOG" >&2
    status=1
  fi
  rm -rf "$work"
  exit "$status"
}
trap cleanup EXIT

export HOME="$work/home" XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" XDG_RUNTIME_DIR="$work"
mkdir -p "$HOME"
# The program checks for updates at launch: its feed is a closed port on this machine, never the
# built-in address (a test of the update client writes its own).
mkdir -p "$XDG_CONFIG_HOME/Quarn"
printf '{"update.feedURL":"https://127.0.0.1:9/appcast.json"}\n' >"$XDG_CONFIG_HOME/Quarn/defaults.json"
unset WAYLAND_DISPLAY QT_QPA_PLATFORM
# A change of a document made from outside its input turn while input waits ends the program with
# a message that names the entry point ("input turn tripwire"), which the test then shows.
export QUARN_TEST_INPUT_TURNS=1

# Xvfb picks a free display and writes its number to the pipe once it accepts connections. It
# never resets: a server resets when its last client leaves and refuses connections meanwhile, so a
# test that starts the program again right after ending it would find no display.
mkfifo "$work/display"
Xvfb -displayfd 3 -noreset -screen 0 1280x800x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb_pid=$!
read -r display <"$work/display"
export DISPLAY=":$display"

# Ends the test with the message and what the program wrote on standard error (where a tripped
# input turn names its entry point).
# To tell a flaky failure from a real one, it also names the windows on the screen and keeps a
# screenshot of it outside the work folder.
fail() {
  echo "$1" >&2
  cat "$work/quarn.log" >&2 || true
  echo "windows on the screen:" >&2
  for id in $(xdotool search --onlyvisible --name '.' 2>/dev/null); do
    echo "  $(xdotool getwindowname "$id" 2>/dev/null)" >&2
  done
  if command -v xwd >/dev/null && command -v convert >/dev/null; then
    local shot
    shot="$(mktemp "${TMPDIR:-/tmp}/quarn-x-failure-XXXXXX.png")"
    xwd -root -silent | convert xwd:- "png:$shot" 2>/dev/null && echo "screenshot: $shot" >&2
  fi
  exit 1
}

# Gives the window the keyboard. A window found by its title may not be mapped yet, and the X
# server refuses the focus of an unmapped window (BadMatch): try again until it takes it.
focus_window() {
  local attempt
  for attempt in $(seq 1 100); do
    xdotool windowfocus --sync "$1" 2>/dev/null && return 0
    sleep 0.1
  done
  fail "window $1 never took the keyboard"
}

# The id of the first window whose name matches the pattern, waited for up to the seconds given
# (60 unless said; a third argument such as --onlyvisible goes to the search). A window can close
# between xdotool's listing and its reading of the name, and xdotool then ends on the X error
# (BadWindow): such a search is made again.
find_window() {
  local pattern="$1" seconds="${2:-60}" only="${3:-}" found
  local deadline=$((SECONDS + seconds))
  while :; do
    found="$(xdotool search $only --name "$pattern" 2>/dev/null | head -n 1)" || true
    [ -n "$found" ] && { echo "$found"; return 0; }
    [ "$SECONDS" -lt "$deadline" ] || return 1
    sleep 0.1
  done
}

# The id of the program's window with the exact title, once it exists; fails the test otherwise.
window_titled() {
  local title="$1" window owner
  window="$(find_window "^${title//./\\.}\$" 120)" || {
    echo "no window titled $title appeared" >&2
    cat "$work/quarn.log" >&2
    exit 1
  }
  owner="$(xdotool getwindowpid "$window")"
  if [ "$owner" != "$quarn_pid" ]; then
    echo "the window titled $title belongs to process $owner, not to quarn ($quarn_pid)" >&2
    exit 1
  fi
  echo "$window"
}

# Puts the path into the focused field of a file panel at once. Typed key by key it races the
# panel, which reloads its folder list at every "/" and can drop a key typed meanwhile under load.
enter_path() {
  printf '%s' "$1" | xclip -selection clipboard >/dev/null 2>&1
  clipboard_holds() { [ "$(xclip -o -selection clipboard 2>/dev/null)" = "$1" ]; }
  eventually 100 clipboard_holds "$1" || fail "the clipboard did not take $1"
  xdotool key ctrl+a ctrl+v
}

# Waits for the program to end (at most the tries, a tenth of a second each), failing with the
# message as soon as a second window of it (a question) shows; then reaps it into $status.
ends_without_question() {
  local tries="$1" message="$2"
  for _ in $(seq "$tries"); do
    kill -0 "$quarn_pid" 2>/dev/null || break
    [ "$(xdotool search --onlyvisible --pid "$quarn_pid" 2>/dev/null | wc -l)" -lt 2 ] || fail "$message"
    sleep 0.1
  done
  kill -0 "$quarn_pid" 2>/dev/null && fail "quarn did not end"
  status=0
  wait "$quarn_pid" || status=$?
  quarn_pid=""
}

# Runs the command every tenth of a second until it succeeds, at most `tries` times; its status is
# the last run's.
eventually() {
  local tries="$1"
  shift
  for _ in $(seq "$((tries - 1))"); do
    "$@" && return 0
    sleep 0.1
  done
  "$@"
}

# The title of the window $window; whether it is exactly the text.
title() { xdotool getwindowname "$window" 2>/dev/null || true; }
titled() { [ "$(title)" = "$1" ]; }

# Presses the key in the window $window until the tab with the title shows. A key pressed while the
# window is still busy with the one before can be lost on a loaded machine: a press that should
# change the tab is pressed again, each time once the title has changed or a while has passed
# without a change. The tabs form a cycle, so Ctrl+Tab reaches any of them.
press_until_titled() {
  local title="$1" key="$2" press before now tick
  for press in $(seq 1 12); do
    before="$(title)"
    xdotool key "$key"
    for tick in $(seq 1 100); do
      now="$(title)"
      [ "$now" != "$before" ] && break
      sleep 0.1
    done
    if [ "$now" = "$title" ]; then
      window_titled "$title" >/dev/null
      return 0
    fi
  done
  fail "no tab titled $title showed after pressing $key"
}

# The menu bar and menus read from screenshots of the windows (xwd, convert).
# The columns where the menu bar's titles have ink, as "first-last" runs, left to right: the rows
# of the window's top where the titles' letters are, with their commonest colour as background. A
# column counts with two inked pixels, so a border line across the bar does not.
menu_title_runs() {
  local shot="$work/bar.xwd"
  xwd -silent -id "$window" >"$shot"
  convert "$shot" -crop "600x12+0+3" +repage txt:- | awk -F'[,: ]+' '
    NR > 1 { match($0, /#[0-9A-Fa-f]+/); c = substr($0, RSTART + 1, 6); count[c]++; ink[$1 "," $2] = c
             if ($1 + 1 > width) width = $1 + 1; if ($2 + 1 > height) height = $2 + 1 }
    END {
      for (c in count) if (count[c] > most) { most = count[c]; background = c }
      for (x = 0; x < width; x++) {
        n = 0
        for (y = 0; y < height; y++) if (ink[x "," y] != background) n++
        inked[x] = n >= 2
      }
      x = 0
      while (x < width) {
        if (!inked[x]) { x++; continue }
        start = x; gap = 0
        while (x < width && gap < 6) { if (inked[x]) { gap = 0; last = x } else gap++; x++ }
        printf "%d-%d\n", start, last
      }
    }'
}

# The middle rows of the bands of text in a window (a menu's items), top to bottom, from its left
# edge past the item's margin, in its first `height` rows (200 unless given).
text_rows() {
  local shot="$work/menu.xwd"
  xwd -silent -id "$1" >"$shot"
  convert "$shot" -crop "160x${2:-200}+0+0" +repage txt:- | awk -F'[,: ]+' '
    NR > 1 { match($0, /#[0-9A-Fa-f]+/); c = substr($0, RSTART + 1, 6); count[c]++; ink[$1 "," $2] = c
             if ($1 + 1 > width) width = $1 + 1; if ($2 + 1 > height) height = $2 + 1 }
    END {
      for (c in count) if (count[c] > most) { most = count[c]; background = c }
      y = 0
      while (y < height) {
        inked = 0
        for (x = 8; x < width; x++) if (ink[x "," y] != background) inked++
        if (inked < 2) { y++; continue }
        start = y
        while (y < height) { inked = 0; for (x = 8; x < width; x++) if (ink[x "," y] != background) inked++; if (inked < 2) break; y++ }
        if (y - start >= 5 && y - start < 40) print int((start + y) / 2)
      }
    }'
}

# The middle row of the first band of text in a window (a menu's first item); -1 when there is none.
first_text_row() {
  local row
  row="$(text_rows "$1" | head -n 1)"
  echo "${row:--1}"
}

# The menu that popped up: a shown window of the program's other than the document window.
popup_menu() {
  xdotool search --onlyvisible --classname '^quarn$' 2>/dev/null | while read -r id; do
    [ "$id" != "$window" ] && [ "$(xdotool getwindowpid "$id" 2>/dev/null)" = "$quarn_pid" ] && echo "$id"
  done | head -n 1
}

# Clicks Edit in the menu bar of $window with the pointer; the menu's window id is $menu.
open_edit_menu() {
  local runs edit_run edit_left edit_right
  runs="$(menu_title_runs)"
  edit_run="$(echo "$runs" | sed -n 2p)"
  [ -n "$edit_run" ] || fail "the menu bar's titles were not found: $runs"
  edit_left="${edit_run%-*}"
  edit_right="${edit_run#*-}"
  xdotool mousemove --window "$window" "$(((edit_left + edit_right) / 2))" 12 click 1
  menu_open() { [ -n "$(popup_menu)" ]; }
  eventually 100 menu_open || fail "clicking Edit in the menu bar opened no menu"
  menu="$(popup_menu)"
  settle
}

# Clicks Edit in the menu bar of $window and then the menu's first item, with the pointer.
click_first_edit_item() {
  local row
  open_edit_menu
  row="$(first_text_row "$menu")"
  [ "$row" -ge 0 ] || fail "the Edit menu's first item was not found"
  xdotool mousemove --window "$menu" 30 "$row" click 1
}

# Clicks the item of the menu $menu that is the nth band of text from its top, with the pointer.
click_menu_item() {
  local row
  row="$(text_rows "$menu" | sed -n "${1}p")"
  [ -n "$row" ] || fail "the menu has no item $1"
  xdotool mousemove --window "$menu" 30 "$row" click 1
}

# Types into the window that has the focus, slowly enough for every key to arrive.
type_text() { xdotool type --delay 40 "$1"; }
# Types the line into the terminal tab shown in $window, which takes the keyboard when clicked.
in_terminal() {
  xdotool mousemove --window "$window" 400 300 click 1
  settle
  type_text "$1"
  xdotool key Return
}

# The file holds exactly the text; it holds a number and nothing else.
holds() { [ "$(cat "$1" 2>/dev/null)" = "$2" ]; }
has_number() { grep -qx '[0-9][0-9]*' "$1" 2>/dev/null; }
# Lets the program handle what was typed.
settle() { sleep "${1:-0.5}"; }

# Types the text at the end of the file's window (its id), saves with Ctrl+S and waits until the
# file on disk holds what it held before with the text after it; fails the test otherwise.
append_and_save() {
  local window="$1" file="$2" text="$3" before
  before="$(cat "$file"; printf x)"
  focus_window "$window"
  xdotool key ctrl+End
  type_text "$text"
  xdotool key ctrl+s
  appended() { [ "$(cat "$file"; printf x)" = "${before%x}${text}x" ]; }
  eventually 300 appended || fail "typed \"$text\" and Ctrl+S did not reach $file: $(head -c 300 "$file")"
}

# Ctrl+L in the window $window, the number into the sheet with the title ("Go to Line", "Go to
# Offset" ...) and Return; then the window has the keyboard again.
go_to() {
  xdotool key ctrl+l
  local sheet
  sheet="$(find_window "^$1\$")" || fail "Ctrl+L opened no $1 sheet"
  focus_window "$sheet"
  type_text "$2"
  xdotool key Return
  settle
  focus_window "$window"
}

# A click in the middle of the window $window, in its editor, then Home: the caret at the start of
# the line shown there.
to_middle_line_start() {
  local WINDOW X Y WIDTH HEIGHT SCREEN
  eval "$(xdotool getwindowgeometry --shell "$window")"
  xdotool mousemove --window "$window" $((WIDTH / 2)) $((HEIGHT / 2)) click 1
  settle
  xdotool key Home
}

# Types the text until the document has taken it, which shows in its journal (the file given):
# it takes edits once its lines are counted, and a journal is written a moment after an edit. Text
# typed before that goes nowhere; typed again after it, it lands once more.
type_until_taken() {
  local text="$1" journal="$2"
  journal_written() { [ -e "$journal" ]; }
  for _ in $(seq 30); do
    type_text "$text"
    eventually 30 journal_written && return 0
  done
  fail "\"$text\" never reached the document: no journal was written"
}

# A log of 1,000,000 lines in $work/server.log, with a copy of it in $work/original.log; its journal's
# path is $journal.
write_server_log() {
  awk 'BEGIN { for (i = 1; i <= 1000000; i++) printf "2024-01-02 10:00:00 INFO request %07d served in a while\n", i }' \
    >"$work/server.log"
  cp "$work/server.log" "$work/original.log"
  journal="$work/server.log.quarn-journal"
}
unjournaled() { [ ! -e "$journal" ]; }
# In the window $window showing that log: the text lens at line 600,000, a click in the middle of
# the editor, Home, and the letter typed there until the document has taken it.
mark_line_shown_at_600000() {
  palette "Text"
  go_to "Go to Line" 600000
  to_middle_line_start
  type_until_taken "$1" "$journal"
}

# The lines of the file that differ from the original, each as its number, a tab and its text.
changed_lines() {
  diff "$1" "$2" | awk '/^[0-9]+c[0-9]+$/ { n = $1 + 0 } /^> / { printf "%d\t%s\n", n, substr($0, 3) }'
}

# Runs the command whose title the palette finds first for the text.
palette() {
  xdotool key ctrl+shift+p
  settle
  type_text "$1"
  settle
  xdotool key Return
  settle 1
}

# Ctrl+Q in the focused window, then waits for the program to have ended; fails the test otherwise.
quit_with_ctrl_q() {
  xdotool key ctrl+q
  quit_done() { ! kill -0 "$quarn_pid" 2>/dev/null; }
  eventually 100 quit_done || fail "Ctrl+Q did not quit"
  wait "$quarn_pid" 2>/dev/null || true
  quarn_pid=""
}

# The colours of the column x of the window $window, one a row from its top. Needs xwd and convert.
column_colours() {
  local WINDOW X Y WIDTH HEIGHT SCREEN
  eval "$(xdotool getwindowgeometry --shell "$window")"
  xwd -silent -id "$window" | convert xwd:- -crop "1x${HEIGHT}+$1+0" +repage -depth 8 txt:- |
    awk 'NR > 1 { match($0, /#[0-9A-Fa-f]+/); print substr($0, RSTART, 7) }'
}
# The editor's first row in a window's column colours (the file column_colours wrote): the first
# row, from the top, of a run of 60 rows of the text's background, which the row 60 above the
# window's bottom shows. Read where nothing is pinned over the text.
editor_top_in() {
  local background
  background="$(sed -n "$(($(wc -l <"$1") - 60))p" "$1")"
  awk -v bg="$background" '
    $1 != bg { run = 0; next }
    { run++; if (run == 1) start = NR - 1; if (run >= 60) { print start; exit } }' "$1"
}

# The rows between the menu bar and the editor of the window (its id) that differ from the window's
# own colour: the header's separators and, when one shows, the banner. Needs xwd and convert.
band_rows() {
  xwd -silent -id "$1" | convert xwd:- -crop 1x400+400+0 +repage txt:- | awk -F'[,: ]+' '
    NR > 1 { match($0, /#[0-9A-Fa-f]+/); color[$2] = substr($0, RSTART + 1, 6) }
    END { window = color[5]; editor = color[399]; rows = 0
          for (y = 0; y < 400 && color[y] != editor; y++) if (color[y] != window) rows++
          print rows }'
}
