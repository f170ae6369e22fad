# Shared pieces of the benchmark scripts; sourced, not run.
#
#   source "$(dirname "$0")/common.sh"
#   bench_start "$@"            re-runs the script under Xvfb and a session bus,
#                               then sets here, root, build, work, bundle,
#                               bench_bin and the private environment
#   bench_bundle PAGE_DIR       a private copy of the built bundle with
#                               PAGE_DIR as its page and the benchmark
#                               engine; sets app and page
#   bench_private_dirs NAME [keep-cache]
#                               fresh HOME and XDG folders under $work/dirs/NAME;
#                               with keep-cache, XDG_CACHE_HOME survives
#   bench_measure LABEL ARGS.. bench/measure.py with the results file
#
# SHELL_ARGS: more arguments for every run of the shell. ALSO_ARGS (where a
# script says so): each round also runs the shell with these arguments
# instead, as "alt"; ALSO_ARGS=--no-sandbox gives what the page's sandbox
# costs, on the same machine load.

bench_start() {
  here="$(cd "$(dirname "$0")" && pwd)"
  root="$(cd "$here/.." && pwd)"
  build="$(cd "${1:-$root/build}" && pwd)"
  if [ -z "${TARSEL_BENCH_INNER:-}" ]; then
    export TARSEL_BENCH_INNER=1
    exec xvfb-run -a -s "-screen 0 1280x900x24 -nolisten tcp" dbus-run-session -- "$0" "$build"
  fi
  bench_bin="$build/bench"
  read -r -a shell_args <<<"${SHELL_ARGS:-}"
  read -r -a also_args <<<"${ALSO_ARGS:-}"
  local f
  for f in "$build/TarselSessionConverter/Contents/bin/tarsel-session-converter" "$bench_bin/tarsel_bench_engine" \
    "$bench_bin/tarsel_bench_forwarding" "$bench_bin/tarsel_bench_startup" "$bench_bin/tarsel_bench_roundtrip" "$bench_bin/tarsel_bench_flood" "$bench_bin/tarsel_bench_report"; do
    [ -x "$f" ] || { echo "missing $f: build the project first" >&2; exit 1; }
  done
  work="$(mktemp -d)"
  trap 'rm -rf "$work"' EXIT
  results="$work/results.jsonl"
  : >"$results"
  bench_private_dirs default
}

bench_bundle() {  # PAGE_DIR
  rm -rf "$work/bundle"
  cp -a "$build/TarselSessionConverter" "$work/bundle"
  rm -rf "$work/bundle/Contents/Resources/ui"
  cp -a "$1" "$work/bundle/Contents/Resources/ui"
  rm -f "$work/bundle/Contents/Helpers/tarsel-convert"
  cp "$bench_bin/tarsel_bench_engine" "$work/bundle/Contents/Helpers/tarsel-convert"
  app="$work/bundle/Contents/bin/tarsel-session-converter"
  page="$work/bundle/Contents/Resources/ui/index.html"
}

bench_private_dirs() {  # NAME [keep-cache]
  local d="$work/dirs/$1"
  if [ "${2:-}" = keep-cache ]; then
    rm -rf "$d/home" "$d/state" "$d/config" "$d/data"
  else
    rm -rf "$d"
  fi
  export HOME="$d/home" XDG_STATE_HOME="$d/state" XDG_CACHE_HOME="$d/cache"
  export XDG_CONFIG_HOME="$d/config" XDG_DATA_HOME="$d/data"
  mkdir -p "$HOME"
}

bench_measure() {  # LABEL [measure.py options] -- COMMAND...
  local label="$1"
  shift
  python3 "$here/measure.py" --label "$label" --results "$results" "$@"
}
