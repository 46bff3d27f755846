#!/usr/bin/env python3
"""Columns of nulls and tables of no rows beside text columns, against pandas.

    python3 tests/query/no_text_columns_test.py --build-dir build

On one worker_s021: small tables (0 to 3 rows) whose key column is texts,
texts and nulls, or nulls alone, drawn afresh; the left table inline and
resident, the right one inline and resident as a named table. Each filter,
projected comparison, join (every how and method), sort, distinct and
aggregate over them is compared with pandas. Then a right table holding
many texts the left lacks, some repeated, joined by direct address. Exits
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

LEFT_TEXTS = ["a", "b", "c"]
RIGHT_TEXTS = ["a", "b", "c", "x", "y", "zz"]
HOWS = ("inner", "left", "semi", "anti")
METHODS = ("hash", "merge", "direct_address")
OPS = {"eq": (104, lambda s, x: s == x), "ne": (105, lambda s, x: s != x), "lt": (100, lambda s, x: s < x),
       "ge": (103, lambda s, x: s >= x)}


class Worker:
    def __init__(self, build_dir):
        self.pool = Pool(build_dir, timeout=120)

    def ask(self, obj):
        return json.loads(self.pool.connection(build="s021").send_text(json.dumps(obj, separators=(",", ":"))))

    def close(self):
        self.pool.close()


def cell(v):
    if v is None or v is pd.NA or (isinstance(v, float) and np.isnan(v)):
        return None
    if isinstance(v, str):
        return v
    return float(v)


def cells(frame):
    return [[cell(v) for v in row] for row in frame.itertuples(index=False)]


def table(frame):
    return {"columns": list(frame.columns), "rows": cells(frame)}


def key(v):
    return (v is None, "" if v is None else (v if isinstance(v, str) else "%020.6f" % v))


class Check:
    def __init__(self, w):
        self.w, self.bad = w, []

    def rows(self, name, request, expected, ordered=False):
        reply = self.w.ask(request)
        if "result" not in reply:
            self.bad.append("%s: %s" % (name, str(reply)[:400]))
            return
        got = [list(r) for r in reply["result"]["rows"]]
        want = cells(expected)
        if not ordered:
            got = sorted(got, key=lambda r: [key(v) for v in r])
            want = sorted(want, key=lambda r: [key(v) for v in r])
        if got != want or reply["result"]["columns"] != list(expected.columns):
            self.bad.append("%s: got %s %s, expected %s %s" % (name, reply["result"]["columns"], got,
                                                               list(expected.columns), want))

    def refused(self, name, request, words):
        text = self.w.ask(request).get("error", "")
        if not all(word in text for word in words):
            self.bad.append("%s: %s" % (name, text[:400] or "answered"))


def draw_key(r, n, texts):
    """A key column of n rows: texts, texts and nulls, or nulls alone."""
    kind = r.integers(0, 3)
    if kind == 2 or n == 0:
        return [None] * n, "nulls"
    vals = list(r.choice(texts, n))
    if kind == 1:
        vals[int(r.integers(0, n))] = None
    return vals, "texts" if kind == 0 else "texts and nulls"


def frame(keyname, keys, valname, vals):
    # Object columns: pandas merges a column of nulls with a text one as it
    # would two text columns.
    return pd.DataFrame({keyname: pd.Series(keys, dtype=object), valname: pd.Series(vals, dtype=float)})


def expected_join(left, right, how):
    found = right[right["name"].notna()]
    if how == "semi":
        return left[left["t"].isin(found["name"])]
    if how == "anti":
        return left[~left["t"].isin(found["name"]) & left["t"].notna()]
    # A null key matches nothing: the right's nulls are left out.
    out = left.merge(found, left_on="t", right_on="name", how=how)
    return out.rename(columns={"name": "r.name", "pop": "r.pop"})[list(left.columns) + ["r.name", "r.pop"]]


def direct_shape(left, right):
    # One right row at most per text the left holds; the rest match nothing.
    found = right[right["name"].isin(left["t"].dropna())]["name"]
    return not found.duplicated().any()


def one_draw(w, c, r, label):
    n, m = int(r.integers(0, 4)), int(r.integers(0, 4))
    lk, lkind = draw_key(r, n, LEFT_TEXTS)
    rk, rkind = draw_key(r, m, RIGHT_TEXTS)
    left = frame("t", lk, "v", r.integers(0, 100, n))
    left["u"] = pd.Series([None] * n, dtype=object)
    right = frame("name", rk, "pop", r.integers(0, 100, m))
    name = "%s: left %d rows of %s, right %d rows of %s (%s, %s)" % (label, n, lkind, m, rkind, lk, rk)
    handles = []
    try:
        lh = w.ask({"type": "dataset_open", "name": "l", "value": table(left)}).get("handle")
        rh = w.ask({"type": "dataset_open", "name": "r", "value": table(right)}).get("handle")
        handles = [h for h in (lh, rh) if h]
        sources = {"inline": table(left), "resident": {"dataset": lh, "columns": list(left.columns)}}
        rights = {"inline": {"name": "r", **table(right)},
                  "resident": {"name": "r", "dataset": rh, "columns": list(right.columns)}}
        for where, source in sources.items():
            def q(ops, rt="inline"):
                return {"type": "query_execute", **source, "tables": [rights[rt]], "ops": ops}
            here = "%s, %s left" % (name, where)
            for op, (code, fn) in OPS.items():
                for col in ("t", "u"):
                    pred = {"nodes": [{"op": 130, "column": col}, {"op": 0, "text": "b"},
                                      {"op": code, "left": 0, "right": 1}]}
                    has = left[col].notna()
                    keep = has & left[col].where(has, "").map(lambda s: fn(s, "b")).astype(bool)
                    c.rows("%s: filter %s %s 'b'" % (here, col, op), q([{"op": "filter", "predicate": pred}]),
                           left[keep], ordered=True)
                # A comparison of two columns, one of them nulls alone, or of
                # a literal first: null.
                for a, b in (({"column": "t"}, {"column": "u"}), ({"column": "u"}, {"column": "t"}),
                             ({"text": "b"}, {"column": "u"})):
                    pred = {"nodes": [dict(a, op=130 if "column" in a else 0), dict(b, op=130),
                                      {"op": code, "left": 0, "right": 1}]}
                    c.rows("%s: filter %s %s %s" % (here, a, op, b), q([{"op": "filter", "predicate": pred}]),
                           left.iloc[:0], ordered=True)
            # The comparison itself, projected: pandas' nullable strings give
            # null where the text is null.
            for col in ("t", "u"):
                pred = {"nodes": [{"op": 130, "column": col}, {"op": 0, "text": "a"}, {"op": 104, "left": 0, "right": 1}],
                        "roots": [2]}
                got = pd.DataFrame({"c": left[col].astype("string").eq("a").astype("boolean")})
                got["c"] = got["c"].astype(object).where(got["c"].notna(), None)
                c.rows("%s: project %s eq 'a'" % (here, col),
                       q([{"op": "project", "expressions": pred, "names": ["c"]}]), got, ordered=True)
            for rt in ("inline", "resident"):
                for how in HOWS:
                    for method in METHODS:
                        if method != "hash" and how in ("semi", "anti"):
                            continue
                        join = {"op": "join", "table": "r", "left_on": "t", "right_on": "name", "how": how,
                                "method": method}
                        ops = [join]
                        jname = "%s: %s join, %s, right %s" % (here, how, method, rt)
                        if method == "merge":
                            if not right["name"].sort_values(na_position="last").equals(right["name"]):
                                continue
                            ops = [{"op": "sort", "by": "t"}, join]
                            want = expected_join(
                                left.sort_values("t", na_position="last", kind="stable"), right, how)
                        else:
                            want = expected_join(left, right, how)
                        if method == "direct_address" and not direct_shape(left, right):
                            c.refused(jname, q(ops, rt), ["a bijection"])
                            continue
                        c.rows(jname, q(ops, rt), want)
            c.rows(here + ": sort by t, v", q([{"op": "sort", "by": ["t", "v"]}]),
                   left.sort_values(["t", "v"], na_position="last", kind="stable"), ordered=True)
            c.rows(here + ": distinct t", q([{"op": "distinct", "columns": ["t"]}, {"op": "select", "columns": ["t"]}]),
                   left[["t"]].drop_duplicates())
            g = left.dropna(subset=["t"]).groupby("t")["v"]
            c.rows(here + ": count by t", q([{"op": "aggregate", "by": "t", "agg": "count", "value": "v"}]),
                   pd.DataFrame({"t": list(g.groups), "count_v": g.count().values.astype(float)}))
            # Keys of nulls alone make no group; a column of nulls has no least value.
            n_uv = left.groupby(["u", "t"])["v"].count()
            c.rows(here + ": count by u, t", q([{"op": "aggregate", "by": ["u", "t"], "agg": "count", "value": "v"}]),
                   pd.DataFrame({"u": [k[0] for k in n_uv.index], "t": [k[1] for k in n_uv.index],
                                 "count_v": n_uv.values.astype(float)}))
            g = left.dropna(subset=["t"]).groupby("t")["u"]
            least, n_u = g.min(numeric_only=False), g.count()
            c.rows(here + ": min and count of u by t", q([{"op": "aggregate", "by": "t", "aggs": [
                {"agg": "min", "value": "u"}, {"agg": "count", "value": "u"}]}]),
                pd.DataFrame({"t": list(n_u.index), "min_u": pd.Series([cell(x) for x in least.values], dtype=object),
                              "count_u": n_u.values.astype(float)}))
    finally:
        for h in handles:
            w.ask({"type": "dataset_close", "handle": h})


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build-dir", required=True)
    parser.add_argument("--draws", type=int, default=60)
    args = parser.parse_args()
    r = np.random.default_rng()
    w = Worker(os.path.abspath(args.build_dir))
    c = Check(w)
    try:
        for i in range(args.draws):
            one_draw(w, c, r, "draw %d" % i)
        # Many texts the left lacks, most of them repeated, beside one row
        # for each text it holds: the direct-address join answers as the
        # hash join and as pandas.
        # The first row holds k1, which the bijection check below repeats.
        left = frame("t", ["k1"] + list(r.choice(["k%d" % i for i in range(10)] + [None], 39)), "v",
                     r.integers(0, 100, 40))
        absent = list(r.choice(["%s%d" % (p, i) for p in "aq" for i in range(8)], 40))
        right = frame("name", ["k%d" % i for i in range(10)] + absent + [None], "pop", r.integers(0, 100, 51))
        right = right.sample(frac=1, random_state=int(r.integers(0, 1 << 30))).reset_index(drop=True)
        ordered = right.sort_values("name", na_position="last", kind="stable").reset_index(drop=True)
        sorted_left = left.sort_values("t", na_position="last", kind="stable")
        for how in ("inner", "left"):
            for method in ("hash", "merge", "direct_address"):
                ops = [{"op": "join", "table": "r", "left_on": "t", "right_on": "name", "how": how, "method": method}]
                # The merge join reads both sides sorted.
                rt, lt = (ordered, sorted_left) if method == "merge" else (right, left)
                if method == "merge":
                    ops.insert(0, {"op": "sort", "by": "t"})
                c.rows("texts the left lacks, repeated: %s join, %s" % (how, method),
                       {"type": "query_execute", **table(left), "tables": [{"name": "r", **table(rt)}], "ops": ops},
                       expected_join(lt, rt, how))
        # A right text the left holds twice is still no bijection.
        twice = frame("name", ["k1", "k1", "q1"], "pop", [1, 2, 3])
        c.refused("a text the left holds, twice: direct_address",
                  {"type": "query_execute", **table(left), "tables": [{"name": "r", **table(twice)}],
                   "ops": [{"op": "join", "table": "r", "left_on": "t", "right_on": "name",
                            "method": "direct_address"}]}, ["a bijection"])
        # A column holding numbers is no text.
        nums = {"type": "query_execute", "columns": ["t", "u"], "rows": [["a", None], [None, 1]]}
        c.refused("a text literal compared with numbers", dict(nums, ops=[{"op": "filter", "predicate": {"nodes": [
            {"op": 130, "column": "u"}, {"op": 0, "text": "a"}, {"op": 104, "left": 0, "right": 1}]}}]),
            ["node 2 (eq) compares a text literal (node 1) with a number (node 0)"])
        c.refused("a text key joined with a key holding numbers",
                  dict(nums, tables=[{"name": "r", "columns": ["k"], "rows": [[None], [2]]}],
                       ops=[{"op": "join", "table": "r", "left_on": "t", "right_on": "k"}]),
                  ["one is a text column and the other holds numbers"])
    finally:
        w.close()
    for b in c.bad:
        print("DIFFERS " + b)
    return 1 if c.bad else 0


if __name__ == "__main__":
    sys.exit(main())
