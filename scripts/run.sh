#!/usr/bin/env bash
# Installs what is needed, builds the application bundle and opens it.
# With a display the window opens as usual. Without one, the application runs
# under a virtual X server in self-test mode on the sample sessions: it writes
# a screenshot to build/selftest.png and prints the page's state.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)" --target tarsel_bundle

app="build/TarselSessionConverter/Contents/bin/tarsel-session-converter"
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] && [ -z "${TARSEL_HEADLESS:-}" ]; then
  exec "$app" "$@"
fi

echo "No display: running a self-test on samples/ under a virtual X server." >&2
rm -f build/selftest.png
xvfb-run -a -s "-screen 0 1280x900x24" dbus-run-session -- \
  "$app" --selftest "$PWD/samples/Demo Song.ptx" --selftest "$PWD/samples/Live Set.ptx" \
  --selftest-convert --selftest-open 2 --snapshot "$PWD/build/selftest.png" 2> >(grep -v -e dconf -e '^dbus-daemon' -e SpiRegistry -e '^$' >&2)
echo "Screenshot: $PWD/build/selftest.png" >&2
