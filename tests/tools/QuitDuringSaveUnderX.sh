#!/usr/bin/env bash
# Ending the running program while a save is being written, on a virtual X server of its own. The
# program's saves are slowed by its test seam (QUARN_TEST_SAVE_WRITE_DELAY_MS) so that the save of
# a 32 MiB file still runs when the end comes.
#   quit:    "abc" typed, Ctrl+S, Ctrl+Q at once: the program waits for the write, asks nothing and
#            ends with status 0; the file holds the edit and no staging folder is left.
#   sigterm: "abc" typed, Ctrl+S, SIGTERM while the write runs: the program ends; the file holds
#            its old bytes or all the new ones, never a mix, and nothing is left beside it.
# Usage: QuitDuringSaveUnderX.sh <path of quarn> quit|sigterm
set -euo pipefail
program="$1"
scenario="$2"
source "$(dirname "${BASH_SOURCE[0]}")/XSession.sh"

file="$work/big.txt"
head -c 33554432 <(yes 'a line of an ordinary log that is long enough to matter') >"$file"
old="$(sha256sum <"$file")"
new="$({ printf abc; cat "$file"; } | sha256sum)"

QUARN_TEST_SAVE_WRITE_DELAY_MS=400 "$program" "$file" 2>"$work/quarn.log" &
quarn_pid=$!
window="$(window_titled big.txt)"
focus_window "$window"
# The document takes edits once its lines are indexed.
sleep 1
xdotool type --delay 20 "abc"
case "$scenario" in
  quit) xdotool key ctrl+s ctrl+q ;;
  sigterm)
    xdotool key ctrl+s
    sleep 0.5
    kill -TERM "$quarn_pid"
    ;;
  *) fail "unknown scenario $scenario" ;;
esac

# Until it ends, no question may appear: the document is unsaved only until its write ends.
ends_without_question 1200 "a question appeared while the save was being written"

leftovers="$(find "$work" -maxdepth 1 -name '.quarn-save-*')"
[ -z "$leftovers" ] || fail "a staging folder was left beside the file: $leftovers"
now="$(sha256sum <"$file")"
case "$scenario" in
  quit)
    [ "$status" -eq 0 ] || fail "quarn ended with status $status"
    [ "$now" = "$new" ] || fail "the file does not hold the saved edit: $(head -c 40 "$file")"
    echo "Ctrl+Q during the save waited for it, asked nothing and ended with status 0"
    ;;
  sigterm)
    [ "$now" = "$new" ] || [ "$now" = "$old" ] || fail "the file holds neither its old nor its new bytes"
    echo "SIGTERM during the save ended quarn with the file whole and nothing left beside it"
    ;;
esac
