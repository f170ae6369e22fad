#!/usr/bin/env bash
# Round-trip benchmark: from the page posting {type: "run"} to the run's
# first engine event arriving in the page, with an engine that prints one
# JSON line and exits; the shell against a bare GTK + WebKitGTK program that
# starts the same engine with GSubprocess. See bench/README.md.
#
#   bench/roundtrip.sh [BUILD_DIR]      (default: build)
#
# Environment: RUNS_PER_ROUND (default 200) sequential runs in each program,
# ROUNDS (default 3) rounds of shell then bare.
set -euo pipefail
source "$(dirname "$0")/common.sh"
bench_start "$@"
per="${RUNS_PER_ROUND:-200}"
rounds="${ROUNDS:-3}"

bench_bundle "$here/pages/roundtrip"
echo "window.BENCH = {runs: $per};" >"$work/bundle/Contents/Resources/ui/config.js"
export TARSEL_BENCH_LINES=1

for i in $(seq 1 "$rounds"); do
  bench_private_dirs shell
  bench_measure shell -- "$app" --selftest /dev/null "${shell_args[@]}"
  bench_private_dirs bare
  bench_measure bare -- "$bench_bin/tarsel_bench_roundtrip" "$page" "$bench_bin/tarsel_bench_engine"
  python3 - "$results" <<'PY'
import json, sys
for r in [json.loads(l) for l in open(sys.argv[1])][-2:]:
    s = r['state'] or {}
    f, e = s.get('firstEvent') or {}, s.get('exit') or {}
    print(f"{r['label']:5} runs {s.get('runs')} first event median {f.get('median', 0):.2f} ms p99 {f.get('p99', 0):.2f} ms"
          f"  exit median {e.get('median', 0):.2f} ms  missing {s.get('missing')} failed {s.get('bad')}")
PY
done

python3 - "$results" "$per" "$rounds" <<'PY'
import json, statistics, sys
rows = [json.loads(l) for l in open(sys.argv[1])]
per, rounds = sys.argv[2], sys.argv[3]
def q(xs, p):
    s = sorted(xs)
    return s[min(len(s) - 1, max(0, -(-int(p * len(s) * 1000) // 1000) - 1))]
med = {}
for label in ('shell', 'bare'):
    rs = [r for r in rows if r['label'] == label]
    bad = [r for r in rs if not r['state'] or r['state'].get('missing') or r['state'].get('bad')]
    if bad:
        print(f'{label}: {len(bad)} round(s) with runs that failed or gave no event', file=sys.stderr)
    samples = [x for r in rs if r['state'] for x in r['state']['samples']]
    exits = [r['state']['exit']['median'] for r in rs if r['state']]
    med[label] = (statistics.median(samples), q(samples, 0.99), statistics.median(exits), len(samples))
print(f'run request to first event, all runs of {rounds} rounds of {per}:')
for label, (m, p99, e, n) in med.items():
    print(f'  {label:5} median {m:6.2f} ms  p99 {p99:6.2f} ms  (exit call: median of the rounds {e:.2f} ms; {n} runs)')
pairs = [s['state']['firstEvent']['median'] / b['state']['firstEvent']['median']
         for s, b in zip([r for r in rows if r['label'] == 'shell'], [r for r in rows if r['label'] == 'bare'])
         if s['state'] and b['state']]
print(f"  ratio shell/bare: median {med['shell'][0] / med['bare'][0]:.3f}, p99 {med['shell'][1] / med['bare'][1]:.3f}, "
      f"median of the rounds' median ratios {statistics.median(pairs):.3f} ({', '.join(f'{p:.2f}' for p in pairs)})")
PY
