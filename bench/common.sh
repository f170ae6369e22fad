# Shared pieces of the benchmark scripts; sourced, not run.
#
#   source "$(dirname "$0")/common.sh"
#   bench_start "$@"            re-runs the script under Xvfb and a session bus,
#                               then sets here, root, build, work, bundle,
#                               bench_bin and the private environment
#   bench_bundle PAGE_DIR [NAME [BUILD_DIR]]
#                               a private copy of the built bundle (of
#                               BUILD_DIR's, by default the build's) with
#                               PAGE_DIR as its page and the benchmark
#                               engine; sets app and page
#   bench_private_dirs NAME [keep-cache]
#                               fresh HOME and XDG folders under $work/dirs/NAME;
#                               with keep-cache, XDG_CACHE_HOME survives
#   bench_measure LABEL ARGS.. bench/measure.py with the results file
#   bench_order ROUND NAME...  the names in order on odd rounds, reversed on
#                               even ones, so that neither program always
#                               runs first (on a cache the other warmed)
#   bench_warm_up COMMAND...   runs the command once, unmeasured
#   bench_summary [ARGS..]      python3 - with bench/figures.py importable,
#                               reading the script from standard input
#
# SHELL_ARGS: more arguments for every run of the shell. ALSO_ARGS (where a
# script says so): each round also runs the shell with these arguments
# instead, as "alt"; ALSO_ARGS=--no-sandbox gives what the page's sandbox
# costs, on the same machine load. SHELL_ENV and ALSO_ENV ("NAME=value
# ..."): more environment for the shell's runs, and for alt's, alone (to try
# an option of WebKit's against the same bare runs). ALSO_BUILD (where a
# script says so): alt runs the shell of that build folder instead, so that
# two trees are measured against each other in one run.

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
  shell_env=()
  also_env=()
  local kv
  for kv in ${SHELL_ENV:-}; do shell_env+=(--env "$kv"); done
  for kv in ${ALSO_ENV:-}; do also_env+=(--env "$kv"); done
  local f
  for f in "$build/TarselSessionConverter/Contents/bin/tarsel-session-converter" "$bench_bin/tarsel_bench_engine" \
    "$bench_bin/tarsel_bench_forwarding" "$bench_bin/tarsel_bench_startup" "$bench_bin/tarsel_bench_roundtrip" "$bench_bin/tarsel_bench_flood" "$bench_bin/tarsel_bench_report"; do
    [ -x "$f" ] || { echo "missing $f: build the project first" >&2; exit 1; }
  done
  work="$(mktemp -d)"
  # A desktop's X server always has a client (its window manager, its
  # panel); a virtual one with none resets, and so forgets the visuals the
  # first GTK program's GL check leaves on its root window: the next one
  # checks again, which costs it start-up time and memory that it would not
  # pay on a desktop. One idle client keeps the server as a desktop's is.
  xprop -root -spy _TARSEL_BENCH_NONE >/dev/null 2>&1 &
  keeper=$!
  trap 'kill "$keeper" 2>/dev/null; rm -rf "$work"' EXIT
  results="$work/results.jsonl"
  : >"$results"
  bench_private_dirs default
}

bench_bundle() {  # PAGE_DIR [NAME [BUILD_DIR]]
  local b="$work/${2:-bundle}"
  rm -rf "$b"
  cp -a "${3:-$build}/TarselSessionConverter" "$b"
  rm -rf "$b/Contents/Resources/ui"
  cp -a "$1" "$b/Contents/Resources/ui"
  rm -f "$b/Contents/Helpers/tarsel-convert"
  cp "$bench_bin/tarsel_bench_engine" "$b/Contents/Helpers/tarsel-convert"
  app="$b/Contents/bin/tarsel-session-converter"
  page="$b/Contents/Resources/ui/index.html"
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

bench_order() {  # ROUND NAME...
  local round="$1"
  shift
  if ((round % 2)); then
    echo "$@"
  else
    local names=("$@") i
    for ((i = ${#names[@]} - 1; i >= 0; i--)); do printf '%s ' "${names[i]}"; done
    echo
  fi
}

bench_warm_up() {  # COMMAND...
  bench_private_dirs warm-up
  python3 "$here/measure.py" --label warm-up --results "$work/warm-up.jsonl" -- "$@"
}

bench_summary() {  # [ARGS...]  (the script on standard input)
  PYTHONPATH="$here${PYTHONPATH:+:$PYTHONPATH}" python3 - "$@"
}

bench_measure() {  # LABEL [measure.py options] -- COMMAND...
  local label="$1"
  shift
  python3 "$here/measure.py" --label "$label" --results "$results" "$@"
}
