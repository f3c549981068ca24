#!/usr/bin/env bash
# Another program renames a new file over the one read, in the running program on a virtual X server
# of its own; the window shows the new file in the lens the user reads in, at the place read:
#   A log of 1,000,000 lines read as text at line 600,000 (the log opens in the log lens), reloaded
#   by itself: a click in the middle of the editor, Home and "R" go to the start of a line on the
#   screen of line 600,000.
#   The same log read in the byte lens at line 600,000, reloaded by the banner's Reload clicked with
#   the pointer: Ctrl+L asks for an offset (the byte lens), and from the text switched to, "B" goes
#   to the start of a line on that screen.
#   A CSV of 1,500,000 records read in the table at record 1,200,000, reloaded by File ▸ Reload
#   from Disk clicked with the pointer: Ctrl+L asks for a row (the table), and from the text, "T"
#   goes to a line on the screen of that record's.
#   A log in UTF-16 read decoded at line 250,000 (the text's, carried there by the ribbon's switch),
#   reloaded by the palette's Reload from Disk: the lens shows the rows it showed.
# The new file differs from the old in its first line, which the file saved afterwards has; the
# letter typed is its only other change. Each process is ended by its id.
# Usage: ReloadLensUnderX.sh <path of quarn>
set -euo pipefail
program="$1"
source "$(dirname "${BASH_SOURCE[0]}")/XSession.sh"

# The settings of the next start: whether a clean document follows its file by itself.
auto_reload() {
  printf '{"update.feedURL":"https://127.0.0.1:9/appcast.json","autoReloadCleanDocuments":%s}\n' "$1" \
    >"$XDG_CONFIG_HOME/Quarn/defaults.json"
}

start() {
  "$program" "$1" 2>"$work/quarn.log" &
  quarn_pid=$!
  window="$(window_titled "$(basename "$1")")"
  focus_window "$window"
  settle 1
}

stop() {
  kill "$quarn_pid"
  wait "$quarn_pid" || true
  quarn_pid=""
}

# Whether the program used at most two ticks of the processor over the last second, twice running:
# its indexes are counted and what they wait for is shown.
quiet() {
  local before after
  for _ in 1 2; do
    before="$(awk '{ print $14 + $15 }' "/proc/$quarn_pid/stat")"
    sleep 1
    after="$(awk '{ print $14 + $15 }' "/proc/$quarn_pid/stat")"
    [ "$((after - before))" -le 2 ] || return 1
  done
}
settle_down() { eventually 60 quiet || fail "the program never came to rest"; }

# The header's right half, where the disk pill shows once the file changed or was read again.
header_picture() { xwd -silent -id "$window" | convert xwd:- -crop 500x30+380+20 +repage rgb:-; }
# The rows of the lens, between the ribbon and the status bar.
lens_picture() {
  local WINDOW X Y WIDTH HEIGHT SCREEN
  eval "$(xdotool getwindowgeometry --shell "$window")"
  xwd -silent -id "$window" | convert xwd:- -crop "$((WIDTH - 40))x$((HEIGHT - 200))+10+130" +repage rgb:-
}

# Another file of the same lines, the first character changed (UTF-16 in UTF-16), renamed over the
# file; a copy of it is $work/renamed.
rename_over() {
  if [ "${2:-}" = utf16 ]; then
    iconv -f UTF-16 -t UTF-8 "$1" | sed '1s/^./N/' | iconv -f UTF-8 -t UTF-16 >"$1.new"
  else
    sed '1s/^./N/' "$1" >"$1.new"
  fi
  cp "$1.new" "$work/renamed"
  mv "$1.new" "$1"
}

# Waits until the header's right half differs from the picture in the file, which then holds the
# new one: its disk pill says the file changed, or was read again.
header_changes() {
  local shown="$1"
  changed() { ! header_picture | cmp -s "$shown" -; }
  eventually 600 changed || fail "$2"
  header_picture >"$shown"
}

# Shows the sheet of Ctrl+L, which names what the lens shown goes to, and closes it again.
lens_asks_for() {
  xdotool key ctrl+l
  find_window "^$1\$" >/dev/null || fail "Ctrl+L did not ask \"$1\": not the lens read in"
  xdotool key Escape
  settle
  focus_window "$window"
}

# The letter, typed at the start of the line in the middle of the text until the document takes it,
# and saved; the saved file then differs from the renamed one in that line alone, which lies
# between the lines given.
mark_and_check() {
  local letter="$1" first="$2" last="$3" file="$4" line text original
  settle_down
  to_middle_line_start
  type_until_taken "$letter" "$file.quarn-journal"
  xdotool key ctrl+s
  saved() { [ ! -e "$file.quarn-journal" ] && ! cmp -s "$work/renamed" "$file"; }
  eventually 300 saved || fail "\"$letter\" was not saved"
  [ "$(changed_lines "$work/renamed" "$file" | wc -l)" -eq 1 ] ||
    fail "more than the line marked changed: $(changed_lines "$work/renamed" "$file" | head -c 600)"
  IFS=$'\t' read -r line text <<<"$(changed_lines "$work/renamed" "$file")"
  original="$(sed -n "${line}p" "$work/renamed")"
  [[ "$text" =~ ^${letter}+(.*)$ ]] && [ "${BASH_REMATCH[1]}" = "$original" ] ||
    fail "line $line is not its text after $letter: $text"
  [ "$line" -ge "$first" ] && [ "$line" -le "$last" ] ||
    fail "\"$letter\" went to line $line, not to the screen of lines $first to $last"
}

# The text lens, reloaded by itself.
write_server_log
auto_reload true
start "$work/server.log"
settle_down
palette "Text"
go_to "Go to Line" 600000
header_picture >"$work/header"
rename_over "$work/server.log"
header_changes "$work/header" "the window did not read the file again"
mark_and_check R 600000 600100 "$work/server.log"
stop

# The byte lens, reloaded by the banner's Reload.
cp "$work/original.log" "$work/server.log"
auto_reload false
start "$work/server.log"
settle_down
palette "Text"
go_to "Go to Line" 600000
palette "Hex"
header_picture >"$work/header"
rename_over "$work/server.log"
header_changes "$work/header" "the header did not say the file changed"
eval "$(xdotool getwindowgeometry --shell "$window")"
# Reload is the banner's last button, at its right end.
xdotool mousemove --window "$window" $((WIDTH - 50)) 65 click 1
header_changes "$work/header" "the banner's Reload did not read the file again"
lens_asks_for "Go to Offset"
palette "Text"
mark_and_check B 599990 600100 "$work/server.log"
stop

# The table, reloaded by File ▸ Reload from Disk.
awk -v csv="$work/orders.csv" 'BEGIN {
  print "id,name,amount" >csv
  for (i = 0; i < 1500000; i++) print i ",customer" substr("xxxxxxxxxx", 1, i % 11) "," (i * 7) % 1000 >csv
}'
start "$work/orders.csv"
settle_down
go_to "Go to Row" 1200000
header_picture >"$work/header"
rename_over "$work/orders.csv"
header_changes "$work/header" "the header did not say the file changed"
# File is the menu bar's first title; Reload from Disk its thirteenth item.
xdotool mousemove --window "$window" 20 8 click 1
menu_open() { [ -n "$(popup_menu)" ]; }
eventually 100 menu_open || fail "clicking File in the menu bar opened no menu"
menu="$(popup_menu)"
settle
row="$(text_rows "$menu" 1000 | sed -n 13p)"
[ -n "$row" ] || fail "the File menu has fewer than thirteen items"
xdotool mousemove --window "$menu" 60 "$row" click 1
header_changes "$work/header" "File ▸ Reload from Disk did not read the file again"
lens_asks_for "Go to Row"
palette "Text"
mark_and_check T 1200000 1200100 "$work/orders.csv"
stop

# The decoded text of a UTF-16 log near its end, reloaded by the palette's Reload from Disk.
awk 'BEGIN { for (i = 1; i <= 300000; i++) printf "2024-01-02 10:00:00 INFO request %07d served\n", i }' |
  iconv -f UTF-8 -t UTF-16 >"$work/wide.log"
start "$work/wide.log"
settle_down
palette "Text"
go_to "Go to Line" 250000
settle_down
lens_picture >"$work/text"
# Back to the decoded text, the ribbon's second lens, which shows the line read at its top.
xdotool mousemove --window "$window" 57 71 click 1
settle_down
lens_picture | cmp -s "$work/text" - && fail "the ribbon's second lens did not show the decoded text"
settled_rows() {
  lens_picture >"$work/rows.now"
  cmp -s "$work/rows" "$work/rows.now" && return 0
  mv "$work/rows.now" "$work/rows"
  return 1
}
lens_picture >"$work/rows"
eventually 600 settled_rows || fail "the decoded rows never settled"
header_picture >"$work/header"
rename_over "$work/wide.log" utf16
header_changes "$work/header" "the header did not say the file changed"
palette "Reload from Disk"
header_changes "$work/header" "the palette's Reload from Disk did not read the file again"
same_rows() { lens_picture | cmp -s "$work/rows" -; }
eventually 600 same_rows || fail "the decoded text does not show the rows it showed"
stop

echo "every reload showed the file in the lens read in, at the place read"
