#!/usr/bin/env bash
# A copy from the Markdown reader in the running program on a virtual X server of its own: notes.md
# holds eight zero-width spaces of its own, in a paragraph, a table cell and code, and two long
# stretches that change format at every character, which the reader breaks with zero-width spaces
# of its own so that Qt lays them out quickly. Ctrl+A and Ctrl+C in the reader put the text on the
# clipboard as the reader shows it: the file's eight spaces are there, none of those the reader put
# in. The clipboard is read back with xclip. The process is ended by its id.
# Usage: MarkdownCopyUnderX.sh <path of quarn>
set -euo pipefail
program="$1"
source "$(dirname "${BASH_SOURCE[0]}")/XSession.sh"

zw=$'\u200b'
stretch="" letters=""
for k in $(seq 1 1500); do
  stretch+="*a*b"
  letters+="ab"
done
printf '%s' "Zero${zw}width ${zw}spaces

$stretch

| cell${zw} | ${zw}more |
|---|---|
| ${zw}${zw} | plain |

\`\`\`
code${zw}
\`\`\`

$stretch${zw}
" >"$work/notes.md"
printf '%s' "Zero${zw}width ${zw}spaces
$letters
cell${zw}
${zw}more
${zw}${zw}
plain
code${zw}
$letters${zw}
" >"$work/expected.txt"

"$program" "$work/notes.md" 2>"$work/quarn.log" &
quarn_pid=$!
window="$(window_titled notes.md)"
focus_window "$window"
settle 1
eval "$(xdotool getwindowgeometry --shell "$window")"
# A click into the reader's text gives it the keyboard.
xdotool mousemove --window "$window" $((WIDTH / 2)) $((HEIGHT / 2)) click 1
settle
printf 'nothing copied yet' | xclip -selection clipboard
xdotool key ctrl+a ctrl+c
copied() {
  xclip -o -selection clipboard >"$work/copied.txt" 2>/dev/null && cmp -s "$work/expected.txt" "$work/copied.txt"
}
if ! eventually 100 copied; then
  fail "the copy held $(grep -o "$zw" "$work/copied.txt" | wc -l) zero-width spaces, not the file's 8: $(head -c 200 "$work/copied.txt")"
fi
echo "the reader's copy held the file's eight zero-width spaces and none of its own"
