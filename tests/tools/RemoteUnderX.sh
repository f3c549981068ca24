#!/usr/bin/env bash
# A file on a remote host in the running program on a virtual X server of its own. The host is a
# real sshd on loopback whose "quarn" is the program under test, named "quarn-test" in the test's
# ssh configuration. `quarn`, Ctrl+Shift+P, "Connect to Host", the host, Tab, the file's path and
# Return must open a window titled "quarn-test: <path>"; "R" typed there and Ctrl+S must leave the
# file on the host beginning with "R", with the save's modification time. With "no-agent" the
# host's PATH has no quarn: the file is read and uploaded through plain ssh commands, and the
# letter is "N".
#
# Around that, in both modes: a path the host does not have is reported in the host's own words;
# a file another program changed on the host since it was opened is never overwritten, and Save
# says why in the agent's words. Without the agent, a save whose connection is cut while the host
# still works on it says that its outcome is unknown, the host finishes it, and the next Save
# connects anew and finds the file changed; and a log another program writes to while it is read is
# said to have changed, and Reload reads it to its new end, which takes edits and saves.
#
# Scenarios of their own:
# - "no-ssh-folder": the account's home folder has no ~/.ssh (the configuration is the system's):
#   connecting and saving work all the same.
# - "copy" (without the agent): an edited document far larger than the pages kept, whose page runs
#   on the host then take half a minute each: Ctrl+A Ctrl+C shows how far the copy has come, the
#   window answering meanwhile; Cancel ends it; copied again, Ctrl+Q and "Don't Save" end the
#   program long before the copy could have.
#
# Alerts are read through the accessibility bus: the script runs inside KeyringSession.sh, which
# gives it a session bus.
#
# ssh reads ~/.ssh/config from the account's home folder, never from $HOME: the program runs in a
# mount namespace of its own where the account database names the test's home folder, so the user's
# own ~/.ssh is neither read nor written. Each process is ended by its id, also when the script is
# killed at its time limit: a watcher ends them then, the host ends with the script, and the host's
# stand-in tools end with the host.
# Usage: KeyringSession.sh RemoteUnderX.sh <path of quarn> <path of quarn_remote_host> [agent|no-agent] [scenario]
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
source "$(dirname "${BASH_SOURCE[0]}")/AccessibleControls.sh"

fail() {
  echo "$1" >&2
  cat "$work/quarn.log" >&2 || true
  exit 1
}

host_pid=""
watcher_pid=""
end_host() {
  [ -z "$watcher_pid" ] || kill "$watcher_pid" 2>/dev/null || true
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
read -r ready host_folder <"$work/host-ready" || true
[ "$ready" = ready ] || { cat "$work/host.log" >&2; fail "the remote host did not start"; }

# Puts a stand-in for one of the host's tools on its PATH; "$real" names the tool itself. The host's
# guard ends a stand-in that waits once its caller or the host is gone.
host_tool() {
  printf '#!/bin/sh\n. %s\nreal=%s\n%s\n' "$host_folder/guard" "$(command -v "$1")" "$2" >"$host_folder/bin/$1"
  chmod 755 "$host_folder/bin/$1"
}

# The host's sshd processes serving connections (not the one that listens), by their ids.
host_sessions() {
  local listener
  listener="$(ps -o pid= --ppid "$host_pid" | tr -d ' ')"
  ps -e -o pid=,ppid=,comm= | awk -v root="$listener" '
    { parent[$1] = $2; name[$1] = $3 }
    END { for (p in parent) { if (name[p] !~ /^sshd/) continue
          for (q = parent[p]; q > 1; q = parent[q]) if (q == root) { print p; break } } }'
}

printf 'first line\nsecond line\n' >"$work/remote.txt"
touch -d 2001-01-01 "$work/remote.txt"
started="$(date +%s)"
QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 "${namespace[@]}" sh -c "$mounts"' && exec "$2"' sh "$work/passwd" "$program" \
  "$config_home/.ssh/config" >"$work/quarn.log" 2>&1 &
quarn_pid=$!
# Killed at its time limit, the script runs no trap: then the watcher ends what it started.
(
  while kill -0 $$ 2>/dev/null; do sleep 1; done
  kill "$quarn_pid" "$host_pid" "$xvfb_pid" 2>/dev/null
) </dev/null >/dev/null 2>&1 &
watcher_pid=$!

# Waits for an alert of the program that says the words (and not the words of a third argument),
# then dismisses it with Return.
expect_alert() {
  local what="$1" words="$2" alert=""
  says() { alert_says "$words"; }
  eventually 600 says || fail "no alert said \"$words\" ($what)"
  [ -z "${3:-}" ] || ! alert_says "$3" || fail "the alert for $what says \"$3\""
  alert="$(xdotool search --onlyvisible --pid "$quarn_pid" 2>/dev/null | grep -vx "$window" | head -n 1)" || true
  [ -n "$alert" ] || fail "the alert for $what has no window"
  focus_window "$alert"
  xdotool key Return
  alert_gone() { ! xdotool search --onlyvisible --pid "$quarn_pid" 2>/dev/null | grep -qx "$alert"; }
  eventually 300 alert_gone || fail "the alert stayed after Return ($what)"
}

connect_to() {
  focus_window "$window"
  xdotool key ctrl+shift+p
  sleep 1
  xdotool type --delay 20 "Connect to Host"
  xdotool key Return
  local dialog
  dialog="$(find_window '^Connect to Host$')" ||
    fail "the palette's Connect to Host showed no dialog"
  focus_window "$dialog"
  xdotool type --delay 20 "quarn-test"
  xdotool key Tab
  xdotool type --delay 20 "$1"
  xdotool key Return
}

window="$(window_titled Untitled)"
if [ "$scenario" = save ]; then
  # A path the host does not have: the host's own words, not advice on ssh and the agent.
  connect_to "$work/missing.txt"
  expect_alert "a missing file" "cannot open $work/missing.txt" 'Check that `ssh'
fi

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

if [ "$scenario" = save ] && [ "$mode" = no-agent ]; then
  # Typed in again and saved while the host holds its final rename back; the connection is cut
  # meanwhile, and the host then finishes.
  sleep 2
  host_tool mv "touch '$work/renaming'; while [ ! -e '$work/rename' ]; do sleep 0.05; done; exec \"\$real\" \"\$@\""
  focus_window "$window"
  xdotool type --delay 20 "Z"
  xdotool key ctrl+s
  eventually 600 test -e "$work/renaming" || fail "the save did not reach the host"
  for pid in $(host_sessions); do kill -9 "$pid" 2>/dev/null || true; done
  touch "$work/rename"
  expect_alert "a cut connection" "cannot tell whether"
  host_finished() { [ "$(head -c 2 "$work/remote.txt")" = "${letter}Z" ]; }
  eventually 300 host_finished || fail "the host did not finish the save: $(head -c 40 "$work/remote.txt")"
  # The next Save connects anew and finds the file that the cut save left, not the one opened.
  focus_window "$window"
  xdotool key ctrl+s
  expect_alert "the save after the cut" "write refused: the remote file changed since it was opened"
  echo "A save cut by a lost connection said its outcome was unknown, and the next Save connected anew"
fi

if [ "$scenario" = save ] && [ "$mode" = no-agent ]; then
  # A log another program writes to while it is read: the page read after the append finds it
  # longer than it was opened, and no longer the file counted. The window never reads it as that
  # file: it says the file changed on the host, and Reload counts it to its new end, which takes
  # the typed letter and saves with the writer's line.
  seq -f 'log line %05g' 1 20000 >"$work/growing.txt"
  host_tool dd "case \" \$* \" in *' skip=3 '*) [ -e '$work/appended' ] ||
  { touch '$work/appended'; echo appended >>'$work/growing.txt'; } ;; esac
exec \"\$real\" \"\$@\""
  connect_to "$work/growing.txt"
  window="$(window_titled "quarn-test: $work/growing.txt")"
  said() { window_shows "This file changed on the host."; }
  eventually 1200 said || fail "the window never said that the log changed on the host"
  press_button Reload || fail "the banner offered no Reload"
  indexed() { window_shows " — 20,001 lines"; }
  eventually 1200 indexed || fail "the status bar never showed the log read to its new end"
  host_tool dd 'exec "$real" "$@"'
  focus_window "$window"
  xdotool type --delay 20 "$letter"
  xdotool key ctrl+s
  log_saved() { [ "$(head -c 1 "$work/growing.txt")" = "$letter" ]; }
  eventually 1200 log_saved || fail "the log on the host does not begin with the typed $letter"
  [ "$(tail -n 1 "$work/growing.txt")" = appended ] || fail "the writer's line was lost: $(tail -n 1 "$work/growing.txt")"
  echo "A log written to while it was read was said to have changed, reloaded to its new end, took edits and saved"
fi

if [ "$scenario" = save ]; then
  # Another file, which another program appends to on the host after it was opened: Save refuses
  # and the host keeps its line.
  printf 'other\n' >"$work/changed.txt"
  connect_to "$work/changed.txt"
  window="$(window_titled "quarn-test: $work/changed.txt")"
  focus_window "$window"
  sleep 2
  echo "appended on the host" >>"$work/changed.txt"
  xdotool type --delay 20 "$letter"
  xdotool key ctrl+s
  expect_alert "a file changed on the host" "write refused: the remote file changed since it was opened"
  [ "$(cat "$work/changed.txt")" = "$(printf 'other\nappended on the host')" ] ||
    fail "the host's change was overwritten: $(cat "$work/changed.txt")"
  echo "A file changed on the host was not overwritten"
fi

if [ "$scenario" = copy ]; then
  seq -f 'copied line %08g' 1 400000 >"$work/big.txt"
  connect_to "$work/big.txt"
  window="$(window_titled "quarn-test: $work/big.txt")"
  counted() { window_shows " — 400,000 lines"; }
  eventually 1200 counted || fail "the status bar never showed the document counted"
  focus_window "$window"
  xdotool type --delay 20 "$letter"
  # From now on every page the host reads takes half a minute.
  host_tool dd 'sleep 30; exec "$real" "$@"'
  focus_window "$window"
  xdotool key ctrl+a ctrl+c
  copying() { window_shows "Copying “big.txt”…"; }
  eventually 600 copying || fail "the copy showed no progress"
  press_button Cancel || fail "the copy's progress offered no Cancel"
  copy_gone() { ! window_shows "Copying “big.txt”…"; }
  eventually 600 copy_gone || fail "the copy's progress stayed after Cancel"
  echo "A copy of an edited host document showed its progress while the window answered, and Cancel ended it"

  focus_window "$window"
  xdotool key ctrl+a ctrl+c
  eventually 600 copying || fail "the second copy showed no progress"
  asked_at="$(date +%s)"
  xdotool key ctrl+q
  asked() { press_button "Don't Save"; }
  eventually 600 asked || fail "Ctrl+Q did not ask about the edited document"
  timeout 120 tail --pid="$quarn_pid" -f /dev/null || fail "the program did not end while the copy read the host"
  wait "$quarn_pid" || true
  quarn_pid=""
  echo "Ctrl+Q ended the program $(($(date +%s) - asked_at)) s after it was pressed, with a copy still reading the host"
  exit 0
fi

kill "$quarn_pid"
wait "$quarn_pid" || true
quarn_pid=""
