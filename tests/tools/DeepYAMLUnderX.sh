#!/usr/bin/env bash
# A YAML document of 300 levels of indentation with one comment line in the middle (47 KB), opened in
# the running program on a virtual X server of its own: the program is still alive 10 s later, and a
# later start hands its file over to it.
# Usage: DeepYAMLUnderX.sh <path of quarn>
set -euo pipefail
program="$1"
source "$(dirname "${BASH_SOURCE[0]}")/XSession.sh"

for ((i = 0; i < 300; i++)); do
  printf '%*sa:\n' "$i" ''
  if ((i == 150)); then printf '# comment\n'; fi
done >"$work/deep.yaml"
printf '%*sb\n' 300 '' >>"$work/deep.yaml"
printf 'after\n' >"$work/after.txt"

"$program" "$work/deep.yaml" 2>"$work/quarn.log" &
quarn_pid=$!
window_titled deep.yaml >/dev/null
sleep 10
kill -0 "$quarn_pid" 2>/dev/null || fail "the program ended within 10 s of opening deep.yaml"

status=0
timeout 60 "$program" "$work/after.txt" 2>>"$work/quarn.log" || status=$?
[ "$status" -eq 0 ] || fail "quarn after.txt ended with status $status instead of handing its file over"
window_titled after.txt >/dev/null
kill -0 "$quarn_pid" 2>/dev/null || fail "the program ended after taking after.txt"
echo "the deep YAML document left the program running, and a later start handed its file to it"
