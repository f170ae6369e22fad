#!/usr/bin/env bash
# Large report bodies: the shell's own peak memory while a "saveReport"
# message of REPORT_MIB MiB (default 200) travels from the page through the
# save panel to the file, against a bare GTK + WebKitGTK program that takes
# the same message's text and writes it (bare_report.cpp). See
# bench/README.md.
#
#   bench/report.sh [BUILD_DIR]      (default: build)
#
# The page posts the report 2 s after "ready"; the save panel is confirmed
# with Return once it shows, which saves report.json in the application's
# working folder. Figures: the application process's resident size just
# before the post, its peak (VmHWM) while the panel shows, and its peak once
# the file is written; the web process is not counted. The bare program
# reports the same two figures of its own.
# Environment: REPORT_MIB (default 200), ROUNDS (default 3).
set -euo pipefail
source "$(dirname "$0")/common.sh"
bench_start "$@"
mib="${REPORT_MIB:-200}"
rounds="${ROUNDS:-3}"
bytes=$((mib * 1024 * 1024))

bench_bundle "$here/pages/report"
echo "window.BENCH = {bytes: $bytes, delayMs: 2000};" >"$work/bundle/Contents/Resources/ui/config.js"

kib() {  # PID FIELD
  awk -v f="$2:" '$1 == f { print $2 }' "/proc/$1/status"
}

windows() {  # PID
  xdotool search --onlyvisible --pid "$1" 2>/dev/null | sort || true
}

for i in $(seq 1 "$rounds"); do
  bench_private_dirs "report$i"
  cwd="$work/cwd$i"
  mkdir -p "$cwd"
  started=$(date +%s%N)
  (cd "$cwd" && exec "$app") >/dev/null 2>&1 &
  pid=$!
  main=""
  for _ in $(seq 1 200); do
    main="$(windows "$pid")"
    [ -n "$main" ] && break
    sleep 0.1
  done
  sleep 1
  before=$(kib "$pid" VmRSS)
  dialog=""
  for _ in $(seq 1 600); do
    dialog="$(comm -13 <(echo "$main") <(windows "$pid") | head -1)"
    [ -n "$dialog" ] && break
    sleep 0.1
  done
  [ -n "$dialog" ] || { echo "round $i: no save panel" >&2; kill "$pid"; wait "$pid" || true; continue; }
  shown=$(date +%s%N)
  sleep 1
  panel=$(kib "$pid" VmHWM)
  xdotool windowfocus --sync "$dialog" key --window "$dialog" Return
  for _ in $(seq 1 600); do
    size=$(stat -c %s "$cwd/report.json" 2>/dev/null || echo 0)
    [ "$size" -ge "$bytes" ] && break
    sleep 0.1
  done
  sleep 1
  saved=$(kib "$pid" VmHWM)
  size=$(stat -c %s "$cwd/report.json" 2>/dev/null || echo 0)
  kill "$pid"
  wait "$pid" || true
  awk -v r="$i" -v b="$before" -v p="$panel" -v s="$saved" -v n="$size" -v m="$mib" -v t="$(((shown - started) / 1000000))" 'BEGIN {
    printf "round %d shell: %s bytes saved; panel %.1f s after the start (the page waits 2 s, then builds and posts the report); before %.0f MiB, peak with the panel open %.0f MiB (+%.0f), peak after the write %.0f MiB (+%.0f = %.1f times the body)\n",
      r, n, t / 1000, b / 1024, p / 1024, (p - b) / 1024, s / 1024, (s - b) / 1024, (s - b) / 1024 / m }'
  rm -rf "$cwd"

  bench_private_dirs "bare$i"
  out="$work/bare$i.json"
  "$bench_bin/tarsel_bench_report" "$page" "$out" 2>/dev/null | awk -v r="$i" -v m="$mib" '
    $1 == "ready" { b = $2 }
    $1 == "written" { printf "round %d bare:  %s bytes saved; before %.0f MiB, peak after the write %.0f MiB (+%.0f = %.1f times the body)\n",
      r, $2, b / 1024, $3 / 1024, ($3 - b) / 1024, ($3 - b) / 1024 / m }'
  rm -f "$out"
done
