#!/usr/bin/env python3
"""The modules' floors: no source includes a module above its own, the
shared part of the platform includes no host's side, and no header
includes itself through others; and no source file is over 500 lines,
where one grows past what a reader takes in.

    floors.py SOURCE_DIR
"""
import os
import re
import sys

# What each module may include, its own floor and those below.
BELOW = {
    "platform": set(),
    "support": {"platform"},
    "unixdate": {"platform", "support"},
    "costlog": {"platform", "support", "unixdate"},
    "config": {"platform", "support"},
    "nodelist": {"platform", "support", "unixdate", "costlog"},
    "report": {"platform", "support", "unixdate", "costlog", "nodelist"},
    "driver": {"platform", "support", "unixdate", "costlog", "config", "nodelist", "report"},
}
MOST_LINES = 500
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


def main():
    src = os.path.join(sys.argv[1], "src")
    faults = []
    graph = {}
    for root, _, files in os.walk(src):
        for name in files:
            path = os.path.join(root, name)
            rel = os.path.relpath(path, src).replace(os.sep, "/")
            module = rel.split("/")[0]
            if module not in BELOW:
                faults.append(f"{rel}: a module the floors do not know")
                continue
            with open(path, encoding="utf-8", errors="replace") as f:
                text = f.read()
            included = INCLUDE.findall(text)
            if text.count("\n") > MOST_LINES:
                faults.append(f"{rel} has {text.count(chr(10))} lines, more than {MOST_LINES}")
            graph[rel] = [i for i in included if os.path.exists(os.path.join(src, i))]
            shared = module == "platform" and rel.count("/") == 1
            for target in included:
                other = target.split("/")[0]
                if other not in BELOW:
                    continue
                if other != module and other not in BELOW[module]:
                    faults.append(f"{rel} includes {target}, a floor above its own")
                if shared and target.split("/")[1] in ("posix", "win32"):
                    faults.append(f"{rel} includes {target}, a host's side")
    # A circle: a file reached again from itself.
    state = {}
    for start in sorted(graph):
        if state.get(start):
            continue
        stack = [(start, iter(graph[start]))]
        path = [start]
        state[start] = 1
        while stack:
            node, children = stack[-1]
            child = next(children, None)
            if child is None:
                state[node] = 2
                stack.pop()
                path.pop()
                continue
            if state.get(child) == 1:
                faults.append("a circle: " + " -> ".join(path[path.index(child):] + [child]))
            elif not state.get(child):
                state[child] = 1
                stack.append((child, iter(graph.get(child, []))))
                path.append(child)
    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
