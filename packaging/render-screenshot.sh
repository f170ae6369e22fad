#!/usr/bin/env bash
# Renders packaging/screenshots/converted.png, the metainfo's screenshot: the
# built application's self-test snapshot of the two sample sessions,
# converted and opened, under a virtual X server. The samples are copied to
# /home/user/Music/Sessions inside a private mount namespace, so the picture
# shows a user's folder rather than the build machine's.
#
#   packaging/render-screenshot.sh [build-folder]     (default: build)
set -euo pipefail
cd "$(dirname "$0")/.."
app="$PWD/${1:-build}/TarselSessionConverter/Contents/bin/tarsel-session-converter"
out="$PWD/packaging/screenshots/converted.png"
samples="$PWD/samples"

exec unshare --mount --map-root-user bash -euo pipefail -c '
  mount -t tmpfs tmpfs /home
  sessions=/home/user/Music/Sessions
  mkdir -p "$sessions"
  cp "$3"/*.ptx "$sessions"/
  export HOME=/home/user XDG_CONFIG_HOME=/home/user/.config XDG_STATE_HOME=/home/user/.local/state
  export XDG_CACHE_HOME=/home/user/.cache XDG_DATA_HOME=/home/user/.local/share TARSEL_DEMO_DELAY_MS=0
  cd "$HOME"
  env -u DISPLAY -u WAYLAND_DISPLAY xvfb-run -a -s "-screen 0 1280x900x24" dbus-run-session -- \
    "$1" --selftest "$sessions/Demo Song.ptx" --selftest "$sessions/Live Set.ptx" \
    --selftest-convert --selftest-open 2 --snapshot "$2" >/dev/null 2>&1
' render "$app" "$out" "$samples"
