#!/usr/bin/env python3
"""query_execute on the worst shape of each op, one hostile request each on a
fresh worker: the CPU it takes against the budget's yardstick run just before
it, the peak resident set over what the worker held before it, and the reply's
head. A plan that repeats an op until the call's budget is spent shows how
close that op's weights come to its CPU: refused by steps, it should have
used 0.5-1.5x the yardstick; under the budget, at most 2x.

    /usr/bin/python3 bench/query_worst_shapes.py BUILD_DIR [SHAPE ...]

BUILD_DIR holds the workers (a Release tree); shapes are the keys of SHAPES
below, all of them when none is named. Measured as bench/request_kinds_rows.py
measures its rows (whose Worker and yardstick this uses). Needs NumPy."""
import json
import os
import sys

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from request_kinds_rows import run_row  # noqa: E402

N = 1_000_000


def open_text(value):
    return '{"type":"dataset_open","name":"t","value":%s}' % value


def query(columns, ops):
    return '{"type":"query_execute","dataset":"ds_1","columns":%s,"ops":%s}' % (json.dumps(columns), json.dumps(ops))


def table(columns):
    """A row array from equal-length integer or float columns."""
    parts = []
    for row in zip(*columns):
        parts.append("[" + ",".join(repr(float(x)) if isinstance(x, float) else str(int(x)) for x in row) + "]")
    return "[" + ",".join(parts) + "]"


def rng(seed):
    return np.random.default_rng(seed)


def shape_many_groups():
    # One group per row, re-aggregated by the same key op after op.
    r = rng(1)
    text = table([np.arange(N), r.integers(0, 1000, N).tolist()])
    ops, value = [], "v"
    for _ in range(63):
        ops.append({"op": "aggregate", "by": "i", "aggs": [{"agg": "sum", "value": value}]})
        value = "sum_" + value
    return "s021", [open_text(text)], query(["i", "v"], ops + [{"op": "limit", "count": 1}]), {}


def shape_many_float_groups():
    # About 630k float keys of a million rows (the fused engine's tables), re-aggregated op after op.
    r = rng(11)
    keys = (r.integers(0, 1_000_000, N) / 7.0).tolist()
    text = table([keys, r.integers(0, 1000, N).tolist()])
    ops, value = [], "v"
    for _ in range(63):
        ops.append({"op": "aggregate", "by": "k", "aggs": [{"agg": "sum", "value": value}]})
        value = "sum_" + value
    return "s021", [open_text(text)], query(["k", "v"], ops + [{"op": "limit", "count": 1}]), {}


def shape_many_aggs():
    # 32 distinct full-state aggregates over 1M groups: refused by memory.
    r = rng(2)
    cols = [np.arange(N)] + [r.integers(0, 1000, N).tolist() for _ in range(8)]
    names = ["i"] + ["v%d" % k for k in range(8)]
    aggs = [{"agg": a, "value": "v%d" % k} for k in range(8) for a in ("var", "std", "avg", "sum")]
    ops = [{"op": "aggregate", "by": "i", "aggs": aggs}, {"op": "limit", "count": 1}]
    return "s021", [open_text(table(cols))], query(names, ops), {}


def shape_medians_wide():
    # Medians of 28 distinct columns by a key of 1000 groups.
    r = rng(3)
    cols = [r.integers(0, 1000, N)] + [r.random(N).round(3).tolist() for _ in range(28)]
    names = ["g"] + ["c%d" % k for k in range(28)]
    aggs = [{"agg": "median", "value": "c%d" % k} for k in range(28)]
    ops = [{"op": "aggregate", "by": "g", "aggs": aggs}] * 1 + [{"op": "limit", "count": 1}]
    return "s021", [open_text(table(cols))], query(names, ops), {}


def shape_sort_ties():
    # Every key tied: the sort keeps the row order, pass after pass.
    text = table([np.zeros(N, dtype=np.int64), np.arange(N)])
    ops = [{"op": "sort", "by": ["a", "b"]}] * 63 + [{"op": "limit", "count": 1}]
    return "s021", [open_text(text)], query(["a", "b"], ops), {}


def shape_sort_nan_segments():
    # NaN-free but null-heavy keys split into short stable-sort segments.
    r = rng(4)
    v = r.random(N).round(4)
    cells = ["null" if i % 3 == 0 else repr(float(x)) for i, x in enumerate(v)]
    text = "[" + ",".join("[%s,%d]" % (c, i) for i, c in enumerate(cells)) + "]"
    ops = [{"op": "sort", "by": "a", "desc": i % 2 == 1} for i in range(63)] + [{"op": "limit", "count": 1}]
    return "s021", [open_text(text)], query(["a", "b"], ops), {}


def shape_project_chain():
    # A long chain of additions over 1M rows, in every op.
    nodes = [{"op": 130, "column": "v"}]
    for k in range(400):
        nodes.append({"op": 0, "value": 1})
        nodes.append({"op": 2, "left": len(nodes) - 2, "right": len(nodes) - 1})
    text = table([np.arange(N)])
    ops = [{"op": "project", "expressions": {"nodes": nodes, "roots": [len(nodes) - 1]}, "names": ["v"]}] * 63
    return "s021", [open_text(text)], query(["v"], ops + [{"op": "limit", "count": 1}]), {}


def shape_join_repeat():
    # A many-to-one join of 1M rows against a 1M-row table, again and again
    # (each join's columns dropped again by a select).
    r = rng(5)
    left = table([r.integers(0, N, N), np.arange(N)])
    right = table([np.arange(N), r.integers(0, 1000, N).tolist()])
    setup = [open_text(left), '{"type":"dataset_open","name":"d","value":%s}' % right]
    ops = [{"op": "join", "table": "d", "on": "k"}, {"op": "select", "columns": ["k", "x"]}] * 31
    req = ('{"type":"query_execute","dataset":"ds_1","columns":["k","x"],'
           '"tables":[{"name":"d","columns":["k","w"],"dataset":"@ds_2"}],"ops":%s}'
           % json.dumps(ops + [{"op": "limit", "count": 1}]))
    return "s021", setup, req, {}


def shape_distinct_wide():
    # Distinct over eight key columns of 1M unique rows, op after op.
    r = rng(6)
    cols = [np.arange(N)] + [r.integers(0, 1000, N) for _ in range(7)]
    names = ["k%d" % k for k in range(8)]
    ops = [{"op": "distinct", "columns": names}] * 63 + [{"op": "limit", "count": 1}]
    return "s021", [open_text(table(cols))], query(names, ops), {}


def shape_top_k_nan():
    # k past the heap's bound: the whole sort, then the first k rows.
    r = rng(7)
    text = table([r.random(N).round(6).tolist(), np.arange(N)])
    ops = [{"op": "top_k", "by": "a", "k": 500000}] * 63 + [{"op": "limit", "count": 1}]
    return "s021", [open_text(text)], query(["a", "b"], ops), {}


def shape_window_partitions():
    # Cumulative sums over 20k rows in many partitions, each op.
    r = rng(8)
    rows = ",".join("[%d,%d,%d]" % (a, b, c) for a, b, c in r.integers(0, 1000, size=(20_000, 3)))
    ops = [{"op": "window", "fn": "framed", "preceding": 19999, "partition_by": ["b"], "order_by": ["a"],
            "agg": "avg", "value": "v", "as": "w%d" % i} for i in range(63)] + [{"op": "limit", "count": 1}]
    return "s021", [], ('{"type":"query_execute","columns":["a","b","v"],"rows":[%s],"ops":%s}'
                        % (rows, json.dumps(ops))), {}


def shape_wide_table_build():
    # A table of 512 columns parsed from long number literals.
    cols = 512
    cell = "0.12345678901234567890123456789"
    row = "[" + ",".join([cell] * cols) + "]"
    text = "[" + ",".join([row] * 20000) + "]"
    names = ["c%d" % k for k in range(cols)]
    ops = [{"op": "limit", "count": 1}]
    return "s021", [open_text(text)], query(names, ops), {}


def shape_wide_limits():
    # 63 limits over 512 columns of 100k rows: each copies every bitmap.
    cols, n = 512, 100_000
    row = "[" + ",".join(["1"] * cols) + "]"
    text = "[" + ",".join([row] * n) + "]"
    names = ["c%d" % k for k in range(cols)]
    ops = [{"op": "limit", "count": n - i} for i in range(63)]
    return "s021", [open_text(text)], query(names, ops), {}


def shape_long_names():
    # 256 columns named by 100 kB strings sharing all but their last bytes:
    # every lookup compares them byte by byte, every op copies them.
    names = ["n" * 100_000 + "%03d" % k for k in range(256)]
    rows = "[" + ",".join("[" + ",".join(["1"] * 256) + "]" for _ in range(20)) + "]"
    ops = [{"op": "distinct", "columns": names}] + [{"op": "limit", "count": 20}] * 62
    return "s021", [], ('{"type":"query_execute","columns":%s,"rows":%s,"ops":%s}'
                        % (json.dumps(names), rows, json.dumps(ops))), {}


SHAPES = {
    "many_groups": shape_many_groups,
    "many_float_groups": shape_many_float_groups,
    "many_aggs": shape_many_aggs,
    "medians_wide": shape_medians_wide,
    "sort_ties": shape_sort_ties,
    "sort_null_segments": shape_sort_nan_segments,
    "project_chain": shape_project_chain,
    "join_repeat": shape_join_repeat,
    "distinct_wide": shape_distinct_wide,
    "top_k_large": shape_top_k_nan,
    "window_partitions": shape_window_partitions,
    "wide_table_build": shape_wide_table_build,
    "wide_limits": shape_wide_limits,
    "long_names": shape_long_names,
}


def main():
    build_dir = sys.argv[1]
    for name in sys.argv[2:] or list(SHAPES):
        run_row(build_dir, name, SHAPES[name])


if __name__ == "__main__":
    main()
