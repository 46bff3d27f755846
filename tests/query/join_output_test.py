#!/usr/bin/env python3
"""Joins whose later ops read some of the joined columns, against pandas.

    python3 tests/query/join_output_test.py --build-dir build

On one worker_s021: a left table of numbers and texts (nulls, null keys, a
column named as the right's prefix would name one, a name of escapes and
non-ASCII letters sent escaped) joined with right tables of each key once
and of keys on many rows, inner and left, by hash, by direct address and by
merge; after each join an op that reads some of its columns (aggregates
with and without keys, select, project), ops that keep them all before one
that reads some (filter, sort, window, a second join), and ops that read
columns of the same name on both sides. Each answer is compared with
pandas' merge of the same rows, the join's shape in the lineage (rows,
columns and null cells) with the merged frame's, and the whole result and
the join's lineage with those of the same plan whose join keeps every
column (a limit of all rows after it). Then a left join of 300,000 rows
(past the size whose gathers run on the pool) reduced the same ways. Exits
1 naming the cases that differ.
"""

import argparse
import json
import os
import sys

import numpy as np
import pandas as pd

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "examples"))
from vorn_client import Pool  # noqa: E402

ODD = 'q "é"\\'  # a quote, a non-ASCII letter and a backslash, sent escaped
CITIES = ["Paris", "Zürich", "Oslo", 'say "hi"', "", "日本"]
ALL = {"op": "limit", "count": 10 ** 9}


def cells(frame):
    out = []
    for row in frame.itertuples(index=False):
        out.append([None if v is None or (isinstance(v, float) and np.isnan(v)) else
                    (v if isinstance(v, str) else float(v)) for v in row])
    return out


def key(v):
    return (v is None, "" if v is None else (v if isinstance(v, str) else "%020.6f" % v))


def table(frame):
    return {"columns": list(frame.columns), "rows": cells(frame)}


def shape(frame):
    nulls = int(frame.isna().sum().sum())
    return "%d rows x %d cols" % frame.shape + (" (%d null cells)" % nulls if nulls else "")


class Check:
    def __init__(self, build_dir):
        self.pool = Pool(build_dir, timeout=300)
        self.bad = []

    def ask(self, obj):
        # ensure_ascii: names and texts travel as \\u escapes.
        return json.loads(self.pool.connection(build="s021").send_text(json.dumps(obj, separators=(",", ":"))))

    def plan(self, name, base, ops, at, expected, joined, ordered):
        """ops[at] is the join; expected the answer, joined pandas' merge."""
        reply = self.ask(dict(base, ops=ops))
        every = self.ask(dict(base, ops=ops[:at + 1] + [ALL] + ops[at + 1:]))
        if "result" not in reply or "result" not in every:
            self.bad.append("%s: %s / %s" % (name, str(reply)[:300], str(every)[:300]))
            print("%-70s REFUSED" % name, flush=True)
            return
        got = [list(r) for r in reply["result"]["rows"]]
        want = cells(expected)
        if not ordered:
            got = sorted(got, key=lambda r: [key(v) for v in r])
            want = sorted(want, key=lambda r: [key(v) for v in r])
        problems = []
        if got != want or reply["result"]["columns"] != list(expected.columns):
            problems.append("got %s %s, expected %s %s" % (reply["result"]["columns"], got[:3], list(expected.columns),
                                                           want[:3]))
        if reply["lineage"][at]["shape"] != shape(joined):
            problems.append("join shape %r, merged %r" % (reply["lineage"][at]["shape"], shape(joined)))
        if reply["result"] != every["result"] or reply["lineage"][at] != every["lineage"][at]:
            problems.append("differs from the join keeping every column")
        if problems:
            self.bad.append("%s: %s" % (name, "; ".join(problems)))
        print("%-70s %s" % (name, "ok" if not problems else "DIFFERS"), flush=True)


def agg(frame, by, pairs):
    """pairs: [(agg, column)] named as the aggregate names them."""
    names = ["%s_%s" % (a, c) for a, c in pairs]
    fns = {"sum": lambda s: s.sum(min_count=1), "count": lambda s: float(s.count()),
           "min": lambda s: s.dropna().min() if s.notna().any() else None,
           "max": lambda s: s.dropna().max() if s.notna().any() else None}
    if not by:
        return pd.DataFrame([[fns[a](frame[c]) for a, c in pairs]], columns=names)
    rows = [[k] + [fns[a](group[c]) for a, c in pairs] for k, group in frame.groupby(by, sort=True)]
    return pd.DataFrame(rows, columns=[by] + names)


def aggregate(by, pairs):
    return {"op": "aggregate", "by": [by] if by else [], "aggs": [{"agg": a, "value": c} for a, c in pairs]}


def later_ops(j, right_name):
    """(name, ops after the join, expected from the merged frame j, ordered)."""
    p = right_name + "."
    out = [
        ("sum and count of one right column", [aggregate(None, [("sum", p + "v"), ("count", p + "v")])],
         agg(j, None, [("sum", p + "v"), ("count", p + "v")]), True),
        ("by a left text, right and left numbers, a right text",
         [aggregate("city", [("sum", p + "v"), ("count", "x"), ("max", p + "name")])],
         agg(j, "city", [("sum", p + "v"), ("count", "x"), ("max", p + "name")]), False),
        ("same names both sides: the left one", [aggregate(None, [("sum", "v"), ("min", "v")])],
         agg(j, None, [("sum", "v"), ("min", "v")]), True),
        ("same names both sides: the right one", [aggregate(None, [("sum", p + "x"), ("count", p + "x")])],
         agg(j, None, [("sum", p + "x"), ("count", p + "x")]), True),
        ("select a right text and a left number", [{"op": "select", "columns": [p + "name", "x"]}],
         j[[p + "name", "x"]], False),
        ("select the left name a prefix would make", [{"op": "select", "columns": ["d.w"]}], j[["d.w"]],
         False),
        ("select the escaped name and the right key", [{"op": "select", "columns": [ODD, p + "k"]}],
         j[[ODD, p + "k"]], False),
        ("project columns", [{"op": "project", "columns": [p + "x", "city"]}], j[[p + "x", "city"]], False),
        ("select then sort", [{"op": "select", "columns": ["x", p + "v"]}, {"op": "sort", "by": ["x", p + "v"]}],
         j[["x", p + "v"]].sort_values(["x", p + "v"], na_position="last", kind="stable"), True),
        ("filter, then aggregate",
         [{"op": "filter", "predicate": {"nodes": [{"op": 130, "column": "x"}, {"op": 0, "value": 500},
                                                    {"op": 102, "left": 0, "right": 1}]}},
          aggregate("city", [("count", p + "name"), ("sum", "x")])],
         agg(j[j["x"] > 500], "city", [("count", p + "name"), ("sum", "x")]), False),
        ("sort, then select", [{"op": "sort", "by": [p + "v", "x"]}, {"op": "select", "columns": ["city"]}],
         None, False),
        ("window, then aggregate",
         [{"op": "window", "fn": "row_number", "partition_by": ["city"], "order_by": ["x"], "as": "rn"},
          aggregate(None, [("count", "rn"), ("sum", p + "v")])],
         pd.DataFrame([[float(len(j)), j[p + "v"].sum(min_count=1)]], columns=["count_rn", "sum_" + p + "v"]),
         True),
    ]
    return out


def join_cases(c, r):
    n = 700
    left = pd.DataFrame({
        "k": r.integers(0, 60, n).astype(float),
        "city": r.choice(CITIES, n).astype(object),
        "x": r.integers(0, 1000, n).astype(float),
        "v": r.integers(-50, 50, n).astype(float),
        "d.w": r.integers(0, 9, n).astype(float),
        ODD: r.choice(["a", "b\\c", "ü"], n).astype(object),
    })
    left.loc[r.random(n) < 0.05, "k"] = np.nan
    left.loc[r.random(n) < 0.1, "x"] = np.nan
    left.loc[r.random(n) < 0.1, ODD] = None
    # Each key once (some left keys on none), and keys on several rows.
    once = pd.DataFrame({"k": np.arange(0.0, 60.0, 1.0)[r.random(60) < 0.8]})
    many = pd.DataFrame({"k": np.sort(r.integers(0, 70, 180)).astype(float)})  # sorted: a merge join takes it
    for f in (once, many):
        m = len(f)
        f["name"] = r.choice(["red", "Grün", "", "x\"y"], m).astype(object)
        f["v"] = r.integers(0, 100, m).astype(float)
        f["x"] = r.integers(0, 10, m).astype(float)
        f.loc[r.random(m) < 0.15, "name"] = None
        f.loc[r.random(m) < 0.15, "v"] = np.nan
    # A left table whose rows each find one right row, in order.
    matched = left[left["k"].isin(once["k"])].reset_index(drop=True)
    sources = {"left": left, "matched": matched}
    rights = {"d": once, "m": many}
    tables = [{"name": nm, **table(f)} for nm, f in rights.items()]
    for src_name, src in sources.items():
        h = c.ask({"type": "dataset_open", "name": src_name, "value": table(src)})["handle"]
        base = {"type": "query_execute", "dataset": h, "columns": list(src.columns), "tables": tables}
        joins = [("inner", "hash", "d"), ("left", "hash", "d"), ("inner", "hash", "m"), ("left", "hash", "m"),
                 ("inner", "direct_address", "d"), ("left", "merge", "m")]
        for how, method, rn in joins:
            right = rights[rn].add_prefix(rn + ".")
            before = [{"op": "sort", "by": ["k"]}] if method == "merge" else []
            j = src.merge(right, left_on="k", right_on=rn + ".k", how=how)
            op = {"op": "join", "table": rn, "on": "k", "how": how, "method": method}
            for name, ops, expected, ordered in later_ops(j, rn):
                if expected is None:  # a sort's order of ties: only the multiset of rows is compared
                    expected = j[["city"]]
                label = "%s %s %s join %s: %s" % (src_name, how, method, rn, name)
                c.plan(label, base, before + [op] + ops, len(before), expected, j, ordered)
            # A second join, then an aggregate reading both sides' columns.
            j2 = j.merge(rights["d"].add_prefix("e."), left_on=rn + ".k", right_on="e.k", how="inner")
            ops = [op, {"op": "join", "table": "d", "left_on": rn + ".k", "right_on": "k", "prefix": "e."},
                   aggregate(None, [("sum", "e.v"), ("count", "x"), ("max", rn + ".name")])]
            c.plan("%s %s %s join %s: joined again, then aggregate" % (src_name, how, method, rn), base, before + ops,
                   len(before) + 1, agg(j2, None, [("sum", "e.v"), ("count", "x"), ("max", rn + ".name")]), j2, True)
        c.ask({"type": "dataset_close", "handle": h})


def large_join(c, r):
    """A left join of 300,000 rows: its gathers run on the pool."""
    n, m = 300_000, 100_000
    ids = r.choice(10 ** 9, m, replace=False).astype(float)
    left = pd.DataFrame({"k": ids[r.integers(0, m, n)], "x": r.integers(0, 1000, n).astype(float)})
    left.loc[r.random(n) < 0.1, "k"] = -1.0  # matches nothing
    right = pd.DataFrame({"k": ids, "v": r.integers(0, 1000, m).astype(float),
                          "u": r.integers(0, 1000, m).astype(float)})
    right.loc[r.random(m) < 0.2, "v"] = np.nan
    h = c.ask({"type": "dataset_open", "name": "big", "value": table(left)})["handle"]
    hr = c.ask({"type": "dataset_open", "name": "bigr", "value": table(right)})["handle"]
    base = {"type": "query_execute", "dataset": h, "columns": ["k", "x"],
            "tables": [{"name": "d", "dataset": hr, "columns": ["k", "v", "u"]}]}
    for how in ("inner", "left"):
        j = left.merge(right.add_prefix("d."), left_on="k", right_on="d.k", how=how)
        for pairs in ([("sum", "d.v"), ("count", "d.v")], [("sum", "d.u"), ("count", "d.u"), ("sum", "x")],
                      [("count", "d.k"), ("max", "d.v")]):
            c.plan("300,000 rows, %s join: %s" % (how, ", ".join("%s %s" % p for p in pairs)), base,
                   [{"op": "join", "table": "d", "on": "k", "how": how}, aggregate(None, pairs)], 0,
                   agg(j, None, pairs), j, True)
    c.ask({"type": "dataset_close", "handle": h})
    c.ask({"type": "dataset_close", "handle": hr})


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build-dir", required=True)
    args = ap.parse_args()
    c = Check(args.build_dir)
    r = np.random.default_rng(5)
    try:
        join_cases(c, r)
        large_join(c, r)
    finally:
        c.pool.close()
    if c.bad:
        print("\n%d cases differ:" % len(c.bad))
        for b in c.bad:
            print("  " + b)
        return 1
    print("all cases agree")
    return 0


if __name__ == "__main__":
    sys.exit(main())
