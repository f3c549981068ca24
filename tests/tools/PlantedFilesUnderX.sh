#!/usr/bin/env bash
# Files and folders planted where the running program (on a virtual X server of its own) finds
# state it shares with other programs or with its own earlier runs; each case plants one and checks
# that the program still does its job:
#   recent-list: the desktop's recently-used.xbel nested 5,000 elements deep. Two files opened (one
#     at start, one handed over by a later start), typed text saved, and Ctrl+Q ends the program
#     with status 0; the list is left byte for byte as it was.
#   recent-entities, recent-doctype, recent-large: the desktop's recently-used.xbel declaring an
#     entity of 4,000 characters referred to 1,000,000 times (3 MB), declaring a document type, or
#     valid and 62 MB long. Two files opened (one handed over by a later start) and Ctrl+Q ends the
#     program with status 0 without it ever holding more than 400 MiB at once; the list is left
#     byte for byte as it was.
#   runtime-link, runtime-file, runtime-fifo, runtime-group-writable: $XDG_RUNTIME_DIR/quarn as a
#     link to a folder, a file, a pipe, or a folder others may write to. The first start makes it a
#     private folder (never following the link) and a later start hands its file over to it.
#   foreign-temporary: no XDG_RUNTIME_DIR, and $TMPDIR/quarn-<uid> made first by another user: a
#     gzip file opens, and a later start hands its file over (the starts meet in the cache folder).
#   no-rendezvous: neither the runtime folder nor the cache folder can be had: the start runs on its
#     own and says why in a banner that grows to show the whole message, over a text file and over a
#     gzip file.
#   recent-files: a settings file listing 300,000 recent files: File ▸ Open Recent lists the ten
#     newest and opens the newest. Works the menu through the accessibility bus (KeyringSession.sh).
#   frames: a window frame kept off the screen, one larger than the screen and centred off it, and
#     one larger than the screen and centred on it: each window opens on the screen, no larger.
#     Frames kept partly off the screen (past its top left corner, past its bottom right, as wide as
#     the screen and half off it), with a floating panel's partly off it: each opens wholly on it.
#     Frames kept smaller than the window's minimum in the screen's corner (the window's 1 × 1, the
#     floating panel's 10 × 10): each opens at its minimum, wholly on the screen.
# The case that needs another user's folder is skipped (77) where chown cannot make one.
# Usage: [KeyringSession.sh] PlantedFilesUnderX.sh <path of quarn> <case>
set -euo pipefail
program="$1"
scenario="$2"
source "$(dirname "${BASH_SOURCE[0]}")/XSession.sh"

# A later start must hand its file over and end by itself with status 0.
start_again() {
  local status=0
  timeout 60 "$program" "$@" 2>>"$work/quarn.log" || status=$?
  [ "$status" -eq 0 ] || fail "quarn $* ended with status $status instead of handing its file over"
}
start_program() {
  "$program" "$@" 2>>"$work/quarn.log" &
  quarn_pid=$!
}
# Ctrl+Q in the window, then the program's exit status must be 0.
quit_cleanly() {
  focus_window "$1"
  xdotool key ctrl+q
  ended() { ! kill -0 "$quarn_pid" 2>/dev/null; }
  eventually 300 ended || fail "Ctrl+Q did not end quarn"
  local status=0
  wait "$quarn_pid" || status=$?
  quarn_pid=""
  [ "$status" -eq 0 ] || fail "quarn ended with status $status"
}
mode_of() { stat -c %a "$1"; }
# The program started under GNU time, which writes the most memory it held (KiB) to $work/peak.
start_timed_program() {
  /usr/bin/time -f %M -o "$work/peak" "$program" "$@" 2>>"$work/quarn.log" &
  timed_pid=$!
  started() { quarn_pid="$(pgrep -P "$timed_pid" || true)"; [ -n "$quarn_pid" ]; }
  eventually 100 started || fail "quarn did not start"
}
# Ctrl+Q in the window; the program must end with status 0, never having held more than the bound
# (MiB) at once. Its end waits for the updates of the desktop's recent list.
quit_within_memory() {
  local window="$1" bound="$2" peak
  focus_window "$window"
  xdotool key ctrl+q
  for _ in $(seq 600); do
    kill -0 "$quarn_pid" 2>/dev/null || break
    peak="$(awk '/^VmHWM:/ { print $2 }' "/proc/$quarn_pid/status" 2>/dev/null || true)"
    [ -z "$peak" ] || [ "$peak" -le $((bound * 1024)) ] || fail "quarn held $((peak / 1024)) MiB at once, more than $bound MiB"
    sleep 0.1
  done
  kill -0 "$quarn_pid" 2>/dev/null && fail "Ctrl+Q did not end quarn"
  local status=0
  wait "$timed_pid" || status=$?
  quarn_pid=""
  [ "$status" -eq 0 ] || fail "quarn ended with status $status"
  peak="$(tail -n 1 "$work/peak")"
  [ "$peak" -le $((bound * 1024)) ] || fail "quarn held $((peak / 1024)) MiB at once, more than $bound MiB"
  held="$((peak / 1024)) MiB"
}
# A bookmark of another program, as such programs write them.
bookmark_lines() {
  awk -v from="$1" -v to="$2" 'BEGIN {
    for (n = from; n <= to; n++) {
      printf "  <bookmark href=\"file:///home/u/documents/report-%07d.txt\" added=\"2024-03-01T10:00:00.000000Z\" modified=\"2024-03-01T10:00:00.000000Z\" visited=\"2024-03-01T10:00:00.000000Z\">\n", n
      printf "    <info>\n      <metadata owner=\"http://freedesktop.org\">\n        <mime:mime-type type=\"text/plain\"/>\n"
      printf "        <bookmark:applications>\n          <bookmark:application name=\"gedit\" exec=\"&apos;gedit %%u&apos;\" modified=\"2024-03-01T10:00:00.000000Z\" count=\"1\"/>\n"
      printf "        </bookmark:applications>\n      </metadata>\n    </info>\n  </bookmark>\n"
    }
  }'
}
list_head='<xbel version="1.0" xmlns:bookmark="http://www.freedesktop.org/standards/desktop-bookmarks" xmlns:mime="http://www.freedesktop.org/standards/shared-mime-info">'

printf 'first\n' >"$work/a.txt"
printf 'second\n' >"$work/b.txt"

case "$scenario" in
  recent-list)
    list="$XDG_DATA_HOME/recently-used.xbel"
    mkdir -p "$XDG_DATA_HOME"
    {
      printf '<?xml version="1.0" encoding="UTF-8"?>\n<xbel version="1.0">'
      # Not yes | head: under pipefail, yes ending on a closed pipe fails the test.
      printf '<x>%.0s' $(seq 1 4999)
      printf '</x>%.0s' $(seq 1 4999)
      printf '</xbel>\n'
    } >"$list"
    cp "$list" "$work/planted.xbel"
    start_program "$work/a.txt"
    window_titled a.txt >/dev/null
    start_again "$work/b.txt"
    window="$(window_titled b.txt)"
    append_and_save "$window" "$work/b.txt" "typed"
    quit_cleanly "$window"
    cmp -s "$list" "$work/planted.xbel" || fail "the desktop's recent list was changed"
    echo "a recent list nested 5,000 deep was left as it was; files opened, saved and the program quit cleanly"
    ;;

  recent-entities | recent-doctype | recent-large)
    list="$XDG_DATA_HOME/recently-used.xbel"
    mkdir -p "$XDG_DATA_HOME"
    {
      printf '<?xml version="1.0" encoding="UTF-8"?>\n'
      case "$scenario" in
        recent-entities)
          printf '<!DOCTYPE xbel [<!ENTITY e "%s">]>\n' "$(awk 'BEGIN { for (i = 0; i < 4000; i++) printf "A" }')"
          printf '%s\n  <bookmark href="file:///home/u/x.txt"><title>' "$list_head"
          awk 'BEGIN { for (i = 0; i < 1000000; i++) printf "&e;" }'
          printf '</title></bookmark>\n</xbel>\n'
          ;;
        recent-doctype)
          printf '<!DOCTYPE xbel PUBLIC "+//IDN python.org//DTD XML Bookmark Exchange Language 1.0//EN//XML" "http://www.python.org/topics/xml/dtds/xbel-1.0.dtd">\n'
          printf '%s\n' "$list_head"
          bookmark_lines 1 3
          printf '</xbel>\n'
          ;;
        recent-large)
          printf '%s\n' "$list_head"
          bookmark_lines 1 121000
          printf '</xbel>\n'
          ;;
      esac
    } >"$list"
    [ "$scenario" != recent-large ] || [ "$(stat -c %s "$list")" -ge 62000000 ] || fail "the list is not 62 MB long"
    cp "$list" "$work/planted.xbel"
    start_timed_program "$work/a.txt"
    window_titled a.txt >/dev/null
    start_again "$work/b.txt"
    window="$(window_titled b.txt)"
    quit_within_memory "$window" 400
    cmp -s "$list" "$work/planted.xbel" || fail "the desktop's recent list was changed"
    echo "$scenario: the program opened two files (one handed over) and quit holding at most $held; the list was left as it was"
    ;;

  runtime-link | runtime-file | runtime-fifo | runtime-group-writable)
    folder="$XDG_RUNTIME_DIR/quarn"
    mkdir "$work/outside"
    case "$scenario" in
      runtime-link) ln -s "$work/outside" "$folder" ;;
      runtime-file) printf 'x' >"$folder" ;;
      runtime-fifo) mkfifo "$folder" ;;
      runtime-group-writable)
        mkdir -m 0770 "$folder"
        # Something another user put there meanwhile goes (only root can make one here).
        printf 'x' >"$folder/theirs"
        chown nobody "$folder/theirs" 2>/dev/null || rm "$folder/theirs"
        ;;
    esac
    start_program "$work/a.txt"
    window_titled a.txt >/dev/null
    start_again "$work/b.txt"
    window_titled b.txt >/dev/null
    [ -d "$folder" ] && [ ! -L "$folder" ] || fail "$folder is not a folder of its own"
    [ "$(mode_of "$folder")" = 700 ] || fail "$folder has mode $(mode_of "$folder")"
    [ ! -e "$folder/theirs" ] || fail "what another user put in $folder is still there"
    [ -z "$(ls -A "$work/outside")" ] || fail "the folder a link led to was written: $(ls -A "$work/outside")"
    echo "$scenario: made a private folder again, and a later start handed its file over"
    ;;

  foreign-temporary)
    unset XDG_RUNTIME_DIR
    export XDG_CACHE_HOME="$work/cache" TMPDIR="$work/tmp"
    mkdir -m 1777 "$TMPDIR"
    planted="$TMPDIR/quarn-$(id -u)"
    mkdir -m 0755 "$planted"
    if ! chown nobody "$planted" 2>/dev/null; then
      echo "skipped: a folder of another user needs root to make (chown nobody failed)"
      exit 77
    fi
    printf 'id,name\n1,first\n' >"$work/data.csv"
    gzip -k "$work/data.csv"
    start_program "$work/data.csv.gz"
    window_titled data.csv.gz >/dev/null
    copies() { find "$TMPDIR" -mindepth 2 -name 'quarn-gz-*' 2>/dev/null; }
    [ -n "$(copies)" ] || fail "no decompressed copy in a private folder of $TMPDIR: $(ls -la "$TMPDIR")"
    [ "$(mode_of "$(dirname "$(copies | head -n 1)")")" = 700 ] || fail "the copy's folder is not private"
    [ -z "$(ls -A "$planted")" ] || fail "the program wrote into the folder another user made"
    start_again "$work/b.txt"
    window_titled b.txt >/dev/null
    echo "a foreign \$TMPDIR/quarn-<uid> changed nothing: the gzip file opened and a later start handed over"
    ;;

  no-rendezvous)
    require_tools xwd convert
    printf 'x' >"$work/blocked"
    export XDG_RUNTIME_DIR="$work/blocked" XDG_CACHE_HOME="$work/blocked/cache"
    gzip -k "$work/a.txt"
    # A gzip file says so too, once its decompression, which has the banner meanwhile, has ended.
    for file in a.txt a.txt.gz; do
      start_program "$work/$file"
      window="$(window_titled "$file")"
      # Three lines of the banner's text or more: its whole message, not one line cut short.
      tall_banner() { (($(band_rows "$window") >= 50)); }
      eventually 100 tall_banner ||
        fail "the window of $file shows no banner of the whole message ($(band_rows "$window") rows)"
      # Still there a while later: nothing that ends meanwhile takes it away.
      settle 2
      tall_banner || fail "the banner over $file went away ($(band_rows "$window") rows)"
      quit_cleanly "$window"
    done
    echo "a start that could not look for the running program said so in a banner of its whole message, over a gzip file too"
    ;;

  recent-files)
    require_tools jq
    source "$(dirname "${BASH_SOURCE[0]}")/AccessibleControls.sh"
    printf 'newest\n' >"$work/newest.txt"
    {
      printf '{"update.feedURL":"https://127.0.0.1:9/appcast.json","recentFiles":["%s"' "$work/newest.txt"
      seq 1 299999 | awk -v folder="$work" '{ printf ",\"%s/old-%06d.txt\"", folder, $1 }'
      printf ']}\n'
    } >"$XDG_CONFIG_HOME/Quarn/defaults.json"
    [ "$(jq '.recentFiles | length' "$XDG_CONFIG_HOME/Quarn/defaults.json")" = 300000 ] || fail "the list was not planted"
    export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
    start_program
    window="$(window_titled Untitled)"
    focus_window "$window"
    listed() { list_menu_items File "Open Recent" >"$work/items"; }
    eventually 20 listed || fail "File ▸ Open Recent did not open"
    expected="$(printf 'newest.txt\n'; seq 1 9 | awk '{ printf "old-%06d.txt\n", $1 }'; printf '\nClear Menu')"
    [ "$(cat "$work/items")" = "$expected" ] || fail "File ▸ Open Recent lists: $(head -c 400 "$work/items")"
    xdotool key Escape Escape
    settle
    open_newest() { choose_menu_item File "Open Recent" newest.txt; }
    eventually 20 open_newest || fail "File ▸ Open Recent ▸ newest.txt could not be chosen"
    window_titled newest.txt >/dev/null
    echo "File ▸ Open Recent over 300,000 planted entries listed the ten newest and opened the newest"
    ;;

  frames)
    require_tools jq
    # The screen is 1280 × 800 (XSession.sh), all of it available: no panel runs.
    inside_screen() {
      eval "$(xdotool getwindowgeometry --shell "$1")"
      ((X >= 0 && Y >= 0 && X + WIDTH <= 1280 && Y + HEIGHT <= 800))
    }
    plant() {
      jq "$1" "$XDG_CONFIG_HOME/Quarn/defaults.json" >"$work/defaults"
      mv "$work/defaults" "$XDG_CONFIG_HOME/Quarn/defaults.json"
    }
    frame_of() {
      read -r x y width height <<<"$1"
      echo "{x: $x, y: $y, width: $width, height: $height}"
    }
    # Kept off the screen or larger than it: the window opens on the screen, no larger.
    for kept in '3000 100 900 600' '0 0 100000 100000' '-49360 -49600 100000 100000'; do
      read -r x y width height <<<"$kept"
      plant ".MainWindow = $(frame_of "$kept")"
      start_program "$work/a.txt"
      window="$(window_titled a.txt)"
      eval "$(xdotool getwindowgeometry --shell "$window")"
      inside_screen "$window" || fail "kept as $kept, the window opened at $X,$Y ${WIDTH}x$HEIGHT, not on the screen"
      if ((width > 1280)); then ((WIDTH <= 1280 && HEIGHT <= 800)) || fail "kept as $kept, it opened ${WIDTH}x$HEIGHT"; fi
      quit_cleanly "$window"
    done
    # Kept partly off the screen, centred on it: the window opens wholly on the screen, its size
    # kept, moved no further than that takes. With it a floating panel kept partly off the screen.
    for case in '-500 -300 1200 700 = 0 0' '600 300 900 700 = 380 100' '639 100 1280 600 = 0 100'; do
      kept="${case% = *}"
      read -r x y width height <<<"$kept"
      read -r expected_x expected_y <<<"${case#* = }"
      plant ".MainWindow = $(frame_of "$kept") | .\"dock.navigator.visible\" = true |
             .\"dock.navigator.placement\" = \"floating\" | .\"QuarnDock.navigator\" = $(frame_of '900 500 500 400')"
      start_program "$work/a.txt"
      window="$(window_titled a.txt)"
      eval "$(xdotool getwindowgeometry --shell "$window")"
      [ "$X,$Y ${WIDTH}x$HEIGHT" = "$expected_x,$expected_y ${width}x$height" ] ||
        fail "kept as $kept, the window opened at $X,$Y ${WIDTH}x$HEIGHT, not at $expected_x,$expected_y ${width}x$height"
      panel="$(find_window '^Navigator$' 60 --onlyvisible)" ||
        fail "the floating navigator did not show"
      eval "$(xdotool getwindowgeometry --shell "$panel")"
      inside_screen "$panel" || fail "kept as 900,500 500x400, the floating navigator opened at $X,$Y ${WIDTH}x$HEIGHT"
      quit_cleanly "$window"
    done
    # Kept smaller than the windows' minimum sizes in the screen's bottom right corner: each grows to
    # its minimum once shown, and is placed at that size wholly on the screen.
    plant ".MainWindow = $(frame_of '1270 790 1 1') | .\"dock.navigator.visible\" = true |
           .\"dock.navigator.placement\" = \"floating\" | .\"QuarnDock.navigator\" = $(frame_of '1270 790 10 10')"
    start_program "$work/a.txt"
    window="$(window_titled a.txt)"
    eval "$(xdotool getwindowgeometry --shell "$window")"
    inside_screen "$window" || fail "kept as 1270,790 1x1, the window opened at $X,$Y ${WIDTH}x$HEIGHT, not on the screen"
    ((WIDTH > 1 && HEIGHT > 1)) || fail "kept as 1270,790 1x1, the window opened ${WIDTH}x$HEIGHT"
    panel="$(find_window '^Navigator$' 60 --onlyvisible)" ||
      fail "the floating navigator did not show"
    eval "$(xdotool getwindowgeometry --shell "$panel")"
    inside_screen "$panel" || fail "kept as 1270,790 10x10, the floating navigator opened at $X,$Y ${WIDTH}x$HEIGHT"
    quit_cleanly "$window"
    echo "frames kept off the screen, larger than it, partly off it or smaller than the window opened wholly on the screen"
    ;;

  *)
    echo "unknown case $scenario" >&2
    exit 2
    ;;
esac
