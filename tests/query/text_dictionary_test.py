#!/usr/bin/env python3
"""A text column's dictionary as the queries over it see it, against Python.

    python3 tests/query/text_dictionary_test.py --build-dir build

On one worker_s021: the bytes a text table holds, as a memory refusal beside
it names them (its texts' bytes and one 8-byte place a text); columns whose
only text is the empty one, small and read in pieces, through the ops that
compare texts and unions that add texts to them; and unions that copy a
dictionary of 200,000 texts with new texts between every two of them (each
part of the copy meets new texts at its first place) or a thousand new ones
among 10,000, each read back sorted beside Python's own order. Exits 1
naming the cases that differ.
"""

import argparse
import json
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "examples"))
from vorn_client import Pool  # noqa: E402


class Check:
    def __init__(self, build_dir):
        self.pool = Pool(build_dir, timeout=120)
        self.bad = []

    def ask(self, obj):
        text = json.dumps(obj, separators=(",", ":"), ensure_ascii=False)
        return json.loads(self.pool.connection(build="s021").send_text(text))

    def same(self, name, got, want):
        ok = got == want
        if not ok:
            self.bad.append("%s: got %s, expected %s" % (name, str(got)[:300], str(want)[:300]))
        print("%-72s %s" % (name, "ok" if ok else "DIFFERS"), flush=True)

    def rows(self, name, request, want):
        reply = self.ask(request)
        if "result" not in reply:
            self.same(name, "refused: " + str(reply)[:300], want[:3])
            return
        self.same(name, [list(r) for r in reply["result"]["rows"]], want)


HOLDS = "bytes the query holds"


def held_by(c, texts):
    """The bytes the query holds beside a join of 10^9 pairs (refused) over
    rows [k, t] of ten keys with these texts."""
    keys = [[i % 10] for i in range(100_000)]
    reply = c.ask({"type": "query_execute", "columns": ["k", "t"],
                   "rows": [[i % 10, t] for i, t in enumerate(texts)],
                   "tables": [{"name": "d", "columns": ["k"], "rows": keys}],
                   "ops": [{"op": "join", "table": "d", "on": "k"}]})
    message = reply.get("error_message", "")
    if HOLDS not in message:
        return None, message
    return int(message[:message.index(HOLDS)].split()[-1]), message


def held_bytes(c):
    """Two tables alike but for their text column's dictionary: one text,
    or 100,000 distinct ones of as many bytes (the requests are as long).
    The second holds 99,999 more texts of 24 bytes, each with an 8-byte
    place."""
    one = ["x" * 24] * 100_000
    many = ["%024d" % (i * 7919 % 100_000) for i in range(100_000)]
    a, text_a = held_by(c, one)
    b, text_b = held_by(c, many)
    if a is None or b is None:
        c.same("a join past the bound names what the query holds", [text_a[:200], text_b[:200]], HOLDS)
        return
    c.same("99,999 more texts of 24 bytes hold 24 + 8 bytes each", b - a, 99_999 * (24 + 8))


def rows_of(texts):
    return [[t, float(i % 3)] for i, t in enumerate(texts)]


def sorted_rows(rows):
    return sorted(rows, key=lambda r: (r[0] is None, (r[0] or "").encode(), r[1]))


def empty_texts(c):
    """Columns whose only text is the empty one (a dictionary of no bytes)."""
    for n in (50, 300_000):
        texts = [""] * n
        base = {"type": "query_execute", "columns": ["s", "v"], "rows": rows_of(texts)}
        label = "%d empty texts" % n
        c.rows(label + ", sorted", dict(base, ops=[{"op": "sort", "by": ["s", "v"]}]), sorted_rows(rows_of(texts)))
        c.rows(label + ", distinct", dict(base, ops=[{"op": "distinct", "columns": ["s"]},
                                                      {"op": "select", "columns": ["s"]}]), [[""]])
        pred = {"nodes": [{"op": 130, "column": "s"}, {"op": 0, "text": ""}, {"op": 104, "left": 0, "right": 1}]}
        c.rows(label + ", counted where the text is empty",
               dict(base, ops=[{"op": "filter", "predicate": pred},
                               {"op": "aggregate", "by": "v", "aggs": [{"agg": "count", "value": "s"}]},
                               {"op": "sort", "by": ["v"]}]),
               [[float(k), float(len(range(k, n, 3)))] for k in range(3)])
        c.rows(label + ", least and greatest",
               dict(base, ops=[{"op": "aggregate", "by": "v", "aggs": [{"agg": "min", "value": "s"},
                                                                       {"agg": "max", "value": "s"}]},
                               {"op": "sort", "by": ["v"]}]),
               [[float(k), "", ""] for k in range(3)])
        # New texts to the empty one, and an empty one to texts.
        other = ["b", "", "a\u00e9", None]
        tables = [{"name": "o", "columns": ["s", "v"], "rows": rows_of(other)}]
        both = rows_of(texts) + rows_of(other)
        c.rows(label + ", union with new texts, sorted",
               dict(base, tables=tables, ops=[{"op": "union", "tables": ["o"]}, {"op": "sort", "by": ["s", "v"]}]),
               sorted_rows(both))
        c.rows(label + " unioned to new texts, sorted",
               {"type": "query_execute", "columns": ["s", "v"], "rows": rows_of(other),
                "tables": [{"name": "e", **{k: base[k] for k in ("columns", "rows")}}],
                "ops": [{"op": "union", "tables": ["e"]}, {"op": "sort", "by": ["s", "v"]}]},
               sorted_rows(rows_of(other) + rows_of(texts)))


def copied_unions(c):
    """Unions whose dictionary is a copy of the largest with new texts in
    their places."""
    evens = ["t%07d" % (2 * i) for i in range(200_000)]
    between = ["t%07d" % (2 * i + 1) for i in range(100_000)] + ["", "A", "t", "zz", "t%07d" % 399_999]
    few = ["u%05d" % (2 * i) for i in range(10_000)]
    thousand = ["u%05d" % (20 * i + 1) for i in range(1000)]
    for name, big, new in (("200,000 texts and 100,005 new between them", evens, between),
                           ("10,000 texts and 1,000 new among them", few, thousand)):
        h = c.ask({"type": "dataset_open", "name": "t",
                   "value": {"columns": ["s", "v"], "rows": rows_of(big[::-1])}})["handle"]
        tables = [{"name": "n", "columns": ["s", "v"], "rows": rows_of(new)}]
        both = rows_of(big[::-1]) + rows_of(new)
        base = {"type": "query_execute", "dataset": h, "columns": ["s", "v"], "tables": tables}
        c.rows(name + ", sorted",
               dict(base, ops=[{"op": "union", "tables": ["n"]}, {"op": "sort", "by": ["s", "v"]}]), sorted_rows(both))
        c.rows(name + ", its rows", dict(base, ops=[{"op": "union", "tables": ["n"]}]), both)
        c.rows(name + ", distinct texts",
               dict(base, ops=[{"op": "union", "tables": ["n"]}, {"op": "distinct", "columns": ["s"]},
                               {"op": "select", "columns": ["s"]}, {"op": "sort", "by": ["s"]}]),
               [[t] for t in sorted(set(big) | set(new), key=lambda t: t.encode())])
        c.ask({"type": "dataset_close", "handle": h})


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build-dir", required=True)
    args = parser.parse_args()
    c = Check(os.path.abspath(args.build_dir))
    try:
        held_bytes(c)
        empty_texts(c)
        copied_unions(c)
    finally:
        c.pool.close()
    for b in c.bad:
        print("DIFFERS:", b)
    return 1 if c.bad else 0


if __name__ == "__main__":
    sys.exit(main())
