#!/usr/bin/env python3
"""Grouped aggregates whose cells the engines share (repeated pairs) or read
from the rows (medians), on two builds: the SHA-256 of every whole reply must
match. Key shapes reach each engine (dense, banded, radix, fused, packed
keys, the whole table), over a resident dataset and inline rows.

    /usr/bin/python3 bench/query_aggregate_equality.py ROWS BUILD_BEFORE BUILD_AFTER
"""
import hashlib
import json
import os
import sys

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from request_kinds_rows import Worker  # noqa: E402

N = int(sys.argv[1])
r = np.random.default_rng(9)
a = r.integers(0, 1000, N); b = r.integers(0, 50, N); f = r.integers(0, 100000, N) + 0.5
u = r.integers(0, N, N)
v = np.round(r.random(N) * 1000, 2); w = np.round(r.normal(size=N), 3)
cells = []
for i in range(N):
    vn = "null" if i % 97 == 0 else repr(float(v[i]))
    wn = repr(float(w[i]))
    kn = "null" if i % 501 == 0 else str(int(a[i]))
    cells.append("[%s,%d,%r,%d,%s,%s]" % (kn, b[i], float(f[i]), u[i], vn, wn))
text = "[" + ",".join(cells) + "]"
cols = ["a", "b", "f", "u", "v", "w"]
def agg(by, pairs):
    return [{"op": "aggregate", "by": by, "aggs": [{"agg": x, "value": y} for x, y in pairs]}]
mix = [("sum", "v"), ("median", "v"), ("var", "w"), ("median", "v"), ("sum", "v"), ("median", "w"), ("count", "v"), ("std", "w"), ("avg", "v"), ("min", "w"), ("max", "v")]
plans = []
for by in ["a", "b", "f", "u", ["a", "b"], ["b", "f"], []]:
    for pairs in [mix, [("median", "v")] * 5, [("sum", "v"), ("sum", "v"), ("avg", "w")], [("median", "w"), ("count", "w")], [("var", "v"), ("median", "v")]]:
        plans.append(agg(by, pairs))
reqs = ['{"type":"query_execute","dataset":"ds_1","columns":%s,"ops":%s}' % (json.dumps(cols), json.dumps(p)) for p in plans]
small = ",".join(cells[:3000])
reqs += ['{"type":"query_execute","columns":%s,"rows":[%s],"ops":%s}' % (json.dumps(cols), small, json.dumps(p)) for p in plans]
out = {}
for name, path in [("base", sys.argv[2]), ("new", sys.argv[3])]:
    wk = Worker(path, "s000")
    wk.ask('{"type":"dataset_open","name":"t","value":{"columns":%s,"rows":%s}}' % (json.dumps(cols), text))
    out[name] = [hashlib.sha256(wk.ask(q).encode()).hexdigest() for q in reqs]
    wk.close()
same = sum(x == y for x, y in zip(out["base"], out["new"]))
print("requests", len(reqs), "identical", same)
for i, (x, y) in enumerate(zip(out["base"], out["new"])):
    if x != y: print("DIFF", i, reqs[i][-300:])
