#!/usr/bin/env bash
# Runs a command on a private session bus of its own with a fresh, unlocked keyring that serves
# only the Secret Service, in a home folder of its own: nothing reaches the user's bus or keys.
# Exits 77 (skipped) with the reason when the bus or the keyring cannot be started here.
# Usage: KeyringSession.sh <command> [arguments...]
set -euo pipefail

if [ -z "${QUARN_KEYRING_SESSION:-}" ]; then
  for tool in dbus-run-session gnome-keyring-daemon secret-tool; do
    if ! command -v "$tool" >/dev/null; then
      echo "skipped: $tool is missing (scripts/setup installs it)"
      exit 77
    fi
  done
  keyring_home="$(mktemp -d)"
  trap 'rm -rf "$keyring_home"' EXIT
  mkdir -m 700 "$keyring_home/run"
  status=0
  QUARN_KEYRING_SESSION="$keyring_home" HOME="$keyring_home" XDG_DATA_HOME="$keyring_home/data" \
    XDG_RUNTIME_DIR="$keyring_home/run" dbus-run-session -- "$0" "$@" 2>"$keyring_home/bus.log" || status=$?
  if [ ! -e "$keyring_home/on-the-bus" ]; then
    echo "skipped: dbus-run-session could not start a session bus here: $(cat "$keyring_home/bus.log")"
    exit 77
  fi
  grep -v 'Failed to set fd limit' "$keyring_home/bus.log" >&2 || true
  exit "$status"
fi
touch "$QUARN_KEYRING_SESSION/on-the-bus"

# On the private bus: the keyring daemon, in the foreground so that it is ended by its own id.
printf '\n' | gnome-keyring-daemon --foreground --unlock --components=secrets \
  >"$QUARN_KEYRING_SESSION/keyring.log" 2>&1 &
keyring_pid=$!
trap 'kill "$keyring_pid" 2>/dev/null || true; wait "$keyring_pid" 2>/dev/null || true' EXIT
for _ in $(seq 100); do
  if dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
      org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null | grep -q 'boolean true'; then
    break
  fi
  if ! kill -0 "$keyring_pid" 2>/dev/null; then
    echo "skipped: the keyring daemon could not start here: $(cat "$QUARN_KEYRING_SESSION/keyring.log")"
    exit 77
  fi
  sleep 0.1
done
# A throw-away item proves that the keyring is open for writing.
if ! printf 'probe' | secret-tool store --label=probe quarn-keyring-probe yes 2>"$QUARN_KEYRING_SESSION/probe.log"; then
  echo "skipped: the keyring does not accept items here: $(cat "$QUARN_KEYRING_SESSION/probe.log")"
  exit 77
fi
secret-tool clear quarn-keyring-probe yes
"$@"
