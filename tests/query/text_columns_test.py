#!/usr/bin/env python3
"""Text columns through every query op, against pandas.

    python3 tests/query/text_columns_test.py --build-dir build

On one worker_s021: tables of names, cities and codes (texts with escapes,
non-ASCII letters and quotes, nulls among them), of a size drawn afresh,
inline and as resident datasets: each op over a text column compared with
pandas (byte order is code point order for UTF-8), then the refusals: a
column mixing texts and numbers, a text key joined with a numeric one,
arithmetic on text, sum of text, a text that is not UTF-8 once its
escapes are read. Exits 1 naming the cases that differ.
"""

import argparse
import json
import os
import sys

import numpy as np
import pandas as pd

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "examples"))
from vorn_client import Pool  # noqa: E402

CITIES = ["Paris", "Berlin", "Zürich", "Oslo", "Ámsterdam", 'say "hi"', "back\\slash", "Rome", "", "日本", "a\tb"]


class Worker:
    """worker_s021, started by the client's pool."""

    def __init__(self, build_dir):
        self.pool = Pool(build_dir, timeout=120)

    def ask(self, obj):
        # As ASCII JSON: a lone surrogate escape stays an escape.
        return json.loads(self.pool.connection(build="s021").send_text(json.dumps(obj, separators=(",", ":"))))

    def ask_text(self, text):
        return json.loads(self.pool.connection(build="s021").send_text(text))

    def close(self):
        self.pool.close()


def cells(frame):
    """The frame's rows as JSON cells: texts, numbers, None for nulls."""
    out = []
    for row in frame.itertuples(index=False):
        out.append([None if (isinstance(v, float) and np.isnan(v)) or v is None else
                    (v if isinstance(v, str) else float(v)) for v in row])
    return out


def table(frame):
    return {"columns": list(frame.columns), "rows": cells(frame)}


def key(v):
    # Nulls after every text and number, as the ops place them.
    return (v is None, "" if v is None else (v if isinstance(v, str) else "%020.6f" % v))


class Check:
    def __init__(self, w):
        self.w, self.bad = w, []

    def rows(self, name, request, expected, ordered=False):
        # A request as a dict, or as its text.
        reply = self.w.ask_text(request) if isinstance(request, str) else self.w.ask(request)
        if "result" not in reply:
            self.bad.append("%s: %s" % (name, str(reply)[:300]))
            print("%-52s REFUSED" % name, flush=True)
            return
        got = [list(r) for r in reply["result"]["rows"]]
        want = cells(expected)
        if not ordered:
            got, want = sorted(got, key=lambda r: [key(v) for v in r]), sorted(want, key=lambda r: [key(v) for v in r])
        # Texts exactly; numbers to the last bits a mean may differ in.
        close = len(got) == len(want) and all(
            len(a) == len(b) and all(x == y or (isinstance(x, float) and isinstance(y, float) and
                                                abs(x - y) <= 1e-12 * max(abs(x), abs(y))) for x, y in zip(a, b))
            for a, b in zip(got, want))
        same = close and reply["result"]["columns"] == list(expected.columns)
        if not same:
            self.bad.append("%s: got %s, expected %s" % (name, got[:4], want[:4]))
        print("%-52s %s" % (name, "ok" if same else "DIFFERS"), flush=True)

    def refused(self, name, request, words):
        reply = self.w.ask_text(request) if isinstance(request, str) else self.w.ask(request)
        text = reply.get("error", "")
        same = all(word in text for word in words)
        if not same:
            self.bad.append("%s: %s" % (name, str(reply)[:300]))
        print("%-52s %s" % (name, "ok" if same else "DIFFERS"), flush=True)


def large(w, c, r, names, label):
    """Rows of several megabytes, read in pieces: texts holding the row
    separator "],[" and escapes, one text written both plain and escaped,
    non-ASCII bytes sent as they are, true and false; then a late cell of
    the other kind."""
    n = int(r.integers(40_000, 90_000))
    frame = pd.DataFrame({"name": r.choice(names, n).astype(object), "flag": r.choice([True, False, None], n),
                          "v": r.integers(0, 1000, n).astype(float)})
    frame.loc[r.random(n) < 0.03, "name"] = None
    rows = cells(frame)
    text = json.dumps(rows, ensure_ascii=False, separators=(",", ":"))
    # "ab" as an escape too: one text.
    text = text.replace('["ab",', '["a\\u0062",', 3)
    flags = frame["flag"].map(lambda x: None if x is None else float(x))
    opened = w.ask_text('{"type":"dataset_open","name":"big","value":{"columns":["name","flag","v"],"rows":%s}}' % text)
    handle = opened.get("handle")
    q = {"type": "query_execute", "dataset": handle, "columns": ["name", "flag", "v"]}
    c.rows(label + ": the cells come back", dict(q, ops=[]), frame.assign(flag=flags), ordered=True)
    g = frame.dropna(subset=["name"]).groupby("name")
    c.rows(label + ": aggregate by text", dict(q, ops=[{"op": "aggregate", "by": "name", "aggs": [
        {"agg": "count", "value": "v"}, {"agg": "sum", "value": "v"}]}]),
        pd.DataFrame({"name": list(g.groups), "count_v": g["v"].count().values.astype(float),
                      "sum_v": g["v"].sum().values}))
    w.ask({"type": "dataset_close", "handle": handle})
    late = int(r.integers(n - 100, n))
    first = next(i for i, row in enumerate(rows) if row[0] is not None)
    rows[late][0] = 7.0
    c.refused(label + ": a number late in a text column", {"type": "query_execute", "columns": ["name", "flag", "v"],
                                                        "rows": rows},
              ["row %d, column 0 is a number, but row %d of that column is a text" % (late, first)])


def short_rows(w, c, r):
    """Rows of several megabytes, read in pieces, cut short at random (the
    cells they lack read as nulls), with nulls, true and false among texts
    and numbers: each cell comes back as pandas holds it, a missing cell
    null in every column, the last rows of each piece among them."""
    n = 120_000
    frame = pd.DataFrame({"name": r.choice(["k-%d" % i for i in range(5000)], n).astype(object),
                          "flag": r.choice([True, False, None], n),
                          "v": np.round(r.random(n) * 1000, 2)})
    frame.loc[r.random(n) < 0.05, "v"] = np.nan
    rows = cells(frame)
    cut = r.integers(0, 4, n)
    for i in range(n):
        rows[i] = rows[i][:cut[i]] if cut[i] < 3 else rows[i]
        for k in range(len(rows[i]), 3):
            frame.iat[i, k] = None if k < 2 else np.nan
    text = json.dumps(rows, ensure_ascii=False, separators=(",", ":"))
    flags = frame["flag"].map(lambda x: None if x is None else float(x))
    opened = w.ask_text('{"type":"dataset_open","name":"short","value":{"columns":["name","flag","v"],"rows":%s}}' % text)
    handle = opened.get("handle")
    q = {"type": "query_execute", "dataset": handle, "columns": ["name", "flag", "v"]}
    c.rows("rows cut short, in pieces: the cells come back", dict(q, ops=[]), frame.assign(flag=flags), ordered=True)
    w.ask({"type": "dataset_close", "handle": handle})


def text_id_joins(w, c, r):
    """Some 600,000 distinct text ids joined with as many others, past the
    rows from which the join's index is built on the pool: ids shared, ids
    the left lacks among, before and after the left's (and some of the
    left's cut short by a byte or longer by a letter past ASCII), null keys
    on both sides; the right's ids once a row, then some on two or three
    rows."""
    n = 600_000
    space = np.array(["id-%07d" % i for i in range(2 * n)], dtype=object)
    order = r.permutation(2 * n)
    left = pd.DataFrame({"id": space[order[:n]], "v": np.arange(n, dtype=float)})
    shared = left["id"].to_numpy()[r.choice(n, 60_000, replace=False)]
    near = left["id"].to_numpy()[r.choice(n, 2000, replace=False)]
    lacking = np.concatenate([space[order[n:2 * n - 66_000]], np.array(["a-%d" % i for i in range(1000)], dtype=object),
                              np.array(["zz-%d" % i for i in range(1000)], dtype=object),
                              np.array([t[:-1] for t in near[:1000]] + [t + "é" for t in near[1000:]], dtype=object)])
    once = r.permutation(np.concatenate([shared, lacking]))
    again = r.permutation(np.concatenate([np.repeat(shared, r.integers(1, 4, shared.size)), lacking[:480_000]]))
    left.loc[r.random(n) < 0.001, "id"] = None
    sides = {}
    for label, ids in (("once a row", once), ("repeated", again)):
        right = pd.DataFrame({"id": ids, "w": np.arange(ids.size, dtype=float)})
        right.loc[r.random(ids.size) < 0.002, "id"] = None
        sides[label] = right
    opened = {name: w.ask_text('{"type":"dataset_open","name":"%s","value":%s}' % (
        name, json.dumps(table(frame), separators=(",", ":")))).get("handle")
              for name, frame in [("ids", left)] + [("ids " + k, f) for k, f in sides.items()]}
    for label, right in sides.items():
        q = {"type": "query_execute", "dataset": opened["ids"], "columns": ["id", "v"],
             "tables": [{"name": "r", "dataset": opened["ids " + label], "columns": ["id", "w"]}]}
        # A null key matches nothing (pandas would pair them).
        keyed = right.dropna(subset=["id"])
        inner = left.dropna(subset=["id"]).merge(keyed, on="id", suffixes=("", "_r"))
        c.rows("text ids, right ids %s: join" % label, dict(q, ops=[{"op": "join", "table": "r", "on": "id"}]),
               pd.DataFrame({"id": inner["id"], "v": inner["v"], "r.id": inner["id"], "r.w": inner["w"]}))
        # Every left row once at least: counted and summed.
        kept = left.merge(keyed.assign(k=keyed["id"]), left_on="id", right_on="k", how="left", suffixes=("", "_r"))
        kept.loc[kept["id"].isna(), ["w"]] = np.nan
        c.rows("text ids, right ids %s: left join" % label, dict(q, ops=[
            {"op": "join", "table": "r", "on": "id", "how": "left"},
            {"op": "aggregate", "by": [], "aggs": [{"agg": "count", "value": "v"}, {"agg": "sum", "value": "v"},
                                                   {"agg": "count", "value": "r.w"}, {"agg": "sum", "value": "r.w"}]}]),
            pd.DataFrame({"count_v": [float(len(kept))], "sum_v": [kept["v"].sum()],
                          "count_r.w": [float(kept["w"].count())], "sum_r.w": [kept["w"].sum()]}))
        matched = left["id"].isin(set(keyed["id"]))
        for how, rows in (("semi", left[matched]), ("anti", left[~matched & left["id"].notna()])):
            c.rows("text ids, right ids %s: %s join" % (label, how), dict(q, ops=[
                {"op": "join", "table": "r", "on": "id", "how": how},
                {"op": "aggregate", "by": [], "aggs": [{"agg": "count", "value": "v"}, {"agg": "sum", "value": "v"}]}]),
                pd.DataFrame({"count_v": [float(len(rows))], "sum_v": [rows["v"].sum()]}))
    for handle in opened.values():
        w.ask({"type": "dataset_close", "handle": handle})


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build-dir", required=True)
    args = parser.parse_args()
    r = np.random.default_rng()
    n = int(r.integers(300, 3000))
    t = pd.DataFrame({
        "city": r.choice(CITIES, n).astype(object),
        "k": r.integers(0, 4, n).astype(float),
        "v": r.integers(0, 1000, n).astype(float),
        "tag": r.choice(["x", "y", "zz"], n).astype(object),
    })
    t.loc[r.random(n) < 0.05, "city"] = None
    t.loc[r.random(n) < 0.05, "tag"] = None
    # The right table's texts: some of the left's, some not, in another order.
    right = pd.DataFrame({"name": ["Oslo", "Lima", "Zürich", 'say "hi"', "日本", "Quito"],
                          "pop": [1.0, 9.0, 4.0, 7.0, 125.0, 3.0]})
    other = pd.DataFrame({"city": r.choice(CITIES[:4] + ["Lima", "Nairobi"], 50).astype(object),
                          "k": r.integers(0, 4, 50).astype(float), "v": r.integers(0, 1000, 50).astype(float),
                          "tag": r.choice(["y", None], 50).astype(object)})
    other.loc[r.random(50) < 0.1, "city"] = None
    w = Worker(os.path.abspath(args.build_dir))
    c = Check(w)
    try:
        opened = w.ask({"type": "dataset_open", "name": "t", "value": table(t)})
        if "handle" not in opened:
            print("dataset_open: %s" % str(opened)[:300])
            return 1
        sources = {"inline": dict(table(t)), "dataset": {"dataset": opened["handle"], "columns": list(t.columns)}}
        tables = [{"name": "r", **table(right)}, {"name": "o", **table(other)}]
        for where, source in sources.items():
            def q(ops, extra=None):
                body = {"type": "query_execute", **source, "ops": ops, "tables": tables}
                body.update(extra or {})
                return body
            c.rows(where + ": the cells come back", q([]), t, ordered=True)
            c.rows(where + ": sort by text, then number", q([{"op": "sort", "by": ["city", "v"], "desc": [True, False]}]),
                   t.sort_values(["city", "v"], ascending=[False, True], na_position="last", kind="stable"), ordered=True)
            c.rows(where + ": top_k by text", q([{"op": "top_k", "by": "city", "k": 7, "desc": False}]),
                   t.sort_values("city", na_position="last", kind="stable").head(7), ordered=True)
            for op, code, fn in (("eq", 104, lambda s, x: s == x), ("ne", 105, lambda s, x: s != x),
                                 ("lt", 100, lambda s, x: s < x), ("ge", 103, lambda s, x: s >= x)):
                for lit in ("Oslo", "Pa", "zzz", ""):
                    pred = {"nodes": [{"op": 130, "column": "city"}, {"op": 0, "text": lit},
                                      {"op": code, "left": 0, "right": 1}]}
                    has = t["city"].notna()
                    keep = has & t["city"].where(has, "").map(lambda s: fn(s, lit))
                    c.rows("%s: filter city %s %r" % (where, op, lit), q([{"op": "filter", "predicate": pred}]),
                           t[keep], ordered=True)
            # A text range and a number bound together: an and of comparisons.
            pred = {"nodes": [{"op": 130, "column": "city"}, {"op": 0, "text": "B"}, {"op": 103, "left": 0, "right": 1},
                              {"op": 0, "text": "Rz"}, {"op": 100, "left": 0, "right": 3},
                              {"op": 130, "column": "v"}, {"op": 0, "value": 500}, {"op": 100, "left": 5, "right": 6},
                              {"op": 110, "left": 2, "right": 4}, {"op": 110, "left": 8, "right": 7}]}
            has = t["city"].notna()
            inside = has & t["city"].where(has, "").map(lambda s: "B" <= s < "Rz") & (t["v"] < 500)
            c.rows(where + ": filter a text range and a number", q([{"op": "filter", "predicate": pred}]), t[inside],
                   ordered=True)
            pred = {"nodes": [{"op": 130, "column": "city"}, {"op": 120, "left": 0}]}
            c.rows(where + ": filter city is null", q([{"op": "filter", "predicate": pred}]), t[t["city"].isna()],
                   ordered=True)
            c.rows(where + ": select and project carry text",
                   q([{"op": "select", "columns": ["v", "city"]},
                      {"op": "project", "expressions": {"nodes": [{"op": 130, "column": "city"}], "roots": [0]},
                       "names": ["c"]}]), t[["city"]].rename(columns={"city": "c"}), ordered=True)
            c.rows(where + ": distinct text", q([{"op": "distinct", "columns": ["city"]}, {"op": "select", "columns": ["city"]}]),
                   t[["city"]].drop_duplicates())
            c.rows(where + ": distinct of two text keys", q([{"op": "distinct", "columns": ["tag", "city"]},
                                                            {"op": "select", "columns": ["city", "tag"]}]),
                   t[["city", "tag"]].drop_duplicates())
            c.rows(where + ": distinct of text and number", q([{"op": "distinct", "columns": ["city", "k"]},
                                                              {"op": "select", "columns": ["k", "city"]}]),
                   t[["k", "city"]].drop_duplicates())
            g = t.dropna(subset=["city"]).groupby("city")
            c.rows(where + ": aggregate by text", q([{"op": "aggregate", "by": "city", "aggs": [
                {"agg": "sum", "value": "v"}, {"agg": "avg", "value": "v"}, {"agg": "count", "value": "v"}]}]),
                pd.DataFrame({"city": list(g.groups), "sum_v": g["v"].sum().values, "avg_v": g["v"].mean().values,
                              "count_v": g["v"].count().values.astype(float)}))
            g2 = t.dropna(subset=["city"]).groupby(["k", "city"])
            c.rows(where + ": aggregate by number and text", q([{"op": "aggregate", "by": ["k", "city"], "aggs": [
                {"agg": "max", "value": "v"}]}]),
                pd.DataFrame([(a, b, m) for (a, b), m in g2["v"].max().items()], columns=["k", "city", "max_v"]))
            g3 = t.dropna(subset=["city"]).groupby("k")["city"]
            c.rows(where + ": min, max and count of text", q([{"op": "aggregate", "by": "k", "aggs": [
                {"agg": "min", "value": "city"}, {"agg": "max", "value": "city"}, {"agg": "count", "value": "city"}]}]),
                pd.DataFrame({"k": g3.min().index, "min_city": g3.min().values, "max_city": g3.max().values,
                              "count_city": g3.count().values.astype(float)}))
            j = t.merge(right, left_on="city", right_on="name")
            c.rows(where + ": join on text keys of other texts",
                   q([{"op": "join", "table": "r", "left_on": "city", "right_on": "name"}]),
                   j.rename(columns={"name": "r.name", "pop": "r.pop"}))
            lj = t.merge(right, left_on="city", right_on="name", how="left")
            c.rows(where + ": left join on text",
                   q([{"op": "join", "table": "r", "left_on": "city", "right_on": "name", "how": "left"}]),
                   lj.rename(columns={"name": "r.name", "pop": "r.pop"}))
            # The other table's cities repeat, and some are null.
            jo = t.merge(other[["city", "v"]].dropna(subset=["city"]), on="city", suffixes=("", "_o"))
            c.rows(where + ": join on text keys that repeat",
                   q([{"op": "join", "table": "o", "on": "city", "prefix": "o_"}, {"op": "select", "columns": [
                       "city", "k", "v", "tag", "o_v"]}]), jo.rename(columns={"v_o": "o_v"}))
            ljo = t.merge(other[["city", "v"]].dropna(subset=["city"]), on="city", how="left", suffixes=("", "_o"))
            c.rows(where + ": left join on text keys that repeat",
                   q([{"op": "join", "table": "o", "on": "city", "prefix": "o_", "how": "left"},
                      {"op": "select", "columns": ["city", "k", "v", "tag", "o_v"]}]), ljo.rename(columns={"v_o": "o_v"}))
            inside = t["city"].isin(right["name"])
            c.rows(where + ": semi join on text",
                   q([{"op": "join", "table": "r", "left_on": "city", "right_on": "name", "how": "semi"}]), t[inside])
            c.rows(where + ": anti join on text",
                   q([{"op": "join", "table": "r", "left_on": "city", "right_on": "name", "how": "anti"}]),
                   t[~inside & t["city"].notna()])
            u = pd.concat([t, other])
            gu = u.dropna(subset=["city"]).groupby("city")
            c.rows(where + ": union merges the texts", q([{"op": "union", "tables": ["o"]},
                                                          {"op": "aggregate", "by": "city", "agg": "count", "value": "v"}]),
                   pd.DataFrame({"city": list(gu.groups), "count_v": gu["v"].count().values.astype(float)}))
            s = t.assign(_i=np.arange(n)).sort_values(["k", "v", "_i"], kind="stable")
            s["prev"] = s.groupby("k")["city"].shift(1)
            c.rows(where + ": lag of text by partition", q([{"op": "window", "fn": "lag", "as": "prev",
                                                             "partition_by": ["k"], "order_by": ["v"], "value": "city"}]),
                   s.sort_values("_i")[["city", "k", "v", "tag", "prev"]], ordered=True)
            s2 = t.assign(_i=np.arange(n)).sort_values(["city", "v", "_i"], kind="stable", na_position="last")
            s2["rn"] = s2.groupby("city", dropna=False).cumcount().astype(float) + 1
            c.rows(where + ": row_number partitioned by text", q([{"op": "window", "fn": "row_number", "as": "rn",
                                                                   "partition_by": ["city"], "order_by": ["v"]}]),
                   s2.sort_values("_i")[["city", "k", "v", "tag", "rn"]], ordered=True)
            c.refused(where + ": sum of text", q([{"op": "aggregate", "by": "k", "agg": "sum", "value": "city"}]),
                      ["aggregate 'sum' of text column 'city'"])
            c.refused(where + ": arithmetic on text", q([{"op": "project", "expressions": {"nodes": [
                {"op": 130, "column": "city"}, {"op": 0, "value": 1}, {"op": 2, "left": 0, "right": 1}]}}]),
                ["node 2 (add) takes numbers, and node 0 is a text column"])
            c.refused(where + ": text compared with a number", q([{"op": "filter", "predicate": {"nodes": [
                {"op": 130, "column": "city"}, {"op": 130, "column": "v"}, {"op": 104, "left": 0, "right": 1}]}}]),
                ["node 2 (eq) compares a text column (node 0) with a number (node 1)"])
            c.refused(where + ": a text key joined with a number key",
                      q([{"op": "join", "table": "r", "left_on": "city", "right_on": "pop"}]),
                      ["one is a text column and the other holds numbers"])
        # Two text columns of different texts, compared by their texts.
        m = int(r.integers(200, 600))
        u = pd.DataFrame({"a": r.choice(CITIES, m).astype(object),
                          "b": r.choice(CITIES[::2] + ["Aachen", "Oslo2", "zz"], m).astype(object),
                          "v": r.integers(0, 1000, m).astype(float)})
        u.loc[r.random(m) < 0.05, "a"] = None
        u.loc[r.random(m) < 0.05, "b"] = None
        both = u["a"].notna() & u["b"].notna()
        for op, code, fn in (("eq", 104, lambda x, y: x == y), ("ne", 105, lambda x, y: x != y),
                             ("lt", 100, lambda x, y: x < y), ("le", 101, lambda x, y: x <= y),
                             ("gt", 102, lambda x, y: x > y), ("ge", 103, lambda x, y: x >= y)):
            pred = {"nodes": [{"op": 130, "column": "a"}, {"op": 130, "column": "b"}, {"op": code, "left": 0, "right": 1}]}
            keep = both & pd.Series([both[i] and fn(u["a"][i], u["b"][i]) for i in range(m)])
            c.rows("filter a %s b, two text columns of different texts" % op,
                   {"type": "query_execute", **table(u), "ops": [{"op": "filter", "predicate": pred}]}, u[keep],
                   ordered=True)
        c.refused("a column mixing texts and numbers", {"type": "query_execute", "columns": ["a"],
                                                       "rows": [[1], ["x"]]},
                  ["row 1, column 0 is a text, but row 0 of that column is a number"])
        mixed = w.ask({"type": "dataset_open", "name": "m", "value": {"columns": ["a"], "rows": [["x"], [2]]}})
        c.refused("a query over a mixed dataset", {"type": "query_execute", "dataset": mixed.get("handle"),
                                                  "columns": ["a"], "ops": []},
                  ["row 1, column 0 is a number, but row 0 of that column is a text"])
        w.ask({"type": "dataset_close", "handle": mixed.get("handle")})
        c.refused("a text that is not UTF-8 once read", {"type": "query_execute", "columns": ["a"],
                                                        "rows": [["\ud800"]]},
                  ["row 0, column 0 ('a') is a text that is not valid UTF-8"])
        large(w, c, r, ["name-%d" % i for i in range(300)] + ['x],["y', "a]b", "tab\there", "Ünïcödé", "日本語", "ab"],
              "large")
        # Nearly every text distinct, some met again in the same piece and in others.
        large(w, c, r, ["id-%d-é" % i for i in range(200_000)] + ["ab"], "large, nearly every text distinct")
        # ... and late among them an escape that does not read as UTF-8.
        ids = ",".join('["id-%d-é",%d]' % (i, i) for i in range(60_000))
        c.refused("nearly every text distinct, a lone surrogate late",
                  '{"type":"query_execute","columns":["k","v"],"rows":[%s,["x\\ud800y",1],["id-1-é",2]]}' % ids,
                  ["row 60000, column 0 ('k') is a text that is not valid UTF-8"])
        text_id_joins(w, c, r)
        short_rows(w, c, r)
        # Every text holds the rows' separator: the rows' pieces cannot be cut between rows by it.
        large(w, c, r, ['q],["%d' % i for i in range(50)] + ["ab"], "large, separators in every text")
        # A text cell of 64 MB: grouped as any text; the reply that would hold it is refused, naming its size.
        big = "x" * (64 << 20)
        opened_big = w.ask_text('{"type":"dataset_open","name":"cell","value":{"columns":["a","n"],"rows":'
                                '[["%s",1],["b",2],["%s",3]]}}' % (big, big))
        q_big = {"type": "query_execute", "dataset": opened_big.get("handle"), "columns": ["a", "n"]}
        c.rows("a text cell of 64 MB, grouped", dict(q_big, ops=[
            {"op": "aggregate", "by": "a", "agg": "count", "value": "n"}, {"op": "select", "columns": ["count_n"]}]),
            pd.DataFrame({"count_n": [2.0, 1.0]}), ordered=True)
        c.refused("a reply holding a text of 64 MB", dict(q_big, ops=[]),
                  ["result_too_large", "the reply would hold at least"])
        w.ask({"type": "dataset_close", "handle": opened_big.get("handle")})
        # A million distinct keys of 60 bytes, in one frame.
        keys = ["k%059d" % i for i in range(1_000_000)]
        text = '{"type":"query_execute","columns":["k","v"],"rows":[%s],"ops":[{"op":"aggregate","by":"k","agg":"count",' \
               '"value":"v"},{"op":"aggregate","by":[],"aggs":[{"agg":"count","value":"count_v"},' \
               '{"agg":"sum","value":"count_v"}]}]}' % ",".join('["%s",%d]' % (k, i) for i, k in enumerate(keys))
        c.rows("a million distinct 60-byte keys", text,
               pd.DataFrame({"count_count_v": [1e6], "sum_count_v": [1e6]}))
        listed = w.ask({"type": "dataset_list"})
        if listed.get("count") != 1:
            c.bad.append("the refusals changed the resident datasets: %s" % str(listed)[:300])
    finally:
        w.close()
    for b in c.bad:
        print("DIFFERS " + b)
    return 1 if c.bad else 0


if __name__ == "__main__":
    sys.exit(main())
