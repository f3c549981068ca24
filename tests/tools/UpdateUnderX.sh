#!/usr/bin/env bash
# The update client in the running program on a virtual X server of its own. A copy of Quarn.app
# (stripped of debug data) and a version 2 of it are signed with one key made for the run; version
# 2 is packed and served, with its feed, over HTTPS on 127.0.0.1 with a certificate of a test
# authority. The copy's program runs in user and mount namespaces of its own in which the system's
# CA bundle holds that authority, so it trusts the server the way it trusts any server in use.
#   The launch check shows the update banner (its row is not the editor's background); the
#   palette's "Check for Updates…" shows the alert, Return downloads, Return on "Quarn Update
#   Downloaded" installs: the program quits, the helper replaces the bundle (its Info.json reads
#   2.0) and relaunches it, and the relaunched program is ended by its id.
#   A version 3 signed with another key, downloaded by the banner's button, is refused by the
#   helper: the installed app stays 2.0.
# Skipped (status 77) where unprivileged namespaces are off.
# Usage: UpdateUnderX.sh <Quarn.app of the build> <path of quarn_update_test_tool>
set -euo pipefail
built_app="$1"
test_tool="$2"

system_bundle=/etc/ssl/certs/ca-certificates.crt
if ! unshare --map-root-user --mount sh -c "mount --bind /dev/null $system_bundle" 2>/dev/null; then
  echo "skipped: user and mount namespaces with a bind mount over $system_bundle are not available here"
  exit 77
fi
source "$(dirname "${BASH_SOURCE[0]}")/XSession.sh"
for tool_name in xwd convert jq strip tar; do
  if ! command -v "$tool_name" >/dev/null; then
    echo "$tool_name is missing: run scripts/setup" >&2
    exit 1
  fi
done

server_pid=""
relaunched_pid=""
finish() {
  [ -z "$relaunched_pid" ] || kill "$relaunched_pid" 2>/dev/null || true
  [ -z "$server_pid" ] || kill "$server_pid" 2>/dev/null || true
  cleanup
}
trap finish EXIT

# ---- The bundles, the server and the feed ----

# A copy of the built bundle without debug data, made file by file so that the build's full-size
# programs are never copied whole; then copies of that one with the version given (signed later).
strip_app() {
  local destination="$1" relative
  mkdir -p "$(dirname "$destination")"
  (cd "$built_app" && tar -cf - --exclude='./Contents/MacOS/*.so' --exclude=./Contents/MacOS/Quarn \
    --exclude=./Contents/Helpers/QuarnUpdater .) | (mkdir -p "$destination" && tar -xpf - -C "$destination")
  for relative in Contents/MacOS/Quarn Contents/Helpers/QuarnUpdater $(cd "$built_app" && ls Contents/MacOS/*.so); do
    strip --strip-debug -o "$destination/$relative" "$built_app/$relative" 2>/dev/null ||
      cp -a "$built_app/$relative" "$destination/$relative"
    chmod --reference="$built_app/$relative" "$destination/$relative"
  done
}
copy_app() {
  local destination="$1" version="$2"
  mkdir -p "$(dirname "$destination")"
  cp -a "$work/stripped/Quarn.app" "$destination"
  jq -c --arg version "$version" '.CFBundleShortVersionString = $version' "$built_app/Contents/Info.json" \
    >"$destination/Contents/Info.json"
}

installed_version() { jq -r .CFBundleShortVersionString "$work/apps/Quarn.app/Contents/Info.json" 2>/dev/null; }
installed_is() { [ "$(installed_version)" = "$1" ]; }

mkdir -p "$work/tls" "$work/site"
"$test_tool" certificates "$work/tls"
running_version="$(jq -r .CFBundleShortVersionString "$built_app/Contents/Info.json")"
strip_app "$work/stripped/Quarn.app"
copy_app "$work/apps/Quarn.app" "$running_version"
copy_app "$work/v2/Quarn.app" 2.0
copy_app "$work/v3/Quarn.app" 3.0
"$test_tool" sign "$work/apps/Quarn.app" "$work/v2/Quarn.app"
"$test_tool" sign "$work/v3/Quarn.app"
tar -czf "$work/site/Quarn-2.0.tar.gz" -C "$work/v2" Quarn.app
tar -czf "$work/site/Quarn-3.0.tar.gz" -C "$work/v3" Quarn.app
rm -rf "$work/stripped" "$work/v2" "$work/v3"

"$test_tool" serve "$work/tls/server.pem" "$work/tls/server-key.pem" "$work/site" "$work/port" 2>"$work/server.log" &
server_pid=$!
eventually 300 test -s "$work/port" || fail "the HTTPS server did not start: $(cat "$work/server.log")"
base="https://127.0.0.1:$(cat "$work/port")"

publish() {
  local version="$1" package="$work/site/Quarn-$1.tar.gz"
  jq -n --arg version "$version" --arg url "$base/Quarn-$version.tar.gz" \
    --arg sha256 "$(sha256sum "$package" | cut -d' ' -f1)" --argjson size "$(stat -c %s "$package")" \
    '{version: $version, url: $url, sha256: $sha256, size: $size}' >"$work/site/appcast.json"
}
jq -n --arg url "$base/appcast.json" '{"update.feedURL": $url}' >"$XDG_CONFIG_HOME/Quarn/defaults.json"

# ---- The program ----

# The installed copy's program, trusting the test authority as the system's only one.
start_installed() {
  unshare --map-root-user --mount sh -c 'mount --bind "$1" "$2" && exec "$3"' sh \
    "$work/tls/ca.pem" "$system_bundle" "$work/apps/Quarn.app/Contents/MacOS/Quarn" 2>>"$work/quarn.log" &
  quarn_pid=$!
}

visible_windows() { xdotool search --onlyvisible --pid "$1" 2>/dev/null | wc -l; }

# Column 400 of the window from the top to the editor: rows that are neither the window's colour
# (menu bar, header) nor the editor's background are separators (a row each) and the banner.
# Prints the number of such rows and, for the banner, its middle row and its colour.
banner_band() {
  xwd -silent -id "$1" >"$work/shot.xwd"
  convert "$work/shot.xwd" -crop 1x400+400+0 +repage txt:- | awk -F'[,: ]+' '
    NR > 1 { match($0, /#[0-9A-Fa-f]+/); color[$2] = substr($0, RSTART + 1, 6) }
    END {
      window = color[5]; editor = color[399]; rows = 0
      for (y = 0; y < 400 && color[y] != editor; y++) {
        if (color[y] == window) continue
        rows++
        if (color[y] == color[y - 1] && color[y] == color[y + 1]) { count[color[y]]++; last[color[y]] = y }
      }
      for (c in count) if (count[c] > most) { most = count[c]; banner = c }
      print rows, last[banner] - int(most / 2), banner
    }'
}

shows_banner() {
  read -r rows _ _ < <(banner_band "$1")
  ((rows >= 20))
}

# Clicks the banner's rightmost button ("Download"): in the banner's middle row, the last run of
# pixels not of the banner's colour.
click_download() {
  local window="$1" rows middle colour x
  read -r rows middle colour < <(banner_band "$window")
  x="$(convert "$work/shot.xwd" -crop "2000x1+0+$middle" +repage txt:- | awk -F'[,: ]+' -v banner="$colour" '
    NR > 1 { match($0, /#[0-9A-Fa-f]+/); c = substr($0, RSTART + 1, 6); if (c != banner) { if (!inside) start = $1; inside = 1; end = $1 } else inside = 0 }
    END { print int((start + end) / 2) }')"
  xdotool mousemove --window "$window" "$x" "$middle" click 1
}

# Waits for the program's second visible window (an alert), focuses it, presses the key and waits
# for the alert to go.
answer_alert() {
  local key="$1" alert=""
  for _ in $(seq 600); do
    alert="$(xdotool search --onlyvisible --pid "$quarn_pid" 2>/dev/null | grep -vx "$window" | head -n 1)" || true
    [ -n "$alert" ] && break
    kill -0 "$quarn_pid" 2>/dev/null || fail "quarn ended while an alert was awaited"
    sleep 0.1
  done
  [ -n "$alert" ] || fail "no alert appeared"
  focus_window "$alert"
  xdotool key "$key"
  alert_gone() { ! xdotool search --onlyvisible --pid "$quarn_pid" 2>/dev/null | grep -qx "$alert"; }
  eventually 300 alert_gone || fail "the alert stayed after $key"
}

# Runs the command the palette finds first for the title.
palette() {
  focus_window "$window"
  xdotool key ctrl+shift+p
  sleep 0.5
  xdotool type --delay 40 "$1"
  sleep 0.5
  xdotool key Return
}

# Waits for the program to end after the install was chosen, and reaps it: the helper waits for
# its process id to be gone.
wait_for_quit() {
  timeout 120 tail --pid="$quarn_pid" -f /dev/null || fail "quarn did not quit to install the update"
  wait "$quarn_pid" || true
  quarn_pid=""
}

# The program the helper started again, once its window shows; ends it by its id.
end_relaunched() {
  local relaunched
  relaunched="$(find_window '^Untitled$' 120 --onlyvisible)" ||
    fail "the helper did not relaunch Quarn"
  relaunched_pid="$(xdotool getwindowpid "$relaunched")"
  [ "$relaunched_pid" != "$1" ] || fail "the window of the quit program is still there"
  kill "$relaunched_pid"
  timeout 60 tail --pid="$relaunched_pid" -f /dev/null || fail "the relaunched Quarn did not end"
  relaunched_pid=""
}

# ---- Version 2, signed with the installed app's key: found by the user's check, installed ----
publish 2.0
start_installed
window="$(window_titled Untitled)"
eventually 300 shows_banner "$window" || fail "the launch check showed no update banner: $(banner_band "$window")"
first_pid="$quarn_pid"
palette "Check for Updates"
# "Quarn 2.0 is Available": Return is "Download"; on "Quarn Update Downloaded" it is "Install and
# Relaunch".
answer_alert Return
answer_alert Return
wait_for_quit
eventually 600 installed_is 2.0 ||
  fail "the installed app reads version $(installed_version), not 2.0: $(cat "$work/quarn.log")"
end_relaunched "$first_pid"

# ---- Version 3, signed with another key: downloaded from the banner, refused by the helper ----
publish 3.0
start_installed
window="$(window_titled Untitled)"
eventually 300 shows_banner "$window" || fail "the launch check showed no banner for version 3"
second_pid="$quarn_pid"
click_download "$window"
answer_alert Return
wait_for_quit
eventually 600 grep -q "signed by a different developer" "$work/quarn.log" ||
  fail "the helper did not refuse the package of another key: $(cat "$work/quarn.log")"
# The helper reopens the app it kept.
end_relaunched "$second_pid"
installed_is 2.0 || fail "the installed app changed to $(installed_version)"
echo "the palette's Check for Updates installed version 2 and relaunched Quarn; version 3 of another key," \
  "downloaded from the banner, was refused"
