#!/usr/bin/env bash
# Quitting the running program on a virtual X server.
#   untitled: `quarn` alone shows a window titled "Untitled"; Ctrl+Q ends it with status 0.
#   dirty: `quarn FILE`, typing "x" and Ctrl+Q ask about the unsaved change and the program stays;
#          Escape cancels the question and the file on disk is unchanged.
#   undone: a line typed and undone again leaves nothing unsaved, as the header says: Ctrl+W closes
#           that tab and Ctrl+Q then ends the program, neither asking; both files are unchanged.
#   killed: the program killed with SIGKILL while a command run from the shell panel, and then one
#           run by "Filter Through Command…", runs with children (`sleep 300 & sleep 300; wait`)
#           and with processes that left its group and session (`setsid`): a grandchild, and a
#           child that forks again. None of the command's processes is left 5 s later.
# Usage: ProgramQuitUnderX.sh <path of quarn> untitled|dirty|undone|killed
set -euo pipefail
program="$1"
scenario="$2"
source "$(dirname "${BASH_SOURCE[0]}")/XSession.sh"

# The number of the program's visible windows.
visible_windows() { xdotool search --onlyvisible --pid "$quarn_pid" 2>/dev/null | wc -l; }

case "$scenario" in
  untitled)
    "$program" 2>"$work/quarn.log" &
    quarn_pid=$!
    window="$(window_titled Untitled)"
    focus_window "$window"
    xdotool key ctrl+q
    status=0
    timeout 60 tail --pid="$quarn_pid" -f /dev/null || {
      echo "quarn did not end after Ctrl+Q" >&2
      exit 1
    }
    wait "$quarn_pid" || status=$?
    quarn_pid=""
    if [ "$status" -ne 0 ]; then
      echo "quarn ended with status $status" >&2
      cat "$work/quarn.log" >&2
      exit 1
    fi
    echo "Ctrl+Q ended quarn with status 0"
    ;;
  dirty)
    printf 'first line\nsecond line\n' >"$work/notes.txt"
    before="$(sha256sum "$work/notes.txt")"
    "$program" "$work/notes.txt" 2>"$work/quarn.log" &
    quarn_pid=$!
    window="$(window_titled notes.txt)"
    focus_window "$window"
    xdotool type x
    xdotool key ctrl+q
    # The question is a window of its own.
    for _ in $(seq 600); do
      [ "$(visible_windows)" -ge 2 ] && break
      kill -0 "$quarn_pid" 2>/dev/null || break
      sleep 0.1
    done
    if ! kill -0 "$quarn_pid" 2>/dev/null; then
      echo "quarn ended instead of asking about the unsaved change" >&2
      exit 1
    fi
    if [ "$(visible_windows)" -lt 2 ]; then
      echo "no question about the unsaved change appeared" >&2
      exit 1
    fi
    xdotool key Escape
    for _ in $(seq 600); do
      [ "$(visible_windows)" -lt 2 ] && break
      sleep 0.1
    done
    if [ "$(visible_windows)" -ge 2 ] || ! kill -0 "$quarn_pid" 2>/dev/null; then
      echo "Escape did not cancel the quit" >&2
      exit 1
    fi
    if [ "$(sha256sum "$work/notes.txt")" != "$before" ]; then
      echo "the file changed on disk" >&2
      exit 1
    fi
    echo "the question kept quarn running and Escape cancelled it"
    ;;
  undone)
    printf 'first line\n' >"$work/a.txt"
    printf 'second line\n' >"$work/b.txt"
    before="$(sha256sum "$work/a.txt" "$work/b.txt")"
    "$program" "$work/a.txt" 2>"$work/quarn.log" &
    quarn_pid=$!
    window_titled a.txt >/dev/null
    # A later start hands b.txt to this process, which shows it as a second tab.
    timeout 60 "$program" "$work/b.txt" 2>>"$work/quarn.log" || fail "the second start did not hand b.txt over"
    window="$(window_titled b.txt)"
    # A typed line, then Ctrl+Z back to the text on disk.
    type_line_and_undo() {
      focus_window "$1"
      settle 1
      type_text "typed"
      xdotool key Return
      settle
      xdotool key ctrl+z ctrl+z
      settle 1
    }
    type_line_and_undo "$window"
    xdotool key ctrl+w
    # Closing the tab shows the other one; a question would be a window of its own.
    shows_a() { [ -n "$(xdotool search --onlyvisible --name '^a\.txt$' 2>/dev/null)" ]; }
    for _ in $(seq 600); do
      [ "$(visible_windows)" -lt 2 ] || fail "closing the tab whose typing was undone asked about unsaved changes"
      shows_a && break
      sleep 0.1
    done
    shows_a || fail "Ctrl+W did not close the tab of b.txt"
    type_line_and_undo "$(window_titled a.txt)"
    xdotool key ctrl+q
    ends_without_question 600 "quitting after the typing was undone asked about unsaved changes"
    [ "$status" -eq 0 ] || fail "quarn ended with status $status"
    [ "$(sha256sum "$work/a.txt" "$work/b.txt")" = "$before" ] || fail "a file changed on disk"
    echo "undoing back to the saved text left nothing to ask about on closing or quitting"
    ;;
  killed)
    printf 'first line\n' >"$work/notes.txt"
    # The living processes of the group; zombies, which only wait to be reaped, do not count.
    living_members() { ps -e -o pgid=,stat= | awk -v group="$1" '$1 == group && $2 !~ /^Z/' | wc -l; }
    # The processes noted in the file that still live.
    living_noted() {
      local pid count=0
      for pid in $(cat "$1" 2>/dev/null); do
        case "$(ps -o stat= -p "$pid" 2>/dev/null || true)" in '' | Z*) ;; *) count=$((count + 1)) ;; esac
      done
      echo "$count"
    }
    # Sourced by the command: processes that leave its group and session, each noting its id.
    cat >"$work/leave.sh" <<LEAVE
(setsid sh -c 'echo \$\$ >>$work/left; exec sleep 302' &)
setsid sh -c 'sleep 303 & echo \$! >>$work/left; echo \$\$ >>$work/left; wait' &
LEAVE
    for way in panel filter; do
      rm -f "$work/group" "$work/left"
      SHELL=/bin/sh "$program" "$work/notes.txt" 2>"$work/quarn.log" &
      quarn_pid=$!
      window="$(window_titled notes.txt)"
      focus_window "$window"
      settle 1
      # The shell writes its id, which is also its group's, before it starts the children.
      command="echo \$\$ >$work/group.part && mv $work/group.part $work/group; . $work/leave.sh; sleep 300 & sleep 300; wait"
      case "$way" in
        panel) palette "Shell" ;;
        filter)
          # The prompt holds the last command: typing replaces it.
          palette "Filter Through Command"
          xdotool key ctrl+a
          ;;
      esac
      type_text "$command"
      xdotool key Return
      eventually 300 test -s "$work/group" || fail "the command of the $way did not start"
      group="$(cat "$work/group")"
      all_run() { [ "$(living_members "$group")" -ge 3 ] && [ "$(wc -l <"$work/left" 2>/dev/null)" = 3 ]; }
      eventually 300 all_run || fail "the shell of the $way did not start its children and those that leave"
      kill -KILL "$quarn_pid"
      wait "$quarn_pid" 2>/dev/null || true
      quarn_pid=""
      none_left() { [ "$(living_members "$group")" -eq 0 ] && [ "$(living_noted "$work/left")" -eq 0 ]; }
      if ! eventually 50 none_left; then
        left="$(ps -e -o pid=,pgid=,stat=,args= | awk -v group="$group" '$2 == group')"
        left="$left $(ps -o pid=,pgid=,stat=,args= -p "$(paste -sd, "$work/left")" || true)"
        kill -KILL -- "-$group" 2>/dev/null || true
        xargs kill -KILL <"$work/left" 2>/dev/null || true
        fail "the command of the $way outlived the killed program: $left"
      fi
    done
    echo "no command of the shell panel or the filter outlived the killed program"
    ;;
  *)
    echo "unknown scenario $scenario" >&2
    exit 2
    ;;
esac
