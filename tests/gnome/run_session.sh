#!/usr/bin/env bash
# Runs a command inside a headless GNOME Shell session of its own, and the
# desktop tier's tests when no command is given:
#
#   tests/gnome/run_session.sh BUILD_DIR [COMMAND...]
#
# The session lives in a private folder: a stand-in for the system bus (the
# shell's login-manager code needs one to start), a session bus, and
# gnome-shell on a Wayland socket with one virtual 1280x800 monitor, in
# unsafe mode so that tests can ask it what it shows (org.gnome.Shell.Eval).
# The build is installed into a prefix there first, so that the shell finds
# the application's desktop entry, which it matches notifications and
# windows to.
#
# The command gets the session in its environment (WAYLAND_DISPLAY,
# XDG_RUNTIME_DIR, DBUS_SESSION_BUS_ADDRESS, ...) and TARSEL_GNOME_SESSION
# (the session's folder) and TARSEL_GNOME_PREFIX (the installed prefix). It
# runs at most TARSEL_GNOME_TIMEOUT seconds (900 by default). Whatever
# happens, the session and everything started in it end with this script.
# The shell's log is kept as BUILD_DIR/gnome-tier/shell.log.
set -euo pipefail

if [ $# -lt 1 ]; then
  echo "usage: $0 BUILD_DIR [COMMAND...]" >&2
  exit 2
fi
build="$(cd "$1" && pwd)"
shift
limit="${TARSEL_GNOME_TIMEOUT:-900}"
display_name="tarsel-gnome-$$"

for tool in gnome-shell dbus-daemon gdbus dbus-update-activation-environment gsettings; do
  if ! command -v "$tool" >/dev/null; then
    echo "gnome tier: $tool is missing (scripts/install-deps.sh installs it)" >&2
    exit 2
  fi
done

session="$(mktemp -d /tmp/tarsel-gnome-XXXXXX)"
logs="$build/gnome-tier"
mkdir -p "$logs"
pids=()

# Ends what this script started, then whatever else still runs with the
# session's folder in its environment (services the bus started,
# applications a test left behind), each by its process id.
teardown() {
  local status=$?
  trap - EXIT INT TERM
  local pid
  for pid in "${pids[@]}"; do
    kill -TERM "$pid" 2>/dev/null || true
  done
  for _ in $(seq 50); do
    local alive=0
    for pid in "${pids[@]}"; do
      if kill -0 "$pid" 2>/dev/null; then alive=1; fi
    done
    [ "$alive" = 0 ] && break
    sleep 0.1
  done
  local p
  for p in /proc/[0-9]*; do
    pid="${p#/proc/}"
    [ "$pid" = "$$" ] && continue
    if grep -qsF -- "$session" "$p/environ" 2>/dev/null; then
      kill -KILL "$pid" 2>/dev/null || true
    fi
  done
  for pid in "${pids[@]}"; do
    kill -KILL "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  # The document portal mounts its folder in the runtime folder.
  if grep -qF -- " $session/runtime/" /proc/mounts 2>/dev/null; then
    fusermount3 -uz "$session/runtime/doc" 2>/dev/null || umount -l "$session/runtime/doc" 2>/dev/null || true
  fi
  [ -f "$session/shell.log" ] && cp "$session/shell.log" "$logs/shell.log"
  rm -rf "$session" 2>/dev/null || true
  exit "$status"
}
trap teardown EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

fail() {
  echo "gnome tier: $*" >&2
  if [ -f "$session/shell.log" ]; then
    echo "--- the shell's log (last lines):" >&2
    tail -n 40 "$session/shell.log" >&2
  fi
  exit 1
}

# Waits up to $1 seconds until the command after it succeeds.
wait_for() {
  local seconds="$1"
  shift
  local deadline=$((SECONDS + seconds))
  until "$@" >/dev/null 2>&1; do
    [ "$SECONDS" -ge "$deadline" ] && return 1
    sleep 0.1
  done
}

# The environment: nothing of the caller's desktop, private folders for the
# rest.
unset DISPLAY WAYLAND_DISPLAY XAUTHORITY DBUS_SESSION_BUS_ADDRESS SESSION_MANAGER
unset GNOME_SETUP_DISPLAY DESKTOP_STARTUP_ID XDG_ACTIVATION_TOKEN
export TARSEL_GNOME_SESSION="$session"
export XDG_RUNTIME_DIR="$session/runtime"
export HOME="$session/home"
export XDG_CONFIG_HOME="$HOME/.config" XDG_CACHE_HOME="$HOME/.cache"
export XDG_DATA_HOME="$HOME/.local/share" XDG_STATE_HOME="$HOME/.local/state"
export XDG_CURRENT_DESKTOP=GNOME XDG_SESSION_DESKTOP=gnome XDG_SESSION_TYPE=wayland
export LANG=C.UTF-8
mkdir -p "$XDG_RUNTIME_DIR" "$HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" "$XDG_DATA_HOME" "$XDG_STATE_HOME"
chmod 0700 "$XDG_RUNTIME_DIR"

# The application as installed: its desktop entry and MIME package.
export TARSEL_GNOME_PREFIX="$session/prefix"
cmake --install "$build" --prefix "$TARSEL_GNOME_PREFIX" >"$session/install.log" ||
  fail "cmake --install failed: $(cat "$session/install.log")"
update-mime-database "$TARSEL_GNOME_PREFIX/share/mime" 2>/dev/null
update-desktop-database "$TARSEL_GNOME_PREFIX/share/applications"
export XDG_DATA_DIRS="$TARSEL_GNOME_PREFIX/share:/usr/local/share:/usr/share"
export PATH="$TARSEL_GNOME_PREFIX/bin:$PATH"

# Starts a bus daemon listening on $2 with configuration $1; sets $bus_pid.
start_bus() {
  local config="$1" socket="$2"
  dbus-daemon "--$config" --nofork --nopidfile --address="unix:path=$socket" \
    </dev/null >/dev/null 2>>"$session/bus.log" &
  bus_pid=$!
  pids+=("$bus_pid")
  wait_for 20 test -S "$socket" || fail "the $config bus did not start"
}
start_bus session "$session/system-bus"
export DBUS_SYSTEM_BUS_ADDRESS="unix:path=$session/system-bus"
start_bus session "$session/session-bus"
export DBUS_SESSION_BUS_ADDRESS="unix:path=$session/session-bus"

# Settings of the session (kept by dconf in the private configuration):
# no animations to wait for, no screen blanking or locking mid-run.
gsettings set org.gnome.desktop.interface enable-animations false
gsettings set org.gnome.desktop.session idle-delay 0
gsettings set org.gnome.desktop.screensaver lock-enabled false

gnome-shell --headless --wayland --unsafe-mode --virtual-monitor 1280x800 \
  --wayland-display "$display_name" </dev/null >"$session/shell.log" 2>&1 &
pids+=("$!")
shell_pid=$!

names_owned() {
  local name
  for name in org.gnome.Shell org.gtk.Notifications; do
    gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
      --method org.freedesktop.DBus.NameHasOwner "$name" | grep -q true || return 1
  done
}
shell_eval() {
  gdbus call --session --dest org.gnome.Shell --object-path /org/gnome/Shell \
    --method org.gnome.Shell.Eval "$1"
}
# The shell owns its names a moment before it serves them.
shell_answers() {
  shell_eval 'Main.layoutManager._startingUp' | grep -q "^(true, 'false')"
}
wait_for 60 test -S "$XDG_RUNTIME_DIR/$display_name" || fail "gnome-shell made no Wayland socket"
wait_for 60 names_owned || fail "gnome-shell did not take its names on the session bus"
wait_for 60 shell_answers || fail "gnome-shell did not finish starting"
kill -0 "$shell_pid" 2>/dev/null || fail "gnome-shell ended at start-up"

# GNOME starts in the overview; a session a user works in shows the
# desktop.
overview_closed() {
  shell_eval 'Main.overview.hide(); Main.overview.visible' | grep -q "^(true, 'false')"
}
wait_for 20 overview_closed || fail "the overview did not close"

export WAYLAND_DISPLAY="$display_name" GDK_BACKEND=wayland
# Services the bus starts (the portal and its backends) need the display.
dbus-update-activation-environment WAYLAND_DISPLAY XDG_RUNTIME_DIR XDG_CURRENT_DESKTOP \
  XDG_SESSION_TYPE XDG_DATA_DIRS PATH

if [ $# -eq 0 ]; then
  set -- ctest --test-dir "$build" -L gnome --output-on-failure
fi
echo "gnome tier: GNOME Shell $(gnome-shell --version | sed 's/[^0-9.]//g') on $display_name; running: $*"
# In the background, so that a signal to this script ends the session at
# once instead of after the command.
status=0
timeout --kill-after=10 "$limit" "$@" &
pids+=("$!")
wait "$!" || status=$?
if [ "$status" = 124 ] || [ "$status" = 137 ]; then
  echo "gnome tier: the command ran past ${limit}s and was ended" >&2
fi
kill -0 "$shell_pid" 2>/dev/null || {
  echo "gnome tier: gnome-shell ended during the run" >&2
  [ "$status" = 0 ] && status=1
}
exit "$status"
