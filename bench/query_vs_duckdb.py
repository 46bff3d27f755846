#!/usr/bin/env python3
"""query_execute against DuckDB on the same resident data, side by side.

Not part of CI. Builds worker_s000 in a Release tree (build-qbench), installs
the npm package @duckdb/node-api into a temporary directory, generates the
tables with one seeded generator, opens them once in the worker
(dataset_open; the dataset cache keeps the parsed table) and loads the same
rows into an in-memory DuckDB, then times each workload on both, interleaved
(ours, DuckDB, ours, DuckDB, ...), and prints a Markdown table of medians.

Neither side ships its result back: our plans end with a limit of one row
(the op before it has built the whole result), DuckDB's queries materialise
into a temporary table. Both sides' result row counts are printed as a check.
One more row times the first query over a freshly opened dataset of 1,000,000
rows x 18 columns (a limit of 5 rows, its table built from the text; the
dataset is opened before and closed after each run, untimed), beside DuckDB
reading the same rows from CSV into a table. The text workloads run over a
table of 1,000,000 rows whose text key holds 1,000 names of 8 to 24 bytes
(a dimension of 10,000 names beside it), and one of 1,000,000 distinct
text ids (10,000 of them beside it, and another 1,000,000 distinct ids,
100,000 of them shared); DuckDB holds the texts as VARCHAR.
Under taskset (say -c 0-2) both sides run on those cores: DuckDB is given a
thread a core, as the worker's pool is.

    bench/query_vs_duckdb.py [--reps 7] [--skip-build] [--only NAME,...] [--hugetlb] [--hashes | --hashes-only]
                             [--worker PATH] [--old-worker PATH [--old-texts]] [--ours-only]

--hashes also prints, outside the timed runs, the SHA-256 of each workload's
whole reply (its plan without the closing limit), so a speed-up can be shown
to leave every byte alone; --hashes-only prints just those (no DuckDB).
--worker runs that worker_s000 binary instead of building one (a tree before
a change, say); --ours-only times our side alone, without DuckDB.
--old-worker times a second worker_s000 (an older tree's) in turns beside
ours, on the same datasets, and adds its column and our ratio to it; the
text workloads are left blank for it (a tree before text columns read a
text cell as 0.0) unless --old-texts says it reads them.
"""
import hashlib
import argparse
import atexit
import json
import os
import random
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

from peer import Worker

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BUILD = os.path.join(ROOT, "build-qbench")
DUCKDB_PACKAGE = "@duckdb/node-api@1.5.6-r.1"
ROWS = 1_000_000

NODE_DRIVER = r"""
import { DuckDBInstance } from '@duckdb/node-api';
import * as readline from 'node:readline';
const instance = await DuckDBInstance.create(':memory:');
const con = await instance.connect();
const big = (k, v) => typeof v === 'bigint' ? Number(v) : v;
for await (const line of readline.createInterface({ input: process.stdin })) {
  const cmd = JSON.parse(line);
  const times = [];
  let rows = null;
  try {
    for (let i = 0; i < (cmd.reps ?? 1); i++) {
      const t0 = process.hrtime.bigint();
      if (cmd.read) rows = (await con.runAndReadAll(cmd.sql)).getRows();
      else await con.run(cmd.sql);
      times.push(Number(process.hrtime.bigint() - t0) / 1e6);
    }
    process.stdout.write(JSON.stringify({ times, rows }, big) + '\n');
  } catch (e) {
    process.stdout.write(JSON.stringify({ error: String(e) }) + '\n');
  }
}
"""


SETTLE_S = 0.1


def log(*a):
    print(*a, file=sys.stderr, flush=True)


# ---- data: one seeded generator for both sides ----

def install_duckdb(tmp):
    """Installs the DuckDB package and the node driver into tmp."""
    log("installing", DUCKDB_PACKAGE, "into", tmp)
    subprocess.run(["npm", "install", "--silent", "--no-audit", "--no-fund", "--prefix", tmp, DUCKDB_PACKAGE],
                   check=True)
    with open(os.path.join(tmp, "driver.mjs"), "w") as f:
        f.write(NODE_DRIVER)


def start_duckdb(tmp, prefix=()):
    """The node driver installed in tmp, started behind prefix (e.g. taskset), and a function that runs SQL on it
    (reps times, timing each; read: return the rows)."""
    duck = subprocess.Popen([*prefix, "node", os.path.join(tmp, "driver.mjs")], cwd=tmp, stdin=subprocess.PIPE,
                            stdout=subprocess.PIPE, text=True)

    def run(sql, reps=1, read=False):
        duck.stdin.write(json.dumps({"sql": sql, "reps": reps, "read": read}) + "\n")
        duck.stdin.flush()
        out = json.loads(duck.stdout.readline())
        if "error" in out:
            raise RuntimeError("duckdb: " + out["error"] + "\n" + sql)
        return out

    return duck, run


def generate():
    rng = random.Random(42)
    n = ROWS
    perm = list(range(n))
    rng.shuffle(perm)
    tables = {}
    # The main table of workloads.
    tables["base"] = (["id", "k", "g", "v", "o"],
                      [[i, rng.randrange(100_000), rng.randrange(1000), round(rng.uniform(0, 1000), 2), perm[i]]
                       for i in range(n)])
    dim_keys = list(range(100_000))
    rng.shuffle(dim_keys)
    tables["dim"] = (["k", "w"], [[k, round(rng.uniform(0, 10), 3)] for k in dim_keys])
    # Group-by tables: integer keys, fractional keys, two keys, nulls.
    tables["gint"] = (["k1k", "k100k", "k1m", "v"],
                      [[rng.randrange(1000), rng.randrange(100_000), rng.randrange(1_000_000),
                        round(rng.uniform(0, 1000), 2)] for _ in range(n)])
    tables["gflt"] = (["f1k", "f100k", "f1m", "v"],
                      [[rng.randrange(1000) + 0.25, rng.randrange(100_000) + 0.5,
                        round(rng.uniform(0, 1000), 4), round(rng.uniform(0, 1000), 2)] for _ in range(n)])
    tables["gmix"] = (["a", "b", "f100k", "vn"],
                      [[rng.randrange(100), rng.randrange(50), rng.randrange(100_000) + 0.5,
                        None if rng.random() < 0.01 else round(rng.uniform(0, 1000), 2)] for _ in range(n)])
    # Text tables: a name of 1,000 (8 to 24 bytes) beside a numeric key and a
    # value; 10,000 names of a dimension (the 1,000 among them); 1,000,000
    # distinct ids, and 10,000 of them with a value.
    letters = "abcdefghijklmnopqrstuvwxyz"
    names = sorted({"".join(rng.choice(letters) for _ in range(rng.randrange(8, 25))) for _ in range(12_000)})
    rng.shuffle(names)
    dim_names, names = names[:10_000], names[:1000]
    tables["txt"] = (["name", "n", "v"],
                     [[rng.choice(names), rng.randrange(100), round(rng.uniform(0, 1000), 2)] for _ in range(n)])
    tables["tdim"] = (["name", "w"], [[s, round(rng.uniform(0, 10), 3)] for s in dim_names])
    ids = ["id-%07d" % i for i in perm]
    tables["tid"] = (["id", "v"], [[ids[i], round(rng.uniform(0, 1000), 2)] for i in range(n)])
    tables["tids"] = (["id", "w"], [[ids[i * 97], round(rng.uniform(0, 10), 3)] for i in range(10_000)])
    # Another 1,000,000 distinct ids, 100,000 of them among the first table's.
    other = [ids[i * 10] for i in range(100_000)] + ["id-%07d" % x for x in rng.sample(range(ROWS, 10 * ROWS), 900_000)]
    rng.shuffle(other)
    tables["tidm"] = (["id", "w"], [[s, round(rng.uniform(0, 10), 3)] for s in other])
    return tables


# The first query over a freshly opened dataset builds its table from the
# text: 1,000,000 rows of 18 columns, timed with a limit of 5 rows.
BUILT_NAME = "limit 5, table built from a fresh 1M x 18 dataset"


def wide_table():
    rng = random.Random(18)
    cols = ["c%d" % j for j in range(18)]
    return cols, [[round(rng.uniform(0, 1000), 2) for _ in cols] for _ in range(ROWS)]


def cell(x):
    return "null" if x is None else json.dumps(x) if isinstance(x, str) else repr(x)


def rows_text(rows):
    return "[" + ",".join("[" + ",".join(cell(x) for x in r) + "]" for r in rows) + "]"


# ---- our side: a worker over its Unix socket ----

def our_result_rows(reply):
    # The shape of the op before the final limit: "<rows> rows x <cols> cols".
    lineage = json.loads(reply)["lineage"]
    return int(lineage[-2]["shape"].split(" rows")[0])


# ---- workloads ----

def agg_ops(by, pairs):
    aggs = ",".join('{"agg":"%s","value":"%s"}' % (a, v) for a, v in pairs)
    return '{"op":"aggregate","by":%s,"aggs":[%s]}' % (json.dumps(by), aggs)


def agg_sql(table, keys, pairs, where=""):
    names = {"sum": "sum", "avg": "avg", "min": "min", "max": "max", "count": "count", "var": "var_samp",
             "std": "stddev_samp"}
    cols = ", ".join("%s(%s)" % (names[a], v) for a, v in pairs)
    key_list = ", ".join(keys)
    select = (key_list + ", " + cols) if keys else cols
    group = (" GROUP BY " + key_list) if keys else ""
    return "SELECT %s FROM %s%s%s" % (select, table, where, group)


FIVE = [("sum", "v"), ("avg", "v"), ("min", "v"), ("max", "v"), ("count", "v")]
WORKLOADS = [
    # (name, dataset, our ops before the final limit, DuckDB SELECT, note)
    ("filter v > 500", "base",
     '{"op":"filter","predicate":{"nodes":[{"op":130,"column":"v"},{"op":0,"value":500},{"op":102,"left":0,"right":1}]}}',
     "SELECT * FROM base WHERE v > 500", "core"),
    # A limit right after a sort keeps only the rows it can answer: a limit of every row keeps this a whole sort.
    ("sort by v", "base", '{"op":"sort","by":"v"},{"op":"limit"}', "SELECT * FROM base ORDER BY v NULLS LAST", "core"),
    ("sort by v, limit 100", "base", '{"op":"sort","by":"v"},{"op":"limit","count":100}',
     "SELECT * FROM base ORDER BY v NULLS LAST LIMIT 100", "core; the sort builds the 100 rows"),
    ("top_k 100 by v", "base", '{"op":"top_k","by":"v","k":100}',
     "SELECT * FROM base ORDER BY v DESC NULLS LAST LIMIT 100", "core"),
    ("hash join 1M x 100k", "base", '{"op":"join","table":"dim","on":"k"}',
     "SELECT base.*, dim.k AS dk, dim.w FROM base JOIN dim ON base.k = dim.k", "core; dim from the dataset cache"),
    ("window row_number (20k rows)", "base",
     '{"op":"filter","predicate":{"nodes":[{"op":130,"column":"id"},{"op":0,"value":20000},{"op":100,"left":0,"right":1}]}},'
     '{"op":"window","fn":"row_number","as":"rn","partition_by":["g"],"order_by":["o"]}',
     "SELECT *, row_number() OVER (PARTITION BY g ORDER BY o) AS rn FROM base WHERE id < 20000", "core"),
    ("aggregate by g (1k groups, 5 aggs)", "base", agg_ops("g", FIVE), agg_sql("base", ["g"], FIVE), "core"),
    ("int key, 1k groups, sum", "gint", agg_ops("k1k", [("sum", "v")]), agg_sql("gint", ["k1k"], [("sum", "v")]),
     "coded-dense"),
    ("int key, 1k groups, var+std", "gint", agg_ops("k1k", [("var", "v"), ("std", "v")]),
     agg_sql("gint", ["k1k"], [("var", "v"), ("std", "v")]), "dense"),
    ("int key, 100k groups, sum", "gint", agg_ops("k100k", [("sum", "v")]),
     agg_sql("gint", ["k100k"], [("sum", "v")]), "coded-dense, domain scan"),
    ("int key, ~632k groups, sum", "gint", agg_ops("k1m", [("sum", "v")]), agg_sql("gint", ["k1m"], [("sum", "v")]),
     "coded-dense, 2 workers"),
    ("int key, ~632k groups, 5 aggs", "gint", agg_ops("k1m", FIVE), agg_sql("gint", ["k1m"], FIVE),
     "coded-dense, 1 worker"),
    ("float key, 1k groups, 5 aggs", "gflt", agg_ops("f1k", FIVE), agg_sql("gflt", ["f1k"], FIVE), "banded"),
    ("float key, 100k groups, 5 aggs", "gflt", agg_ops("f100k", FIVE), agg_sql("gflt", ["f100k"], FIVE), "fused radix"),
    ("float key, ~1M groups, 5 aggs", "gflt", agg_ops("f1m", FIVE), agg_sql("gflt", ["f1m"], FIVE), "fused radix"),
    ("float key, 100k groups, 1% null values", "gmix", agg_ops("f100k", [(a, "vn") for a, _ in FIVE]),
     agg_sql("gmix", ["f100k"], [(a, "vn") for a, _ in FIVE]), "radix via the chooser"),
    ("two int keys 100 x 50, 5 aggs", "gmix", agg_ops(["a", "b"], [(a, "vn") for a, _ in FIVE]),
     agg_sql("gmix", ["a", "b"], [(a, "vn") for a, _ in FIVE]), "packed-key"),
    ("no key, 5 aggs", "gint", agg_ops([], FIVE), agg_sql("gint", [], FIVE), "whole table"),
    # Text columns.
    ("text key (1k names), sum, avg, count", "txt", agg_ops("name", [("sum", "v"), ("avg", "v"), ("count", "v")]),
     agg_sql("txt", ["name"], [("sum", "v"), ("avg", "v"), ("count", "v")]), "text"),
    ("text and int key, sum", "txt", agg_ops(["name", "n"], [("sum", "v")]),
     agg_sql("txt", ["name", "n"], [("sum", "v")]), "text"),
    ("filter name = text", "txt",
     '{"op":"filter","predicate":{"nodes":[{"op":130,"column":"name"},{"op":0,"text":"mmmmmmmm"},'
     '{"op":104,"left":0,"right":1}]}}', "SELECT * FROM txt WHERE name = 'mmmmmmmm'", "text"),
    ("filter name in a text range", "txt",
     '{"op":"filter","predicate":{"nodes":[{"op":130,"column":"name"},{"op":0,"text":"d"},'
     '{"op":103,"left":0,"right":1},{"op":0,"text":"k"},{"op":100,"left":0,"right":3},{"op":110,"left":2,"right":4}]}}',
     "SELECT * FROM txt WHERE name >= 'd' AND name < 'k'", "text"),
    ("join on text 1M x 10k", "txt", '{"op":"join","table":"tdim","on":"name"}',
     "SELECT txt.*, tdim.name AS dn, tdim.w FROM txt JOIN tdim ON txt.name = tdim.name", "text"),
    ("sort by text, limit 100", "txt", '{"op":"sort","by":"name"},{"op":"limit","count":100}',
     "SELECT * FROM txt ORDER BY name NULLS LAST LIMIT 100", "text"),
    ("distinct text", "txt", '{"op":"distinct","columns":["name"]},{"op":"select","columns":["name"]}',
     "SELECT DISTINCT name FROM txt", "text"),
    ("window rank partitioned by text", "txt",
     '{"op":"window","fn":"rank","as":"r","partition_by":["name"],"order_by":["v"]}',
     "SELECT *, rank() OVER (PARTITION BY name ORDER BY v) AS r FROM txt", "text"),
    ("1M distinct text ids, count", "tid", agg_ops("id", [("count", "v")]), agg_sql("tid", ["id"], [("count", "v")]),
     "text"),
    ("join on 1M text ids x 10k", "tid", '{"op":"join","table":"tids","on":"id"}',
     "SELECT tid.*, tids.id AS di, tids.w FROM tid JOIN tids ON tid.id = tids.id", "text"),
    ("join on 1M text ids x 1M (100k shared)", "tid", '{"op":"join","table":"tidm","on":"id"}',
     "SELECT tid.*, tidm.id AS di, tidm.w FROM tid JOIN tidm ON tid.id = tidm.id", "text"),
    ("sort by 1M text ids", "tid", '{"op":"sort","by":"id"},{"op":"limit"}',
     "SELECT * FROM tid ORDER BY id NULLS LAST", "text"),
]


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--reps", type=int, default=7)
    ap.add_argument("--skip-build", action="store_true")
    ap.add_argument("--only", default="")
    ap.add_argument("--hashes", action="store_true", help="also print the SHA-256 of every whole reply")
    ap.add_argument("--hashes-only", action="store_true", help="print the reply hashes only, without DuckDB")
    ap.add_argument("--hugetlb", action="store_true",
                    help="run the worker with glibc's malloc asking for transparent huge pages")
    ap.add_argument("--worker", default="", help="the worker_s000 binary to run (no build)")
    ap.add_argument("--ours-only", action="store_true", help="time our side only, without DuckDB")
    ap.add_argument("--old-worker", default="",
                    help="an older tree's worker_s000, timed in turns beside ours (a row it fails is left blank)")
    ap.add_argument("--old-texts", action="store_true", help="the old worker reads text columns: time its text rows too")
    args = ap.parse_args()

    if not args.skip_build and not args.worker:
        subprocess.run(["cmake", "-S", ROOT, "-B", BUILD, "-G", "Ninja", "-DCMAKE_BUILD_TYPE=Release",
                        "-DVORN_TESTS=OFF"], check=True, stdout=subprocess.DEVNULL)
        subprocess.run(["ninja", "-C", BUILD, "worker_s000"], check=True, stdout=subprocess.DEVNULL)

    tmp = tempfile.mkdtemp(prefix="vorn_qbench_")
    atexit.register(shutil.rmtree, tmp, True)  # the tables' CSV files and DuckDB's package
    use_duck = not args.hashes_only and not args.ours_only
    if use_duck:
        install_duckdb(tmp)

    log("generating data")
    tables = generate()

    duck = None
    run_sql = None
    if use_duck:
        duck, run_sql = start_duckdb(tmp)

    def duck_run(sql, reps=1, read=False):
        if duck is None:
            return {"times": [0.0], "rows": [[0]]}
        return run_sql(sql, reps, read)

    env = dict(os.environ)
    if args.hugetlb:
        env["GLIBC_TUNABLES"] = "glibc.malloc.hugetlb=1"
    worker = Worker(args.worker or os.path.join(BUILD, "worker_s000"), os.path.join(tmp, "worker.sock"), env)
    old = Worker(args.old_worker, os.path.join(tmp, "old.sock"), env) if args.old_worker else None
    handles = {}
    for name, (cols, rows) in tables.items():
        text = rows_text(rows)
        opening = '{"type":"dataset_open","name":"%s","value":{"columns":%s,"rows":%s}}' % (name, json.dumps(cols), text)
        handles[name] = json.loads(worker.ask(opening))["handle"]
        if old is not None and json.loads(old.ask(opening))["handle"] != handles[name]:
            raise RuntimeError("the old worker named dataset %s otherwise" % name)
        if not use_duck:
            continue
        csv = os.path.join(tmp, name + ".csv")
        with open(csv, "w") as f:
            f.write(",".join(cols) + "\n")
            for r in rows:
                f.write(",".join("" if x is None else repr(x) for x in r) + "\n")
        types = ", ".join("'%s': '%s'" % (c, "VARCHAR" if isinstance(rows[0][j], str) else "DOUBLE")
                          for j, c in enumerate(cols))
        duck_run("CREATE TABLE %s AS SELECT * FROM read_csv('%s', header=true, columns={%s})" % (name, csv, types))
        log("loaded", name, len(rows), "rows")
    threads = duck_run("SELECT current_setting('threads')", read=True)["rows"][0][0]
    # DuckDB counts the machine's cores; under taskset it gets a thread a core it may run on, as the worker does.
    if use_duck and int(threads) > len(os.sched_getaffinity(0)):
        threads = len(os.sched_getaffinity(0))
        duck_run("SET threads=%d" % threads)

    def our_request(dataset, ops, limit=True):
        cols = json.dumps(tables[dataset][0])
        named = ""
        for side in ("dim", "tdim", "tids", "tidm"):
            if '"table":"%s"' % side in ops:
                named = ',"tables":[{"name":"%s","columns":%s,"dataset":"@%s"}]' % (
                    side, json.dumps(tables[side][0]), handles[side])
        tail = ',{"op":"limit","count":1}' if limit else ""
        return ('{"type":"query_execute","dataset":"@%s","columns":%s%s,"ops":[%s%s]}'
                % (handles[dataset], cols, named, ops, tail))

    only = [s for s in args.only.split(",") if s]
    built = None
    if not only or any(o in BUILT_NAME for o in only):
        wide_cols, wide_rows = wide_table()
        built = {"text": '{"columns":%s,"rows":%s}' % (json.dumps(wide_cols), rows_text(wide_rows)), "cols": wide_cols}
        if use_duck:
            built["csv"] = os.path.join(tmp, "wide.csv")
            with open(built["csv"], "w") as f:
                f.write(",".join(wide_cols) + "\n")
                for r in wide_rows:
                    f.write(",".join(repr(x) for x in r) + "\n")
        del wide_rows

    def built_reply():
        """Opens the wide dataset afresh, queries it once (timed) and closes it: (reply, ms)."""
        handle = json.loads(worker.ask('{"type":"dataset_open","name":"wide","value":%s}' % built["text"]))["handle"]
        req = ('{"type":"query_execute","dataset":"@%s","columns":%s,"ops":[{"op":"limit","count":5}]}'
               % (handle, json.dumps(built["cols"])))
        t0 = time.perf_counter()
        reply = worker.ask(req)
        ms = (time.perf_counter() - t0) * 1e3
        worker.ask('{"type":"dataset_close","handle":"%s"}' % handle)
        return reply, ms

    if args.hashes or args.hashes_only:
        print("| workload | whole reply bytes | SHA-256 of the whole reply |")
        print("|---|---|---|")
        for name, dataset, ops, sql, note in WORKLOADS:
            if only and not any(o in name for o in only):
                continue
            whole = worker.ask(our_request(dataset, ops, limit=False)).encode()
            print("| %s | %d | %s |" % (name, len(whole), hashlib.sha256(whole).hexdigest()), flush=True)
        if built is not None:
            whole = built_reply()[0].encode()
            print("| %s | %d | %s |" % (BUILT_NAME, len(whole), hashlib.sha256(whole).hexdigest()), flush=True)
        if args.hashes_only:
            worker.close()
            return

    results = []
    old_times = {}
    for name, dataset, ops, sql, note in WORKLOADS:
        if only and not any(o in name for o in only):
            continue
        req = our_request(dataset, ops)
        ctas = "CREATE OR REPLACE TEMP TABLE r AS " + sql
        first = worker.ask(req)  # warm-up; also fills the dataset cache
        if not first.startswith('{"result"'):
            raise RuntimeError("query_execute failed: " + first[:400])
        duck_run(ctas)
        # The old worker's row, where it answers one (it read a text cell as 0.0).
        old_ok = old is not None and ("text" not in note or args.old_texts) and old.ask(req).startswith('{"result"')
        ours, theirs, theirs1, olds = [], [], [], []
        def time_old():
            time.sleep(SETTLE_S)
            t0 = time.perf_counter()
            old.ask(req)
            olds.append((time.perf_counter() - t0) * 1e3)

        for rep in range(args.reps):
            # Each side starts after the other has settled (DuckDB's threads
            # go on with its work for a while after a query returns). The old
            # worker goes before ours in one rep and after it in the next:
            # the same binary on both sides measures up to 10% apart in
            # either fixed order.
            if old_ok and rep % 2 == 0:
                time_old()
            time.sleep(SETTLE_S)
            t0 = time.perf_counter()
            worker.ask(req)
            ours.append((time.perf_counter() - t0) * 1e3)
            if old_ok and rep % 2 == 1:
                time_old()
            time.sleep(SETTLE_S)
            theirs += duck_run(ctas)["times"]
        duck_run("SET threads=1")
        theirs1 = duck_run(ctas, reps=max(3, args.reps // 2))["times"]
        duck_run("SET threads=%d" % threads)
        n_ours = our_result_rows(first)
        n_duck = duck_run("SELECT count(*) FROM r", read=True)["rows"][0][0]
        row = (name, note, statistics.median(ours), statistics.median(theirs), statistics.median(theirs1), n_ours,
               n_duck)
        results.append(row)
        old_times[name] = statistics.median(olds) if olds else None
        if duck is None:
            log("%-42s ours %9.2f ms  (min %9.2f ms)  rows %d%s" % (
                name, row[2], min(ours), n_ours, "" if not olds else "  old %9.2f ms" % old_times[name]))
            continue
        log("%-42s ours %9.2f ms  duckdb %8.2f ms  (1 thread %8.2f ms)  ratio %6.2f  rows %d / %d"
            % (name, row[2], row[3], row[4], row[2] / row[3], n_ours, n_duck))

    if built is not None:
        # DuckDB's counterpart reads the same rows from their CSV text into a table.
        ctas = "CREATE OR REPLACE TEMP TABLE r AS SELECT * FROM read_csv('%s', header=true, columns={%s})" % (
            built.get("csv", ""), ", ".join("'%s': 'DOUBLE'" % c for c in built["cols"]))
        first, _ = built_reply()  # warm-up
        if not first.startswith('{"result"'):
            raise RuntimeError("query_execute failed: " + first[:400])
        duck_run(ctas)
        ours, theirs = [], []
        for _ in range(args.reps):
            ours.append(built_reply()[1])
            theirs += duck_run(ctas)["times"]
        duck_run("SET threads=1")
        theirs1 = duck_run(ctas, reps=max(3, args.reps // 2))["times"]
        duck_run("SET threads=%d" % threads)
        row = (BUILT_NAME, "table built from the text", statistics.median(ours), statistics.median(theirs),
               statistics.median(theirs1), 5, 5)
        results.append(row)
        log("%-42s ours %9.2f ms  (min %9.2f ms)" % (BUILT_NAME, row[2], min(ours)))

    worker.close()
    if old is not None:
        old.close()
    if duck is not None:
        duck.stdin.close()
        duck.wait()

    def old_cells(name, ours):
        if old is None:
            return ""
        t = old_times.get(name)
        return " | | |" if t is None else " | %.1f ms | %.2f |" % (t, ours / t)

    old_head = " | old worker | ours / old |" if old is not None else ""
    old_rule = "---|---|" if old is not None else ""
    if duck is None:
        print("| workload | expected path | query_execute (median)%s" % (old_head or " |"))
        print("|---|---|---|" + old_rule)
        for name, note, ours, _, _, _, _ in results:
            print("| %s | %s | %.1f ms%s" % (name, note, ours, old_cells(name, ours) or " |"))
        return
    print("| workload | expected path | query_execute | DuckDB (%d threads) | ratio | DuckDB (1 thread) | ratio |%s"
          % (threads, old_head[2:]))
    print("|---|---|---|---|---|---|---|" + old_rule)
    for name, note, ours, theirs, theirs1, n_ours, n_duck in results:
        check = "" if n_ours == n_duck else " (rows differ: %d / %d)" % (n_ours, n_duck)
        print("| %s%s | %s | %.1f ms | %.1f ms | %.2f | %.1f ms | %.2f |%s"
              % (name, check, note, ours, theirs, ours / theirs, theirs1, ours / theirs1, old_cells(name, ours)[2:]))


if __name__ == "__main__":
    main()
