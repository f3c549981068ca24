#!/usr/bin/env bash
# A copy from the Markdown reader in the running program on a virtual X server of its own: notes.md
# holds eight zero-width spaces of its own, in a paragraph, a table cell and code, no-break spaces
# and line and paragraph separators there too, an empty cell and a rule, and two long stretches that
# change format at every character, which the reader breaks with zero-width spaces of its own so
# that Qt lays them out quickly. Ctrl+A and Ctrl+C in the reader put the text on the clipboard as
# the reader shows it: the file's own characters are there as the file has them, none of what the
# reader put in. The clipboard is read back with xclip. The process is ended by its id.
# Usage: MarkdownCopyUnderX.sh <path of quarn>
set -euo pipefail
program="$1"
source "$(dirname "${BASH_SOURCE[0]}")/XSession.sh"

zw=$'\u200b' nb=$'\u00a0' ls=$'\u2028' ps=$'\u2029'
stretch="" letters=""
for k in $(seq 1 1500); do
  stretch+="*a*b"
  letters+="ab"
done
printf '%s' "Zero${zw}width ${zw}spaces, no${nb}break${nb}${nb}ones${ls}and${ps}separators

$stretch

| cell${zw} | ${zw}more${nb}here |  |
|---|---|---|
| ${zw}${zw} | plain | a${ls}b |

\`\`\`
code${zw}${nb}${ls}
\`\`\`

---

$stretch${zw}
" >"$work/notes.md"
printf '%s' "Zero${zw}width ${zw}spaces, no${nb}break${nb}${nb}ones${ls}and${ps}separators
$letters
cell${zw}
${zw}more${nb}here

${zw}${zw}
plain
a${ls}b
code${zw}${nb}${ls}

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
  fail "the copy is not the file's text as shown: $(cmp "$work/expected.txt" "$work/copied.txt" 2>&1 | head -1); $(grep -o "$zw" "$work/copied.txt" | wc -l) zero-width spaces (the file's 8), $(grep -o "$nb" "$work/copied.txt" | wc -l) no-break spaces (the file's 4)"
fi
echo "the reader's copy held the file's own characters as the file has them and none of its own"
