#!/usr/bin/env bash
# Start-up benchmark: from starting the program to the page posting "ready",
# the shell against a bare GTK + WebKitGTK window loading the same page,
# each cold (fresh cache folder, so the shell compiles its content filter)
# and warm (the cache of an earlier run kept). See bench/README.md.
#
#   bench/startup.sh [BUILD_DIR]      (default: build)
#
# Environment: RUNS (default 7) rounds of shell cold, bare cold, shell warm,
# bare warm; with ALSO_ARGS (bench/common.sh), alt cold and alt warm too.
set -euo pipefail
source "$(dirname "$0")/common.sh"
bench_start "$@"
runs="${RUNS:-7}"

bench_bundle "$here/pages/startup"
# A picture beside the page folder; the page tries to show it.
python3 - "$work/bundle/Contents/Resources/probe.png" <<'PY'
import struct, sys, zlib
def chunk(kind, data):
    return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data) & 0xffffffff)
png = b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', 1, 1, 8, 2, 0, 0, 0))
png += chunk(b'IDAT', zlib.compress(b'\x00\xff\x00\x00')) + chunk(b'IEND', b'')
open(sys.argv[1], 'wb').write(png)
PY
bare="$bench_bin/tarsel_bench_startup"

# The warm runs start from a cache that an earlier run filled.
bench_private_dirs shell-warm
python3 "$here/measure.py" --label warm-up --results "$work/warm-up.jsonl" -- "$app" --selftest /dev/null "${shell_args[@]}"
bench_private_dirs bare-warm
python3 "$here/measure.py" --label warm-up --results "$work/warm-up.jsonl" -- "$bare" "$page"
if [ -n "${ALSO_ARGS:-}" ]; then
  bench_private_dirs alt-warm
  python3 "$here/measure.py" --label warm-up --results "$work/warm-up.jsonl" -- "$app" --selftest /dev/null \
    "${also_args[@]}"
fi

for i in $(seq 1 "$runs"); do
  bench_private_dirs shell-cold
  bench_measure shell-cold -- "$app" --selftest /dev/null "${shell_args[@]}"
  bench_private_dirs bare-cold
  bench_measure bare-cold -- "$bare" "$page"
  bench_private_dirs shell-warm keep-cache
  bench_measure shell-warm -- "$app" --selftest /dev/null "${shell_args[@]}"
  bench_private_dirs bare-warm keep-cache
  bench_measure bare-warm -- "$bare" "$page"
  n=4
  if [ -n "${ALSO_ARGS:-}" ]; then
    bench_private_dirs alt-cold
    bench_measure alt-cold -- "$app" --selftest /dev/null "${also_args[@]}"
    bench_private_dirs alt-warm keep-cache
    bench_measure alt-warm -- "$app" --selftest /dev/null "${also_args[@]}"
    n=6
  fi
  python3 - "$results" "$n" <<'PY'
import json, sys
rows = [json.loads(l) for l in open(sys.argv[1])][-int(sys.argv[2]):]
print('  '.join(f"{r['label']} {(r['state'] or {}).get('readyAt', 0) - r['execMs']:.0f} ms" for r in rows))
PY
done

python3 - "$results" "$runs" <<'PY'
import json, statistics, sys
rows = [json.loads(l) for l in open(sys.argv[1])]
runs = sys.argv[2]
def ms(r):
    s = r['state'] or {}
    return s['readyAt'] - r['execMs'] if s.get('readyAt') else None
by = {}
for r in rows:
    by.setdefault(r['label'], []).append(r)
for label, rs in by.items():
    bad = [r for r in rs if ms(r) is None]
    if bad:
        print(f'{label}: {len(bad)} run(s) gave no ready time: {bad[0].get("stderr", "")[-300:]}', file=sys.stderr)
for label in ('shell-cold', 'shell-warm'):
    for r in by.get(label, []):
        s = r['state'] or {}
        if s.get('version') != 'bench' or s.get('probe') != 'blocked':
            print(f"{label}: page saw version {s.get('version')!r}, probe {s.get('probe')!r}", file=sys.stderr)
probes = {label: sorted({(r['state'] or {}).get('probe') for r in rs}, key=str) for label, rs in by.items()}
print('picture outside the page folder:', ', '.join(f'{k} {"/".join(map(str, v))}' for k, v in probes.items()))
print(f'exec to "ready", median of {runs} runs:')
med = {}
for label in ('shell-cold', 'bare-cold', 'shell-warm', 'bare-warm', 'alt-cold', 'alt-warm'):
    if label not in by:
        continue
    xs = [x for x in map(ms, by.get(label, [])) if x is not None]
    med[label] = statistics.median(xs) if xs else float('nan')
    print(f"  {label:10} {med[label]:7.0f} ms  (min {min(xs):.0f}, max {max(xs):.0f})" if xs else f'  {label}: none')
for kind in ('cold', 'warm'):
    s, b = by.get(f'shell-{kind}', []), by.get(f'bare-{kind}', [])
    pairs = [ms(x) / ms(y) for x, y in zip(s, b) if ms(x) and ms(y)]
    print(f"  {kind}: ratio shell/bare of the medians {med[f'shell-{kind}'] / med[f'bare-{kind}']:.3f}, "
          f"median of the pairs {statistics.median(pairs):.3f} (target <= 0.90)")
    a = by.get(f'alt-{kind}', [])
    if a:
        pairs = [ms(x) / ms(y) for x, y in zip(s, a) if ms(x) and ms(y)]
        print(f"  {kind}: ratio shell/alt of the medians {med[f'shell-{kind}'] / med[f'alt-{kind}']:.3f}, "
              f"median of the pairs {statistics.median(pairs):.3f}")
PY
