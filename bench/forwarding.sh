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
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/.." && pwd)"
build="$(cd "${1:-$root/build}" && pwd)"
lines="${LINES_PER_RUN:-100000}"
runs="${RUNS:-3}"

if [ -z "${TARSEL_BENCH_INNER:-}" ]; then
  export TARSEL_BENCH_INNER=1
  exec xvfb-run -a -s "-screen 0 1280x900x24 -nolisten tcp" dbus-run-session -- "$0" "$build"
fi

bundle="$build/TarselSessionConverter"
bare="$build/bench/tarsel_bench_forwarding"
engine="$build/bench/tarsel_bench_engine"
for f in "$bundle/Contents/bin/tarsel-session-converter" "$bare" "$engine"; do
  [ -x "$f" ] || { echo "missing $f: build the project first" >&2; exit 1; }
done

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
# A private copy of the bundle with the benchmark page and engine in it.
cp -a "$bundle" "$work/bundle"
rm -rf "$work/bundle/Contents/Resources/ui"
cp -a "$here/pages/forwarding" "$work/bundle/Contents/Resources/ui"
rm -f "$work/bundle/Contents/Helpers/tarsel-convert"
cp "$engine" "$work/bundle/Contents/Helpers/tarsel-convert"
app="$work/bundle/Contents/bin/tarsel-session-converter"
page="$work/bundle/Contents/Resources/ui/index.html"

export TARSEL_BENCH_LINES="$lines"
export HOME="$work/home" XDG_STATE_HOME="$work/state" XDG_CACHE_HOME="$work/cache"
export XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data"
mkdir -p "$HOME"

# Peak memory of a process tree: the sum over the root's descendants of each
# one's VmHWM (its own peak resident size), sampled until the root exits.
sampler="$work/sampler.py"
cat >"$sampler" <<'PY'
import os, sys, time
root = int(sys.argv[1])
peak = {}
def children():
    kids = {}
    for d in os.listdir('/proc'):
        if not d.isdigit():
            continue
        try:
            with open(f'/proc/{d}/stat') as f:
                s = f.read()
            ppid = int(s[s.rindex(')') + 2:].split()[1])
            kids.setdefault(ppid, []).append(int(d))
        except (OSError, ValueError):
            pass
    return kids
while os.path.exists(f'/proc/{root}'):
    kids = children()
    todo = list(kids.get(root, []))
    while todo:
        pid = todo.pop()
        todo += kids.get(pid, [])
        try:
            with open(f'/proc/{pid}/status') as f:
                for line in f:
                    if line.startswith('VmHWM:'):
                        peak[pid] = max(peak.get(pid, 0), int(line.split()[1]))
        except OSError:
            pass
    time.sleep(0.05)
print(sum(peak.values()), len(peak))
PY

results="$work/results.txt"
: >"$results"
measure() {  # label, command...
  local label="$1"
  shift
  local out="$work/out.txt" err="$work/err.txt" tv="$work/time.txt"
  /usr/bin/time -v -o "$tv" "$@" >"$out" 2>"$err" &
  local pid=$!
  python3 "$sampler" "$pid" >"$work/mem.txt" &
  local spid=$!
  wait "$pid" || true
  wait "$spid" || true
  python3 - "$label" "$out" "$tv" "$work/mem.txt" "$lines" >>"$results" <<'PY'
import json, re, sys
label, out, tv, mem, lines = sys.argv[1:6]
state = None
for line in open(out, errors='replace'):
    line = line.strip()
    if line.startswith('{'):
        state = json.loads(line)
fig = (state or {}).get('error') or {}
rss = re.search(r'Maximum resident set size \(kbytes\): (\d+)', open(tv).read())
tree_kb, procs = (int(x) for x in open(mem).read().split())
events = fig.get('events', 0)
ms = fig.get('ms', 0)
ok = events == int(lines) and fig.get('outOfOrder', 1) == 0 and fig.get('status') == 0
print(json.dumps({'label': label, 'ok': ok, 'events': events, 'ms': round(ms, 1),
                  'rate': round(events / (ms / 1000)) if ms else 0,
                  'maxRssKb': int(rss.group(1)) if rss else 0, 'treeHwmKb': tree_kb, 'procs': procs}))
PY
  tail -n 1 "$results"
}

for i in $(seq 1 "$runs"); do
  measure shell "$app" --selftest /dev/null
  measure bare "$bare" "$page" "$lines"
done

python3 - "$results" "$lines" "$runs" <<'PY'
import json, statistics, sys
rows = [json.loads(l) for l in open(sys.argv[1])]
lines, runs = sys.argv[2], sys.argv[3]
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
print(f"  ratio shell/bare of the medians: {med['shell']['rate'] / med['bare']['rate']:.3f} (target >= 0.9)")
print(f"  ratio shell/bare, median of the pairs: {statistics.median(pairs):.3f} "
      f"({', '.join(f'{p:.2f}' for p in pairs)})")
PY
