#!/usr/bin/env python3
"""Framed means by key over a resident table, against pandas' rolling mean.

    python3 tests/query/framed_mean_test.py --build-dir build

On one worker_s021 (three cores), a table of 1,000,000 rows: g one of 100
keys (1% null), t whole numbers of 0 to 99,999 with ties (2% null), the
mean of t over 4 preceding rows and the current one, partitioned by g and
ordered by t. The plan runs that window 14 times over (each new column
dropped again but the last), about the work of one such window over
14,000,000 rows, and must answer within the call budget; its rows are
compared, through slices of the result, with pandas' rolling(5,
min_periods=1).mean() over the stable sort, within 1e-12 relative (a
frame of nulls only is null in both). One window more each in descending
order with nulls first, and over 40 preceding rows. With
VORN_FRAMED_MEAN_SMALL=1 (the sanitizer builds) the table is 100,000 rows
and the plan one window. Exits 1 naming the checks that fail.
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
        self.dir = tempfile.mkdtemp(prefix="vorn-framed-")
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
        return json.loads(self.conn.send_text(json.dumps(obj, separators=(",", ":"))))

    def close(self):
        self.conn.close()
        self.proc.kill()
        self.proc.wait()


def cells(values, valid):
    text = values.astype(np.int64).astype(str).astype(object)
    return np.where(valid, text, "null")


def expected_means(g, t, desc, nulls_last, preceding):
    """pandas: the rows stably sorted by g then t (nulls at the end or the start of each key), the
    rolling mean of t over each g's run, put back at each row's place."""
    frame = pd.DataFrame({"g": g, "t": t})
    order = frame.sort_values(["g", "t"], ascending=[True, not desc], kind="stable",
                              na_position="last" if nulls_last else "first")
    key = order["g"].fillna(-1.0)  # a null g is one partition of its own
    means = order.groupby(key, sort=False)["t"].rolling(preceding + 1, min_periods=1).mean()
    out = np.full(len(g), np.nan)
    out[means.index.get_level_values(-1).to_numpy()] = means.to_numpy()
    return out


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build-dir", required=True)
    args = parser.parse_args()
    small = os.environ.get("VORN_FRAMED_MEAN_SMALL") == "1"
    n, repeats = (100_000, 1) if small else (1_000_000, 14)
    r = np.random.default_rng(20270104)
    g = r.integers(0, 100, n).astype(float)
    t = r.integers(0, 100_000, n).astype(float)
    g_ok, t_ok = r.random(n) >= 0.01, r.random(n) >= 0.02
    g[~g_ok], t[~t_ok] = np.nan, np.nan
    bad = []
    w = Worker(os.path.join(os.path.abspath(args.build_dir), "worker_s021"))
    try:
        rows = cells(np.nan_to_num(g), g_ok) + "," + cells(np.nan_to_num(t), t_ok)
        text = '{"type":"dataset_open","name":"framed","value":{"columns":["g","t"],"rows":[[%s]]}}' % (
            "],[".join(rows.tolist()))
        reply = json.loads(w.conn.send_text(text))
        if "handle" not in reply:
            raise RuntimeError("dataset_open: %s" % str(reply)[:300])
        handle = reply["handle"]
        w.ask({"type": "query_execute", "dataset": handle, "columns": ["g", "t"], "ops": [{"op": "limit", "count": 1}]})
        # Slices of the result: its rows keep the table's order.
        slices = [(0, 20_000), (n // 2, 5_000), (n - 5_000, 5_000)]
        cases = [("%d framed means of %d rows" % (repeats, n), repeats, False, True, 4),
                 ("desc, nulls first", 1, True, False, 4),
                 ("40 preceding", 1, False, True, 40)]
        for name, count, desc, nulls_last, preceding in cases:
            window = {"op": "window", "fn": "framed", "agg": "avg", "value": "t", "preceding": preceding,
                      "partition_by": ["g"], "order_by": ["t"], "as": "w"}
            if desc:
                window["desc"] = [True]
            if not nulls_last:
                window["nulls_last"] = False
            ops = [window, {"op": "select", "columns": ["g", "t"]}] * (count - 1) + [window]
            expected = expected_means(g, t, desc, nulls_last, preceding)
            failed = len(bad)
            for offset, size in slices:
                reply = w.ask({"type": "query_execute", "dataset": handle, "columns": ["g", "t"],
                               "ops": ops + [{"op": "limit", "offset": offset, "count": size}]})
                if "result" not in reply:
                    bad.append("%s: %s" % (name, str(reply)[:300]))
                    break
                got = np.array([np.nan if row[2] is None else row[2] for row in reply["result"]["rows"]])
                want = expected[offset:offset + size]
                same_nulls = np.array_equal(np.isnan(got), np.isnan(want))
                ok = ~np.isnan(want)
                rel = np.abs(got[ok] - want[ok]) / np.maximum(np.abs(want[ok]), 1e-300) if same_nulls else None
                if got.shape != want.shape or not same_nulls or rel.max(initial=0.0) > 1e-12:
                    worst = int(np.argmax(rel)) if rel is not None and rel.size else 0
                    bad.append("%s, rows %d to %d: worst relative error %s at %d (got %s, expected %s)" % (
                        name, offset, offset + size, rel.max(initial=0.0) if rel is not None else "(nulls differ)",
                        worst, got[ok][worst] if rel is not None else "", want[ok][worst] if rel is not None else ""))
            print("%-44s %s" % (name, "ok" if len(bad) == failed else "FAILS"), flush=True)
    finally:
        w.close()
    for b in bad:
        print("FAILED " + b, file=sys.stderr)
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
