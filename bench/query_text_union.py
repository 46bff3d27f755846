#!/usr/bin/env python3
"""Unions over a resident table of 3,000,000 distinct texts, beside the same
union over numbers, for two worker builds side by side.

    python3 bench/query_text_union.py WORKER_BEFORE WORKER_AFTER [--rows N] [--reps R] [--cores 1,3,all]
        [--cpus 1=3,3=3-5,all=3-14]

Each build runs on a fresh worker under taskset for each core count (1: cpu
3, 3: cpus 3-5, all: cpus 3-14; --cpus names others). A dataset of N rows (a text column of N
distinct texts in shuffled order, 12 bytes or with --long 19, and a number column) is opened and its
table built by a first `limit 1` (the read of the table, timed); then, timed
(median wall and the worker's CPU over R runs): one row appended (a text
new to the table), the table appended to itself 8 times, and the same 8
self-appends over a table of numbers; each reduced by a `limit 1`. Beside
them, untimed, the unions' texts reduced to a reply that reads every row's
text (min, max and count of the texts by a key, and a filter on one text):
the hashes of those the before build answers must agree between the builds.
Prints a markdown table.
"""

import argparse
import hashlib
import json
import os
import random
import statistics
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from peer import Worker  # noqa: E402

CORES = {"1": "3", "3": "3-5", "all": "3-14"}


def cpu_of(pid):
    with open("/proc/%d/stat" % pid) as f:
        parts = f.read().rsplit(")", 1)[1].split()
    return (int(parts[11]) + int(parts[12])) / os.sysconf("SC_CLK_TCK")


def query(handle, columns, ops, tables=()):
    return json.dumps({"type": "query_execute", "dataset": handle, "columns": columns, "ops": ops,
                       "tables": list(tables)}, separators=(",", ":"))


def start(binary, cores):
    """A worker on the given cpus (taskset execs it, keeping the pid)."""
    sock = os.path.join(tempfile.mkdtemp(prefix="vorn-union-"), "w.sock")
    wrapper = os.path.join(os.path.dirname(sock), "pinned")
    with open(wrapper, "w") as f:
        f.write("#!/bin/sh\nexec taskset -c %s %s \"$@\"\n" % (CORES[cores], binary))
    os.chmod(wrapper, 0o755)
    return Worker(wrapper, sock)


def measure(binary, cores, n, reps, texts):
    w = start(binary, cores)
    proc = w.proc
    out = {}
    rows = ",".join('["%s",%d]' % (t, i % 1000) for i, t in enumerate(texts))
    ht = json.loads(w.ask('{"type":"dataset_open","name":"t","value":{"columns":["s","k"],"rows":[%s]}}' % rows))["handle"]
    nums = ",".join("[%d,%d]" % (i * 7919 % n, i % 1000) for i in range(n))
    hn = json.loads(w.ask('{"type":"dataset_open","name":"n","value":{"columns":["s","k"],"rows":[%s]}}' % nums))["handle"]
    cols = ["s", "k"]
    limit = {"op": "limit", "count": 1}

    def timed(text):
        c0, t0 = cpu_of(proc.pid), time.perf_counter()
        reply = w.ask(text)
        t1, c1 = time.perf_counter(), cpu_of(proc.pid)
        if '"result"' not in reply[:200]:
            return None, json.loads(reply).get("error", reply[:200])
        return t1 - t0, c1 - c0

    out["read the table"] = timed(query(ht, cols, [limit]))
    timed(query(hn, cols, [limit]))
    one = {"name": "one", "columns": cols, "rows": [[texts[0] + "-new", 1]]}
    self_t = {"name": "t", "dataset": ht, "columns": cols}
    self_n = {"name": "t", "dataset": hn, "columns": cols}
    cases = [("append one row", query(ht, cols, [{"op": "union", "tables": ["one"]}, limit], [one])),
             ("8 self-appends, texts", query(ht, cols, [{"op": "union", "tables": ["t"] * 8}, limit], [self_t])),
             ("8 self-appends, numbers", query(hn, cols, [{"op": "union", "tables": ["t"] * 8}, limit], [self_n]))]
    for name, text in cases:
        got = [timed(text) for _ in range(reps)]
        refused = [g[1] for g in got if g[0] is None]
        out[name] = ("refused: " + refused[0][:60], "") if refused else \
            (statistics.median(g[0] for g in got), statistics.median(g[1] for g in got))
    # Replies that read every row's text, each hashed (a refusal by its error).
    hashes = []
    mid = texts[len(texts) // 2]
    reduce = [{"op": "aggregate", "by": "k", "aggs": [{"agg": "min", "value": "s"}, {"agg": "max", "value": "s"},
                                                      {"agg": "count", "value": "s"}]},
              {"op": "sort", "by": ["k"]}]
    pick = {"op": "filter", "predicate": {"nodes": [{"op": 130, "column": "s"}, {"op": 0, "text": mid},
                                                    {"op": 104, "left": 0, "right": 1}]}}
    for tables, names in (([one], ["one"]), ([self_t], ["t"] * 8)):
        for tail in (reduce, [pick]):
            reply = w.ask(query(ht, cols, [{"op": "union", "tables": names}] + tail, tables))
            hashes.append(hashlib.sha256(reply.encode()).hexdigest()[:16] if '"result"' in reply[:200] else None)
    w.close()
    return out, hashes


def main():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("before")
    p.add_argument("after")
    p.add_argument("--rows", type=int, default=3_000_000)
    p.add_argument("--reps", type=int, default=3)
    p.add_argument("--cores", default="1,3,all")
    p.add_argument("--cpus", default="", help="the cpus of a core count, e.g. 1=0,3=0-2")
    p.add_argument("--long", action="store_true", help="texts past the short-string buffer (19 bytes)")
    a = p.parse_args()
    for pair in filter(None, a.cpus.split(",")):
        count, cpus = pair.split("=")
        CORES[count] = cpus
    r = random.Random(7)
    texts = [("customer-%07d-\u00e9" if a.long else "name-%07d") % i for i in range(a.rows)]
    r.shuffle(texts)
    print("| cores | case | before wall s | before CPU s | after wall s | after CPU s | hashes |")
    print("|---|---|---|---|---|---|---|")
    for cores in a.cores.split(","):
        res = {}
        for side, binary in (("before", a.before), ("after", a.after)):
            res[side] = measure(binary, cores, a.rows, a.reps, texts)
        pairs = [(x, y) for x, y in zip(res["before"][1], res["after"][1]) if x is not None]
        same = "%s, %d of %d answered before" % ("same" if all(x == y for x, y in pairs) else "DIFFER", len(pairs),
                                                 len(res["after"][1]))
        for case in res["after"][0]:
            b, f = res["before"][0][case], res["after"][0][case]
            show = lambda x, f: x if isinstance(x, str) else f % x  # noqa: E731
            print("| %s | %s | %s | %s | %s | %s | %s |" % (cores, case, show(b[0], "%.3f"), show(b[1], "%.2f"),
                                                         show(f[0], "%.3f"), show(f[1], "%.2f"), same), flush=True)


if __name__ == "__main__":
    main()
