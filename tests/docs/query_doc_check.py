#!/usr/bin/env python3
"""Checks that docs/query.md names everything a query accepts.

Every opcode of src/numeric/opcodes.h needs a row "| <code> | `<name>` |" in
the opcode table; every op name the plan reader dispatches on needs a heading
"### `<name>`"; every aggregation, window function, join kind and join method
the source accepts needs to appear in backquotes. Every member the query
reads (src/query/plan_members.cpp) needs to appear in backquotes in the
section of its object: the request's under "## The request", a named
table's under "### Named tables", an expression node's under
"## Expressions", an op's and those of the objects it holds under its own
heading.

usage: query_doc_check.py <source-dir> [--selftest]
"""
import os
import re
import sys


def read(root, rel):
    with open(os.path.join(root, rel), encoding="utf-8") as f:
        return f.read()


def opcodes(root):
    text = read(root, "src/numeric/opcodes.h")
    body = text[text.index("enum Opcode"):]
    body = body[:body.index("};")]
    found = re.findall(r"\bop_([a-z0-9_]+)\s*=\s*(\d+)", body)
    if len(found) < 40:
        raise SystemExit("could not read the opcode enum of src/numeric/opcodes.h")
    return [(int(code), name) for name, code in found]


def quoted_list(text, start, end):
    """The string literals between two markers of a source text."""
    a = text.index(start)
    b = text.index(end, a)
    return re.findall(r'"([a-z_]+)"', text[a:b])


def accepted_names(root):
    ops_cpp = read(root, "src/query/ops.cpp")
    plan_cpp = read(root, "src/query/plan_text.cpp")
    apply = ops_cpp[ops_cpp.index("OpOutcome apply_op("):]
    op_names = re.findall(r'name == "([a-z_]+)"', apply)
    aggs = re.findall(r'a == "([a-z_]+)"', plan_cpp[plan_cpp.index("int64_t aggregation_code("):])
    fns = quoted_list(ops_cpp, "static const char* fns[]", ";")
    hows = re.findall(r'how != "([a-z_]+)"', ops_cpp)
    methods = re.findall(r'method != "([a-z_]+)"', ops_cpp)
    if len(op_names) < 11 or len(aggs) < 8 or len(fns) < 8 or len(hows) < 4 or len(methods) < 3:
        raise SystemExit("could not read the accepted names from src/query")
    words = {"aggregation": aggs, "window function": fns, "join kind": hows, "join method": methods}
    return op_names, words


def member_lists(root):
    """(object, heading, members) for each object whose members the query reads."""
    text = read(root, "src/core/member_tables.h")
    tables = {name: body for name, body in re.findall(r"constexpr Member (k\w+)\[\] = \{(.*?)\};", text, re.S)}
    lists = {name: re.findall(r'\{"([a-z_]+)", Form::', body) for name, body in tables.items()}
    held = {name: re.findall(r'\{"[a-z_]+", Form::\w+, (k\w+)', body) for name, body in tables.items()}
    kinds = re.findall(r'\{"([a-z_]+)", (k\w+)\}', text[text.index("kOpKinds[]"):])
    if len(kinds) < 11 or not all(k in lists for k in ("kQueryRequest", "kQueryTable", "kQueryNode")):
        raise SystemExit("could not read the query's member lists of src/core/member_tables.h")
    out = [("the request", "## The request", lists["kQueryRequest"]),
           ("a named table", "### Named tables", lists["kQueryTable"]),
           ("an expression node", "## Expressions", lists["kQueryNode"])]
    for name, known in kinds:
        out.append(("op '%s'" % name, "### `%s`" % name, lists[known] + [m for h in held[known] for m in lists[h]]))
    return out


def section(doc, heading):
    """The text under a heading, to the next heading."""
    m = re.search(r"^%s\s*$" % re.escape(heading), doc, re.M)
    if not m:
        return ""
    end = re.search(r"^#{2,3} ", doc[m.end():], re.M)
    return doc[m.end():m.end() + end.start()] if end else doc[m.end():]


def problems(doc, codes, op_names, words, members=()):
    out = []
    for what, heading, names in members:
        quoted = set()
        for span in re.findall(r"`([^`]*)`", section(doc, heading)):
            quoted.update(re.findall(r"[a-z_]+", span))
        for name in names:
            if name != "op" and name not in quoted:
                out.append("%s's member '%s' is not named (in backquotes) under '%s'" % (what, name, heading))
    for code, name in codes:
        if not re.search(r"^\|\s*%d\s*\|\s*`%s`\s*\|" % (code, re.escape(name)), doc, re.M):
            out.append("opcode %d (%s) has no row '| %d | `%s` |' in the opcode table" % (code, name, code, name))
    for name in op_names:
        if not re.search(r"^###\s+`%s`\s*$" % re.escape(name), doc, re.M):
            out.append("op '%s' has no section '### `%s`'" % (name, name))
    for kind, names in words.items():
        for name in names:
            if "`%s`" % name not in doc:
                out.append("%s '%s' is not named (in backquotes)" % (kind, name))
    return out


def main():
    if len(sys.argv) < 2:
        raise SystemExit(__doc__)
    root = sys.argv[1]
    doc_path = os.path.join(root, "docs/query.md")
    if not os.path.exists(doc_path):
        raise SystemExit("docs/query.md is missing")
    doc = read(root, "docs/query.md")
    codes = opcodes(root)
    op_names, words = accepted_names(root)
    members = member_lists(root)
    if "--selftest" in sys.argv[2:]:
        # Each kind of entry, taken out of the page, must be reported.
        cuts = [(r"^\|\s*130\s*\|.*\n", "opcode 130"), (r"^###\s+`window`\s*\n", "op 'window'"),
                (r"`median`", "aggregation 'median'"), (r"^\| `prefix` \|.*\n", "op 'join''s member 'prefix'"),
                (r"^\| `strict` \|.*\n", "the request's member 'strict'")]
        for pattern, expect in cuts:
            found = problems(re.sub(pattern, "", doc, flags=re.M), codes, op_names, words, members)
            if not any(expect in p for p in found):
                raise SystemExit("selftest: removing %s went unreported" % expect)
        print("selftest: every removal reported")
        return
    found = problems(doc, codes, op_names, words, members)
    for p in found:
        print("docs/query.md: " + p)
    if found:
        raise SystemExit(1)
    print("docs/query.md names %d opcodes, %d ops, %d other names and the members of %d objects" %
          (len(codes), len(op_names), sum(len(v) for v in words.values()), len(members)))


if __name__ == "__main__":
    main()
