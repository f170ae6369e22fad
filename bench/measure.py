#!/usr/bin/env python3
"""Runs one benchmark program and appends one JSON row to a results file.

    measure.py --label L --results FILE [--mem-interval S] [--pss] [--env K=V]... -- COMMAND...

The row holds:
  execMs    the wall clock (ms since the epoch) just before the program was
            started, to compare with the page's own clock
  wallMs    how long the program ran
  state     the `error` member of the last line of JSON the program printed
            (the page's figures), or null
  maxRssKb  wait4's maximum resident set size: the largest single process
            of the tree, as /usr/bin/time -v reports it
  mem       with --mem-interval: every descendant's peak resident size
            (VmHWM) summed, and a list of samples [t ms since the epoch,
            PSS sum kB, RSS sum kB, process count, {name: PSS kB}, private
            sum kB] taken every S seconds (PSS and private memory from
            smaps_rollup with --pss, else 0)
  killedForMemory  true when --max-rss-mib ended the program
  timedOut  true when --timeout (default 600 s) ended the program
"""
import argparse
import json
import os
import subprocess
import sys
import threading
import time


def descendants(root):
    kids = {}
    names = {}
    for d in os.listdir('/proc'):
        if not d.isdigit():
            continue
        try:
            with open(f'/proc/{d}/stat') as f:
                s = f.read()
            close = s.rindex(')')
            names[int(d)] = s[s.index('(') + 1:close]
            ppid = int(s[close + 2:].split()[1])
            kids.setdefault(ppid, []).append(int(d))
        except (OSError, ValueError):
            pass
    out = []
    todo = [root]
    while todo:
        pid = todo.pop()
        out.append(pid)
        todo += kids.get(pid, [])
    return [(p, names.get(p, '?')) for p in out]


def status_kb(pid, keys):
    got = {}
    with open(f'/proc/{pid}/status') as f:
        for line in f:
            k = line.split(':', 1)[0]
            if k in keys:
                got[k] = int(line.split()[1])
    return got


def pss_kb(pid):
    """(PSS, private) in kB: private is Private_Clean + Private_Dirty."""
    pss = private = 0
    with open(f'/proc/{pid}/smaps_rollup') as f:
        for line in f:
            if line.startswith('Pss:'):
                pss = int(line.split()[1])
            elif line.startswith(('Private_Clean:', 'Private_Dirty:')):
                private += int(line.split()[1])
    return pss, private


class Sampler(threading.Thread):
    def __init__(self, root, interval, pss):
        super().__init__(daemon=True)
        self.root, self.interval, self.pss = root, interval, pss
        self.peak = {}
        self.samples = []
        self.stop = threading.Event()

    def run(self):
        while not self.stop.is_set():
            t = time.time() * 1000
            total_pss = total_rss = total_private = n = 0
            by_name = {}
            private_by_name = {}
            for pid, name in descendants(self.root):
                try:
                    st = status_kb(pid, ('VmHWM', 'VmRSS'))
                    if 'VmRSS' not in st:
                        continue  # a zombie
                    p, priv = pss_kb(pid) if self.pss else (0, 0)
                except OSError:
                    continue
                self.peak[pid] = max(self.peak.get(pid, 0), st.get('VmHWM', 0))
                total_rss += st['VmRSS']
                total_pss += p
                total_private += priv
                by_name[name] = by_name.get(name, 0) + p
                private_by_name[name] = private_by_name.get(name, 0) + priv
                n += 1
            if n:
                self.samples.append([round(t, 1), total_pss, total_rss, n, by_name, total_private, private_by_name])
            self.stop.wait(self.interval)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('--label', required=True)
    ap.add_argument('--results', required=True)
    ap.add_argument('--mem-interval', type=float, default=0)
    ap.add_argument('--pss', action='store_true')
    ap.add_argument('--timeout', type=float, default=600)
    ap.add_argument('--env', action='append', default=[])
    ap.add_argument('--max-rss-mib', type=float, default=0,
                    help='kill the program once the RSS sum of its tree passes this (needs --mem-interval)')
    ap.add_argument('command', nargs='+')
    a = ap.parse_args()
    env = dict(os.environ)
    for kv in a.env:
        k, _, v = kv.partition('=')
        env[k] = v

    exec_ms = time.time() * 1000
    proc = subprocess.Popen(a.command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env)
    sampler = None
    if a.mem_interval > 0:
        sampler = Sampler(proc.pid, a.mem_interval, a.pss)
        sampler.start()
    out_chunks = []
    err_chunks = []
    readers = [threading.Thread(target=lambda s=s, c=c: c.append(s.read()), daemon=True)
               for s, c in ((proc.stdout, out_chunks), (proc.stderr, err_chunks))]
    for r in readers:
        r.start()
    deadline = time.time() + a.timeout
    rusage = None
    status = None
    killed_for_memory = timed_out = False
    while status is None:
        pid, raw, ru = os.wait4(proc.pid, os.WNOHANG)
        if pid == proc.pid:
            status, rusage = os.waitstatus_to_exitcode(raw), ru
            break
        if time.time() > deadline:
            timed_out = True
            proc.kill()
        if a.max_rss_mib and sampler and sampler.samples and sampler.samples[-1][2] > a.max_rss_mib * 1024:
            killed_for_memory = True
            proc.kill()
        time.sleep(0.01)
    proc.returncode = status
    wall_ms = time.time() * 1000 - exec_ms
    for r in readers:
        r.join(5)
    if sampler:
        sampler.stop.set()
        sampler.join()
    out = b''.join(out_chunks).decode('utf-8', 'replace')
    state = None
    for line in out.splitlines():
        line = line.strip()
        if line.startswith('{'):
            try:
                state = json.loads(line)
            except ValueError:
                pass
    row = {'label': a.label, 'execMs': round(exec_ms, 1), 'wallMs': round(wall_ms, 1), 'exit': status,
           'state': (state or {}).get('error'), 'maxRssKb': rusage.ru_maxrss if rusage else 0}
    if killed_for_memory:
        row['killedForMemory'] = True
    if timed_out:
        row['timedOut'] = True
    if sampler:
        row['mem'] = {'hwmSumKb': sum(sampler.peak.values()), 'procs': len(sampler.peak),
                      'samples': sampler.samples}
    if state is None:
        err = b''.join(err_chunks).decode('utf-8', 'replace')
        row['stderr'] = err[-2000:]
    with open(a.results, 'a') as f:
        f.write(json.dumps(row) + '\n')


if __name__ == '__main__':
    sys.exit(main())
