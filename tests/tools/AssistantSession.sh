# Sourced, after XSession.sh, by the tests that talk to the assistant in the running program through
# the local AI server: starts the program on a small file with the assistant's panel open, and
# tells whether the program lives and when it comes to rest.

# Starts the program with the local model server's provider at the port given and opens the
# assistant's panel, on the right at 400 pixels. Sets $window and $quarn_pid.
open_assistant() {
  printf '{"update.feedURL":"https://127.0.0.1:9/appcast.json","ai.provider":"ollama","ai.ollama.endpoint":"http://127.0.0.1:%s/api/chat","dock.size.right":400}\n' \
    "$1" >"$XDG_CONFIG_HOME/Quarn/defaults.json"
  printf 'first line\nsecond line\n' >"$work/notes.txt"
  "$program" "$work/notes.txt" >"$work/quarn.log" 2>&1 &
  quarn_pid=$!
  window="$(window_titled notes.txt)"
  focus_window "$window"
  settle 1
  palette "Assistant"
}

alive() {
  kill -0 "$quarn_pid" 2>/dev/null && return 0
  local status=0
  wait "$quarn_pid" || status=$?
  quarn_pid=""
  fail "quarn died (status $status)"
}
# The program's processor time, in clock ticks.
cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$quarn_pid/stat"; }
# Whether the program used at most two ticks of the processor over the last second, twice running.
idle_twice() {
  local before after k
  for k in 1 2; do
    alive
    before="$(cpu_ticks)"
    sleep 1
    after="$(cpu_ticks)"
    [ "$((after - before))" -le 2 ] || return 1
  done
}

# Ends the program, failing with the message when its standard error holds the pattern.
quit_unless_logged() {
  alive
  if grep -E "$1" "$work/quarn.log" >&2; then
    fail "$2"
  fi
  kill "$quarn_pid"
  wait "$quarn_pid" 2>/dev/null || true
  quarn_pid=""
}
