#!/usr/bin/env bash
# Idle-memory benchmark: the shell's process tree (application, web process,
# network process) against a bare GTK + WebKitGTK program with WebKit's
# defaults and the same page, both idle after start-up. See bench/README.md.
# The memory of a long run is bench/flood.sh's.
#
#   bench/memory.sh [BUILD_DIR]      (default: build)
#
# The start-up page stays idle for 4 s after "ready"; the samples from 2 s
# after "ready" to the end of that time are taken.
# Environment: IDLE_ROUNDS (default 3), in the reverse order every other
# round; with ALSO_ARGS or ALSO_ENV (bench/common.sh), each round also
# measures the shell with those, as idle-alt.
set -euo pipefail
source "$(dirname "$0")/common.sh"
bench_start "$@"
idle_rounds="${IDLE_ROUNDS:-3}"

bench_bundle "$here/pages/startup"
echo "window.BENCH = {holdMs: 4000};" >"$work/bundle/Contents/Resources/ui/config.js"
# The first GTK program on a new X server pays for GTK's GL check, which
# later ones skip: it is not measured.
bench_warm_up "$bench_bin/tarsel_bench_startup" "$page"
names=(idle-shell idle-bare)
[ -n "${ALSO_ARGS:-}${ALSO_ENV:-}" ] && names+=(idle-alt)
for i in $(seq 1 "$idle_rounds"); do
  for name in $(bench_order "$i" "${names[@]}"); do
    bench_private_dirs "$name"
    case "$name" in
      idle-shell) bench_measure "$name" --mem-interval 0.1 --pss "${shell_env[@]}" -- "$app" --selftest /dev/null "${shell_args[@]}" ;;
      idle-bare) bench_measure "$name" --mem-interval 0.1 --pss -- "$bench_bin/tarsel_bench_startup" "$page" ;;
      idle-alt) bench_measure "$name" --mem-interval 0.1 --pss "${also_env[@]}" -- "$app" --selftest /dev/null "${also_args[@]}" ;;
    esac
  done
done

bench_summary "$results" <<'PY'
import statistics, sys
import figures
by = figures.by_label(figures.rows(sys.argv[1]))
mib = lambda kb: kb / figures.MIB
print('idle after start-up, MiB (each round: the median of the samples 2 s to 4 s after "ready"; '
      'median (min to max) of the rounds, the order reversed every other round):')
got = {}
for label in ('idle-shell', 'idle-bare', 'idle-alt'):
    if label not in by:
        continue
    got[label] = [g for g in map(figures.idle, by[label]) if g]
    if not got[label]:
        print(f'  {label}: no samples', file=sys.stderr)
        continue
    names = {}
    for g in got[label]:
        for k, v in g['privateNames'].items():
            names.setdefault(k, []).append(v)
    parts = ', '.join(f'{k} {mib(statistics.median(v)):.1f}' for k, v in sorted(names.items()) if statistics.median(v) > 512)
    print(f"  {label:10} private {figures.spread((mib(g['private']) for g in got[label]), '{:.1f}')}  "
          f"PSS {figures.spread((mib(g['pss']) for g in got[label]), '{:.1f}')}  "
          f"RSS {figures.spread((mib(g['rss']) for g in got[label]), '{:.0f}')}  "
          f"({max(g['procs'] for g in got[label])} processes; private by process: {parts})")
s, b = got.get('idle-shell'), got.get('idle-bare')
if s and b:
    for key, target in (('private', '<= 0.62'), ('pss', 'none'), ('rss', 'none')):
        print(figures.ratio_line(key, [g[key] for g in s], [g[key] for g in b], target))
a = got.get('idle-alt')
if s and a:
    print('  shell minus alt: ' + ', '.join(
        f"{k} {mib(figures.median([g[k] for g in s]) - figures.median([g[k] for g in a])):+.1f} MiB"
        for k in ('private', 'pss', 'rss')))
PY
