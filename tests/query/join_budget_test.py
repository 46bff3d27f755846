#!/usr/bin/env python3
"""Joins of millions of rows against the call budget, through a worker_s021.

    python3 tests/query/join_budget_test.py --build-dir build

A join of 5,000,000 rows with a resident table of 1,000,000 distinct sparse
ids (a tenth of the left keys missing from it) answers within the budget:
its joined rows counted and its first rows compared with NumPy's; the same
join twelve times over, a plan about twelve times its work (some eight of
them fit), is refused by the budget's steps (`call work budget spent`), not
by the CPU backstop. With VORN_JOIN_BUDGET_SMALL=1 (the sanitizer builds)
the tables are 2,000,000 and 400,000 rows, joined 5 times to answer and 31
times to be refused (some twenty-two fit). The worker runs on three cores.
Exits 1 naming the checks that fail.
"""

import argparse
import json
import os
import re
import subprocess
import sys
import tempfile

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "examples"))
from vorn_client import connect_started  # noqa: E402


class Worker:
    def __init__(self, binary):
        self.dir = tempfile.mkdtemp(prefix="vorn-join-budget-")
        path = os.path.join(self.dir, "w.sock")
        cpus = sorted(os.sched_getaffinity(0))[:3]
        self.proc = subprocess.Popen([binary, "--server", path], stdout=subprocess.DEVNULL,
                                     preexec_fn=lambda: os.sched_setaffinity(0, cpus))
        try:
            self.conn = connect_started(self.proc, path, 20)
        except Exception:
            self.proc.kill()
            raise
        self.conn.timeout = 600

    def ask(self, obj):
        return json.loads(self.conn.send_text(obj if isinstance(obj, str) else json.dumps(obj, separators=(",", ":"))))

    def open(self, name, columns, values):
        rows = values[0].astype(str).astype(object)
        for c in values[1:]:
            rows = rows + "," + c.astype(str).astype(object)
        body = "],[".join(rows.tolist())
        reply = self.ask('{"type":"dataset_open","name":"%s","value":{"columns":%s,"rows":[[%s]]}}' % (
            name, json.dumps(columns), body))
        if "handle" not in reply:
            raise RuntimeError("dataset_open %s: %s" % (name, str(reply)[:300]))
        return reply["handle"]

    def close(self):
        self.conn.close()
        self.proc.kill()
        self.proc.wait()


def joins(hl, hr, count, tail):
    """`count` inner joins of the left table with `d` on k, each but the last one's right columns dropped again."""
    step = [{"op": "join", "table": "d", "on": "k"}, {"op": "select", "columns": ["k", "x"]}]
    return {"type": "query_execute", "dataset": hl, "columns": ["k", "x"], "ops": (step * count)[:-1] + tail,
            "tables": [{"name": "d", "dataset": hr, "columns": ["k", "v"]}]}


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build-dir", required=True)
    args = parser.parse_args()
    small = os.environ.get("VORN_JOIN_BUDGET_SMALL") == "1"
    left_rows, right_rows, answered, refused = (2_000_000, 400_000, 5, 31) if small else (5_000_000, 1_000_000, 1, 12)
    r = np.random.default_rng(20270104)
    ids = r.choice(10 ** 12, right_rows, replace=False)
    v = r.integers(0, 1000, right_rows)
    pick = r.integers(0, right_rows, left_rows)
    hit = r.random(left_rows) >= 0.1
    k = np.where(hit, ids[pick], ids[pick] + 10 ** 13)
    x = r.integers(0, 1000, left_rows)
    bad = []
    w = Worker(os.path.join(os.path.abspath(args.build_dir), "worker_s021"))
    try:
        hl, hr = w.open("left", ["k", "x"], [k, x]), w.open("right", ["k", "v"], [ids, v])
        # Each left row with a key among the ids matches its one right row, in left order.
        matched = np.flatnonzero(hit)
        first = [[float(k[i]), float(x[i]), float(k[i]), float(v[pick[i]])] for i in matched[:3]]
        name = "%d join(s) of %d x %d rows" % (answered, left_rows, right_rows)
        reply = w.ask(joins(hl, hr, answered, [{"op": "limit", "count": 3}]))
        if "result" not in reply:
            bad.append("%s: %s" % (name, str(reply)[:300]))
        else:
            detail = reply["lineage"][2 * answered - 2].get("detail", "")
            if reply["result"]["rows"] != first or not detail.startswith("%d joined rows" % len(matched)):
                bad.append("%s: got %s (%s), expected %s (%d joined rows)" % (
                    name, reply["result"]["rows"], detail, first, len(matched)))
        print("%-44s %s" % (name, "ok" if not bad else "FAILS"), flush=True)

        name = "%d joins of %d x %d rows" % (refused, left_rows, right_rows)
        failed = len(bad)
        reply = w.ask(joins(hl, hr, refused, [{"op": "limit", "count": 3}]))
        message = reply.get("error_message", "")
        if reply.get("error_code") != "query_op_failed" or not re.fullmatch(
                r"op [0-9]+ \(join\): call work budget spent( at once)?", message):
            bad.append("%s: expected the budget's refusal, got %s" % (name, str(reply)[:300]))
        print("%-44s %s" % (name, "ok" if len(bad) == failed else "FAILS"), flush=True)
    finally:
        w.close()
    for b in bad:
        print("FAILED " + b, file=sys.stderr)
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
