#!/usr/bin/env python3
"""Checks that the platform's arrows run one way.

The platform is a set of rooms (folders), listed from the bottom up in a
rules file with what each room may use besides itself. Two kinds of arrow
are checked:

- includes: a file's quoted #include of a file of the tree. An include of a
  room the rules do not allow is an upward include.
- calls: given the compiled objects, a file that uses a function or object
  that another file defines (nm's undefined and defined symbols). A call
  into a room the rules do not allow is an upward call, unless the rules name
  that symbol as one the room may reach.

And no circles: files with one name and two suffixes (window.h and
window.cpp) are one unit; the units and their arrows (includes and calls
together) must form no circle, and neither may the rooms.

Each fault is one line that names the include or the symbol that makes it.
Exits with 0 when there is none, 1 when there are faults, 2 on bad use.

  check_layers.py --root platform --rules platform/layers.txt [--objects A.o;B.o ...] [--arrows]
"""
import argparse
import collections
import os
import re
import subprocess
import sys

SOURCE_SUFFIXES = (".h", ".hpp", ".c", ".cc", ".cpp")
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')


class Rules:
    """The rooms (name -> folder, in order) and what each may use."""

    def __init__(self):
        self.folders = collections.OrderedDict()  # room -> folder relative to the root
        self.rooms = {}       # room -> set of rooms it may use
        self.files = {}       # room -> set of single files (root-relative) it may include
        self.symbols = {}     # room -> set of symbols it may reach whatever their room
        self.known = []       # (where, set of units): circles known and not yet broken
        self.faults = []

    def room_of(self, path):
        """The room of a root-relative path: the longest folder that holds it."""
        best = None
        for room, folder in self.folders.items():
            if path.startswith(folder + "/") and (best is None or len(folder) > len(self.folders[best])):
                best = room
        return best


def read_rules(path):
    """Reads the rules file.

    room FOLDER [USES...]       a room, its folder and what it may use: rooms,
                                or ROOM/FILE for one file of a room
    room -> SYMBOL...           symbols the room may reach in any room, as nm
                                names them (mangled, for a C++ function)
    known-circle UNIT...        a circle of files not broken yet: said, not
                                counted, and a fault once it is gone
    """
    rules = Rules()
    pending = []
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            words = line.split("#", 1)[0].split()
            if not words:
                continue
            where = f"{path}:{number}"
            if words[0] == "known-circle":
                rules.known.append((where, frozenset(words[1:])))
                continue
            if len(words) >= 2 and words[1] == "->":
                pending.append((where, words[0], "symbols", words[2:]))
                continue
            if len(words) < 2:
                rules.faults.append(f"{where}: a room needs a folder")
                continue
            room, folder = words[0], words[1].rstrip("/")
            if room in rules.folders:
                rules.faults.append(f"{where}: room {room} is listed twice")
            rules.folders[room] = folder
            rules.rooms[room] = set()
            rules.files[room] = set()
            rules.symbols[room] = set()
            pending.append((where, room, "uses", words[2:]))
    for where, room, kind, items in pending:
        if room not in rules.folders:
            rules.faults.append(f"{where}: {room} is no room")
            continue
        if kind == "symbols":
            rules.symbols[room].update(items)
            continue
        for item in items:
            name, _, rest = item.partition("/")
            if name not in rules.folders:
                rules.faults.append(f"{where}: {room} may use {item}, but {name} is no room")
            elif rest:
                rules.files[room].add(rules.folders[name] + "/" + rest)
            else:
                rules.rooms[room].add(name)
    # A room may only use rooms listed before it: the rules themselves run one way.
    order = list(rules.folders)
    for room in order:
        single = {rules.room_of(f) for f in rules.files[room]} - {None}
        for used in sorted(rules.rooms[room] | single):
            if order.index(used) > order.index(room):
                rules.faults.append(f"{path}: {room} may use {used}, which is not below it")
    return rules


def source_files(root, rules):
    found = []
    for folder in rules.folders.values():
        for directory, _, names in os.walk(os.path.join(root, folder)):
            for name in names:
                if name.endswith(SOURCE_SUFFIXES):
                    found.append(os.path.relpath(os.path.join(directory, name), root))
    return sorted(set(found))


def resolve(root, including, target, search):
    """The root-relative file a quoted include names, or None for one outside the tree."""
    candidates = [os.path.join(os.path.dirname(including), target)] + [os.path.join(d, target) for d in search]
    for candidate in candidates:
        if os.path.isfile(os.path.join(root, candidate)):
            return os.path.normpath(candidate)
    return None


def unit_of(path):
    """Files with one name and two suffixes are one unit."""
    return os.path.splitext(path)[0]


class Graph:
    def __init__(self):
        self.edges = collections.defaultdict(dict)  # unit -> unit -> reason

    def add(self, a, b, reason):
        if a != b and b not in self.edges[a]:
            self.edges[a][b] = reason

    def circles(self):
        """One circle per group of units that reach each other (Tarjan's strongly connected components)."""
        index, low, stack, on_stack, groups = {}, {}, [], set(), []
        counter = [0]
        nodes = sorted(set(self.edges) | {b for e in self.edges.values() for b in e})

        def visit(v):
            # Iterative, so that a deep tree cannot exhaust Python's stack.
            work = [(v, iter(sorted(self.edges.get(v, {}))))]
            index[v] = low[v] = counter[0]
            counter[0] += 1
            stack.append(v)
            on_stack.add(v)
            while work:
                node, children = work[-1]
                advanced = False
                for child in children:
                    if child not in index:
                        index[child] = low[child] = counter[0]
                        counter[0] += 1
                        stack.append(child)
                        on_stack.add(child)
                        work.append((child, iter(sorted(self.edges.get(child, {})))))
                        advanced = True
                        break
                    if child in on_stack:
                        low[node] = min(low[node], index[child])
                if advanced:
                    continue
                work.pop()
                if work:
                    low[work[-1][0]] = min(low[work[-1][0]], low[node])
                if low[node] == index[node]:
                    group = []
                    while True:
                        w = stack.pop()
                        on_stack.discard(w)
                        group.append(w)
                        if w == node:
                            break
                    if len(group) > 1:
                        groups.append(sorted(group))

        for v in nodes:
            if v not in index:
                visit(v)
        return [(self.path_around(group), group) for group in sorted(groups)]

    def path_around(self, group):
        """A shortest way from the group's first unit back to itself, inside the group."""
        members = set(group)
        start = group[0]
        previous = {}
        queue = collections.deque([start])
        while queue:
            v = queue.popleft()
            for w in sorted(self.edges.get(v, {})):
                if w not in members:
                    continue
                if w == start:
                    path = [v]
                    while path[-1] != start:
                        path.append(previous[path[-1]])
                    path.reverse()
                    return path + [start]
                if w not in previous:
                    previous[w] = v
                    queue.append(w)
        return group


def read_symbols(objects, root):
    """For each source file of the tree: the symbols it defines and those it uses."""
    defined = {}
    used = collections.defaultdict(set)
    for obj in objects:
        source = source_of_object(obj, root)
        if source is None:
            continue
        out = subprocess.run(["nm", "-P", obj], capture_output=True, text=True, check=True).stdout
        for line in out.splitlines():
            fields = line.split()
            if len(fields) < 2:
                continue
            name, kind = fields[0], fields[1]
            if kind == "U":
                used[source].add(name)
            elif kind in "TDBR":  # strong definitions; weak and inline ones belong to no one file
                defined[name] = source
    return defined, used


def source_of_object(obj, root):
    """The root-relative source a CMake object (…/NAME.dir/src/core/window.cpp.o) was built from."""
    path = os.path.normpath(obj).replace(os.sep, "/")
    if not path.endswith(".o"):
        return None
    parts = path[:-2].split("/")
    for i in range(1, len(parts)):
        candidate = "/".join(parts[i:])
        if os.path.isfile(os.path.join(root, candidate)):
            return candidate
    return None


def demangled(names):
    if not names:
        return {}
    try:
        out = subprocess.run(["c++filt"], input="\n".join(names), capture_output=True, text=True, check=True).stdout
        return dict(zip(names, out.splitlines()))
    except (OSError, subprocess.CalledProcessError):
        return {name: name for name in names}


def check(root, rules, objects, arrows=None):
    """The faults of the tree: each a line naming the include or the symbol.
    With `arrows` (a list), every arrow between rooms goes into it too."""
    faults = list(rules.faults)
    calls = []  # upward calls, (path, symbol, target): named once the symbols are demangled
    files = source_files(root, rules)
    units = Graph()
    rooms = Graph()

    def allowed(room, target_room, target_file):
        return (target_room == room or target_room in rules.rooms.get(room, set())
                or target_file in rules.files.get(room, set()))

    for path in files:
        room = rules.room_of(path)
        with open(os.path.join(root, path), encoding="utf-8", errors="replace") as f:
            lines = f.readlines()
        for number, line in enumerate(lines, 1):
            match = INCLUDE.match(line)
            if not match:
                continue
            target = resolve(root, path, match.group(1), ["src", "include"])
            if target is None:
                continue  # generated, or outside the tree
            target_room = rules.room_of(target)
            where = f'{path}:{number} includes "{match.group(1)}"'
            if target_room is None:
                faults.append(f"{where}, which is in no room")
                continue
            if not allowed(room, target_room, target):
                faults.append(f"upward include: {where} ({target_room}); {describe_uses(rules, room)}")
            units.add(unit_of(path), unit_of(target), where)
            rooms.add(room, target_room, where)

    defined, used = read_symbols(objects, root) if objects else ({}, {})
    for path, symbols in sorted(used.items()):
        room = rules.room_of(path)
        for symbol in sorted(symbols):
            target = defined.get(symbol)
            if target is None or target == path:
                continue
            target_room = rules.room_of(target)
            call = (path, symbol, target)
            reachable = symbol in rules.symbols.get(room, set())
            if not allowed(room, target_room, target) and not reachable:
                calls.append(call)
            units.add(unit_of(path), unit_of(target), call)
            # A symbol the rules let a room reach is how it may call up, so
            # the rooms' arrow runs the other way.
            if not reachable:
                rooms.add(room, target_room, call)

    named = {r[1] for g in (units, rooms) for e in g.edges.values() for r in e.values() if isinstance(r, tuple)}
    readable = demangled(sorted(named | {c[1] for c in calls}))

    def said(reason):
        if isinstance(reason, str):
            return reason
        path, symbol, target = reason
        return f"{path} uses {readable.get(symbol, symbol)}, defined in {target}"

    for path, symbol, target in calls:
        room = rules.room_of(path)
        faults.append(f"upward call: {said((path, symbol, target))} ({rules.room_of(target)}); "
                      f"{describe_uses(rules, room)}")
    known = {units: where for where, units in rules.known}
    seen = set()
    for kind, graph in (("files", units), ("rooms", rooms)):
        for circle, knot in graph.circles():
            if kind == "files" and frozenset(knot) in known:
                seen.add(frozenset(knot))
                print(f"check_layers: known circle, still to be broken ({known[frozenset(knot)]}): "
                      f"{' -> '.join(circle)}", file=sys.stderr)
                continue
            steps = " -> ".join(circle)
            reasons = "; ".join(said(graph.edges[a][b]) for a, b in zip(circle, circle[1:]))
            others = [member for member in knot if member not in circle]
            tied = f" (tied in the same knot: {', '.join(others)})" if others else ""
            faults.append(f"circle of {kind}: {steps}: {reasons}{tied}")
    if objects:
        for where, knot in rules.known:
            if knot not in seen:
                faults.append(f"{where}: the known circle {', '.join(sorted(knot))} is gone (or changed): "
                              "take it out of the rules")
    if arrows is not None:
        for a in sorted(rooms.edges):
            for b in sorted(rooms.edges[a]):
                arrows.append(f"{a} -> {b}: {said(rooms.edges[a][b])}")
    return faults


def describe_uses(rules, room):
    uses = sorted(rules.rooms.get(room, set())) + sorted(rules.files.get(room, set()))
    return f"{room} may use " + (", ".join(uses) if uses else "only itself")


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--root", required=True, help="the tree the rules' folders are relative to")
    parser.add_argument("--rules", required=True, help="the rooms and what each may use")
    parser.add_argument("--objects", nargs="*", default=[],
                        help="compiled objects of the tree (a ;-separated list is split)")
    parser.add_argument("--arrows", action="store_true",
                        help="also print each arrow between two rooms, with one include or call behind it")
    args = parser.parse_args(argv)
    objects = [o for arg in args.objects for o in arg.split(";") if o]
    if not os.path.isdir(args.root) or not os.path.isfile(args.rules):
        print(f"check_layers: no tree at {args.root} or no rules at {args.rules}", file=sys.stderr)
        return 2
    missing = [o for o in objects if not os.path.isfile(o)]
    if missing:
        print(f"check_layers: no object {missing[0]} (build first)", file=sys.stderr)
        return 2
    rules = read_rules(args.rules)
    arrows = [] if args.arrows else None
    faults = check(args.root, rules, objects, arrows)
    for arrow in arrows or []:
        print(f"arrow {arrow}")
    for fault in faults:
        print(fault)
    units = len({unit_of(p) for p in source_files(args.root, rules)})
    what = "includes and calls" if objects else "includes"
    print(f"check_layers: {len(rules.folders)} rooms, {units} units, {what}: "
          + (f"{len(faults)} faults" if faults else "one way, no circles"), file=sys.stderr)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
