#!/usr/bin/env bash
# Runs `quarn FILE.csv` on a virtual X server of its own and waits until a window titled with the
# file's name exists and belongs to that process; then ends the process by its id.
# Usage: ProgramWindowUnderX.sh <path of quarn>
set -euo pipefail
program="$1"
source "$(dirname "${BASH_SOURCE[0]}")/XSession.sh"

printf 'id,name,amount\n1,first,10.5\n2,second,20\n' >"$work/orders.csv"
"$program" "$work/orders.csv" 2>"$work/quarn.log" &
quarn_pid=$!

window="$(window_titled orders.csv)"
if ! kill -0 "$quarn_pid" 2>/dev/null; then
  echo "quarn ended early" >&2
  exit 1
fi
kill "$quarn_pid"
wait "$quarn_pid" || true
quarn_pid=""
echo "window $window titled orders.csv belongs to quarn"
