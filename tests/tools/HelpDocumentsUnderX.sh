#!/usr/bin/env bash
# The help documents in the running program on a virtual X server of its own: Help ▸
# Acknowledgements hands the bundled ThirdPartyNotices.md to the desktop's opener found in PATH
# (here a script that notes what it was given); with an opener that finds no application for it,
# Help ▸ Privacy Policy shows an alert that names PRIVACY.md.
# Runs inside KeyringSession.sh, which gives it a session bus. The process is ended by its id.
# Usage: KeyringSession.sh HelpDocumentsUnderX.sh <path of quarn>
set -euo pipefail
program="$1"
source "$(dirname "${BASH_SOURCE[0]}")/XSession.sh"
source "$(dirname "${BASH_SOURCE[0]}")/AccessibleControls.sh"

mkdir -p "$work/bin"
opener="$work/bin/xdg-open"
printf '#!/bin/sh\nprintf "%%s" "$1" > "%s/asked"\n' "$work" >"$opener"
chmod +x "$opener"
printf 'some text\n' >"$work/notes.txt"
QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 PATH="$work/bin:$PATH" "$program" "$work/notes.txt" 2>>"$work/quarn.log" &
quarn_pid=$!
window="$(window_titled notes.txt)"
focus_window "$window"
settle 1

acknowledgements() { choose_menu_item Help Acknowledgements; }
eventually 100 acknowledgements || fail "the menu bar offered no enabled Help ▸ Acknowledgements"
asked() { [ -s "$work/asked" ]; }
eventually 100 asked || fail "Help ▸ Acknowledgements handed nothing to the opener"
# A path, or a file address, which the opener takes as well.
shown="$(cat "$work/asked")"
shown="${shown#file://}"
[ "$(basename "$shown")" = ThirdPartyNotices.md ] && [ -f "$shown" ] ||
  fail "the opener was given $shown, not the bundled ThirdPartyNotices.md"

# An opener that finds no application for the file.
printf '#!/bin/sh\nexit 3\n' >"$opener"
focus_window "$window"
privacy() { choose_menu_item Help "Privacy Policy"; }
eventually 100 privacy || fail "the menu bar offered no enabled Help ▸ Privacy Policy"
alerted() { alert_says "PRIVACY.md"; }
eventually 100 alerted || fail "no alert named PRIVACY.md when the opener could not open it"
echo "the opener was handed the acknowledgements; an opener that opened nothing brought an alert naming PRIVACY.md"
