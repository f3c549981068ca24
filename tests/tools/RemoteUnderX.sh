#!/usr/bin/env bash
# A file on a remote host in the running program on a virtual X server of its own. The host is a
# real sshd on loopback whose "quarn" is the program under test, named "quarn-test" in the test's
# ssh configuration. `quarn`, Ctrl+Shift+P, "Connect to Host", the host, Tab, the file's path and
# Return must open a window titled "quarn-test: <path>"; "R" typed there and Ctrl+S must leave the
# file on the host beginning with "R", with the save's modification time. With "no-agent" the
# host's PATH has no quarn: the file is read and uploaded through plain ssh commands, and the
# letter is "N".
#
# Scenarios of their own:
# - "no-ssh-folder": the account's home folder has no ~/.ssh (the configuration is the system's):
#   connecting and saving work all the same.
#
# ssh reads ~/.ssh/config from the account's home folder, never from $HOME: the program runs in a
# mount namespace of its own where the account database names the test's home folder, so the user's
# own ~/.ssh is neither read nor written. Each process is ended by its id.
# Usage: RemoteUnderX.sh <path of quarn> <path of quarn_remote_host> [agent|no-agent] [scenario]
set -euo pipefail
program="$1"
remote_host="$2"
mode="${3:-agent}"
scenario="${4:-save}"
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

# The account's home folder as ssh sees it, and where the host's client configuration goes.
account_home="$HOME"
config_home="$HOME"
mounts='mount --bind "$1" /etc/passwd'
if [ "$scenario" = no-ssh-folder ]; then
  account_home="$work/account without ssh folder"
  config_home="$work/config home"
  mounts="$mounts"' && mount --bind "$3" /etc/ssh/ssh_config'
fi
awk -F: -v OFS=: -v uid="$(id -u)" -v home="$account_home" '$3 == uid { $6 = home } { print }' /etc/passwd \
  >"$work/passwd"

mkfifo "$work/host-ready"
"$remote_host" "$program" "$config_home" "${host_mode[@]}" >"$work/host-ready" 2>"$work/host.log" &
host_pid=$!
read -r ready _ <"$work/host-ready" || true
[ "$ready" = ready ] || { cat "$work/host.log" >&2; fail "the remote host did not start"; }

printf 'first line\nsecond line\n' >"$work/remote.txt"
touch -d 2001-01-01 "$work/remote.txt"
started="$(date +%s)"
"${namespace[@]}" sh -c "$mounts"' && exec "$2"' sh "$work/passwd" "$program" "$config_home/.ssh/config" \
  >"$work/quarn.log" 2>&1 &
quarn_pid=$!

connect_to() {
  focus_window "$window"
  xdotool key ctrl+shift+p
  sleep 1
  xdotool type --delay 20 "Connect to Host"
  xdotool key Return
  local dialog
  dialog="$(timeout 60 xdotool search --sync --name '^Connect to Host$' | head -n 1)" ||
    fail "the palette's Connect to Host showed no dialog"
  focus_window "$dialog"
  xdotool type --delay 20 "quarn-test"
  xdotool key Tab
  xdotool type --delay 20 "$1"
  xdotool key Return
}

window="$(window_titled Untitled)"

connect_to "$work/remote.txt"
window="$(window_titled "quarn-test: $work/remote.txt")"
focus_window "$window"

printf '%sfirst line\nsecond line\n' "$letter" >"$work/expected"
# Edits wait for the line index.
sleep 2
xdotool type --delay 20 "$letter"

xdotool key ctrl+s
saved() { [ "$(head -c 1 "$work/remote.txt")" = "$letter" ]; }
eventually 1200 saved || fail "the file on the host does not begin with the typed $letter: $(head -c 40 "$work/remote.txt")"
cmp -s "$work/remote.txt" "$work/expected" || fail "the file on the host is not the document: $(head -c 40 "$work/remote.txt")"
[ "$(stat -c %Y "$work/remote.txt")" -ge "$started" ] ||
  fail "the saved file keeps an old modification time: $(stat -c %y "$work/remote.txt")"
echo "Connect to Host opened quarn-test: $work/remote.txt ($mode, $scenario), and Ctrl+S saved the typed $letter"

kill "$quarn_pid"
wait "$quarn_pid" || true
quarn_pid=""
