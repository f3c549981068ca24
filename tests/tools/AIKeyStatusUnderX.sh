#!/usr/bin/env bash
# The AI menu's key status in the running program on a virtual X server of its own, read through
# the accessibility bus: with an Anthropic key stored in the keyring the item reads "Anthropic
# (Claude): Key set · unverified"; once the key is cleared and the program started again, "Anthropic
# (Claude): No API key". Neither the settings file nor the program's output ever holds the key.
# Runs inside KeyringSession.sh, which gives it a session bus and a keyring of its own. The process
# is ended by its id.
# Usage: KeyringSession.sh AIKeyStatusUnderX.sh <path of quarn>
set -euo pipefail
program="$1"
source "$(dirname "${BASH_SOURCE[0]}")/XSession.sh"
source "$(dirname "${BASH_SOURCE[0]}")/AccessibleControls.sh"

key="sk-ant-test-$(date +%s)-do-not-show"
store_key() { printf '%s' "$key" | secret-tool store --label=k service org.quarn.Quarn account anthropic-api-key; }
clear_key() { secret-tool clear service org.quarn.Quarn account anthropic-api-key; }

# Opens the program's AI menu through the accessibility bus and prints its items' names, one a
# line; nothing while the program is not on the bus yet.
ai_menu_items() {
  "$accessible_python" - "$quarn_pid" <<'PY' 2>/dev/null
import sys
import time
import pyatspi

pid = int(sys.argv[1])


def find(node, accept, depth=0):
    if node is None or depth > 12:
        return None
    if accept(node):
        return node
    for child in node:
        found = find(child, accept, depth + 1)
        if found is not None:
            return found
    return None


def items(node, depth=0):
    if node is None or depth > 6:
        return
    for child in node:
        if child is not None and child.getRole() == pyatspi.ROLE_MENU_ITEM:
            yield child.name
        yield from items(child, depth + 1)


for app in pyatspi.Registry.getDesktop(0):
    if app is None or app.get_process_id() != pid:
        continue
    bar = find(app, lambda n: n.getRole() == pyatspi.ROLE_MENU_BAR)
    menu = find(bar, lambda n: n.name == "AI" and n.getRole() in (pyatspi.ROLE_MENU, pyatspi.ROLE_MENU_ITEM))
    if menu is None:
        continue
    # The titles are brought up to date when the menu is about to show.
    action = menu.queryAction()
    action.doAction(0)
    time.sleep(0.5)
    for name in items(menu):
        print(name)
    action.doAction(0)
PY
}

# Waits until the AI menu lists the item; fails with what it listed otherwise.
expect_item() {
  local expected="$1" items=""
  for _ in $(seq 60); do
    items="$(ai_menu_items || true)"
    if grep -qxF "$expected" <<<"$items"; then
      return 0
    fi
    sleep 1
  done
  fail "the AI menu has no item \"$expected\"; it lists: $(tr '\n' '|' <<<"$items")"
}

start_quarn() {
  QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 "$program" "$work/notes.txt" >>"$work/quarn.log" 2>&1 &
  quarn_pid=$!
  window="$(window_titled notes.txt)"
  focus_window "$window"
}

stop_quarn() {
  kill "$quarn_pid"
  wait "$quarn_pid" || true
  quarn_pid=""
}

printf 'some text\n' >"$work/notes.txt"
store_key
start_quarn
expect_item "Anthropic (Claude): Key set · unverified"
stop_quarn

clear_key
start_quarn
expect_item "Anthropic (Claude): No API key"
stop_quarn

defaults="$XDG_CONFIG_HOME/Quarn/defaults.json"
if grep -qF "$key" "$defaults" 2>/dev/null; then fail "the settings file holds the key"; fi
if grep -qF "$key" "$work/quarn.log"; then fail "the program's output holds the key"; fi
echo "the AI menu showed the key as set, then as missing once cleared; the key was in no file or output"
