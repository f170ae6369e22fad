#!/usr/bin/env python3
"""Prints, most first, the libraries of a shared library's dependency
closure that bind many symbols to their own definitions at load time, and
that define no symbol any other library of the closure defines too.

    load_order.py LIBRARY [LDD [READELF]]

At start-up the dynamic loader looks every symbol up along the process's
libraries in their load order, and a library whose own relocations name its
own exported symbols (a voice of the speech synthesiser binds some 30,000)
makes it walk past every library loaded before it each time. Listed first
among the executable's own, such a library is found at once. A library
that shares a name with another is left where it is, so that no lookup
finds another definition than before.
"""
import re
import subprocess
import sys

# Below this many the walk costs less than the noise of a start.
MIN_OWN_BINDINGS = 500


LDD = sys.argv[2] if len(sys.argv) > 2 else 'ldd'
READELF = sys.argv[3] if len(sys.argv) > 3 else 'readelf'


def closure(library):
    out = subprocess.run([LDD, library], capture_output=True, text=True, check=True).stdout
    return [m.group(1) for m in re.finditer(r'=>\s+(/\S+)\s+\(', out)]


def symbols(path):
    """The exported definitions of PATH, and the names its relocations bind."""
    out = subprocess.run([READELF, '-W', '--dyn-syms', '-r', path], capture_output=True, text=True,
                         check=True).stdout
    defined, bound = set(), []
    section = None
    for line in out.splitlines():
        if line.startswith('Symbol table'):
            section = 'symbols'
            continue
        if line.startswith('Relocation section'):
            section = 'relocations'
            continue
        f = line.split()
        if section == 'symbols' and len(f) >= 8 and f[0].endswith(':'):
            # Num: Value Size Type Bind Vis Ndx Name
            if f[6] != 'UND' and f[4] in ('GLOBAL', 'WEAK') and f[3] not in ('SECTION', 'FILE'):
                defined.add(f[7].split('@')[0])
        elif section == 'relocations' and len(f) >= 5 and f[2].startswith('R_'):
            # Offset Info Type Value Name + Addend
            bound.append(f[4].split('@')[0])
    return defined, bound


def main():
    libraries = {path: symbols(path) for path in closure(sys.argv[1])}
    owners = {}
    for path, (defined, _) in libraries.items():
        for name in defined:
            owners[name] = owners.get(name, 0) + 1
    chosen = []
    for path, (defined, bound) in libraries.items():
        own = sum(1 for name in bound if name in defined)
        if own >= MIN_OWN_BINDINGS and all(owners[name] == 1 for name in defined):
            chosen.append((own, path))
    for _, path in sorted(chosen, reverse=True):
        print(path)


main()
