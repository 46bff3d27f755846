"""Runs SQL over the tables of a JSON file with the standard sqlite3 module.

Input (argv[1]): {"tables": {name: {"columns": [...], "rows": [[...], ...]}},
"queries": [sql, ...]}. Every table gets an extra column rid, the row's
position, so that queries can ask for input order. Output on stdout: a JSON
array with one list of result rows per query.

var_samp, std_samp and median are registered as aggregates over the
non-null values: the sample variance (divisor n - 1) from two passes of
exactly rounded sums, its square root, and statistics.median.

Run with no arguments, it checks itself on a small table against values
written out by hand and exits non-zero on a mismatch.
"""
import json
import math
import sqlite3
import statistics
import sys


class Values:
    def __init__(self):
        self.v = []

    def step(self, x):
        if x is not None:
            self.v.append(x)


def sample_variance(v):
    if len(v) < 2:
        return None
    mean = math.fsum(v) / len(v)
    return math.fsum((x - mean) ** 2 for x in v) / (len(v) - 1)


class VarSamp(Values):
    def finalize(self):
        return sample_variance(self.v)


class StdSamp(Values):
    def finalize(self):
        var = sample_variance(self.v)
        return None if var is None else math.sqrt(var)


class Median(Values):
    def finalize(self):
        return statistics.median(self.v) if self.v else None


def run(spec):
    db = sqlite3.connect(":memory:")
    db.create_aggregate("var_samp", 1, VarSamp)
    db.create_aggregate("std_samp", 1, StdSamp)
    db.create_aggregate("median", 1, Median)
    for name, t in spec["tables"].items():
        cols = ", ".join('"%s"' % c for c in t["columns"])
        db.execute('CREATE TABLE "%s" (rid INTEGER, %s)' % (name, cols))
        marks = ", ".join("?" * (len(t["columns"]) + 1))
        db.executemany('INSERT INTO "%s" VALUES (%s)' % (name, marks),
                       ([i] + row for i, row in enumerate(t["rows"])))
        for c in t["columns"]:
            db.execute('CREATE INDEX "%s_%s" ON "%s" ("%s")' % (name, c, name, c))
    return [[list(r) for r in db.execute(q)] for q in spec["queries"]]


SELF_CHECK = [
    ("SELECT var_samp(x), std_samp(x), median(x) FROM t", [[1.6666666666666667, 1.2909944487358056, 2.5]]),
    ("SELECT g, count(x), median(x), var_samp(x) FROM t GROUP BY g ORDER BY g",
     [[1.0, 3, 2.0, 2.3333333333333335], [2.0, 1, 3.0, None]]),
    ("SELECT rid FROM t WHERE x IS NULL", [[3]]),
    ("SELECT rid FROM t ORDER BY x DESC, rid", [[4], [2], [1], [0], [3]]),
]


def self_check():
    spec = {"tables": {"t": {"columns": ["g", "x"],
                             "rows": [[1.0, 1.0], [1.0, 2.0], [2.0, 3.0], [2.0, None], [1.0, 4.0]]}},
            "queries": [q for q, _ in SELF_CHECK]}
    failed = 0
    for (query, want), got in zip(SELF_CHECK, run(spec)):
        ok = got == want
        failed += not ok
        print("%s %s\n       oracle: %s\n       by hand: %s" % ("ok  " if ok else "FAIL", query, got, want))
    print("\n%d passed, %d failed" % (len(SELF_CHECK) - failed, failed))
    return 1 if failed else 0


def main():
    if len(sys.argv) < 2:
        sys.exit(self_check())
    with open(sys.argv[1]) as f:
        spec = json.load(f)
    sys.stdout.write(json.dumps(run(spec)))


main()
