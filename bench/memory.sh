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
# Environment: IDLE_ROUNDS (default 3); with ALSO_ARGS (bench/common.sh),
# each round also measures the shell with those arguments, as idle-alt.
set -euo pipefail
source "$(dirname "$0")/common.sh"
bench_start "$@"
idle_rounds="${IDLE_ROUNDS:-3}"

bench_bundle "$here/pages/startup"
echo "window.BENCH = {holdMs: 4000};" >"$work/bundle/Contents/Resources/ui/config.js"
for i in $(seq 1 "$idle_rounds"); do
  bench_private_dirs shell
  bench_measure idle-shell --mem-interval 0.1 --pss -- "$app" --selftest /dev/null "${shell_args[@]}"
  bench_private_dirs bare
  bench_measure idle-bare --mem-interval 0.1 --pss -- "$bench_bin/tarsel_bench_startup" "$page"
  if [ -n "${ALSO_ARGS:-}" ]; then
    bench_private_dirs alt
    bench_measure idle-alt --mem-interval 0.1 --pss -- "$app" --selftest /dev/null "${also_args[@]}"
  fi
done

python3 - "$results" <<'PY'
import json, statistics, sys
rows = [json.loads(l) for l in open(sys.argv[1])]
mib = lambda kb: kb / 1024
def idle(r):
    s = r['state'] or {}
    if not s.get('readyAt'):
        return None
    win = [x for x in r['mem']['samples'] if s['readyAt'] + 2000 <= x[0] <= s['idleAt']]
    if not win:
        return None
    names = {}
    for x in win:
        for k, v in x[4].items():
            names.setdefault(k, []).append(v)
    return {'private': statistics.median(x[5] for x in win), 'pss': statistics.median(x[1] for x in win),
            'rss': statistics.median(x[2] for x in win), 'procs': max(x[3] for x in win),
            'names': {k: statistics.median(v) for k, v in names.items()}}
print('idle after start-up (median over the samples 2 s to 4 s after "ready", then median of the rounds):')
med = {}
for label in ('idle-shell', 'idle-bare', 'idle-alt'):
    if not any(r['label'] == label for r in rows):
        continue
    got = [g for g in map(idle, (r for r in rows if r['label'] == label)) if g]
    if not got:
        print(f'  {label}: no samples', file=sys.stderr)
        continue
    m = {k: statistics.median(g[k] for g in got) for k in ('private', 'pss', 'rss')}
    med[label] = m
    names = {}
    for g in got:
        for k, v in g['names'].items():
            names.setdefault(k, []).append(v)
    parts = ', '.join(f'{k} {mib(statistics.median(v)):.0f}' for k, v in sorted(names.items()))
    print(f"  {label:10} private sum {mib(m['private']):6.1f} MiB  PSS sum {mib(m['pss']):6.1f} MiB  "
          f"RSS sum {mib(m['rss']):6.1f} MiB  ({max(g['procs'] for g in got)} processes; PSS MiB: {parts})")
if len(med) == 2:
    s, b = med['idle-shell'], med['idle-bare']
    print(f"  ratio shell/bare: private {s['private'] / b['private']:.3f} (target <= 0.70), "
          f"PSS {s['pss'] / b['pss']:.3f}, RSS {s['rss'] / b['rss']:.3f}")
if 'idle-shell' in med and 'idle-alt' in med:
    s, a = med['idle-shell'], med['idle-alt']
    print(f"  shell minus alt: private {mib(s['private'] - a['private']):+.1f} MiB, "
          f"PSS {mib(s['pss'] - a['pss']):+.1f} MiB, RSS {mib(s['rss'] - a['rss']):+.1f} MiB")
PY
