#!/usr/bin/env python3
"""Checks that docs/query.md names everything a query accepts.

Every opcode of src/numeric/opcodes.h needs a row "| <code> | `<name>` |" in
the opcode table; every op name the plan reader dispatches on needs a heading
"### `<name>`"; every aggregation, window function, join kind and join method
the source accepts needs to appear in backquotes.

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


def problems(doc, codes, op_names, words):
    out = []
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
    if "--selftest" in sys.argv[2:]:
        # Each kind of entry, taken out of the page, must be reported.
        cuts = [(r"^\|\s*130\s*\|.*\n", "opcode 130"), (r"^###\s+`window`\s*\n", "op 'window'"),
                (r"`median`", "aggregation 'median'")]
        for pattern, expect in cuts:
            found = problems(re.sub(pattern, "", doc, flags=re.M), codes, op_names, words)
            if not any(expect in p for p in found):
                raise SystemExit("selftest: removing %s went unreported" % expect)
        print("selftest: every removal reported")
        return
    found = problems(doc, codes, op_names, words)
    for p in found:
        print("docs/query.md: " + p)
    if found:
        raise SystemExit(1)
    print("docs/query.md names %d opcodes, %d ops and %d other names" %
          (len(codes), len(op_names), sum(len(v) for v in words.values())))


if __name__ == "__main__":
    main()
