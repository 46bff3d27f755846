"""Runs SQL over the tables of a JSON file with the standard sqlite3 module.

Input (argv[1]): {"tables": {name: {"columns": [...], "rows": [[...], ...]}},
"queries": [sql, ...]}. Every table gets an extra column rid, the row's
position, so that queries can ask for input order. Output on stdout: a JSON
array with one list of result rows per query.

var_samp, std_samp and median are registered as aggregates over the
non-null values: the sample variance (divisor n - 1) from two passes of
exactly rounded sums, its square root, and statistics.median.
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


def main():
    with open(sys.argv[1]) as f:
        spec = json.load(f)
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
    out = [[list(r) for r in db.execute(q)] for q in spec["queries"]]
    sys.stdout.write(json.dumps(out))


main()
