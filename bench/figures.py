"""What the benchmark scripts print from bench/measure.py's rows: medians
with their ranges, ratios of the shell to the bare program, and a program's
idle memory. Imported by the scripts' summaries (python3 - with
sys.path set to bench/)."""
import json
import statistics

MIB = 1024  # measure.py's memory figures are in kB


def rows(path):
    return [json.loads(line) for line in open(path)]


def by_label(rs):
    out = {}
    for r in rs:
        out.setdefault(r['label'], []).append(r)
    return out


def spread(xs, fmt='{:.0f}'):
    """'median (min to max)' of the numbers, or 'none'."""
    xs = [x for x in xs if x is not None]
    if not xs:
        return 'none'
    return f"{fmt.format(statistics.median(xs))} ({fmt.format(min(xs))} to {fmt.format(max(xs))})"


def median(xs):
    xs = [x for x in xs if x is not None]
    return statistics.median(xs) if xs else None


def ratios(shell, bare):
    """(ratio of the medians, median of the pairs, the pairs): pairs are the
    rounds' own ratios, shell and bare of the same round."""
    pairs = [s / b for s, b in zip(shell, bare) if s is not None and b]
    ms, mb = median(shell), median(bare)
    return (ms / mb if ms is not None and mb else None), median(pairs), pairs


def ratio_line(name, shell, bare, target):
    m, p, pairs = ratios(shell, bare)
    if m is None:
        return f'  {name}: no ratio'
    return (f"  {name}: shell/bare {m:.3f} of the medians, {p:.3f} of the pairs "
            f"({min(pairs):.2f} to {max(pairs):.2f}; target {target})")


def idle(row, settle_ms=2000):
    """A program's idle memory: the median of its samples from settle_ms
    after the page's "ready" to its "idle" (the start-up page with holdMs),
    in kB: private, pss, rss, procs, and pss and private by process name."""
    s = row.get('state') or {}
    if not s.get('readyAt') or 'mem' not in row:
        return None
    win = [x for x in row['mem']['samples'] if s['readyAt'] + settle_ms <= x[0] <= s['idleAt']]
    if not win:
        return None
    names, private = {}, {}
    for x in win:
        for k, v in x[4].items():
            names.setdefault(k, []).append(v)
        for k, v in (x[6] if len(x) > 6 else {}).items():
            private.setdefault(k, []).append(v)
    return {'private': statistics.median(x[5] for x in win), 'pss': statistics.median(x[1] for x in win),
            'rss': statistics.median(x[2] for x in win), 'procs': max(x[3] for x in win),
            'names': {k: statistics.median(v) for k, v in names.items()},
            'privateNames': {k: statistics.median(v) for k, v in private.items()}}
