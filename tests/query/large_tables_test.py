#!/usr/bin/env python3
"""Queries over resident tables of millions of rows, against pandas.

    python3 tests/query/large_tables_test.py --build-dir build

On one worker_s021: a join whose result holds 3,000,000 rows, a union of
5,000,000 rows, windows over 12,000,000 rows and an aggregate of 3,000,000
groups by four keys, each reduced by a later aggregate or limit so that the
reply is small, and each compared with pandas. The worker runs on three cores (the
group-by engines' peaks grow with the workers). None passes the query
memory bound of 1 GiB, so each must answer. Exits 1 naming the queries that
differ.
"""

import argparse
import json
import os
import subprocess
import sys
import tempfile

import numpy as np
import pandas as pd

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "examples"))
from vorn_client import connect_started  # noqa: E402


class Worker:
    def __init__(self, binary):
        self.dir = tempfile.mkdtemp(prefix="vorn-large-")
        path = os.path.join(self.dir, "w.sock")
        # Three cores: the group-by engines' peaks grow with the workers.
        cpus = sorted(os.sched_getaffinity(0))[:3]
        self.proc = subprocess.Popen([binary, "--server", path], stdout=subprocess.DEVNULL,
                                     preexec_fn=lambda: os.sched_setaffinity(0, cpus))
        try:
            self.conn = connect_started(self.proc, path, 20)
        except Exception:
            self.proc.kill()
            raise
        self.conn.timeout = 300

    def ask(self, obj):
        return json.loads(self.conn.send_text(obj if isinstance(obj, str) else json.dumps(obj, separators=(",", ":"))))

    def open(self, name, frame):
        body = frame.to_csv(header=False, index=False, lineterminator="\n").rstrip("\n").replace("\n", "],[")
        text = '{"type":"dataset_open","name":"%s","value":{"columns":%s,"rows":[[%s]]}}' % (
            name, json.dumps(list(frame.columns)), body)
        reply = self.ask(text)
        if "handle" not in reply:
            raise RuntimeError("dataset_open %s: %s" % (name, str(reply)[:300]))
        return reply["handle"]

    def close(self):
        self.conn.close()
        self.proc.kill()
        self.proc.wait()


def rows_of(reply):
    if "result" not in reply:
        return None
    cols = reply["result"]["columns"]
    return pd.DataFrame(reply["result"]["rows"], columns=cols)


def same(name, reply, expected, bad):
    got = rows_of(reply)
    if got is None:
        bad.append("%s: %s" % (name, str(reply)[:400]))
        return
    got = got.sort_values(list(got.columns[:1])).reset_index(drop=True)
    expected = expected.sort_values(list(expected.columns[:1])).reset_index(drop=True)
    if list(got.columns) != list(expected.columns) or got.shape != expected.shape or \
            not np.array_equal(got.to_numpy(dtype=float), expected.to_numpy(dtype=float)):
        bad.append("%s: got %s, expected %s" % (name, got.head(3).to_dict("list"), expected.head(3).to_dict("list")))
    print("%-40s %s" % (name, "ok" if not bad or not bad[-1].startswith(name + ":") else "DIFFERS"), flush=True)


def query(handle, columns, ops, tables=None):
    q = {"type": "query_execute", "dataset": handle, "columns": columns, "ops": ops}
    if tables:
        q["tables"] = tables
    return q


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build-dir", required=True)
    args = parser.parse_args()
    r = np.random.default_rng(20270102)
    bad = []
    w = Worker(os.path.join(os.path.abspath(args.build_dir), "worker_s021"))
    try:
        # A join of 3,000,000 rows: each left row matches one of 10,000 right keys.
        left = pd.DataFrame({"k": r.integers(0, 10_000, 3_000_000), "x": r.integers(0, 1000, 3_000_000)})
        right = pd.DataFrame({"k": np.arange(10_000), "g": r.integers(0, 50, 10_000)})
        hl, hr = w.open("left", left), w.open("right", right)
        reply = w.ask(query(hl, ["k", "x"], [
            {"op": "join", "table": "r", "on": "k"},
            {"op": "aggregate", "by": ["r.g"], "aggs": [{"agg": "count", "value": "x"}, {"agg": "sum", "value": "x"}]}],
            [{"name": "r", "dataset": hr, "columns": ["k", "g"]}]))
        j = left.merge(right, on="k")
        same("join of 3,000,000 rows", reply,
             j.groupby("g", as_index=False).agg(count_x=("x", "size"), sum_x=("x", "sum")).rename(columns={"g": "r.g"}),
             bad)
        if reply.get("lineage", [{}])[0].get("detail", "").split(" ")[0] != "3000000":
            bad.append("join of 3,000,000 rows: lineage %s" % reply.get("lineage"))
        w.ask({"type": "dataset_close", "handle": hl})
        w.ask({"type": "dataset_close", "handle": hr})

        # A union of 5,000,000 rows.
        a = pd.DataFrame({"k": r.integers(0, 100, 2_500_000), "x": r.integers(0, 1000, 2_500_000)})
        b = pd.DataFrame({"k": r.integers(0, 100, 2_500_000), "x": r.integers(0, 1000, 2_500_000)})
        ha, hb = w.open("a", a), w.open("b", b)
        reply = w.ask(query(ha, ["k", "x"], [
            {"op": "union", "tables": ["b"]},
            {"op": "aggregate", "by": ["k"], "aggs": [{"agg": "count", "value": "x"}, {"agg": "sum", "value": "x"}]}],
            [{"name": "b", "dataset": hb, "columns": ["k", "x"]}]))
        u = pd.concat([a, b])
        same("union of 5,000,000 rows", reply,
             u.groupby("k", as_index=False).agg(count_x=("x", "size"), sum_x=("x", "sum")), bad)
        w.ask({"type": "dataset_close", "handle": ha})
        w.ask({"type": "dataset_close", "handle": hb})

        # Windows over 12,000,000 rows of two columns. Under the sanitizers the
        # worker's resident set passes the mark where it gives up its parsed
        # tables, so each query builds the table again in its own call, which
        # with the window passes the work budget: there, 6,000,000 rows.
        n = 6_000_000 if os.environ.get("VORN_LARGE_TABLES_SANITIZED") == "1" else 12_000_000
        t = pd.DataFrame({"t": r.permutation(n), "k": r.integers(0, 1000, n)})
        ht = w.open("t", t)
        # The first 2,000 rows (a window keeps the rows in their order): a
        # small reply, and the least work beside the window's.
        first = {"op": "limit", "count": 2000}
        reply = w.ask(query(ht, ["t", "k"], [{"op": "window", "fn": "row_number", "order_by": ["t"], "as": "r"}, first]))
        head = t.iloc[:2000]
        same("row_number over %d rows" % n, reply, head.assign(r=head["t"] + 1), bad)
        reply = w.ask(query(ht, ["t", "k"], [
            {"op": "window", "fn": "cumulative", "agg": "sum", "value": "t", "partition_by": ["k"], "order_by": ["t"],
             "as": "c"}, first]))
        running = t.assign(c=t.sort_values("t").groupby("k")["t"].cumsum())
        same("cumulative sum by key over %d rows" % n, reply, running.iloc[:2000], bad)
        w.ask({"type": "dataset_close", "handle": ht})

        # 3,000,000 groups by four keys, min and count.
        n = 3_000_000
        g = r.permutation(n)
        f = pd.DataFrame({"a": g % 100, "b": (g // 100) % 100, "c": (g // 10_000) % 100, "d": g // 1_000_000,
                          "v": r.integers(0, 1_000_000, n)})
        hf = w.open("f", f)
        w.ask(query(hf, list(f.columns), [{"op": "limit", "count": 1}]))  # the table is built and kept
        reply = w.ask(query(hf, list(f.columns), [
            {"op": "aggregate", "by": ["a", "b", "c", "d"],
             "aggs": [{"agg": "min", "value": "v"}, {"agg": "count", "value": "v"}]},
            {"op": "aggregate", "by": ["d"], "aggs": [{"agg": "count", "value": "min_v"},
                                                      {"agg": "sum", "value": "min_v"},
                                                      {"agg": "sum", "value": "count_v"}]}]))
        m = f.groupby(["a", "b", "c", "d"], as_index=False).agg(min_v=("v", "min"), count_v=("v", "size"))
        same("aggregate of 3,000,000 groups", reply,
             m.groupby("d", as_index=False).agg(count_min_v=("min_v", "size"), sum_min_v=("min_v", "sum"),
                                                sum_count_v=("count_v", "sum")), bad)
    finally:
        w.close()
    for line in bad:
        print("FAILED: " + line)
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
