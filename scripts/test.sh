#!/usr/bin/env bash
# Installs what is needed, builds everything and runs the whole test suite:
# the unit tests (no display), the end-to-end tests under one virtual X
# server, the screen-reader tier (Orca), the desktop tier inside a headless GNOME Shell session, a build of
# every target in the Release configuration that packagers use, and the
# unit tests again under AddressSanitizer with
# UndefinedBehaviorSanitizer and under ThreadSanitizer. Every build treats
# warnings as errors.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
jobs="$(nproc)"

cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARSEL_WERROR=ON >/dev/null
cmake --build build -j"$jobs"

echo "== unit tests (no display)"
ctest --test-dir build -L unit -j"$jobs" --output-on-failure

echo "== soak tests"
ctest --test-dir build -L soak --output-on-failure

echo "== end-to-end tests (virtual X server)"
# One X server and one session bus for the whole display suite; every test
# starts at most one application instance. The server never resets: by
# default it resets whenever its last client leaves, and refuses a client
# that connects meanwhile, as one test's application does while the other
# test's last client goes.
export TARSEL_TEST_STATE_ROOT="$PWD/build/test-state"
xvfb_args="-screen 0 1600x1200x24 -nolisten tcp -noreset"
xvfb-run -a -s "$xvfb_args" dbus-run-session -- \
  ctest --test-dir build -L gui -j2 --output-on-failure

# The screen-reader tier: Orca beside the application, with speech and
# braille off and its debug log read (tests/gui/input_screen_reader.cpp).
# Its cases press keys, so they run one at a time.
if ! command -v orca >/dev/null || ! /usr/bin/python3 -c 'import pyatspi' 2>/dev/null; then
  echo "== screen-reader tier SKIPPED: orca or python3-pyatspi is not installed (scripts/install-deps.sh installs them)"
else
  echo "== screen-reader tier (Orca)"
  xvfb-run -a -s "$xvfb_args" dbus-run-session -- \
    ctest --test-dir build -L orca --output-on-failure
fi

# The desktop tier: the desktop-integration tests again, inside a real
# headless GNOME Shell session that the runner starts and always ends.
if [ -n "${TARSEL_SKIP_GNOME_TIER:-}" ]; then
  echo "== desktop tier SKIPPED: TARSEL_SKIP_GNOME_TIER is set"
elif ! command -v gnome-shell >/dev/null || ! command -v Xwayland >/dev/null; then
  echo "== desktop tier SKIPPED: gnome-shell or Xwayland is not installed (scripts/install-deps.sh installs them)"
else
  echo "== desktop tier (headless GNOME Shell session)"
  bash tests/gnome/run_session.sh build
fi

# A packager's configuration. Release (-O3) warns where -O2 does not, while
# a build with the distribution's flags (dpkg-buildflags) would add nothing:
# every build is already fortified and stack-protected. Building is enough,
# the tests above cover the code.
echo "== Release build, warnings as errors"
cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release -DTARSEL_WERROR=ON >/dev/null
cmake --build build-release -j"$jobs"

if [ -z "${TARSEL_SKIP_SANITIZERS:-}" ]; then
  for san in address thread; do
    echo "== unit tests under the $san sanitizer"
    cmake -S . -B "build-$san" -DCMAKE_BUILD_TYPE=Debug -DTARSEL_SANITIZE="$san" -DTARSEL_BUILD_BENCH=OFF \
      -DTARSEL_WERROR=ON >/dev/null
    cmake --build "build-$san" -j"$jobs" --target tarsel_unit_tests tarsel_fixture_engine tarsel_demo_engine_tests
    ctest --test-dir "build-$san" -L unit -LE lint -j"$jobs" --output-on-failure
  done
fi
