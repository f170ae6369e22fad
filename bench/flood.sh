#!/usr/bin/env bash
# Flood benchmark: memory of the whole process tree while the engine prints
# far faster than the page takes its calls, the shell against a bare GTK +
# WebKitGTK program with WebKit's defaults that forwards the same lines
# with the same bound on calls in flight. See bench/README.md.
#
#   bench/flood.sh [BUILD_DIR]      (default: build)
#
# Each round: both programs idle (in the reverse order every other round),
# then the shell's flood and the bare program's; the growth is each flood's
# peak against the same program's idle memory of the same run.
#
# Environment: ROUNDS (default 1), LINES_PER_RUN (default 3000000);
# BARE_MAX_MIB (default 3072):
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
rounds="${ROUNDS:-1}"
# A long run must not meet the self-test's watchdog.
export TARSEL_SELFTEST_WATCHDOG_SECONDS=36000

# The idle figures of the same run: the start-up page, idle for 4 s after
# "ready" (as in bench/memory.sh).
bench_bundle "$here/pages/startup" idle
echo "window.BENCH = {holdMs: 4000};" >"$work/idle/Contents/Resources/ui/config.js"
idle_app="$app" idle_page="$page"
bench_bundle "$here/pages/forwarding"

# The first GTK program on a new X server pays for GTK's GL check, which
# later ones skip: it is not measured.
bench_warm_up "$bench_bin/tarsel_bench_startup" "$idle_page"

run_one() {  # NAME
  bench_private_dirs "$1"
  case "$1" in
    idle-shell) bench_measure "$1" --mem-interval 0.1 --pss "${shell_env[@]}" -- "$idle_app" --selftest /dev/null "${shell_args[@]}" ;;
    idle-bare) bench_measure "$1" --mem-interval 0.1 --pss -- "$bench_bin/tarsel_bench_startup" "$idle_page" ;;
    flood-shell)
      bench_measure "$1" --mem-interval "$interval" --pss --timeout 36000 "${shell_env[@]}" \
        --env "TARSEL_BENCH_LINES=$lines" -- "$app" --selftest /dev/null "${shell_args[@]}"
      # With WebKit's defaults the bare program's web process may stop
      # delivering altogether (seen here after about 2,000,000 calls); it
      # gets twice the shell's time.
      bare_timeout="$(python3 -c 'import json,sys; r=[json.loads(l) for l in open(sys.argv[1])][-1]; print(max(120, round(2 * r["wallMs"] / 1000)))' "$results")"
      ;;
    flood-bare)
      bench_measure "$1" --mem-interval "$interval" --pss --timeout "$bare_timeout" --max-rss-mib "$bare_max" \
        -- "$bench_bin/tarsel_bench_flood" "$page" "$lines" 4096
      ;;
  esac
}

# The shell's flood goes before the bare one in every round: the bare
# program's time limit comes from it.
bare_timeout=$((24 * 3600))
for i in $(seq 1 "$rounds"); do
  for name in $(bench_order "$i" idle-shell idle-bare) flood-shell flood-bare; do run_one "$name"; done
done

bench_summary "$results" "$lines" <<'PY'
import sys
import figures
by = figures.by_label(figures.rows(sys.argv[1]))
lines = int(sys.argv[2])
mib = lambda kb: kb / figures.MIB
print(f'flood of {lines} lines, whole process tree, sampled (PSS counts a shared page once in all, RSS once per '
      'process; private is the pages no other process maps); median (min to max) of the rounds:')
idle = {who: [g for g in map(figures.idle, by.get(f'idle-{who}', [])) if g] for who in ('shell', 'bare')}
growth = {}
for who in ('shell', 'bare'):
    rs = [r for r in by.get(f'flood-{who}', []) if r['mem']['samples']]
    if not rs:
        print(f'  flood-{who}: no samples', file=sys.stderr)
        continue
    peak = {k: [max(x[i] for x in r['mem']['samples']) for r in rs] for k, i in (('pss', 1), ('rss', 2), ('private', 5))}
    for r in rs:
        s = r['state'] or {}
        samples = r['mem']['samples']
        if r.get('killedForMemory') or r.get('timedOut'):
            why = 'its memory passed the limit' if r.get('killedForMemory') else 'it ran out of time'
            print(f"  flood-{who}: stopped after {(samples[-1][0] - samples[0][0]) / 1000:.0f} s, before the end: {why}")
        elif not (s.get('events') == lines and s.get('outOfOrder') == 0 and s.get('status') == 0):
            print(f"  flood-{who}: NOT EVERY LINE IN ORDER: {s.get('events')} events, {s.get('outOfOrder')} out of order")
        else:
            print(f"  flood-{who}: {s.get('events')} events, none out of order, {s.get('ms', 0) / 1000:.0f} s")
    own = {}
    for r in rs:
        for x in r['mem']['samples']:
            for k, v in (x[6] if len(x) > 6 else {}).items():
                own[k] = max(own.get(k, 0), v)
    ip = [g['pss'] for g in idle[who]]
    iv = [g['private'] for g in idle[who]]
    print(f"    peak PSS {figures.spread(map(mib, peak['pss']))} MiB beside idle PSS "
          f"{figures.spread(map(mib, ip))} MiB; peak private {figures.spread(map(mib, peak['private']))} MiB "
          f"beside idle {figures.spread(map(mib, iv))} MiB; peak RSS {figures.spread(map(mib, peak['rss']))} MiB")
    if ip and iv:
        growth[who] = (mib(figures.median(peak['pss']) - figures.median(ip)),
                       mib(figures.median(peak['private']) - figures.median(iv)))
        print(f"    growth over idle: PSS {growth[who][0]:+.0f} MiB, private {growth[who][1]:+.0f} MiB"
              + (' (target: PSS at most +64 MiB)' if who == 'shell' else ''))
    idle_own = {}
    for g in idle[who]:
        for k, v in g['privateNames'].items():
            idle_own.setdefault(k, []).append(v)
    print('    private by process, MiB, peak (idle): ' + ', '.join(
        f"{k} {mib(v):.0f} ({mib(figures.median(idle_own.get(k, [0]))):.0f})" for k, v in sorted(own.items()) if v > 512))
    # The curve of the last round, and whether it is flat: the highest
    # private sum over the run's last half against its second quarter.
    samples = rs[-1]['mem']['samples']
    n, t0 = len(samples), samples[0][0]
    curve = [samples[min(n - 1, round(i * (n - 1) / 10))] for i in range(11)]
    print('    curve (s: private/PSS MiB): ' + '  '.join(f'{(x[0] - t0) / 1000:.0f}: {mib(x[5]):.0f}/{mib(x[1]):.0f}'
                                                     for x in curve))
    q2 = max([x[5] for x in samples[n // 4:n // 2]] or [0])
    h2 = max([x[5] for x in samples[n // 2:]] or [0])
    print(f'    private sum, highest in the 2nd quarter {mib(q2):.0f} MiB, in the 2nd half {mib(h2):.0f} MiB')
PY
