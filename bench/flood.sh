#!/usr/bin/env bash
# Flood benchmark: memory of the whole process tree while the engine prints
# far faster than the page takes its calls, the shell against a bare GTK +
# WebKitGTK program with WebKit's defaults that forwards the same lines
# with the same bound on calls in flight. See bench/README.md.
#
#   bench/flood.sh [BUILD_DIR]      (default: build)
#
# Environment: LINES_PER_RUN (default 3000000); BARE_MAX_MIB (default 3072):
# the bare program is stopped once its tree passes this much resident
# memory, since with WebKit's defaults it grows with every call, or after
# twice the shell's time;
# SAMPLE_SECONDS (default 0.5).
set -euo pipefail
source "$(dirname "$0")/common.sh"
bench_start "$@"
lines="${LINES_PER_RUN:-3000000}"
bare_max="${BARE_MAX_MIB:-3072}"
interval="${SAMPLE_SECONDS:-0.5}"
# A long run must not meet the self-test's watchdog.
export TARSEL_SELFTEST_WATCHDOG_SECONDS=36000

bench_bundle "$here/pages/forwarding"
bench_private_dirs shell
bench_measure flood-shell --mem-interval "$interval" --pss --timeout 36000 \
  --env "TARSEL_BENCH_LINES=$lines" -- "$app" --selftest /dev/null "${shell_args[@]}"
# With WebKit's defaults the bare program's web process may stop delivering
# altogether (seen here after about 2,000,000 calls); it gets twice the
# shell's time.
bare_timeout="$(python3 -c 'import json,sys; r=[json.loads(l) for l in open(sys.argv[1])][-1]; print(max(120, round(2 * r["wallMs"] / 1000)))' "$results")"
bench_private_dirs bare
bench_measure flood-bare --mem-interval "$interval" --pss --timeout "$bare_timeout" --max-rss-mib "$bare_max" \
  -- "$bench_bin/tarsel_bench_flood" "$page" "$lines" 4096

python3 - "$results" "$lines" <<'PY'
import json, sys
rows = {json.loads(l)['label']: json.loads(l) for l in open(sys.argv[1])}
lines = int(sys.argv[2])
mib = lambda kb: kb / 1024
print(f'flood of {lines} lines (whole process tree, sampled; PSS counts shared pages once, RSS once per process):')
peaks = {}
for label in ('flood-shell', 'flood-bare'):
    r = rows.get(label)
    if not r or not r['mem']['samples']:
        print(f'  {label}: no samples', file=sys.stderr)
        continue
    s = r['state'] or {}
    samples = r['mem']['samples']
    t0 = samples[0][0]
    pss = max(x[1] for x in samples)
    rss = max(x[2] for x in samples)
    peaks[label] = (pss, rss)
    ok = s.get('events') == lines and s.get('outOfOrder') == 0 and s.get('status') == 0
    if r.get('killedForMemory') or r.get('timedOut'):
        why = 'its memory passed the limit' if r.get('killedForMemory') else 'it ran out of time'
        how = f"stopped after {(samples[-1][0] - t0) / 1000:.0f} s, before the end: {why}"
    else:
        how = f"{s.get('events')} events, {s.get('outOfOrder')} out of order, {s.get('ms', 0) / 1000:.0f} s" + \
              ('' if ok else '  NOT EVERY LINE IN ORDER')
    own = {}
    for x in samples:
        for k, v in x[4].items():
            own[k] = max(own.get(k, 0), v)
    print(f"  {label:11} peak PSS sum {mib(pss):6.0f} MiB  peak RSS sum {mib(rss):6.0f} MiB  ({how}; "
          f"peak PSS MiB: {', '.join(f'{k} {mib(v):.0f}' for k, v in sorted(own.items()))})")
    # The curve: the RSS and PSS sums at tenths of the run.
    n = len(samples)
    curve = [samples[min(n - 1, round(i * (n - 1) / 10))] for i in range(11)]
    print('    curve (s: RSS/PSS MiB): ' + '  '.join(f'{(x[0] - t0) / 1000:.0f}: {mib(x[2]):.0f}/{mib(x[1]):.0f}'
                                                  for x in curve))
    # Flat: the highest sum over the last half of the run against the highest
    # over its second quarter.
    q2 = [x[2] for x in samples[n // 4:n // 2]] or [0]
    h2 = [x[2] for x in samples[n // 2:]] or [0]
    print(f'    RSS sum, highest in the 2nd quarter {mib(max(q2)):.0f} MiB, in the 2nd half {mib(max(h2)):.0f} MiB')
if len(peaks) == 2:
    print(f"  ratio shell/bare of the peaks: PSS {peaks['flood-shell'][0] / peaks['flood-bare'][0]:.3f}, "
          f"RSS {peaks['flood-shell'][1] / peaks['flood-bare'][1]:.3f} (target: shell RSS peak <= 400 MiB)")
PY
