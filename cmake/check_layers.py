#!/usr/bin/env python3
"""Layering check over what the compiler saw.

usage: check_layers.py SOURCE_DIR BUILD_DIR LAYERS_FILE

LAYERS_FILE (written by kvx_write_layers) has a line "TARGET|DIR,DIR,..." per
library and program, naming the folders whose headers it may include, and a
line "dir|DIR" per library folder. The headers each object file was built
from are read from the build's dependency log (ninja -t deps), so every form
of include counts: angle brackets, spaces after '#', relative paths, headers
reached through other headers. Exits 1 naming each object that used a header
of a library its target does not link.

Inside a library folder, FILE_FLOORS orders some of its files in floors,
bottom first: an object built from one of them may read the headers of its
own file and of files on lower floors only, so these files include each
other one way and without a cycle.
"""
import os
import re
import subprocess
import sys

# The desktop program's parts: the application owns the frame, which holds
# the view; the view knows the document; the document runs its commands.
FILE_FLOORS = {
    "host/platform": [["document_commands"], ["zv_document"], ["figure_view"], ["main_frame"],
                      ["desktop_app"]],
}


def floor_of(rel):
    """(folder, stem, floor) of a listed file's path, else None."""
    folder, _, name = rel.rpartition("/")
    stem = name.split(".", 1)[0]
    for k, floor in enumerate(FILE_FLOORS.get(folder, [])):
        if stem in floor:
            return folder, stem, k
    return None


def main():
    if len(sys.argv) != 4:
        print(__doc__.strip().splitlines()[2], file=sys.stderr)
        return 2
    source, build, layers = (os.path.realpath(a) for a in sys.argv[1:])
    allowed = {}
    owners = ["tests", "tools", "bench"]
    with open(layers) as f:
        for line in f:
            name, _, dirs = line.rstrip("\n").partition("|")
            if name == "dir":
                owners.append(dirs)
            elif name:
                allowed[name] = set(d for d in dirs.split(",") if d)
    owners.sort(key=len, reverse=True)

    def owner_of(rel):
        for d in owners:
            if rel.startswith(d + "/"):
                return d
        return None

    try:
        log = subprocess.run(["ninja", "-C", build, "-t", "deps"], check=True,
                             capture_output=True, text=True).stdout
    except (OSError, subprocess.CalledProcessError) as e:
        print("check_layers: cannot read the build's dependencies: %s" % e, file=sys.stderr)
        return 2

    objects = 0
    bad = []
    floor_bad = []
    target = None
    obj = None
    obj_floor = None
    head = re.compile(r"^(\S.*): #deps")
    for line in log.splitlines():
        m = head.match(line)
        if m:
            obj = m.group(1)
            t = re.search(r"CMakeFiles/([^/]+)\.dir/", obj)
            target = t.group(1) if t and t.group(1) in allowed else None
            objects += target is not None
            src = re.search(r"\.dir/(.+)\.o$", obj)
            obj_floor = floor_of(src.group(1)) if src and target is not None else None
            continue
        if target is None or not line.startswith("    "):
            continue
        path = os.path.realpath(os.path.join(build, line.strip()))
        if not path.startswith(source + "/") or path.startswith(build + "/"):
            continue
        rel = path[len(source) + 1:]
        own = owner_of(rel)
        if own is not None and own not in allowed[target]:
            bad.append("%s (%s): %s" % (obj, target, rel))
        read_floor = floor_of(rel) if obj_floor is not None else None
        if read_floor is not None and read_floor[0] == obj_floor[0] and (
                read_floor[2] > obj_floor[2] or
                (read_floor[2] == obj_floor[2] and read_floor[1] != obj_floor[1])):
            floor_bad.append("%s: %s" % (obj, rel))
    if objects == 0:
        print("check_layers: no object of a known target in the dependency log; build first",
              file=sys.stderr)
        return 2
    if bad or floor_bad:
        if bad:
            print("Headers of a library the target does not link:")
            for b in sorted(set(bad)):
                print("  " + b)
        if floor_bad:
            print("Headers of a file on a higher floor of the same folder:")
            for b in sorted(set(floor_bad)):
                print("  " + b)
        return 1
    print("layering: %d objects checked" % objects)
    return 0


if __name__ == "__main__":
    sys.exit(main())
