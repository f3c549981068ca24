#!/usr/bin/env bash
# Runs `quarn FILE.csv` on a virtual X server of its own and waits until a window titled with the
# file's name exists and belongs to that process; then ends the process by its id.
# Usage: ProgramWindowUnderX.sh <path of quarn>
set -euo pipefail
program="$1"
for tool in Xvfb xdotool; do
  if ! command -v "$tool" >/dev/null; then
    echo "$tool is missing: run scripts/setup" >&2
    exit 1
  fi
done

work="$(mktemp -d)"
xvfb_pid=""
quarn_pid=""
cleanup() {
  [ -z "$quarn_pid" ] || kill "$quarn_pid" 2>/dev/null || true
  [ -z "$xvfb_pid" ] || kill "$xvfb_pid" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# Settings, the recent lists and the support folder stay inside the test's folder.
export HOME="$work/home" XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" XDG_RUNTIME_DIR="$work"
mkdir -p "$HOME"
unset WAYLAND_DISPLAY QT_QPA_PLATFORM
printf 'id,name,amount\n1,first,10.5\n2,second,20\n' >"$work/orders.csv"

# Xvfb picks a free display and writes its number to the pipe once it accepts connections.
mkfifo "$work/display"
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb_pid=$!
read -r display <"$work/display"
export DISPLAY=":$display"

"$program" "$work/orders.csv" 2>"$work/quarn.log" &
quarn_pid=$!

window="$(timeout 120 xdotool search --sync --name '^orders\.csv$' | head -n 1)" || {
  echo "no window titled orders.csv appeared" >&2
  cat "$work/quarn.log" >&2
  exit 1
}
owner="$(xdotool getwindowpid "$window")"
if [ "$owner" != "$quarn_pid" ]; then
  echo "the window titled orders.csv belongs to process $owner, not to quarn ($quarn_pid)" >&2
  exit 1
fi
if ! kill -0 "$quarn_pid" 2>/dev/null; then
  echo "quarn ended early" >&2
  exit 1
fi
kill "$quarn_pid"
wait "$quarn_pid" || true
quarn_pid=""
echo "window $window titled orders.csv belongs to quarn"
