#!/usr/bin/env bash
# Start-up benchmark: from starting the program to the page posting "ready",
# the shell against a bare GTK + WebKitGTK window loading the same page,
# each cold (fresh cache folder, so the shell compiles its content filter)
# and warm (the cache of an earlier run kept). See bench/README.md.
#
#   bench/startup.sh [BUILD_DIR]      (default: build)
#
# Environment: RUNS (default 7) rounds of shell cold, bare cold, shell warm,
# bare warm, in the reverse order every other round; with ALSO_ARGS,
# ALSO_ENV or ALSO_BUILD (bench/common.sh), alt cold and alt warm too.
set -euo pipefail
source "$(dirname "$0")/common.sh"
bench_start "$@"
runs="${RUNS:-7}"

also_app=
if [ -n "${ALSO_BUILD:-}" ]; then
  bench_bundle "$here/pages/startup" alt-bundle "$(cd "$ALSO_BUILD" && pwd)"
  also_app="$app"
fi
bench_bundle "$here/pages/startup"
also_app="${also_app:-$app}"
# A picture beside the page folders; the page tries to show it.
probes=("$work/bundle/Contents/Resources/probe.png")
[ -n "${ALSO_BUILD:-}" ] && probes+=("$work/alt-bundle/Contents/Resources/probe.png")
python3 - "${probes[@]}" <<'PY'
import struct, sys, zlib
def chunk(kind, data):
    return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data) & 0xffffffff)
png = b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', 1, 1, 8, 2, 0, 0, 0))
png += chunk(b'IDAT', zlib.compress(b'\x00\xff\x00\x00')) + chunk(b'IEND', b'')
for path in sys.argv[1:]:
    open(path, 'wb').write(png)
PY
bare="$bench_bin/tarsel_bench_startup"

# The warm runs start from a cache that an earlier run filled.
bench_private_dirs shell-warm
python3 "$here/measure.py" --label warm-up --results "$work/warm-up.jsonl" "${shell_env[@]}" -- "$app" --selftest /dev/null "${shell_args[@]}"
bench_private_dirs bare-warm
python3 "$here/measure.py" --label warm-up --results "$work/warm-up.jsonl" -- "$bare" "$page"
if [ -n "${ALSO_ARGS:-}${ALSO_ENV:-}${ALSO_BUILD:-}" ]; then
  bench_private_dirs alt-warm
  python3 "$here/measure.py" --label warm-up --results "$work/warm-up.jsonl" "${also_env[@]}" -- "$also_app" --selftest /dev/null \
    "${also_args[@]}"
fi

# One run of NAME: shell, bare or alt, cold or warm.
run_one() {
  local who="${1%-*}" kind="${1#*-}" keep=()
  [ "$kind" = warm ] && keep=(keep-cache)
  bench_private_dirs "$1" "${keep[@]}"
  case "$who" in
    shell) bench_measure "$1" "${shell_env[@]}" -- "$app" --selftest /dev/null "${shell_args[@]}" ;;
    bare) bench_measure "$1" -- "$bare" "$page" ;;
    alt) bench_measure "$1" "${also_env[@]}" -- "$also_app" --selftest /dev/null "${also_args[@]}" ;;
  esac
}

names=(shell-cold bare-cold shell-warm bare-warm)
[ -n "${ALSO_ARGS:-}${ALSO_ENV:-}${ALSO_BUILD:-}" ] && names+=(alt-cold alt-warm)
for i in $(seq 1 "$runs"); do
  for name in $(bench_order "$i" "${names[@]}"); do run_one "$name"; done
  bench_summary "$results" "${#names[@]}" <<'PY'
import sys
import figures
rows = figures.rows(sys.argv[1])[-int(sys.argv[2]):]
print('  '.join(f"{r['label']} {(r['state'] or {}).get('readyAt', 0) - r['execMs']:.0f} ms" for r in rows))
PY
done

bench_summary "$results" "$runs" <<'PY'
import sys
import figures
by = figures.by_label(figures.rows(sys.argv[1]))
runs = sys.argv[2]
def ms(r):
    s = r['state'] or {}
    return s['readyAt'] - r['execMs'] if s.get('readyAt') else None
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
print(f'exec to "ready", ms, median (min to max) of {runs} rounds, the order reversed every other round:')
for label in ('shell-cold', 'bare-cold', 'shell-warm', 'bare-warm', 'alt-cold', 'alt-warm'):
    if label in by:
        print(f"  {label:10} {figures.spread(map(ms, by[label]))}")
for kind in ('cold', 'warm'):
    shell = [ms(r) for r in by.get(f'shell-{kind}', [])]
    print(figures.ratio_line(kind, shell, [ms(r) for r in by.get(f'bare-{kind}', [])], '<= 0.80'))
    if f'alt-{kind}' in by:
        m, p, _ = figures.ratios(shell, [ms(r) for r in by[f'alt-{kind}']])
        print(f"  {kind}: shell/alt {m:.3f} of the medians, {p:.3f} of the pairs")
PY
