#!/usr/bin/env bash
# A file on a remote host in the running program on a virtual X server of its own. The host is a
# real sshd on loopback whose "quarn" is the program under test, named "quarn-test" in the test's
# ~/.ssh/config. `quarn`, Ctrl+Shift+P, "Connect to Host", the host, Tab, the file's path and Return
# must open a window titled "quarn-test: <path>"; "R" typed there and Ctrl+S must leave the file on
# the host beginning with "R", with the save's modification time. With "no-agent" the host's PATH
# has no quarn: the file is read and uploaded through plain ssh commands, and the letter is "N".
# Each process is ended by its id.
#
# ssh reads ~/.ssh/config from the account's home folder, never from $HOME: the program runs in a
# mount namespace of its own where the account database names the test's home folder, so the user's
# own ~/.ssh is neither read nor written.
# Usage: RemoteUnderX.sh <path of quarn> <path of quarn_remote_host> [no-agent]
set -euo pipefail
program="$1"
remote_host="$2"
mode="${3:-agent}"
letter=R
host_mode=()
if [ "$mode" = no-agent ]; then
  letter=N
  host_mode=(no-agent)
fi
source "$(dirname "${BASH_SOURCE[0]}")/XSession.sh"

fail() {
  echo "$1" >&2
  cat "$work/quarn.log" >&2 || true
  exit 1
}

host_pid=""
end_host() {
  [ -z "$host_pid" ] || { kill "$host_pid" 2>/dev/null && wait "$host_pid"; } || true
  cleanup
}
trap end_host EXIT

if [ "$(id -u)" = 0 ]; then
  namespace=(unshare --mount --propagation private)
else
  namespace=(unshare --user --map-current-user --mount --propagation private)
fi
"${namespace[@]}" true 2>/dev/null || {
  echo "SKIP: no mount namespace here for the program's own account database" >&2
  exit 77
}
awk -F: -v OFS=: -v uid="$(id -u)" -v home="$HOME" '$3 == uid { $6 = home } { print }' /etc/passwd >"$work/passwd"

mkfifo "$work/host-ready"
"$remote_host" "$program" "$HOME" "${host_mode[@]}" >"$work/host-ready" 2>"$work/host.log" &
host_pid=$!
read -r ready <"$work/host-ready" || true
[ "$ready" = ready ] || { cat "$work/host.log" >&2; fail "the remote host did not start"; }

printf 'first line\nsecond line\n' >"$work/remote.txt"
touch -d 2001-01-01 "$work/remote.txt"
started="$(date +%s)"
"${namespace[@]}" sh -c 'mount --bind "$1" /etc/passwd && exec "$2"' sh "$work/passwd" "$program" \
  >"$work/quarn.log" 2>&1 &
quarn_pid=$!

window="$(window_titled Untitled)"
focus_window "$window"
xdotool key ctrl+shift+p
sleep 1
xdotool type --delay 20 "Connect to Host"
xdotool key Return

dialog="$(timeout 60 xdotool search --sync --name '^Connect to Host$' | head -n 1)" ||
  fail "the palette's Connect to Host showed no dialog"
focus_window "$dialog"
xdotool type --delay 20 "quarn-test"
xdotool key Tab
xdotool type --delay 20 "$work/remote.txt"
xdotool key Return

window="$(window_titled "quarn-test: $work/remote.txt")"
focus_window "$window"
# Edits wait for the line index, which the agent streams.
sleep 2
xdotool type --delay 20 "$letter"
xdotool key ctrl+s
for _ in $(seq 600); do
  [ "$(head -c 1 "$work/remote.txt")" = "$letter" ] && break
  sleep 0.1
done
[ "$(cat "$work/remote.txt")" = "$(printf '%sfirst line\nsecond line' "$letter")" ] ||
  fail "the file on the host does not begin with the typed $letter: $(head -c 40 "$work/remote.txt")"
[ "$(stat -c %Y "$work/remote.txt")" -ge "$started" ] ||
  fail "the saved file keeps an old modification time: $(stat -c %y "$work/remote.txt")"

kill "$quarn_pid"
wait "$quarn_pid" || true
quarn_pid=""
echo "Connect to Host opened quarn-test: $work/remote.txt ($mode), and Ctrl+S saved the typed $letter to the host"
