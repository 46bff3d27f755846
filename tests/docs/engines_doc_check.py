#!/usr/bin/env python3
"""Checks that docs/engines.md has a section for every engine_type the engine router accepts.

usage: engines_doc_check.py <src/engines/engine_router.cpp> <docs/engines.md>

The accepted names are read from the router's tables (kProfiling, kSimulation) and its fallback engine;
each must have a heading "### `<name>`" in the page. Exits 1 naming what is missing.
"""
import re
import sys


def table(source, name):
    """The string literals of the constexpr array `name` in the router's source."""
    m = re.search(r"\b%s\[\]\s*=\s*\{(.*?)\};" % name, source, re.S)
    if not m:
        raise SystemExit("engine router: no table %s" % name)
    return re.findall(r'"([a-z_0-9]+)"', m.group(1))


def accepted(source):
    names = table(source, "kProfiling") + table(source, "kSimulation")
    fallback = re.findall(r'run_simulation_engine\("([a-z_0-9]+)"', source)
    if len(fallback) != 1:
        raise SystemExit("engine router: expected one fallback engine, found %r" % fallback)
    return names + fallback


def main():
    if len(sys.argv) != 3:
        raise SystemExit(__doc__)
    with open(sys.argv[1], encoding="utf-8") as f:
        names = accepted(f.read())
    with open(sys.argv[2], encoding="utf-8") as f:
        page = f.read()
    headings = set(re.findall(r"^### `([a-z_0-9]+)`\s*$", page, re.M))
    missing = [n for n in names if n not in headings]
    for n in missing:
        print("docs/engines.md: no section for engine_type '%s' (a heading ### `%s`)" % (n, n))
    if missing:
        return 1
    print("%d engine types, each with its section" % len(names))
    return 0


if __name__ == "__main__":
    sys.exit(main())
