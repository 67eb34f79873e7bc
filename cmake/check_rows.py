#!/usr/bin/env python3
"""Every built-in is in a library table.

usage: check_rows.py SOURCE_DIR

A built-in is a function `int BuiltinNAME(EngineContext* ctx, ...)` defined
in the sources of the libraries and programs (not tests/). It is in a table when some source takes its address
(`&BuiltinNAME`): a table row, a main-table override or a row filled at run
time; or when a route of the core-function table calls it (the engine's
core_dispatch*.cpp, which the opcodes of the core functions reach). Exits 1 naming each built-in that no source puts in a table, except
those listed below, which stay out of every table on purpose.
"""
import os
import re
import sys

# Built-ins that no table lists, each with the reason.
OUTSIDE_TABLES = {
    "BuiltinLibraryPath": "the library search path built-in is entered in no table",
    "BuiltinFrameworkHelp": "the framework's help function is registered by no table",
    "BuiltinLoadExtensionHandle": "extension handle built-ins: no table of the runtime lists them",
    "BuiltinUnloadExtensionHandle": "extension handle built-ins: no table of the runtime lists them",
    "BuiltinCallExtensionHandle": "extension handle built-ins: no table of the runtime lists them",
}

FOLDERS = ["engine", "numeric", "graphics", "richtext", "app", "plotting", "host", "tools"]
DEFINITION = re.compile(r"^(?:\[\[nodiscard\]\]\s*)?int\s+(Builtin\w+)\s*\(\s*EngineContext\b", re.M)
ADDRESS = re.compile(r"&\s*(Builtin\w+)\b")
CALL = re.compile(r"\b(Builtin\w+)\s*\(")


def main():
    if len(sys.argv) != 2:
        print(__doc__.strip().splitlines()[2], file=sys.stderr)
        return 2
    source = sys.argv[1]
    defined = {}
    taken = set()
    for folder in FOLDERS:
        for root, _, files in os.walk(os.path.join(source, folder)):
            for name in files:
                if not name.endswith((".cpp", ".h")):
                    continue
                path = os.path.join(root, name)
                with open(path, encoding="utf-8") as f:
                    text = f.read()
                rel = os.path.relpath(path, source)
                if name.endswith(".cpp"):
                    for m in DEFINITION.finditer(text):
                        defined.setdefault(m.group(1), rel)
                taken.update(ADDRESS.findall(text))
                if name.startswith("core_dispatch") and name.endswith(".cpp"):
                    taken.update(CALL.findall(text))
    if not defined:
        print("check_rows: no built-in found under %s" % source, file=sys.stderr)
        return 2
    missing = sorted(n for n in defined if n not in taken and n not in OUTSIDE_TABLES)
    stale = sorted(n for n in OUTSIDE_TABLES if n not in defined or n in taken)
    for n in missing:
        print("%s (%s): in no library table" % (n, defined[n]))
    for n in stale:
        print("%s: listed as outside every table, but %s" %
              (n, "is in a table" if n in defined else "is not defined"))
    if missing or stale:
        return 1
    print("rows: %d built-ins, %d of them outside every table on purpose" %
          (len(defined), len(OUTSIDE_TABLES)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
