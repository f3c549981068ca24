# Sourced by the X server tests that work the program's controls through the accessibility bus (after
# XSession.sh, inside KeyringSession.sh, which gives them a session bus): the program must run with
# QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1, and $quarn_pid names it.
accessible_python=/usr/bin/python3
if ! "$accessible_python" -c 'import pyatspi' 2>/dev/null; then
  echo "python3-pyatspi is missing: run scripts/setup" >&2
  exit 1
fi
# Qt joins the accessibility bus only when it is running already, as a desktop session has it: asking
# for its address starts it.
dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus org.a11y.Bus.GetAddress >/dev/null ||
  fail "the accessibility bus did not start"

# Presses the program's shown, enabled push button whose name begins with the text; fails when the
# program shows none.
press_button() {
  "$accessible_python" - "$quarn_pid" "$1" <<'PY' 2>/dev/null
import sys
import pyatspi

pid, name = int(sys.argv[1]), sys.argv[2]


def find(node, depth=0):
    if node is None or depth > 30:
        return None
    if node.getRole() == pyatspi.ROLE_PUSH_BUTTON and node.name.startswith(name) and all(
            node.getState().contains(state) for state in (pyatspi.STATE_SHOWING, pyatspi.STATE_ENABLED)):
        return node
    for child in node:
        found = find(child, depth + 1)
        if found is not None:
            return found
    return None


for app in pyatspi.Registry.getDesktop(0):
    if app is None or app.get_process_id() != pid:
        continue
    button = find(app)
    if button is not None:
        button.queryAction().doAction(0)
        sys.exit(0)
sys.exit(1)
PY
}

# Chooses an item of the program's menu bar by its path of titles ("View" "Panels" "Undock Shell"):
# each menu on the way opens, as a click opens it, and only once it shows (its items brought up to
# date for showing) is the next title looked for. Exits 1 while the program or an item on the way
# is not there yet, and 2 when the item is there but disabled, without choosing it.
choose_menu_item() { walk_menus choose "$@"; }
# Opens the menus on the path of titles ("File" "Open Recent") the same way and prints the names of
# the last one's items, one a line (a separator as an empty line); the menus stay open.
list_menu_items() { walk_menus list "$@"; }

walk_menus() {
  "$accessible_python" - "$quarn_pid" "$@" <<'PY' 2>/dev/null
import sys
import time
import pyatspi

pid, mode, path = int(sys.argv[1]), sys.argv[2], sys.argv[3:]
ITEMS = (pyatspi.ROLE_MENU, pyatspi.ROLE_MENU_ITEM, pyatspi.ROLE_CHECK_MENU_ITEM)


def find(node, accept, depth=0, limit=12):
    if node is None or depth > limit:
        return None
    if depth > 0 and accept(node):
        return node
    for child in node:
        found = find(child, accept, depth + 1, limit)
        if found is not None:
            return found
    return None


# The menu of an item, once it shows.
def shown_menu(item):
    for _ in range(100):
        menu = find(item, lambda n: n.getRole() == pyatspi.ROLE_POPUP_MENU, limit=1)
        if menu is not None and menu.getState().contains(pyatspi.STATE_SHOWING):
            return menu
        time.sleep(0.1)
    return None


for app in pyatspi.Registry.getDesktop(0):
    if app is None or app.get_process_id() != pid:
        continue
    menu = find(app, lambda n: n.getRole() == pyatspi.ROLE_MENU_BAR)
    for index, title in enumerate(path):
        item = find(menu, lambda n: n.name == title and n.getRole() in ITEMS, limit=1)
        if item is None:
            sys.exit(1)
        if mode == "choose" and index + 1 == len(path):
            if not item.getState().contains(pyatspi.STATE_ENABLED):
                sys.exit(2)
            item.queryAction().doAction(0)
            sys.exit(0)
        item.queryAction().doAction(0)
        menu = shown_menu(item)
        if menu is None:
            sys.exit(1)
    if mode == "list":
        for child in menu:
            print(child.name or "")
        sys.exit(0)
sys.exit(1)
PY
}

# Whether a window of the program shows a text that contains the given words: of the roles given
# (comma-separated names of accessible roles, "any" for every window), within so many levels.
program_shows() {
  "$accessible_python" - "$quarn_pid" "$1" "$2" "$3" <<'PY' 2>/dev/null
import sys
import pyatspi

pid, words, roles, deepest = int(sys.argv[1]), sys.argv[2], sys.argv[3], int(sys.argv[4])
wanted = None if roles == "any" else {getattr(pyatspi, "ROLE_" + role.upper()) for role in roles.split(",")}


def shows(node, depth=0):
    if node is None or depth > deepest:
        return False
    if words in (node.name or "") and node.getState().contains(pyatspi.STATE_SHOWING):
        return True
    return any(shows(child, depth + 1) for child in node)


for app in pyatspi.Registry.getDesktop(0):
    if app is None or app.get_process_id() != pid:
        continue
    for window in app:
        if window is not None and (wanted is None or window.getRole() in wanted) and shows(window):
            sys.exit(0)
sys.exit(1)
PY
}

# Whether an alert or a dialog of the program shows a text that contains the given words.
alert_says() { program_shows "$1" alert,dialog 8; }

# Whether a window of the program shows a text (a label, the status bar) that contains the words.
window_shows() { program_shows "$1" any 30; }
