#!/usr/bin/env python3
"""Checks how the sources include each other.

Every quoted include names its file from the source root
("analysis/pe/ImageView.h"); a room (a folder of sources) includes no room
that includes it back, directly or through others; and no header includes
itself through others. Prints each fault and exits 1 when there is one.

Usage: check_includes.py [SOURCE_ROOT]
"""

import os
import re
import subprocess
import sys

# What the build makes, included by the name it is made under.
GENERATED = {"cli/BuildCommit.h"}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


def sources(root):
    try:
        out = subprocess.run(["git", "-C", root, "ls-files", "*.h", "*.cpp"], check=True,
                             capture_output=True, text=True).stdout.split()
    except (OSError, subprocess.CalledProcessError):
        out = []
        for folder, dirs, files in os.walk(root):
            dirs[:] = [d for d in dirs if not d.startswith((".", "build"))]
            out += [os.path.relpath(os.path.join(folder, f), root) for f in files
                    if f.endswith((".h", ".cpp"))]
    return sorted(f for f in out if os.path.isfile(os.path.join(root, f)))


def strongly_connected(nodes, edges):
    """Tarjan's components of more than one node (or with a self-loop)."""
    index, low, stack, on, found = {}, {}, [], set(), []
    counter = [0]

    def visit(v):
        # Iterative, so that a long chain does not reach Python's recursion limit.
        work = [(v, iter(sorted(edges.get(v, ()))))]
        index[v] = low[v] = counter[0]
        counter[0] += 1
        stack.append(v)
        on.add(v)
        while work:
            node, it = work[-1]
            advanced = False
            for w in it:
                if w not in index:
                    index[w] = low[w] = counter[0]
                    counter[0] += 1
                    stack.append(w)
                    on.add(w)
                    work.append((w, iter(sorted(edges.get(w, ())))))
                    advanced = True
                    break
                if w in on:
                    low[node] = min(low[node], index[w])
            if advanced:
                continue
            work.pop()
            if work:
                low[work[-1][0]] = min(low[work[-1][0]], low[node])
            if low[node] == index[node]:
                component = []
                while True:
                    w = stack.pop()
                    on.discard(w)
                    component.append(w)
                    if w == node:
                        break
                if len(component) > 1 or node in edges.get(node, ()):
                    found.append(sorted(component))

    for v in sorted(nodes):
        if v not in index:
            visit(v)
    return found


def main():
    root = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else ".")
    files = sources(root)
    known = set(files)
    faults = []
    file_edges, room_edges, why = {}, {}, {}
    for f in files:
        with open(os.path.join(root, f), encoding="utf-8", errors="replace") as source:
            text = source.read()
        for name in INCLUDE.findall(text):
            if name.endswith(".moc") or name in GENERATED:
                continue
            if name not in known:
                faults.append(f"{f}: #include \"{name}\" does not name a file from the source root")
                continue
            file_edges.setdefault(f, set()).add(name)
            a, b = os.path.dirname(f), os.path.dirname(name)
            if a != b:
                room_edges.setdefault(a, set()).add(b)
                why.setdefault((a, b), f"{f} includes {name}")
    headers = {f for f in files if f.endswith(".h")}
    header_edges = {f: {g for g in e if g in headers} for f, e in file_edges.items() if f in headers}
    for cycle in strongly_connected(headers, header_edges):
        faults.append("headers that include each other: " + ", ".join(cycle))
    rooms = {os.path.dirname(f) for f in files}
    for cycle in strongly_connected(rooms, room_edges):
        arrows = [why[(a, b)] for a in cycle for b in sorted(room_edges.get(a, ()))
                  if b in cycle]
        faults.append("rooms that include each other: " + ", ".join(cycle) + " (" +
                      "; ".join(arrows) + ")")
    for fault in faults:
        print(fault)
    if faults:
        return 1
    print(f"{len(files)} sources in {len(rooms)} rooms: every include from the root, no circle")
    return 0


if __name__ == "__main__":
    sys.exit(main())
