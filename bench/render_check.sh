#!/usr/bin/env bash
# Rendering check, not a measurement: the shell's self-test snapshot of the
# shipped page with a sample session, under X11 (Xvfb) and Wayland (headless
# weston), at scale 1 and 2, written to OUT_DIR for a person to look at.
#
#   bench/render_check.sh [BUILD_DIR] [OUT_DIR]   (default: build, build/render-check)
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/.." && pwd)"
build="$(cd "${1:-$root/build}" && pwd)"
out="${2:-$build/render-check}"
mkdir -p "$out"
app="$build/TarselSessionConverter/Contents/bin/tarsel-session-converter"
session="$root/samples/Demo Song.ptx"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

shot() {  # NAME  (then the environment is already set)
  export HOME="$work/$1" XDG_STATE_HOME="$work/$1/state" XDG_CACHE_HOME="$work/$1/cache"
  export XDG_CONFIG_HOME="$work/$1/config" XDG_DATA_HOME="$work/$1/data"
  mkdir -p "$HOME"
  rm -f "$out/$1.png"
  timeout 60 "$app" --selftest "$session" --snapshot "$out/$1.png" >/dev/null 2>"$work/$1.log" || true
  if [ -s "$out/$1.png" ]; then
    echo "$1: $(python3 -c 'import struct,sys; d=open(sys.argv[1],"rb").read(24); print("%dx%d" % struct.unpack(">II", d[16:24]))' "$out/$1.png")"
  else
    echo "$1: no snapshot"; tail -5 "$work/$1.log"
  fi
}

for scale in 1 2; do
  (
    export GDK_SCALE=$scale
    xvfb-run -a -s "-screen 0 2400x1800x24 -nolisten tcp" dbus-run-session -- bash -c "$(declare -f shot); app='$app' session='$session' out='$out' work='$work' shot x11-scale$scale"
  )
done

for scale in 1 2; do
  (
    export XDG_RUNTIME_DIR="$work/run$scale"
    mkdir -m 0700 -p "$XDG_RUNTIME_DIR"
    weston --backend=headless-backend.so --socket="tarsel-check-$scale" --scale="$scale" --width=2400 --height=1800 \
      >"$work/weston$scale.log" 2>&1 &
    weston_pid=$!
    for _ in $(seq 1 100); do [ -S "$XDG_RUNTIME_DIR/tarsel-check-$scale" ] && break; sleep 0.05; done
    unset DISPLAY
    export WAYLAND_DISPLAY="tarsel-check-$scale" GDK_BACKEND=wayland
    dbus-run-session -- bash -c "$(declare -f shot); app='$app' session='$session' out='$out' work='$work' shot wayland-scale$scale"
    kill "$weston_pid"
    wait "$weston_pid" 2>/dev/null || true
  )
done
