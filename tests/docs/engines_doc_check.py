#!/usr/bin/env python3
"""Checks that docs/engines.md has a section for every engine_type the engine router accepts, and names every
member the engines read of a request.

usage: engines_doc_check.py <src/engines/engine_router.cpp> <docs/engines.md>

The accepted names are read from the router's tables (kProfiling, kSimulation) and its fallback engine;
each must have a heading "### `<name>`" in the page. The members the router reads of every request
(kEngineRouter of src/core/member_tables.h) must each be named, as `<member>`, in the page, and
the request members each profiling engine reads (the table its check_<engine>_members, in
src/engines/profiling/, hands to require_request_members) in that engine's section: a member the engines read but the page does not name
would be known to the router's check without a word to the user. Exits 1 naming what is missing.
"""
import glob
import os
import re
import sys


def table(source, name):
    """The string literals of the constexpr array `name` in source."""
    m = re.search(r"\b%s\[\]\s*=\s*\{(.*?)\};" % name, source, re.S)
    if not m:
        raise SystemExit("no table %s" % name)
    return re.findall(r'"([a-z_0-9]+)"', m.group(1))


def accepted(source):
    names = table(source, "kProfiling") + table(source, "kSimulation")
    fallback = re.findall(r'run_simulation_engine\("([a-z_0-9]+)"', source)
    if len(fallback) != 1:
        raise SystemExit("engine router: expected one fallback engine, found %r" % fallback)
    return names + fallback


def profiling_members(engines_dir, tables):
    """{engine: [member, ...]}: the request members each profiling engine's check reads."""
    out = {}
    for path in sorted(glob.glob(os.path.join(engines_dir, "profiling", "*.cpp"))):
        with open(path, encoding="utf-8") as f:
            source = f.read()
        for m in re.finditer(r"void check_([a-z_0-9]+)_members\(std::string_view request\) \{(.*?)\n\}", source, re.S):
            own = re.search(r"require_request_members\(request, \"[a-z_0-9]+\", members::(k\w+)\)", m.group(2))
            if own:
                out[m.group(1)] = table(tables, own.group(1))
    return out


def section(page, engine):
    """The text of the page's section "### `engine`", up to the next heading."""
    m = re.search(r"^### `%s`\s*$(.*?)(?=^#)" % re.escape(engine), page + "\n#", re.M | re.S)
    return m.group(1) if m else ""


def main():
    if len(sys.argv) != 3:
        raise SystemExit(__doc__)
    with open(sys.argv[1], encoding="utf-8") as f:
        router = f.read()
    names = accepted(router)
    with open(sys.argv[2], encoding="utf-8") as f:
        page = f.read()
    engines_dir = os.path.dirname(os.path.abspath(sys.argv[1]))
    with open(os.path.join(engines_dir, "..", "core", "member_tables.h"), encoding="utf-8") as f:
        tables = f.read()
    router_members = table(tables, "kEngineRouter")
    problems = []
    headings = set(re.findall(r"^### `([a-z_0-9]+)`\s*$", page, re.M))
    for n in names:
        if n not in headings:
            problems.append("docs/engines.md: no section for engine_type '%s' (a heading ### `%s`)" % (n, n))
    for member in router_members:
        if "`%s`" % member not in page:
            problems.append("docs/engines.md: the router reads '%s' of every request, but the page does not name it"
                            % member)
    own = profiling_members(engines_dir, tables)
    for engine in names:
        if engine in own:
            text = section(page, engine)
            for member in own[engine]:
                if "`%s`" % member not in text:
                    problems.append("docs/engines.md: %s reads '%s', but its section does not name it"
                                    % (engine, member))
    for n in table(router, "kProfiling"):
        if n not in own:
            problems.append("src/engines/profiling: no check_%s_members naming its members' table" % n)
    for p in problems:
        print(p)
    if problems:
        return 1
    print("%d engine types, each with its section; %d router members and the profiling engines' own, each named"
          % (len(names), len(router_members)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
