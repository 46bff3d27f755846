#!/usr/bin/env python3
"""Unions of text columns, against pandas.

    python3 tests/query/text_union_test.py --build-dir build

On one worker_s021: a table of texts (escapes, non-ASCII letters, nulls)
unioned, inline and resident, with tables whose texts are partly its own,
partly new (before its first text, between two, past its last), with no
text at all (all nulls, or no rows), and with itself several times; each
union read back whole and through the ops that compare its texts (sort,
filter by a text range and by a new text, join on the text, aggregate and
distinct by it), every answer compared with pandas' concat; the same over
tables of thousands of texts that interleave, most of them new to the
largest; and a resident table of thousands of texts with a few rows of new
texts, unioned once and again, after which the table answers as before.
Then a column
with no text on one side keeps the other side's texts; then a resident
table of 3,000,000 distinct texts appended to itself 8 times and given one
row of a new text, which must answer (left out where VORN_TEXT_UNION_SMALL
is 1, as the sanitized build sets it). Exits 1 naming the cases that differ.
"""

import argparse
import json
import os
import sys

import numpy as np
import pandas as pd

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "examples"))
from vorn_client import Pool  # noqa: E402

CITIES = ["Paris", "Berlin", "Zürich", "Oslo", 'say "hi"', "back\\slash", "Rome", "", "日本", "a\tb"]


def cells(frame):
    out = []
    for row in frame.itertuples(index=False):
        out.append([None if v is None or (isinstance(v, float) and np.isnan(v)) else
                    (v if isinstance(v, str) else float(v)) for v in row])
    return out


def key(v):
    return (v is None, "" if v is None else (v if isinstance(v, str) else "%020.6f" % v))


class Check:
    def __init__(self, build_dir):
        self.pool = Pool(build_dir, timeout=120)
        self.bad = []

    def ask(self, obj):
        return json.loads(self.pool.connection(build="s021").send_text(json.dumps(obj, separators=(",", ":"))))

    def rows(self, name, request, expected, ordered=False):
        reply = self.ask(request)
        if "result" not in reply:
            self.bad.append("%s: %s" % (name, str(reply)[:300]))
            print("%-60s REFUSED" % name, flush=True)
            return
        got = [list(r) for r in reply["result"]["rows"]]
        want = cells(expected)
        if not ordered:
            got = sorted(got, key=lambda r: [key(v) for v in r])
            want = sorted(want, key=lambda r: [key(v) for v in r])
        same = got == want and reply["result"]["columns"] == list(expected.columns)
        if not same:
            self.bad.append("%s: got %s, expected %s" % (name, got[:4], want[:4]))
        print("%-60s %s" % (name, "ok" if same else "DIFFERS"), flush=True)


def table(frame):
    return {"columns": list(frame.columns), "rows": cells(frame)}


def extremes(f, by, col, names):
    """Each key's least and greatest text (null where it has none)."""
    rows = []
    for k, part in f.groupby(by):
        texts = [x for x in part[col] if isinstance(x, str)]
        rows.append([float(k)] + [fn(texts) if texts else None for fn in (min, max)][:len(names)])
    return pd.DataFrame(rows, columns=[by] + names)


def text_ops(t_all, right, ranges=(("B", "Rz"),), literals=("Lima", "Aachen", "zz-last", "Oslo")):
    """(name, ops, expected, ordered) over a union's rows t_all."""
    out = []
    s = t_all.sort_values(["city", "v"], na_position="last", kind="stable")
    out.append(("sort by text", [{"op": "sort", "by": ["city", "v"]}], s, True))
    has = t_all["city"].notna()
    for lo, hi in ranges:
        inside = has & t_all["city"].where(has, "").map(lambda x: lo <= x < hi)
        pred = {"nodes": [{"op": 130, "column": "city"}, {"op": 0, "text": lo}, {"op": 103, "left": 0, "right": 1},
                          {"op": 0, "text": hi}, {"op": 100, "left": 0, "right": 3},
                          {"op": 110, "left": 2, "right": 4}]}
        out.append(("filter texts from %r to %r" % (lo, hi), [{"op": "filter", "predicate": pred}], t_all[inside],
                    True))
    for lit in literals:
        pred = {"nodes": [{"op": 130, "column": "city"}, {"op": 0, "text": lit}, {"op": 104, "left": 0, "right": 1}]}
        out.append(("filter city eq %r" % lit, [{"op": "filter", "predicate": pred}], t_all[t_all["city"] == lit],
                    True))
    j = t_all.merge(right, left_on="city", right_on="name")
    out.append(("join on the text", [{"op": "join", "table": "r", "left_on": "city", "right_on": "name"}],
                j.rename(columns={"name": "r.name", "pop": "r.pop"}), False))
    g = t_all.dropna(subset=["city"]).groupby("city")
    out.append(("aggregate by the text", [{"op": "aggregate", "by": "city", "aggs": [{"agg": "count", "value": "v"}]}],
                pd.DataFrame({"city": list(g.groups), "count_v": g["v"].count().values.astype(float)}), False))
    out.append(("min and max of the text", [{"op": "aggregate", "by": "k", "aggs": [
        {"agg": "min", "value": "city"}, {"agg": "max", "value": "city"}]}],
        extremes(t_all, "k", "city", ["min_city", "max_city"]), False))
    out.append(("distinct text", [{"op": "distinct", "columns": ["city"]}, {"op": "select", "columns": ["city"]}],
                t_all[["city"]].drop_duplicates(), False))
    return out


def frame(r, choices, n, nulls=0.1):
    f = pd.DataFrame({"city": r.choice(choices, n).astype(object), "k": r.integers(0, 4, n).astype(float),
                      "v": r.integers(0, 1000, n).astype(float)})
    f.loc[r.random(n) < nulls, "city"] = None
    return f


def shapes(c, r):
    n = int(r.integers(300, 2000))
    t = frame(r, CITIES, n)
    right = pd.DataFrame({"name": ["Oslo", "Lima", "Zürich", "日本", "Aachen", "zz-last"],
                          "pop": [1.0, 9.0, 4.0, 125.0, 3.0, 8.0]})
    # New texts before the first, between two and past the last; some of the
    # table's own; only its own; none (nulls, no rows); another's new texts.
    mixed = frame(r, ["Aachen", "Lima", "Oslo", "zz-last", "Paris", "Bern"], 60)
    own = frame(r, ["Rome", "Oslo", ""], 40)
    nulls = frame(r, ["x"], 30, nulls=1.0)
    empty = frame(r, ["x"], 0)
    more = frame(r, ["Lima", "Quito", "日本語", "Aachen"], 25)
    h = c.ask({"type": "dataset_open", "name": "t", "value": table(t)})["handle"]
    hm = c.ask({"type": "dataset_open", "name": "m", "value": table(mixed)})["handle"]
    tables = [{"name": "r", **table(right)}, {"name": "o", **table(own)}, {"name": "n", **table(nulls)},
              {"name": "e", **table(empty)}, {"name": "more", **table(more)},
              {"name": "m", "dataset": hm, "columns": list(mixed.columns)},
              {"name": "self", "dataset": h, "columns": list(t.columns)}]
    frames = {"o": own, "n": nulls, "e": empty, "more": more, "m": mixed, "self": t}
    sources = {"inline": table(t), "resident": {"dataset": h, "columns": list(t.columns)}}
    unions = [["m"], ["o"], ["n"], ["e"], ["self"], ["self", "self", "self"], ["m", "more", "o"],
              ["n", "m", "e", "self", "more", "m"]]
    for where, source in sources.items():
        for names in unions:
            t_all = pd.concat([t] + [frames[x] for x in names], ignore_index=True)
            label = "%s: union %s" % (where, "+".join(names))
            base = {"type": "query_execute", **source, "tables": tables}
            c.rows(label + ", its rows", dict(base, ops=[{"op": "union", "tables": names}]), t_all, ordered=True)
            for name, ops, expected, ordered in text_ops(t_all, right):
                c.rows(label + ", " + name, dict(base, ops=[{"op": "union", "tables": names}] + ops), expected,
                       ordered)
    c.ask({"type": "dataset_close", "handle": h})
    c.ask({"type": "dataset_close", "handle": hm})


def many_new_texts(c, r):
    """Tables whose texts interleave, thousands of them new to the largest."""
    evens = ["c-%05d" % i for i in range(0, 6000, 2)]
    odds = ["c-%05d" % i for i in range(1, 4001, 2)] + evens[:500]
    a, b = frame(r, evens, 9000, nulls=0.02), frame(r, odds, 6000, nulls=0.02)
    third = frame(r, ["c-%05d" % i for i in range(3, 9000, 3)], 4000, nulls=0.02)
    right = pd.DataFrame({"name": ["c-00002", "c-00003", "c-03999", "c-05998", "c-08997", "zz"],
                          "pop": [1.0, 2.0, 3.0, 4.0, 5.0, 6.0]})
    frames = {"a": a, "b": b, "third": third}
    tables = [{"name": "r", **table(right)}] + [{"name": x, **table(f)} for x, f in frames.items()]
    for first, names in (("a", ["b"]), ("b", ["a"]), ("a", ["b", "third"]), ("third", ["b", "a", "b"])):
        t_all = pd.concat([frames[first]] + [frames[x] for x in names], ignore_index=True)
        base = {"type": "query_execute", **table(frames[first]), "tables": tables}
        label = "%s union %s" % (first, "+".join(names))
        c.rows(label + ", its rows", dict(base, ops=[{"op": "union", "tables": names}]), t_all, ordered=True)
        for name, ops, expected, ordered in text_ops(t_all, right):
            c.rows(label + ", " + name, dict(base, ops=[{"op": "union", "tables": names}] + ops), expected, ordered)


def shared_texts(c, r):
    """A resident table of thousands of texts and a few rows of new ones.

    The union's texts are the table's and the few new ones (before its
    first, between two, past its last; beside nulls and its own texts), and
    unions of it again; each read through every op that compares texts, and
    the table answers as before once they are done."""
    own = ["t-%05d" % i for i in range(0, 6000, 2)] + ["Zürich", 'say "hi"', "back\\slash"]
    t = frame(r, own, 5000)
    t = pd.concat([t, pd.DataFrame({"city": own, "k": 1.0, "v": 7.0})], ignore_index=True)
    few = pd.DataFrame({"city": ["t-00001", "zz", None, "t-00002", "A-first", "t-03001", "日本", "t-00001",
                                 None, "Zürich", "", "t-05999"],
                        "k": [0.0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3], "v": np.arange(12.0)})
    later = pd.DataFrame({"city": ["t-00003", "t-00001", "t-99999", "A", "zz", None, "t-04000"],
                          "k": [3.0, 2, 1, 0, 3, 2, 1], "v": np.arange(100.0, 107.0)})
    # More new texts than a union places beside a base: copied with the rest.
    many = frame(r, ["t-%05d" % i for i in range(1, 2400, 3)], 900)
    right = pd.DataFrame({"name": ["t-00001", "t-00002", "zz", "A", "t-99999", "t-05998", "nowhere"],
                          "pop": [1.0, 2.0, 3.0, 4.0, 5.0, 6.0, 7.0]})
    labels = pd.DataFrame({"k": [0.0, 1.0, 2.0, 3.0], "label": ["t-00001", "t-03000", "A-first", "zzz"]})
    h = c.ask({"type": "dataset_open", "name": "t", "value": table(t)})["handle"]
    resident = {"dataset": h, "columns": list(t.columns)}
    tables = [{"name": "r", **table(right)}, {"name": "few", **table(few)}, {"name": "later", **table(later)},
              {"name": "labels", **table(labels)}, {"name": "self", **resident},
              {"name": "many", **table(many)}]

    # Ranges and texts of the table's, new ones, and ones of neither.
    ranges = (("B", "Rz"), ("A", "t-00003"), ("t-00001", "t-00100"), ("t-03000", "zz"), ("zz", "\uffff"))
    literals = ("", "A-first", "t-00001", "t-00002", "t-03001", "t-05998", "zz", "日本", "t-00005", "t-99999", "Zürich")

    def ops_on(t_all):
        out = text_ops(t_all, right, ranges, literals)
        # The union's texts beside another column's, compared both ways.
        j = t_all.merge(labels.rename(columns={"k": "labels.k", "label": "labels.label"}), left_on="k",
                        right_on="labels.k")
        both = j["city"].notna()
        for op, keep in ((100, lambda a, b: a < b), (102, lambda a, b: a > b), (104, lambda a, b: a == b)):
            for left, other in (("city", "labels.label"), ("labels.label", "city")):
                pred = {"nodes": [{"op": 130, "column": left}, {"op": 130, "column": other},
                                  {"op": op, "left": 0, "right": 1}]}
                a, b = (j["city"], j["labels.label"]) if left == "city" else (j["labels.label"], j["city"])
                mask = both & pd.Series([bool(keep(x, y)) if isinstance(x, str) and isinstance(y, str) else False
                                         for x, y in zip(a, b)], index=j.index)
                out.append(("%s %d %s" % (left, op, other),
                            [{"op": "join", "table": "labels", "on": "k"}, {"op": "filter", "predicate": pred}],
                            j[mask], False))
        return out

    def on_resident(label):
        for name, ops, expected, ordered in text_ops(t, right, ranges, literals):
            c.rows(label + ", " + name, {"type": "query_execute", **resident, "tables": tables, "ops": ops},
                   expected, ordered)

    on_resident("resident table before")
    unions = [("resident + few", resident, t, [["few"]], [few]),
              ("resident + few + later", resident, t, [["few", "later"]], [few, later]),
              ("resident + few, then + later", resident, t, [["few"], ["later"]], [few, later]),
              ("resident + few, then + self", resident, t, [["few"], ["self"]], [few, t]),
              ("resident + few, then + many", resident, t, [["few"], ["many"]], [few, many]),
              ("resident + few + later, then + many + few", resident, t, [["few", "later"], ["many", "few"]],
               [few, later, many, few]),
              ("few + resident", table(few), few, [["self"]], [t]),
              ("few + resident, then + later", table(few), few, [["self"], ["later"]], [t, later])]
    for label, source, first, steps, frames in unions:
        t_all = pd.concat([first] + frames, ignore_index=True)
        base = {"type": "query_execute", **source, "tables": tables}
        head = [{"op": "union", "tables": names} for names in steps]
        c.rows(label + ", its rows", dict(base, ops=head), t_all, ordered=True)
        for name, ops, expected, ordered in ops_on(t_all):
            c.rows(label + ", " + name, dict(base, ops=head + ops), expected, ordered)
    on_resident("resident table after")
    c.ask({"type": "dataset_close", "handle": h})


def no_text_side(c):
    """A column with no text on one side (all nulls, or no rows) stays text."""
    texts = pd.DataFrame({"city": ["Oslo", "Aachen", None], "v": [1.0, 2.0, 3.0]})
    nulls = pd.DataFrame({"city": [None, None], "v": [4.0, 5.0]})
    empty = pd.DataFrame({"city": [], "v": []})
    pred = {"nodes": [{"op": 130, "column": "city"}, {"op": 0, "text": "Oslo"}, {"op": 103, "left": 0, "right": 1}]}
    ops = [{"op": "filter", "predicate": pred}]
    agg = [{"op": "aggregate", "by": "v", "aggs": [{"agg": "min", "value": "city"}]}]
    for a_name, a, b_name, b in (("texts", texts, "nulls", nulls), ("nulls", nulls, "texts", texts),
                                 ("texts", texts, "no rows", empty), ("no rows", empty, "texts", texts)):
        u = pd.concat([a, b], ignore_index=True)
        base = {"type": "query_execute", **table(a), "tables": [{"name": "b", **table(b)}]}
        label = "%s union %s" % (a_name, b_name)
        c.rows(label + ": texts compared", dict(base, ops=[{"op": "union", "tables": ["b"]}] + ops),
               u[u["city"].notna() & (u["city"].fillna("") >= "Oslo")], ordered=True)
        c.rows(label + ": min of the text", dict(base, ops=[{"op": "union", "tables": ["b"]}] + agg),
               extremes(u, "v", "city", ["min_city"]))


def large(c):
    """3,000,000 distinct texts appended to themselves 8 times, then one row."""
    n = 3_000_000
    r = np.random.default_rng(5)
    ids = r.permutation(n)
    name = "customer-%07d-é"  # past the short-string buffer
    rows = ",".join('["%s",%d]' % (name % i, i % 1000) for i in ids)
    h = c.ask_text('{"type":"dataset_open","name":"big","value":{"columns":["s","k"],"rows":[%s]}}' % rows)["handle"]
    q = {"type": "query_execute", "dataset": h, "columns": ["s", "k"],
         "tables": [{"name": "t", "dataset": h, "columns": ["s", "k"]},
                    {"name": "one", "columns": ["s", "k"], "rows": [[name % 1500000 + "-new", 7]]}]}
    c.ask(dict(q, ops=[{"op": "limit", "count": 1}]))  # the table is built and kept
    # Each key's rows 9 times, its least and greatest texts those of the table.
    k = ids % 1000
    s = pd.Series([name % i for i in ids])
    g = s.groupby(k)
    c.rows("3,000,000 texts appended to themselves 8 times",
           dict(q, ops=[{"op": "union", "tables": ["t"] * 8}, {"op": "aggregate", "by": "k", "aggs": [
               {"agg": "count", "value": "s"}, {"agg": "min", "value": "s"}, {"agg": "max", "value": "s"}]}]),
           pd.DataFrame({"k": g.count().index.astype(float), "count_s": 9.0 * g.count().values,
                         "min_s": g.min().values, "max_s": g.max().values}))
    # The new text between two of the table's, found by a range around it.
    pred = {"nodes": [{"op": 130, "column": "s"}, {"op": 0, "text": "customer-1499999"}, {"op": 103, "left": 0, "right": 1},
                      {"op": 0, "text": "customer-1500001"}, {"op": 100, "left": 0, "right": 3},
                      {"op": 110, "left": 2, "right": 4}]}
    c.rows("3,000,000 texts and one row of a new text",
           dict(q, ops=[{"op": "union", "tables": ["one"]}, {"op": "filter", "predicate": pred},
                        {"op": "sort", "by": ["s"]}]),
           pd.DataFrame({"s": [name % 1499999, name % 1500000, name % 1500000 + "-new"],
                         "k": [float(1499999 % 1000), float(1500000 % 1000), 7.0]}), ordered=True)
    c.ask({"type": "dataset_close", "handle": h})


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build-dir", required=True)
    args = parser.parse_args()
    seed = int(np.random.default_rng().integers(1 << 31))
    print("seed", seed)
    c = Check(os.path.abspath(args.build_dir))
    c.ask_text = lambda text: json.loads(c.pool.connection(build="s021").send_text(text))
    try:
        shapes(c, np.random.default_rng(seed))
        many_new_texts(c, np.random.default_rng(seed + 1))
        shared_texts(c, np.random.default_rng(seed + 2))
        no_text_side(c)
        if os.environ.get("VORN_TEXT_UNION_SMALL") != "1":
            large(c)
    finally:
        c.pool.close()
    for b in c.bad:
        print("DIFFERS:", b)
    return 1 if c.bad else 0


if __name__ == "__main__":
    sys.exit(main())
