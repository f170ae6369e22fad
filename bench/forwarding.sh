#!/usr/bin/env bash
# Forwarding benchmark: how fast engine lines reach the page through the
# shell, compared with a bare GTK + WebKitGTK program making the same page
# calls from its main loop. See bench/README.md.
#
#   bench/forwarding.sh [BUILD_DIR]      (default: build)
#
# Environment: LINES_PER_RUN (default 100000), RUNS (default 3) rounds of
# shell and bare, in the reverse order every other round; with ALSO_ARGS or
# ALSO_ENV (bench/common.sh), alt too.
# Runs everything under one virtual X server and one session bus; prints one
# line per measurement and then the medians.
set -euo pipefail
source "$(dirname "$0")/common.sh"
bench_start "$@"
lines="${LINES_PER_RUN:-100000}"
runs="${RUNS:-3}"

bench_bundle "$here/pages/forwarding"
export TARSEL_BENCH_LINES="$lines"
# The first GTK program on a new X server pays for GTK's GL check, which
# later ones skip: it is not measured.
bench_warm_up "$bench_bin/tarsel_bench_forwarding" "$page" 1000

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

names=(shell bare)
[ -n "${ALSO_ARGS:-}${ALSO_ENV:-}" ] && names+=(alt)
for i in $(seq 1 "$runs"); do
  for name in $(bench_order "$i" "${names[@]}"); do
    bench_private_dirs "$name"
    case "$name" in
      shell) bench_measure shell --mem-interval 0.05 "${shell_env[@]}" -- "$app" --selftest /dev/null "${shell_args[@]}" ;;
      bare) bench_measure bare --mem-interval 0.05 -- "$bench_bin/tarsel_bench_forwarding" "$page" "$lines" ;;
      alt) bench_measure alt --mem-interval 0.05 "${also_env[@]}" -- "$app" --selftest /dev/null "${also_args[@]}" ;;
    esac
    show
  done
done

bench_summary "$results" "$lines" "$runs" <<'PY'
import sys
import figures
lines, runs = sys.argv[2], sys.argv[3]
by = {}
for r in figures.rows(sys.argv[1]):
    fig = r['state'] or {}
    events, ms = fig.get('events', 0), fig.get('ms', 0)
    by.setdefault(r['label'], []).append({
        'ms': ms, 'rate': events / (ms / 1000) if ms else None, 'hwm': r['mem']['hwmSumKb'] / figures.MIB,
        'ok': events == int(lines) and fig.get('outOfOrder', 1) == 0 and fig.get('status') == 0})
print(f'{lines} lines, median (min to max) of {runs} rounds, the order reversed every other round:')
for label in ('shell', 'bare', 'alt'):
    if label not in by:
        continue
    rs = by[label]
    bad = [r for r in rs if not r['ok']]
    if bad:
        print(f'{label}: {len(bad)} run(s) did not deliver every event in order', file=sys.stderr)
    print(f"  {label:5} {figures.spread(r['rate'] for r in rs)} calls/s, "
          f"tree VmHWM sum {figures.spread(r['hwm'] for r in rs)} MiB")
print(figures.ratio_line('rate', [r['rate'] for r in by.get('shell', [])],
                         [r['rate'] for r in by.get('bare', [])], '>= 0.95'))
if 'alt' in by:
    m, p, _ = figures.ratios([r['rate'] for r in by['shell']], [r['rate'] for r in by['alt']])
    print(f'  rate: shell/alt {m:.3f} of the medians, {p:.3f} of the pairs')
PY
