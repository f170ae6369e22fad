#!/usr/bin/env bash
# Memory benchmark: the shell's process tree (application, web process,
# network process and, during a run, the engine) against a bare GTK +
# WebKitGTK program with the same page. See bench/README.md.
#
#   bench/memory.sh [BUILD_DIR]      (default: build)
#
# Idle: the start-up page stays idle for 4 s after "ready"; the samples from
# 2 s after "ready" to the end of that time are taken. Peak: a run of
# LINES_PER_RUN (default 1000000) engine lines through the forwarding page,
# against the bare program making as many page calls.
# Environment: IDLE_ROUNDS (default 3), PEAK_ROUNDS (default 1),
# LINES_PER_RUN.
set -euo pipefail
source "$(dirname "$0")/common.sh"
bench_start "$@"
idle_rounds="${IDLE_ROUNDS:-3}"
peak_rounds="${PEAK_ROUNDS:-1}"
lines="${LINES_PER_RUN:-1000000}"

bench_bundle "$here/pages/startup"
echo "window.BENCH = {holdMs: 4000};" >"$work/bundle/Contents/Resources/ui/config.js"
for i in $(seq 1 "$idle_rounds"); do
  bench_private_dirs shell
  bench_measure idle-shell --mem-interval 0.1 --pss -- "$app" --selftest /dev/null
  bench_private_dirs bare
  bench_measure idle-bare --mem-interval 0.1 --pss -- "$bench_bin/tarsel_bench_startup" "$page"
done

bench_bundle "$here/pages/forwarding"
for i in $(seq 1 "$peak_rounds"); do
  bench_private_dirs shell
  bench_measure peak-shell --mem-interval 0.1 --pss --env "TARSEL_BENCH_LINES=$lines" -- "$app" --selftest /dev/null
  bench_private_dirs bare
  bench_measure peak-bare --mem-interval 0.1 --pss -- "$bench_bin/tarsel_bench_forwarding" "$page" "$lines"
done

python3 - "$results" "$lines" <<'PY'
import json, statistics, sys
rows = [json.loads(l) for l in open(sys.argv[1])]
lines = int(sys.argv[2])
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
    return (statistics.median(x[1] for x in win), statistics.median(x[2] for x in win),
            {k: statistics.median(v) for k, v in names.items()}, max(x[3] for x in win))
print('idle after start-up (median over the samples 2 s to 4 s after "ready", then median of the rounds):')
med = {}
for label in ('idle-shell', 'idle-bare'):
    got = [g for g in map(idle, (r for r in rows if r['label'] == label)) if g]
    if not got:
        print(f'  {label}: no samples', file=sys.stderr)
        continue
    pss = statistics.median(g[0] for g in got)
    rss = statistics.median(g[1] for g in got)
    names = {}
    for g in got:
        for k, v in g[2].items():
            names.setdefault(k, []).append(v)
    med[label] = (pss, rss)
    parts = ', '.join(f'{k} {mib(statistics.median(v)):.0f}' for k, v in sorted(names.items()))
    print(f'  {label:10} PSS sum {mib(pss):6.1f} MiB  RSS sum {mib(rss):6.1f} MiB  ({max(g[3] for g in got)} processes; PSS MiB: {parts})')
if len(med) == 2:
    print(f"  ratio shell/bare: PSS {med['idle-shell'][0] / med['idle-bare'][0]:.3f}, RSS {med['idle-shell'][1] / med['idle-bare'][1]:.3f}")
print(f'peak during a run of {lines} lines (samples every 100 ms, max over the run; median of the rounds):')
peak = {}
for label in ('peak-shell', 'peak-bare'):
    rs = [r for r in rows if r['label'] == label]
    for r in rs:
        s = r['state'] or {}
        if s.get('events') != lines or s.get('outOfOrder') != 0:
            print(f"  {label}: {s.get('events')} events, {s.get('outOfOrder')} out of order", file=sys.stderr)
    if not rs:
        continue
    vals = [(max(x[1] for x in r['mem']['samples']), max(x[2] for x in r['mem']['samples']), r['mem']['hwmSumKb'],
             r['maxRssKb'], (r['state'] or {}).get('ms', 0)) for r in rs]
    peak[label] = [statistics.median(v[i] for v in vals) for i in range(5)]
    p = peak[label]
    # Each process's own peak PSS over the run, in the first round.
    own = {}
    for x in rs[0]['mem']['samples']:
        for k, v in x[4].items():
            own[k] = max(own.get(k, 0), v)
    parts = ', '.join(f'{k} {mib(v):.0f}' for k, v in sorted(own.items()))
    print(f'  {label:10} PSS sum {mib(p[0]):6.0f} MiB  RSS sum {mib(p[1]):6.0f} MiB  VmHWM sum {mib(p[2]):6.0f} MiB  '
          f'largest process {mib(p[3]):6.0f} MiB  ({p[4] / 1000:.1f} s; peak PSS MiB: {parts})')
if len(peak) == 2:
    print(f"  ratio shell/bare: PSS {peak['peak-shell'][0] / peak['peak-bare'][0]:.3f}, RSS {peak['peak-shell'][1] / peak['peak-bare'][1]:.3f}")
PY
