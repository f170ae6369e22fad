#!/usr/bin/env bash
# Forwarding benchmark: how fast engine lines reach the page through the
# shell, compared with a bare GTK + WebKitGTK program making the same page
# calls from its main loop. See bench/README.md.
#
#   bench/forwarding.sh [BUILD_DIR]      (default: build)
#
# Environment: LINES_PER_RUN (default 100000), RUNS (default 3).
# Runs everything under one virtual X server and one session bus; prints one
# line per measurement and then the medians.
set -euo pipefail
source "$(dirname "$0")/common.sh"
bench_start "$@"
lines="${LINES_PER_RUN:-100000}"
runs="${RUNS:-3}"

bench_bundle "$here/pages/forwarding"
export TARSEL_BENCH_LINES="$lines"

# One line per measurement; "tree VmHWM sum" adds up the peak resident size
# of every process of the program's tree, sampled every 50 ms.
show() {
  python3 - "$results" "$lines" <<'PY'
import json, sys
r = [json.loads(l) for l in open(sys.argv[1])][-1]
fig = r['state'] or {}
events, ms = fig.get('events', 0), fig.get('ms', 0)
ok = events == int(sys.argv[2]) and fig.get('outOfOrder', 1) == 0 and fig.get('status') == 0
print(json.dumps({'label': r['label'], 'ok': ok, 'events': events, 'ms': round(ms, 1),
                  'rate': round(events / (ms / 1000)) if ms else 0, 'maxRssKb': r['maxRssKb'],
                  'treeHwmKb': r['mem']['hwmSumKb'], 'procs': r['mem']['procs']}))
PY
}

for i in $(seq 1 "$runs"); do
  bench_private_dirs shell
  bench_measure shell --mem-interval 0.05 -- "$app" --selftest /dev/null "${shell_args[@]}"
  show
  bench_private_dirs bare
  bench_measure bare --mem-interval 0.05 -- "$bench_bin/tarsel_bench_forwarding" "$page" "$lines"
  show
done

python3 - "$results" "$lines" "$runs" <<'PY'
import json, statistics, sys
lines, runs = sys.argv[2], sys.argv[3]
rows = []
for l in open(sys.argv[1]):
    r = json.loads(l)
    fig = r['state'] or {}
    events, ms = fig.get('events', 0), fig.get('ms', 0)
    rows.append({'label': r['label'], 'ms': ms, 'rate': events / (ms / 1000) if ms else 0,
                 'maxRssKb': r['maxRssKb'], 'treeHwmKb': r['mem']['hwmSumKb'],
                 'ok': events == int(lines) and fig.get('outOfOrder', 1) == 0 and fig.get('status') == 0})
med = {}
for label in ('shell', 'bare'):
    rs = [r for r in rows if r['label'] == label]
    bad = [r for r in rs if not r['ok']]
    if bad:
        print(f'{label}: {len(bad)} run(s) did not deliver every event in order', file=sys.stderr)
    med[label] = {k: statistics.median(r[k] for r in rs) for k in ('ms', 'rate', 'maxRssKb', 'treeHwmKb')}
print(f'median of {runs} runs, {lines} lines each:')
for label, m in med.items():
    print(f"  {label:5} {m['ms']:8.0f} ms  {m['rate']:8.0f} calls/s  "
          f"max RSS {m['maxRssKb'] / 1024:6.0f} MiB  tree VmHWM sum {m['treeHwmKb'] / 1024:6.0f} MiB")
# Each shell run is followed at once by a bare run, so a pair shares the
# machine's load; the median of the pairs' ratios is the steadier figure.
shell = [r['rate'] for r in rows if r['label'] == 'shell']
bare = [r['rate'] for r in rows if r['label'] == 'bare']
pairs = [s / b for s, b in zip(shell, bare) if b]
print(f"  ratio shell/bare of the medians: {med['shell']['rate'] / med['bare']['rate']:.3f} (target >= 0.95)")
print(f"  ratio shell/bare, median of the pairs: {statistics.median(pairs):.3f} "
      f"({', '.join(f'{p:.2f}' for p in pairs)})")
PY
