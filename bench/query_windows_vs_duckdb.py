#!/usr/bin/env python3
"""query_execute's window op against DuckDB on the same resident table, side by side.

Not part of CI. Reuses bench/query_vs_duckdb.py's driver: builds worker_s000
in build-qbench (unless --worker or --skip-build), installs @duckdb/node-api
into a temporary directory, opens one seeded table of 1,000,000 rows once in
the worker (dataset_open; the dataset cache keeps the parsed table) and loads
the same rows into an in-memory DuckDB. Both sides run on the same cores
(--cores, default 0-2: the worker and node under taskset, DuckDB with as many
threads), timed in turns (ours, DuckDB, ours, ...), medians printed as a
Markdown table.

Like with like: each side computes the window column over every row and
reduces it the same way, sum and count of the column (our plan: the window,
then an aggregate without keys; DuckDB: SELECT sum(w), count(w) FROM (SELECT
<fn> OVER (...) AS w FROM t)); both answers are printed as a check.
One more row times a cumulative sum by key over a resident dataset of
3,000,000 rows (ours only: it must answer within the budget).

    bench/query_windows_vs_duckdb.py [--reps 7] [--skip-build] [--worker PATH] [--cores 0-2]
                                     [--only NAME,...] [--ours-only] [--no-3m] [--hashes-only] [--large]

--large times only two large shapes against DuckDB (needs NumPy): a framed
mean over 4 preceding rows by key over a resident dataset of 14,000,000
rows, and an inner join of 5,000,000 rows with 1,000,000 distinct sparse
ids, each reduced by sum and count (--only framed or --only join keeps one).

--hashes-only prints the SHA-256 of each window's whole reply (no
aggregate, no DuckDB) over tables of at most 20,000 rows in many shapes
(NaN and null keys, desc, nulls_first), to show a change leaves them alone;
--hash-rows 300000 does so over a larger table, to compare one core
(--cores 0) with several. It then hashes hash joins' whole replies: sparse
keys on one right row or several, inner and left, through the serial and
the partitioned and parallel paths, and a join of many pairs past the
memory bound.
"""
import argparse
import hashlib
import json
import math
import os
import random
import statistics
import subprocess
import tempfile
import time

from peer import Worker
from query_vs_duckdb import BUILD, ROOT, install_duckdb, log, rows_text, start_duckdb

ROWS = 1_000_000


def generate(n, seed):
    rng = random.Random(seed)
    perm = list(range(n))
    rng.shuffle(perm)
    # g: 1,000 partitions; o: distinct order; k: order with ties; v: values.
    return ["g", "o", "k", "v"], [[rng.randrange(1000), perm[i], rng.randrange(100_000),
                                   round(rng.uniform(0, 1000), 2)] for i in range(n)]


# (name, our window op members, DuckDB window expression)
FUNCTIONS = [
    ("row_number", '"fn":"row_number"', "row_number() OVER (%s ORDER BY o)"),
    ("rank", '"fn":"rank"', "rank() OVER (%s ORDER BY k)"),
    ("dense_rank", '"fn":"dense_rank"', "dense_rank() OVER (%s ORDER BY k)"),
    ("lag", '"fn":"lag","value":"v"', "lag(v, 1) OVER (%s ORDER BY o)"),
    ("lead", '"fn":"lead","value":"v"', "lead(v, 1) OVER (%s ORDER BY o)"),
    ("cumulative sum", '"fn":"cumulative","agg":"sum","value":"v"',
     "sum(v) OVER (%s ORDER BY o ROWS BETWEEN UNBOUNDED PRECEDING AND CURRENT ROW)"),
    ("framed sum, 3 preceding", '"fn":"framed","agg":"sum","value":"v","preceding":3',
     "sum(v) OVER (%s ORDER BY o ROWS BETWEEN 3 PRECEDING AND CURRENT ROW)"),
    ("partition_total sum", '"fn":"partition_total","agg":"sum","value":"v"', "sum(v) OVER (%s)"),
]


def window_op(members, partitioned, ordered):
    order = ''
    if ordered:
        order = ',"order_by":["k"]' if '"rank"' in members or "dense_rank" in members else ',"order_by":["o"]'
    part = ',"partition_by":["g"]' if partitioned else ""
    return '{"op":"window",%s,"as":"w"%s%s}' % (members, part, order)


REDUCE = '{"op":"aggregate","by":[],"aggs":[{"agg":"sum","value":"w"},{"agg":"count","value":"w"}]}'


def hash_shapes(sizes=(1, 7, 300, 4095, 4096, 5000, 20000)):
    """Windows over tables of the given sizes: (table name, rows, ops)."""
    rng = random.Random(7)
    # Whole-number keys with nulls and -0.0 but no NaN (q1 few values, q2 more), drawn apart from the rest.
    qrng = random.Random(11)

    def whole(u, most):
        return None if u < 0.05 else (-0.0 if u < 0.08 else qrng.randrange(most) - most // 3)
    tables = {}
    for n in sizes:
        rows = []
        for i in range(n):
            def cell(kind):
                u = rng.random()
                if kind == "part":
                    return None if u < 0.05 else (float("nan") if u < 0.08 else (-0.0 if u < 0.1 else rng.randrange(9)))
                if kind == "ord":
                    return None if u < 0.05 else (float("nan") if u < 0.08 else (0.0 if u < 0.1 else
                                                  (-0.0 if u < 0.12 else rng.randrange(50) / 4)))
                if kind == "clean":
                    return rng.randrange(n)
                return None if u < 0.1 else round(rng.uniform(-100, 100), 3)
            r = [cell("part"), cell("part"), cell("ord"), cell("ord"), cell("clean"), cell("val")]
            # A NaN is written as a marker: the plan's project makes it (inf - inf).
            marks = [1 if isinstance(x, float) and math.isnan(x) else 0 for x in r[:4]]
            rows.append([0 if m else x for x, m in zip(r, marks + [0, 0])] + marks +
                        [whole(qrng.random(), 9), whole(qrng.random(), 60)])
        tables["h%d" % n] = (["p1", "p2", "o1", "o2", "c", "v", "m1", "m2", "m3", "m4", "q1", "q2"], rows)
    fns = ['"fn":"row_number"', '"fn":"rank"', '"fn":"dense_rank"', '"fn":"lag","value":"v"',
           '"fn":"lead","value":"v","offset":3', '"fn":"cumulative","agg":"sum","value":"v"',
           '"fn":"cumulative","agg":"avg","value":"v"', '"fn":"cumulative","agg":"min","value":"v"',
           '"fn":"framed","agg":"sum","value":"v","preceding":2', '"fn":"framed","agg":"max","value":"v","preceding":0',
           '"fn":"framed","agg":"count","value":"v","preceding":50', '"fn":"partition_total","agg":"avg","value":"v"']
    shapes = []
    for t in tables:
        for f in fns:
            single = "rank" in f
            for parts in ([], ["p1"], ["p1", "p2"], ["c"]):
                for ords, desc in ((["o1"], None), (["c"], [True]), (["o1", "o2"], [False, True]),
                                   (["o2", "c"], [True, False])):
                    if single and len(ords) != 1:
                        continue
                    for nl in (True, False):
                        op = '{"op":"window",%s,"as":"w","partition_by":%s,"order_by":%s%s,"nulls_last":%s}' % (
                            f, json.dumps(parts), json.dumps(ords),
                            ',"desc":%s' % json.dumps(desc) if desc else "", "true" if nl else "false")
                        shapes.append((t, NAN_PROJECT + "," + op))
            # Keys of whole numbers only, packed into one sort key.
            for parts in (["q1"], ["q1", "q2"], ["c", "q1"]):
                for ords, desc in ((["q2"], None), (["q2", "c"], [True, False]), (["c"], [True])):
                    if single and len(ords) != 1:
                        continue
                    for nl in (True, False):
                        op = '{"op":"window",%s,"as":"w","partition_by":%s,"order_by":%s%s,"nulls_last":%s}' % (
                            f, json.dumps(parts), json.dumps(ords),
                            ',"desc":%s' % json.dumps(desc) if desc else "", "true" if nl else "false")
                        shapes.append((t, op))
    return tables, shapes


def join_hash_shapes():
    """Hash joins over sparse keys (nulls, -0.0 and 0.0 among them), each key on one right row or on
    several, inner and left, through the serial paths (20,000 x 5,000 rows) and the partitioned and parallel
    ones (600,000 x 600,000), and a join of many pairs past the memory bound: (tables, [(table, ops)])."""
    rng = random.Random(5)
    tables, shapes = {}, []
    for n_left, n_right in ((20_000, 5_000), (600_000, 600_000)):
        ids = rng.sample(range(10 ** 12), n_right)
        # The small tables' zero on two rows (-0.0 is 0.0): their keys not each on one row.
        ids[0] = 0.0
        if n_right <= 5_000:
            ids[1] = -0.0

        def key(u, pool):
            return None if u < 0.02 else (rng.randrange(10 ** 13) if u < 0.12 else
                                          (-0.0 if u < 0.125 else rng.choice(pool)))
        unique = [[k, rng.randrange(1000)] for k in ids]
        many = [[ids[rng.randrange(n_right // 3)] if rng.random() > 0.01 else None, rng.randrange(1000)]
                for _ in range(n_right)]
        left = [[key(rng.random(), ids[:n_right // 2]), rng.randrange(1000)] for _ in range(n_left)]
        for name, rows in (("L%d" % n_left, left), ("U%d" % n_right, unique), ("M%d" % n_right, many)):
            tables[name] = (["k", "x"] if name[0] == "L" else ["k", "v"], rows)
        for right in ("U%d" % n_right, "M%d" % n_right):
            for how in ("inner", "left"):
                shapes.append(("L%d" % n_left, right, '{"op":"join","table":"d","on":"k","how":"%s"}' % how))
    tables["P"] = (["k", "x"], [[rng.randrange(300), i] for i in range(600_000)])
    shapes.append(("P", "P", '{"op":"join","table":"d","on":"k"}'))
    return tables, shapes


def nan_project():
    nodes = ['{"op":0,"value":1e308}', '{"op":4,"left":0,"right":0}', '{"op":3,"left":1,"right":1}']
    roots = []
    for j, name in enumerate(["p1", "p2", "o1", "o2", "c", "v"]):
        nodes.append('{"op":130,"column":"%s"}' % name)
        if j < 4:
            nodes.append('{"op":130,"column":"m%d"}' % (j + 1))
            at = len(nodes)
            nodes.append('{"op":150,"left":%d,"right":2,"extra":%d}' % (at - 1, at - 2))
        roots.append(len(nodes) - 1)
    return ('{"op":"project","expressions":{"nodes":[%s],"roots":%s},"names":["p1","p2","o1","o2","c","v"]}'
            % (",".join(nodes), json.dumps(roots)))


NAN_PROJECT = nan_project()


def cell_text(x):
    if x is None:
        return "null"
    if isinstance(x, float) and math.isnan(x):
        return '"NaN"'
    return repr(x)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--reps", type=int, default=7)
    ap.add_argument("--skip-build", action="store_true")
    ap.add_argument("--worker", default="")
    ap.add_argument("--cores", default="0-2")
    ap.add_argument("--only", default="")
    ap.add_argument("--ours-only", action="store_true")
    ap.add_argument("--no-3m", action="store_true")
    ap.add_argument("--hashes-only", action="store_true")
    ap.add_argument("--large", action="store_true", help="only the framed mean over 14,000,000 rows and the "
                    "join of 5,000,000 x 1,000,000 rows, each against DuckDB (needs NumPy)")
    ap.add_argument("--hash-rows", default="", help="with --hashes-only: table sizes (e.g. 300000 to compare "
                    "--cores 0 with --cores 0-2, the serial passes with the parallel ones)")
    args = ap.parse_args()
    if not args.skip_build and not args.worker:
        subprocess.run(["cmake", "-S", ROOT, "-B", BUILD, "-G", "Ninja", "-DCMAKE_BUILD_TYPE=Release",
                        "-DVORN_TESTS=OFF"], check=True, stdout=subprocess.DEVNULL)
        subprocess.run(["ninja", "-C", BUILD, "worker_s000"], check=True, stdout=subprocess.DEVNULL)
    binary = args.worker or os.path.join(BUILD, "worker_s000")
    tmp = tempfile.mkdtemp(prefix="vorn_wbench_")
    # The worker under taskset: its physical-core count follows the affinity it starts with.
    wrapper = os.path.join(tmp, "worker.sh")
    with open(wrapper, "w") as f:
        f.write('#!/bin/sh\nexec taskset -c %s %s "$@"\n' % (args.cores, binary))
    os.chmod(wrapper, 0o755)
    worker = Worker(wrapper, os.path.join(tmp, "worker.sock"))

    if args.hashes_only:
        tables, shapes = hash_shapes(tuple(int(x) for x in args.hash_rows.split(",")) if args.hash_rows else
                                     hash_shapes.__defaults__[0])
        handles = {}
        for name, (cols, rows) in tables.items():
            text = "[" + ",".join("[" + ",".join(cell_text(x) for x in r) + "]" for r in rows) + "]"
            reply = worker.ask('{"type":"dataset_open","name":"%s","value":{"columns":%s,"rows":%s}}'
                               % (name, json.dumps(cols), text))
            handles[name] = json.loads(reply)["handle"]
        total = hashlib.sha256()
        print("| table | window | reply bytes | SHA-256 |")
        print("|---|---|---|---|")
        for t, op in shapes:
            req = '{"type":"query_execute","dataset":"@%s","columns":%s,"ops":[%s]}' % (
                handles[t], json.dumps(tables[t][0]), op)
            whole = worker.ask(req).encode()
            total.update(whole)
            print("| %s | %s | %d | %s |" % (t, op, len(whole), hashlib.sha256(whole).hexdigest()))
        print("\nall %d replies: %s" % (len(shapes), total.hexdigest()))
        jtables, jshapes = join_hash_shapes()
        for name, (cols, rows) in jtables.items():
            text = "[" + ",".join("[" + ",".join("null" if x is None else x if isinstance(x, str) else repr(x)
                                                 for x in r) + "]" for r in rows) + "]"
            reply = worker.ask('{"type":"dataset_open","name":"%s","value":{"columns":%s,"rows":%s}}'
                               % (name, json.dumps(cols), text))
            handles[name] = json.loads(reply)["handle"]
        total = hashlib.sha256()
        print("\n| left | right | join | reply bytes | SHA-256 |")
        print("|---|---|---|---|---|")
        for left, right, op in jshapes:
            req = ('{"type":"query_execute","dataset":"%s","columns":%s,"tables":[{"name":"d","dataset":"%s",'
                   '"columns":%s}],"ops":[%s]}' % (handles[left], json.dumps(jtables[left][0]), handles[right],
                                                    json.dumps(jtables[right][0]), op))
            whole = worker.ask(req).encode()
            total.update(whole)
            print("| %s | %s | %s | %d | %s |" % (left, right, op, len(whole), hashlib.sha256(whole).hexdigest()))
        print("\nall %d join replies: %s" % (len(jshapes), total.hexdigest()))
        worker.close()
        return

    use_duck = not args.ours_only
    duck = None
    if use_duck:
        install_duckdb(tmp)
        duck, duck_run = start_duckdb(tmp, ["taskset", "-c", args.cores])

    if args.large:
        threads = 0
        if use_duck:
            duck_run("SET threads=%d" % len(os.sched_getaffinity(0) & set(parse_cores(args.cores))))
            threads = duck_run("SELECT current_setting('threads')", read=True)["rows"][0][0]
        try:
            rows = large_shapes(worker, duck_run if use_duck else None, tmp, args.reps,
                                [s for s in args.only.split(",") if s])
        finally:
            worker.close()
            if duck is not None:
                duck.stdin.close()
                duck.wait()
        print("| cores %s, medians of %d turns, each reduced by sum and count | query_execute | DuckDB (%s threads) "
              "| ratio (median of turns) |" % (args.cores, args.reps, threads))
        print("|---|---|---|---|")
        for label, ours, theirs, ratio, ans, theirs_ans in rows:
            print("| %s | %.1f ms | %.1f ms | %s |" % (label, ours, theirs, "%.2f" % ratio if theirs else "-"))
        return

    log("generating data")
    cols, rows = generate(ROWS, 42)
    reply = worker.ask('{"type":"dataset_open","name":"win","value":{"columns":%s,"rows":%s}}'
                       % (json.dumps(cols), rows_text(rows)))
    handle = json.loads(reply)["handle"]
    threads = 0
    if use_duck:
        csv = os.path.join(tmp, "win.csv")
        with open(csv, "w") as f:
            f.write(",".join(cols) + "\n")
            for r in rows:
                f.write(",".join(repr(x) for x in r) + "\n")
        duck_run("SET threads=%d" % len(os.sched_getaffinity(0) & set(parse_cores(args.cores))))
        duck_run("CREATE TABLE win AS SELECT * FROM read_csv('%s', header=true, columns={%s})"
                 % (csv, ", ".join("'%s': 'DOUBLE'" % c for c in cols)))
        threads = duck_run("SELECT current_setting('threads')", read=True)["rows"][0][0]
    del rows

    only = [s for s in args.only.split(",") if s]
    results = []
    for name, members, sql in FUNCTIONS:
        for partitioned in (False, True):
            label = name + (", partition_by g" if partitioned else "")
            if only and not any(o in label for o in only):
                continue
            ordered = "partition_total" not in name
            req = '{"type":"query_execute","dataset":"@%s","columns":%s,"ops":[%s,%s]}' % (
                handle, json.dumps(cols), window_op(members, partitioned, ordered), REDUCE)
            expr = sql % ("PARTITION BY g" if partitioned else "")
            query = "SELECT sum(w), count(w) FROM (SELECT %s AS w FROM win)" % expr
            first = worker.ask(req)
            if not first.startswith('{"result"'):
                raise RuntimeError("query_execute failed: " + first[:400])
            ans = json.loads(first)["result"]["rows"][0]
            theirs_ans = duck_run(query, read=True)["rows"][0] if use_duck else None
            ours, theirs = [], []
            for _ in range(args.reps):
                t0 = time.perf_counter()
                worker.ask(req)
                ours.append((time.perf_counter() - t0) * 1e3)
                if use_duck:
                    theirs += duck_run(query)["times"]
            row = (label, statistics.median(ours), statistics.median(theirs) if theirs else 0.0, ans, theirs_ans)
            results.append(row)
            log("%-40s ours %8.2f ms  duckdb %8.2f ms  answers %s / %s" % (label, row[1], row[2], ans, theirs_ans))

    big = None
    if not args.no_3m:
        cols3, rows3 = generate(3 * ROWS, 43)
        reply = worker.ask('{"type":"dataset_open","name":"win3","value":{"columns":%s,"rows":%s}}'
                           % (json.dumps(cols3), rows_text(rows3)))
        del rows3
        h3 = json.loads(reply)["handle"]
        req = '{"type":"query_execute","dataset":"@%s","columns":%s,"ops":[%s,%s]}' % (
            h3, json.dumps(cols3), window_op('"fn":"cumulative","agg":"sum","value":"v"', True, True), REDUCE)
        first = worker.ask(req)
        if not first.startswith('{"result"'):
            raise RuntimeError("3M cumulative failed: " + first[:400])
        ms = []
        for _ in range(max(3, args.reps // 2)):
            t0 = time.perf_counter()
            worker.ask(req)
            ms.append((time.perf_counter() - t0) * 1e3)
        big = (statistics.median(ms), json.loads(first)["result"]["rows"][0])
        log("3M cumulative sum by g: %.1f ms, %s" % big)
    worker.close()
    if duck is not None:
        duck.stdin.close()
        duck.wait()

    print("| window over 1,000,000 rows, then sum and count of it | query_execute | DuckDB (%s threads) | ratio |"
          % threads)
    print("|---|---|---|---|")
    for label, ours, theirs, ans, theirs_ans in results:
        ratio = "%.2f" % (ours / theirs) if theirs else "-"
        print("| %s | %.1f ms | %.1f ms | %s |" % (label, ours, theirs, ratio))
    if big is not None:
        print("\ncumulative sum by g over a resident dataset of 3,000,000 rows: %.1f ms (answer %s)" % big)


def numbers_text(columns):
    """A dataset_open value's rows from equal-length integer arrays."""
    import numpy as np
    cells = [np.asarray(c, dtype=np.int64).astype(str).astype(object) for c in columns]
    rows = cells[0]
    for c in cells[1:]:
        rows = rows + "," + c
    return "[[" + "],[".join(rows.tolist()) + "]]"


def numbers_csv(path, names, columns):
    import numpy as np
    cells = [np.asarray(c, dtype=np.int64).astype(str).astype(object) for c in columns]
    rows = cells[0]
    for c in cells[1:]:
        rows = rows + "," + c
    with open(path, "w") as f:
        f.write(",".join(names) + "\n" + "\n".join(rows.tolist()) + "\n")


def large_shapes(worker, duck_run, tmp, reps, only=()):
    """The two large shapes, each side on the same seeded rows, timed in turns: a framed mean over 4
    preceding rows by key over 14,000,000 resident rows (1,000 keys, the order with ties, the value the
    order column), and an inner join of 5,000,000 rows with 1,000,000 distinct sparse ids (every left
    row matches one). Each reduced by sum and count. Returns [(label, ours ms, DuckDB ms, ratio of the
    turns, our answer, DuckDB's)]."""
    import numpy as np
    rng = np.random.default_rng(47)
    n = 14_000_000
    g, t = rng.integers(0, 1000, n), rng.integers(0, 100_000, n)
    ids = rng.choice(10 ** 12, 1_000_000, replace=False)
    lk, x, v = (ids[rng.integers(0, 1_000_000, 5_000_000)], rng.integers(0, 1000, 5_000_000),
                rng.integers(0, 1000, 1_000_000))
    sets = {"big": (["g", "t"], [g, t]), "l": (["k", "x"], [lk, x]), "r": (["k", "v"], [ids, v])}
    del g, t, lk, x, v, ids
    handles = {}

    def open_set(name):
        cols, vals = sets.pop(name)
        log("opening", name)
        reply = worker.ask('{"type":"dataset_open","name":"%s","value":{"columns":%s,"rows":%s}}'
                           % (name, json.dumps(cols), numbers_text(vals)))
        handles[name] = json.loads(reply)["handle"]
        # Read once (a query of one row): the timed queries find its table built.
        worker.ask('{"type":"query_execute","dataset":"%s","columns":%s,"ops":[{"op":"limit","count":1}]}'
                   % (handles[name], json.dumps(cols, separators=(",", ":"))))
        if duck_run:
            csv = os.path.join(tmp, name + ".csv")
            numbers_csv(csv, cols, vals)
            duck_run("CREATE TABLE %s AS SELECT * FROM read_csv('%s', header=true, columns={%s})"
                     % (name, csv, ", ".join("'%s': 'DOUBLE'" % c for c in cols)))
            os.remove(csv)

    reduce_v = '{"op":"aggregate","by":[],"aggs":[{"agg":"sum","value":"d.v"},{"agg":"count","value":"d.v"}]}'
    shapes = [
        ("framed avg, 4 preceding, partition_by g, 14,000,000 rows", ["big"],
         lambda h: '{"type":"query_execute","dataset":"%s","columns":["g","t"],"ops":[{"op":"window",'
         '"fn":"framed","agg":"avg","value":"t","preceding":4,"partition_by":["g"],"order_by":["t"],"as":"w"},'
         '%s]}' % (h["big"], REDUCE),
         "SELECT sum(w), count(w) FROM (SELECT avg(t) OVER (PARTITION BY g ORDER BY t ROWS BETWEEN 4 PRECEDING "
         "AND CURRENT ROW) AS w FROM big)"),
        ("inner join 5,000,000 x 1,000,000 sparse ids", ["l", "r"],
         lambda h: '{"type":"query_execute","dataset":"%s","columns":["k","x"],"tables":[{"name":"d",'
         '"dataset":"%s","columns":["k","v"]}],"ops":[{"op":"join","table":"d","on":"k"},%s]}'
         % (h["l"], h["r"], reduce_v),
         "SELECT sum(v), count(v) FROM l JOIN r ON l.k = r.k"),
    ]
    out = []
    # Each shape's tables opened just before it: the dataset cache keeps the last ones parsed.
    for label, names, make, sql in shapes:
        if only and not any(o in label for o in only):
            continue
        for name in names:
            open_set(name)
        req = make(handles)
        first = worker.ask(req)
        if not first.startswith('{"result"'):
            raise RuntimeError("%s failed: %s" % (label, first[:400]))
        ans = json.loads(first)["result"]["rows"][0]
        theirs_ans = duck_run(sql, read=True)["rows"][0] if duck_run else None
        ours, theirs, ratios = [], [], []
        for _ in range(reps):
            t0 = time.perf_counter()
            worker.ask(req)
            ours.append((time.perf_counter() - t0) * 1e3)
            if duck_run:
                theirs += duck_run(sql)["times"]
                ratios.append(ours[-1] / theirs[-1])
        row = (label, statistics.median(ours), statistics.median(theirs) if theirs else 0.0,
               statistics.median(ratios) if ratios else 0.0, ans, theirs_ans)
        log("%-58s ours %8.1f ms  duckdb %8.1f ms  answers %s / %s" % (label, row[1], row[2], ans, theirs_ans))
        out.append(row)
    return out


def parse_cores(spec):
    out = []
    for part in spec.split(","):
        if "-" in part:
            a, b = part.split("-")
            out += range(int(a), int(b) + 1)
        else:
            out.append(int(part))
    return out


if __name__ == "__main__":
    main()
