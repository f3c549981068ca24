#!/usr/bin/env bash
# The crash-recovery journal of the running program on a virtual X server of its own.
#   dont-save: a 64 MiB file and a note edited, and a shell command started from the big file's
#     window. Ctrl+Q; "Don't Save" for the big file just as its journal write is due; the command's
#     output lands in it while the note is asked about; "Don't Save" for the note. No journal is left
#     beside the big file, the file is unchanged, and opening it again asks no restore question.
#   two-programs: two programs show one file, each started with a runtime folder of its own, so
#     neither hands the file to the other. The second one neither offers the first one's live edits
#     nor overwrites their journal; the first one's "Don't Save" removes it; after the second one's
#     "Don't Save" too, opening the file again asks nothing and the file is unchanged.
#   planted: a 200 MB journal of five million entries lies beside a file. The program reads it
#     off its interface thread: a key typed while it is read lands in the document, and "Discard"
#     then leaves the key saved alone. Opened again with another journal, "Restore" rebuilds the
#     document from it, and the saved file holds the journal's text.
#   cannot-fit: a 440 KB journal without the file's identity (so it matches by size) lies beside a
#     file of 100,000,000 bytes, its plan the whole file 10,000 times over: a 1 TB document. It is
#     refused with the reason as the file opens, without a question; the program lives, never
#     holding more than 512 MiB, and the journal stays as it was. The program runs with its address
#     space bounded, so that a restore that does start stops there and not at the machine's memory;
#     the refusal names that bound, what the program may use.
#   malformed: journals planted beside a file, the program under GNU time, never holding more than
#     400 MiB: under the 1 GiB bound, 1,000 MiB of "A" in a string that never closes, said to be no
#     valid JSON; its own edits do not replace it, nor does "Don't Save" remove it. An identity with
#     25 million members that never closes, also said to be no valid JSON. Over the bound
#     (1.1 GB), the same beginning, handed over by a later start, said to be too large; and a path
#     that is the whole file, of which nothing can be told, so nothing is said. Each journal stays
#     as it was.
#   cgroup-limit: a stand-in cgroup (QUARN_TEST_CGROUP_ROOT) leaves the program 1 GiB; a 512 MiB
#     plan, two copies of which fill it exactly, is refused with the reason as the file opens and the
#     journal kept, the program never holding more than 400 MiB.
#   resource-limits: the same with RLIMIT_AS and then RLIMIT_DATA of 6 GiB (ulimit -v, ulimit -d)
#     and a 3 GiB plan. Skipped (77) on a machine with less than 12 GiB, whose own memory would
#     refuse the restore first.
#   kept-on-error: journals for the file as it is that cannot be offered are said and kept while the
#     edits of this session go unjournaled: one whose added text is not Base64 ("QQ==QQ=="), and,
#     under a data limit (ulimit -d), a valid one of 96 MiB that the program has no room to restore.
#     A key typed is said to be unprotected, and the journal is as it was after the program ends.
#   another-file: a 1,000 MiB journal naming another file lies beside a file: the program holds
#     little (never more than 300 MiB), says nothing, and the first key's journal replaces it. A
#     1,000 MiB journal for the file itself is given up as SIGTERM comes while it is read: the
#     program ends in less than half the time the read takes, and the journal is as it was.
#   fits: under a data limit (ulimit -d) that leaves the program 600 MiB beyond what it holds with
#     nothing to restore, plans of 150 MB and 300 MB of a file of short lines: each is restored, its
#     text saved as the journal has it, or refused with the reason; the program never ends
#     otherwise, and the 150 MB one is restored.
# Usage: JournalUnderX.sh <path of quarn> dont-save|two-programs|planted
#        KeyringSession.sh JournalUnderX.sh <path of quarn> cannot-fit|malformed|cgroup-limit|resource-limits|
#          kept-on-error|another-file|fits
#        (reads the alerts through the accessibility bus of its session)
set -euo pipefail
program="$1"
scenario="$2"
source "$(dirname "${BASH_SOURCE[0]}")/XSession.sh"
require_tools jq base64

second_pid=""
trap '[ -z "$second_pid" ] || kill "$second_pid" 2>/dev/null || true; cleanup' EXIT

# A question is a window of its own beside the document's.
windows_of() { xdotool search --onlyvisible --pid "$1" 2>/dev/null | wc -l; }
asking() { [ "$(windows_of "$1")" -ge 2 ]; }
not_asking() { [ "$(windows_of "$1")" -lt 2 ]; }
# The question about unsaved changes: a window of the process shown since the list was taken.
visible_of() { xdotool search --onlyvisible --pid "$1" 2>/dev/null | sort; }
question_since() { comm -13 <(printf '%s\n' "$2") <(visible_of "$1") | head -n 1; }
asked_since() { [ -n "$(question_since "$1" "$2")" ]; }
titled() { [ "$(xdotool getwindowname "$1" 2>/dev/null)" = "$2" ]; }

# The window of the process with the exact title, once it exists.
window_of() {
  local pid="$1" title="$2" id
  for _ in $(seq 1200); do
    for id in $(xdotool search --name "^${title//./\\.}\$" 2>/dev/null); do
      [ "$(xdotool getwindowpid "$id" 2>/dev/null)" = "$pid" ] && echo "$id" && return 0
    done
    sleep 0.1
  done
  fail "no window titled $title of process $pid appeared"
}

# The window takes the keyboard, with the editor in its middle focused.
into_editor() {
  focus_window "$1"
  eval "$(xdotool getwindowgeometry --shell "$1")"
  xdotool mousemove --window "$1" $((WIDTH / 2)) $((HEIGHT / 2)) click 1
  settle
}

# Types the text until the document has taken it: it takes edits once its lines are indexed, and its
# journal is written a moment after an edit.
type_until_journaled() {
  local text="$1" journal="$2"
  for _ in $(seq 30); do
    type_text "$text"
    sleep 2
    [ -e "$journal" ] && return 0
  done
  fail "no journal was written beside the edited file"
}

# Answers the question about unsaved changes that came since the list of windows was taken with
# "Don't Save", the button after the default one.
dont_save() {
  local pid="$1" before="$2" question
  eventually 600 asked_since "$pid" "$before" || fail "no question about unsaved changes appeared"
  question="$(question_since "$pid" "$before")"
  focus_window "$question"
  # Its buttons take the keyboard once it has been shown.
  settle 1
  xdotool key Tab space
}

# Once the process asks its restore question beside the document's window, answers it with
# "Restore", the default button; fails with the message when it does not ask.
restore_when_asked() {
  local pid="$1" window="$2" question
  eventually 600 asking "$pid" || fail "$3"
  question="$(xdotool search --onlyvisible --pid "$pid" | grep -v "^$window\$" | head -n 1)"
  focus_window "$question"
  settle 1
  xdotool key Return
}

# Waits for the process to end and checks its status.
ended_with_0() {
  local pid="$1" status=0
  timeout 120 tail --pid="$pid" -f /dev/null || fail "process $pid did not end"
  wait "$pid" || status=$?
  [ "$status" -eq 0 ] || fail "process $pid ended with status $status"
}

# Ctrl+Q in the window, "Don't Save", and the program ends with status 0.
quit_without_saving() {
  local before
  before="$(visible_of "$2")"
  focus_window "$1"
  xdotool key ctrl+q
  dont_save "$2" "$before"
  ended_with_0 "$2"
}

# Starts the program on the file with the shell's limit (ulimit's option and value, "-v unlimited")
# and the environment assignments that follow, under GNU time, which writes the most memory it held
# (KiB) to $work/peak; sets $timed_pid and $quarn_pid. Alerts are read through the accessibility bus.
start_measured() {
  local limit="$1" file="$2"
  shift 2
  (
    # shellcheck disable=SC2086 # the option and its value
    ulimit $limit
    QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 exec env "$@" /usr/bin/time -f %M -o "$work/peak" "$program" "$file"
  ) 2>>"$work/quarn.log" &
  timed_pid=$!
  started() { quarn_pid="$(pgrep -P "$timed_pid" || true)"; [ -n "$quarn_pid" ]; }
  eventually 100 started || fail "quarn did not start"
}

# After the program started by start_measured ended: its status was 0 and it never held more than
# the bound (MiB) at once.
ended_within() {
  local bound="$1" status=0 peak
  timeout 120 tail --pid="$quarn_pid" -f /dev/null || fail "quarn did not end"
  wait "$timed_pid" || status=$?
  quarn_pid=""
  [ "$status" -eq 0 ] || fail "quarn ended with status $status"
  peak="$(tail -n 1 "$work/peak")"
  [ "$peak" -le $((bound * 1024)) ] || fail "quarn held $((peak / 1024)) MiB at once, more than $bound MiB"
  echo "quarn held $((peak / 1024)) MiB at most"
}

# The alert that answers, shown beside the document's window, says each of the texts; it is then
# dismissed.
alert_said() {
  local window="$1" part answer
  for part in "${@:2}"; do
    eventually 600 alert_says "$part" || fail "no alert said \"$part\""
  done
  answer="$(xdotool search --onlyvisible --pid "$quarn_pid" | grep -v "^$window\$" | head -n 1)"
  focus_window "$answer"
  settle 1
  xdotool key Return
  eventually 100 not_asking "$quarn_pid" || fail "the alert stayed"
}

# What the program holds as data (KiB) with the file open and nothing to restore: sets $data_kib.
data_held() {
  local window
  start_measured "-d unlimited" "$1"
  window="$(window_titled "$(basename "$1")")"
  settle 3
  data_kib="$(awk '/^VmData:/ { print $2 }' "/proc/$quarn_pid/status")"
  quit_program "$window"
  ended_within 1000
  echo "quarn holds $((data_kib / 1024)) MiB of data with $(basename "$1") open"
}

# Ctrl+Q in the window, with nothing to ask about.
quit_program() {
  focus_window "$1"
  xdotool key ctrl+q
}

# Opens the file in a new program and checks that no restore question comes.
opens_without_question() {
  "$program" "$1" 2>>"$work/quarn.log" &
  quarn_pid=$!
  window_titled "$(basename "$1")" >/dev/null
  settle 3
  not_asking "$quarn_pid" || fail "opening $(basename "$1") again offered to restore discarded edits"
  kill "$quarn_pid"
  wait "$quarn_pid" 2>/dev/null || true
  quarn_pid=""
}

case "$scenario" in
  dont-save)
    big="$work/big.txt"
    head -c 67108864 <(yes 'a line of an ordinary log that is long enough to matter') >"$big"
    printf 'a note\n' >"$work/note.txt"
    digest="$(sha256sum <"$big")"
    journal="$big.quarn-journal"
    SHELL=/bin/sh "$program" "$big" 2>"$work/quarn.log" &
    quarn_pid=$!
    big_window="$(window_titled big.txt)"
    into_editor "$big_window"
    type_until_journaled x "$journal"
    # Its output goes to the big file's window once the test lets it finish.
    palette "Shell"
    type_text "while [ ! -e $work/go ]; do sleep 0.1; done; printf out; touch $work/done"
    xdotool key Return
    settle 1

    # The note, handed to the running program, opens in a tab of its own and is edited.
    "$program" "$work/note.txt" 2>>"$work/quarn.log" || fail "the note was not handed over"
    note_window="$(window_titled note.txt)"
    into_editor "$note_window"
    type_text y
    # Back in the big file, an edit whose journal write falls due as the question is answered.
    xdotool key ctrl+Tab
    window_titled big.txt >/dev/null
    into_editor "$big_window"
    type_text z
    shown="$(visible_of "$quarn_pid")"
    sleep 1
    xdotool key ctrl+q
    dont_save "$quarn_pid" "$shown"
    # The note's question comes next, its tab in front; meanwhile the command's output lands in the
    # big file.
    eventually 100 titled "$big_window" note.txt || fail "the note was not asked about after the big file"
    touch "$work/go"
    eventually 600 test -e "$work/done" || fail "the shell command did not finish"
    settle 4
    dont_save "$quarn_pid" "$shown"
    ended_with_0 "$quarn_pid"
    quarn_pid=""

    [ ! -e "$journal" ] || fail "a journal of the discarded edits was left beside the big file"
    [ "$(sha256sum <"$big")" = "$digest" ] || fail "the big file changed on disk"
    opens_without_question "$big"
    [ ! -e "$journal" ] || fail "a journal appeared beside the big file"
    echo "Don't Save left no journal, the file unchanged, and no restore question"
    ;;
  two-programs)
    file="$work/shared.txt"
    for i in $(seq 200); do echo "line $i of a file two programs show"; done >"$file"
    digest="$(sha256sum <"$file")"
    journal="$file.quarn-journal"
    mkdir -m 700 "$work/run-a" "$work/run-b"
    XDG_RUNTIME_DIR="$work/run-a" "$program" "$file" 2>"$work/quarn.log" &
    quarn_pid=$!
    first="$(window_titled shared.txt)"
    into_editor "$first"
    type_until_journaled x "$journal"

    XDG_RUNTIME_DIR="$work/run-b" "$program" "$file" 2>>"$work/quarn.log" &
    second_pid=$!
    second="$(window_of "$second_pid" shared.txt)"
    settle 3
    not_asking "$second_pid" || fail "the second program offered the first one's live edits as unsaved changes"
    into_editor "$second"
    type_text y
    settle 3
    # The journal still holds what the first program added, and nothing of the second one's.
    added="$(jq -r '.plan[] | .added // empty' "$journal" | while read -r bytes; do printf %s "$bytes" | base64 -d; done)"
    [[ "$added" =~ ^x+$ ]] || fail "the journal holds \"$added\", not the first program's edits alone"

    quit_without_saving "$first" "$quarn_pid"
    quarn_pid=""
    [ ! -e "$journal" ] || fail "Don't Save in the first program left its journal"
    quit_without_saving "$second" "$second_pid"
    second_pid=""
    [ ! -e "$journal" ] || fail "a journal was left after both programs discarded their edits"
    [ "$(sha256sum <"$file")" = "$digest" ] || fail "the file changed on disk"
    opens_without_question "$file"
    echo "one journal between two programs, and none after both discarded their edits"
    ;;
  planted)
    file="$work/planted.txt"
    journal="$file.quarn-journal"
    # A journal of a session that typed "RESTORED" and a line feed at the start, kept as five million
    # one-byte ranges of the file (written without its identity, it matches the file by its size).
    plant() {
      local size
      size="$(stat -c %s "$file")"
      awk -v path="$file" -v size="$size" 'BEGIN {
        printf "{\"originalPath\":\"%s\",\"originalSize\":%d,\"plan\":[{\"added\":\"UkVTVE9SRUQK\"}", path, size
        for (i = 0; i < size; i++) printf ",{\"original\":{\"start\":%d,\"length\":1}}", i
        print "]}"
      }' >"$journal"
      chmod 600 "$journal"
    }
    head -c 5000000 <(yes 'a line of an ordinary log that is long enough to matter') >"$file"
    plant
    "$program" "$file" 2>"$work/quarn.log" &
    quarn_pid=$!
    window="$(window_titled planted.txt)"
    shown="$(visible_of "$quarn_pid")"
    into_editor "$window"
    # Typed while the journal is still being read: the question has not come yet.
    asked_since "$quarn_pid" "$shown" && fail "the journal was offered before a key could be typed"
    xdotool key ctrl+Home
    type_text x
    eventually 600 asked_since "$quarn_pid" "$shown" || fail "the planted journal was not offered"
    question="$(question_since "$quarn_pid" "$shown")"
    focus_window "$question"
    settle 1
    # "Discard", the button after the default "Restore".
    xdotool key Tab space
    eventually 100 not_asking "$quarn_pid" || fail "the restore question stayed"
    focus_window "$window"
    xdotool key ctrl+s
    saved_x() { [ "$(head -c 2 "$file")" = "xa" ]; }
    eventually 300 saved_x || fail "the key typed while the journal was read did not land in the document"
    eventually 100 test ! -e "$journal" || fail "Discard left the journal"
    quit_with_ctrl_q

    # Opened again beside another journal: Restore, then Save.
    cp "$file" "$work/before"
    plant
    "$program" "$file" 2>>"$work/quarn.log" &
    quarn_pid=$!
    window="$(window_titled planted.txt)"
    restore_when_asked "$quarn_pid" "$window" "the second journal was not offered"
    restored() { [ "$(head -c 9 "$file")" = "RESTORED" ] || { focus_window "$window"; xdotool key ctrl+s; false; }; }
    eventually 600 restored || fail "the restored edits were not saved"
    { printf 'RESTORED\n'; cat "$work/before"; } | cmp -s - "$file" || fail "the saved file is not the journal's text"
    quit_with_ctrl_q
    echo "a key typed while a 200 MB journal was read landed, and its restore saved the journal's text"
    ;;
  cannot-fit)
    file="$work/large.txt"
    journal="$file.quarn-journal"
    bound_mib=512
    head -c 100000000 <(yes 'a line of an ordinary log that is long enough to matter') >"$file"
    awk -v path="$file" 'BEGIN {
      printf "{\"originalPath\":\"%s\",\"originalSize\":100000000,\"plan\":[", path
      for (i = 0; i < 10000; i++) printf "%s{\"original\":{\"start\":0,\"length\":100000000}}", (i ? "," : "")
      print "]}"
    }' >"$journal"
    chmod 600 "$journal"
    cp "$journal" "$work/journal-before"
    source "$(dirname "${BASH_SOURCE[0]}")/AccessibleControls.sh"
    start_measured "-v $((6 * 1024 * 1024))" "$file"
    held_within_bound() {
      local peak
      peak="$(awk '/^VmHWM:/ { print $2 }' "/proc/$quarn_pid/status" 2>/dev/null || true)"
      [ -z "$peak" ] || [ "$peak" -le $((bound_mib * 1024)) ] || fail "quarn held $((peak / 1024)) MiB at once, more than $bound_mib MiB"
    }
    window="$(window_titled large.txt)"
    # What answers the journal, read through the accessibility bus: never a question.
    offered() { alert_says "Restore unsaved changes?"; }
    refused() { alert_says "The restored document would be 1 TB"; }
    answered() { offered || refused; }
    eventually 600 answered || fail "nothing was said of the journal"
    offered && fail "a restore of 1 TB was offered instead of being refused"
    alert_said "$window" "Couldn’t restore unsaved changes" "The restored document would be 1 TB" \
      "more than this program may use" "The recovery journal has been kept."
    kill -0 "$quarn_pid" 2>/dev/null || fail "quarn ended"
    held_within_bound
    cmp -s "$journal" "$work/journal-before" || fail "the journal changed"

    quit_program "$window"
    ended_within "$bound_mib"
    peak="$(tail -n 1 "$work/peak")"
    cmp -s "$journal" "$work/journal-before" || fail "the journal was not kept as it was"
    echo "a restore of 1 TB was refused, holding $((peak / 1024)) MiB at most, and the journal kept"
    ;;
  malformed)
    file="$work/notes.txt"
    journal="$file.quarn-journal"
    for i in $(seq 2000); do echo "line $i of the notes"; done >"$file"
    # Written without the file's identity, its header matches the file by size.
    header="{\"originalPath\":\"$file\",\"originalSize\":$(stat -c %s "$file"),\"plan\":[{\"added\":\""
    source "$(dirname "${BASH_SOURCE[0]}")/AccessibleControls.sh"
    # The journal: its beginning, then so many bytes of the character; nothing closes.
    plant() {
      { printf '%s' "$1"; head -c "$2" /dev/zero | tr '\0' "$3"; } >"$journal"
      chmod 600 "$journal"
      stat -c '%i %s %Y' "$journal" >"$work/planted"
    }
    kept() { [ "$(stat -c '%i %s %Y' "$journal" 2>/dev/null)" = "$(cat "$work/planted")" ]; }
    # In an address space that a journal gathered whole would fill.
    limit="-v $((6 * 1024 * 1024))"

    plant "$header" 1048576000 A
    start_measured "$limit" "$file"
    window="$(window_titled notes.txt)"
    alert_said "$window" "Couldn’t restore unsaved changes" "The recovery journal is not valid JSON." \
      "The recovery journal has been kept."
    # An edit of this session is journaled elsewhere or not at all, and "Don't Save" leaves the
    # journal of the earlier one.
    into_editor "$window"
    type_text x
    shown="$(visible_of "$quarn_pid")"
    quit_program "$window"
    dont_save "$quarn_pid" "$shown"
    ended_within 400
    kept || fail "the journal that is not valid JSON was not kept as it was"

    # Under the bound too, an identity after the plan with 25 million members of their own names,
    # each a value held were it gathered; nothing closes.
    awk -v path="$file" -v size="$(stat -c %s "$file")" 'BEGIN {
      printf "{\"originalPath\":\"%s\",\"originalSize\":%d,\"plan\":[],\"identity\":{", path, size
      for (i = 0; i < 25000000; i++) printf "\"%d\":0,", i
    }' >"$journal"
    chmod 600 "$journal"
    stat -c '%i %s %Y' "$journal" >"$work/planted"
    start_measured "$limit" "$file"
    window="$(window_titled notes.txt)"
    alert_said "$window" "Couldn’t restore unsaved changes" "The recovery journal is not valid JSON." \
      "The recovery journal has been kept."
    quit_program "$window"
    ended_within 400
    kept || fail "the journal whose identity has millions of members was not kept as it was"

    # Handed by a later start to the program running on another file.
    plant "$header" 1100000000 A
    echo "another file" >"$work/other.txt"
    start_measured "$limit" "$work/other.txt"
    window_titled other.txt >/dev/null
    timeout 60 "$program" "$file" 2>>"$work/quarn.log" || fail "the later start did not hand notes.txt over"
    window="$(window_titled notes.txt)"
    alert_said "$window" "Couldn’t restore unsaved changes" \
      "The recovery journal is larger than 1 GiB, more than can be restored." "The recovery journal has been kept."
    quit_program "$window"
    ended_within 400
    kept || fail "the journal larger than 1 GiB was not kept as it was"

    # Nothing tells whose journal this is. The program waits for its work on the journal to end
    # before it does, so the refusal is made whenever Ctrl+Q comes.
    plant '{"originalPath":"' 1100000000 a
    start_measured "$limit" "$file"
    window="$(window_titled notes.txt)"
    settle 2
    not_asking "$quarn_pid" || fail "a journal whose header cannot be read was said"
    quit_program "$window"
    ended_within 400
    kept || fail "the journal whose first line is a 1.1 GB path was not kept as it was"
    echo "planted journals that are no valid JSON or over the bound were refused holding little, and kept"
    ;;
  cgroup-limit | resource-limits)
    file="$work/part.txt"
    journal="$file.quarn-journal"
    head -c 1048576 <(yes 'a line of an ordinary log that is long enough to matter') >"$file"
    # A journal without the file's identity (it matches by size) whose plan is the whole file so
    # many times over.
    plant_plan() {
      awk -v path="$file" -v times="$1" 'BEGIN {
        printf "{\"originalPath\":\"%s\",\"originalSize\":1048576,\"plan\":[", path
        for (i = 0; i < times; i++) printf "%s{\"original\":{\"start\":0,\"length\":1048576}}", (i ? "," : "")
        print "]}"
      }' >"$journal"
      chmod 600 "$journal"
      cp "$journal" "$work/journal-before"
    }
    source "$(dirname "${BASH_SOURCE[0]}")/AccessibleControls.sh"
    # "Restore" is refused with the reason, not asked about as a large read; the journal stays.
    refused() {
      local window
      window="$(window_titled part.txt)"
      offered() { alert_says "Restore unsaved changes?"; }
      answered() { offered || alert_says "Couldn’t restore unsaved changes"; }
      eventually 600 answered || fail "nothing was said of the journal"
      offered && fail "a restore past the program's limit was offered instead of refused"
      alert_said "$window" "Couldn’t restore unsaved changes" "$@" "The recovery journal has been kept."
      quit_program "$window"
      ended_within 400
      cmp -s "$journal" "$work/journal-before" || fail "the journal was not kept as it was"
    }
    if [ "$scenario" = cgroup-limit ]; then
      cgroup="$work/cgroup"
      mkdir -p "$cgroup/proc/self" "$cgroup/sys/fs/cgroup/user.slice/app.scope"
      echo "0::/user.slice/app.scope" >"$cgroup/proc/self/cgroup"
      echo "30 25 0:26 / /sys/fs/cgroup rw,nosuid - cgroup2 cgroup2 rw" >"$cgroup/proc/self/mountinfo"
      echo max >"$cgroup/sys/fs/cgroup/user.slice/app.scope/memory.max"
      echo 1073741824 >"$cgroup/sys/fs/cgroup/user.slice/memory.max"
      plant_plan 512
      start_measured "-v unlimited" "$file" QUARN_TEST_CGROUP_ROOT="$cgroup"
      refused "The restored document would be 536.9 MB, and restoring it takes" "of memory: more than this program may use (1.07 GB)."
      echo "a restore filling what the cgroup leaves was refused, and the journal kept"
    else
      limit_kib=$((6 * 1024 * 1024))
      memory_kib="$(awk '/^MemTotal:/ { print $2 }' /proc/meminfo)"
      if [ "$memory_kib" -lt $((2 * limit_kib)) ]; then
        echo "skipped: the machine's $((memory_kib / 1024)) MiB would refuse the restore before the limits"
        exit 77
      fi
      plant_plan 3072
      for option in -v -d; do
        start_measured "$option $limit_kib" "$file"
        refused "more than this program may use"
      done
      echo "restores filling RLIMIT_AS and RLIMIT_DATA were refused, and the journal kept"
    fi
    ;;
  kept-on-error)
    file="$work/notes.txt"
    journal="$file.quarn-journal"
    for i in $(seq 2000); do echo "line $i of the notes"; done >"$file"
    size="$(stat -c %s "$file")"
    source "$(dirname "${BASH_SOURCE[0]}")/AccessibleControls.sh"
    # Without the file's identity, the journal matches it by size; its one entry is the added text
    # read from standard input.
    plant() {
      { printf '{"originalPath":"%s","originalSize":%d,"plan":[{"added":"' "$file" "$size"; cat; printf '"}]}'; } >"$journal"
      chmod 600 "$journal"
      stat -c '%i %s %Y' "$journal" >"$work/planted"
    }
    kept() { [ "$(stat -c '%i %s %Y' "$journal" 2>/dev/null)" = "$(cat "$work/planted")" ]; }
    # A key typed in the window is journaled nowhere, and said to be unprotected; after the program
    # ends ("Don't Save"), the journal is as it was.
    typed_and_kept() {
      local window="$1" shown
      into_editor "$window"
      type_text x
      eventually 600 window_shows "not protected against a crash" || fail "the key typed was not said to be unprotected"
      kept || fail "the journal was replaced by this session's"
      shown="$(visible_of "$quarn_pid")"
      quit_program "$window"
      dont_save "$quarn_pid" "$shown"
      ended_within "$2"
      kept || fail "the journal was not kept as it was"
    }

    printf 'QQ==QQ==' | plant
    start_measured "-d unlimited" "$file"
    window="$(window_titled notes.txt)"
    alert_said "$window" "Couldn’t restore unsaved changes" "Added bytes must be valid base64" \
      "The recovery journal has been kept."
    typed_and_kept "$window" 400

    # A data limit that leaves the program 256 MiB more than it holds with nothing to restore: less
    # than a restore of 96 MiB holds with its journal.
    rm "$journal"
    data_held "$file"
    head -c 100663296 /dev/zero | base64 -w0 | plant
    start_measured "-d $((data_kib + 262144))" "$file"
    window="$(window_titled notes.txt)"
    alert_said "$window" "Couldn’t restore unsaved changes" "The restored document would be 100.7 MB" \
      "more than this program may use" "The recovery journal has been kept."
    typed_and_kept "$window" 600
    echo "journals for the file that could not be offered were said and kept"
    ;;
  another-file)
    file="$work/notes.txt"
    journal="$file.quarn-journal"
    for i in $(seq 2000); do echo "line $i of the notes"; done >"$file"
    source "$(dirname "${BASH_SOURCE[0]}")/AccessibleControls.sh"
    # 1,000 MiB of added text that never closes, after a header naming the file (its path and size).
    plant() {
      { printf '{"originalPath":"%s","originalSize":%d,"plan":[{"added":"' "$1" "$2"; head -c 1048576000 /dev/zero | tr '\0' A; } >"$journal"
      chmod 600 "$journal"
      stat -c '%i %s %Y' "$journal" >"$work/planted"
    }
    kept() { [ "$(stat -c '%i %s %Y' "$journal" 2>/dev/null)" = "$(cat "$work/planted")" ]; }

    plant "$work/other.txt" 123
    start_measured "-d unlimited" "$file"
    window="$(window_titled notes.txt)"
    into_editor "$window"
    type_text x
    # This session's journal takes its place: a few hundred bytes.
    small() { [ -s "$journal" ] && [ "$(stat -c %s "$journal")" -lt 100000 ]; }
    eventually 600 small || fail "the journal of another file was not replaced by this session's"
    not_asking "$quarn_pid" || fail "the journal of another file was said"
    kill -TERM "$quarn_pid"
    ended_within 300

    # For the file itself: how long the program takes to read it through and refuse it ...
    plant "$file" "$(stat -c %s "$file")"
    start_measured "-d unlimited" "$file"
    window="$(window_titled notes.txt)"
    eventually 600 window_shows "Reading the unsaved edits" || fail "the journal's reading was not shown"
    started=$(date +%s%N)
    eventually 1200 alert_says "The recovery journal is not valid JSON." || fail "the journal was not refused"
    read_ms=$((($(date +%s%N) - started) / 1000000))
    alert_said "$window" "The recovery journal has been kept."
    quit_program "$window"
    ended_within 400
    kept || fail "the journal for the file was not kept as it was"
    # ... and how long SIGTERM takes while it is read.
    start_measured "-d unlimited" "$file"
    window="$(window_titled notes.txt)"
    eventually 600 window_shows "Reading the unsaved edits" || fail "the journal's reading was not shown"
    started=$(date +%s%N)
    kill -TERM "$quarn_pid"
    ended_within 400
    quit_ms=$((($(date +%s%N) - started) / 1000000))
    kept || fail "the journal for the file was not kept as it was"
    echo "reading the journal took $read_ms ms, SIGTERM during it $quit_ms ms"
    [ "$quit_ms" -lt $((read_ms / 2)) ] || fail "SIGTERM waited for the journal's reading ($quit_ms ms of $read_ms ms)"
    echo "a journal of another file cost its header, and SIGTERM did not wait for a journal's reading"
    ;;
  fits)
    file="$work/log.txt"
    journal="$file.quarn-journal"
    head -c 50000000 <(yes 'a line of an ordinary log that is long enough to matter') >"$file"
    size="$(stat -c %s "$file")"
    cp "$file" "$work/before"
    source "$(dirname "${BASH_SOURCE[0]}")/AccessibleControls.sh"
    restored_any=""
    data_held "$file"
    for times in 3 6; do
      cp "$work/before" "$file"
      size="$(stat -c %s "$file")"
      awk -v path="$file" -v size="$size" -v times="$times" 'BEGIN {
        printf "{\"originalPath\":\"%s\",\"originalSize\":%d,\"plan\":[{\"added\":\"UkVTVE9SRUQK\"}", path, size
        for (i = 0; i < times; i++) printf ",{\"original\":{\"start\":0,\"length\":%d}}", size
        print "]}"
      }' >"$journal"
      chmod 600 "$journal"
      start_measured "-d $((data_kib + 614400))" "$file"
      window="$(window_titled log.txt)"
      offered() { alert_says "Restore unsaved changes?"; }
      refused() { alert_says "Couldn’t restore unsaved changes"; }
      answered() { offered || refused; }
      eventually 600 answered || fail "nothing was said of the journal of $times copies"
      if refused; then
        alert_said "$window" "more than this program may use" "The recovery journal has been kept."
        quit_program "$window"
        ended_within 1000
        echo "the restore of $times copies was refused as the file opened"
        continue
      fi
      restore_when_asked "$quarn_pid" "$window" "the journal of $times copies was not offered"
      asked_to_read() { alert_says "Restore this large document?"; }
      # Refused at Restore, once its line feeds are counted: said, and nothing else.
      refused_at_restore=""
      saved() {
        kill -0 "$quarn_pid" 2>/dev/null || fail "quarn ended while restoring $times copies: $(tail -n 3 "$work/quarn.log")"
        if refused; then
          alert_says "more than this program may use" || fail "the restore of $times copies was offered, and then failed"
          refused_at_restore=1
          return 0
        fi
        # A restore past 256 MiB is asked about as a large read first: Proceed.
        if asked_to_read; then
          focus_window "$(xdotool search --onlyvisible --pid "$quarn_pid" | grep -v "^$window\$" | head -n 1)"
          settle 1
          xdotool key Return
          return 1
        fi
        [ "$(head -c 8 "$file")" = "RESTORED" ] || { focus_window "$window"; xdotool key ctrl+s; false; }
      }
      eventually 1200 saved || fail "the restored edits of $times copies were not saved"
      if [ -n "$refused_at_restore" ]; then
        alert_said "$window" "The recovery journal has been kept."
        quit_program "$window"
        ended_within 1000
        echo "the restore of $times copies was refused at Restore"
        continue
      fi
      expected_size=$((9 + times * size))
      done_saving() { [ "$(stat -c %s "$file")" -eq "$expected_size" ]; }
      eventually 600 done_saving || fail "the saved file is not $expected_size bytes"
      { printf 'RESTORED\n'; for _ in $(seq "$times"); do cat "$work/before"; done; } | cmp -s - "$file" ||
        fail "the saved file is not the journal's text"
      quit_program "$window"
      ended_within 1000
      restored_any="$restored_any $times"
      echo "the restore of $times copies was restored"
    done
    [[ "$restored_any" == *" 3"* ]] || fail "the restore of 150 MB was not restored"
    echo "under a data limit, every restore offered was restored"
    ;;
  *)
    echo "unknown scenario $scenario" >&2
    exit 2
    ;;
esac
