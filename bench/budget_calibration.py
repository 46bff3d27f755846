#!/usr/bin/env python3
"""The call budget's calibration: how many yardsticks each cut loop costs.

Every loop the budget cuts should be refused after about one yardstick of CPU
(docs/budget.md): 0.5 to 1.5 of them. This runs the stress sweep's kinds that
reach the budget with the largest work (`heavy`: each function's case calls
grown, with caps at 2^31 - 1 and tolerances 0, and the cases' own sizes with
those caps; `worst`: the shapes that make loops slowest), keeps the request of
every refusal, and sends each cut one again alone, on a fresh worker right
after the yardstick on a fresh worker of its own (sweep.py's replay), in
turns: every case once, then every case again. It prints each case's median
ratio of CPU times, sorted, and flags those outside 0.5-1.5x. Refusals made
before the work (`at once`) and the long calls are counted, not rated.

The `profiling` kind is the profiling engines' text loops, whole requests the
sweep's engines kind does not grow far enough: long names compared pairwise
(column_match), long hints against long tokens (string_similarity), many
columns with long field names (join_detect), long keys searched for words
(field_map, column_profile). Each of its shapes is sent as the cut ones are;
one that answers is rated too (its ratio, with "answered"), since a shape
that answers past the budget is a loop its steps miss.

The `kmeans` kind is the two k-means' loops at the shapes that weigh them
(ml.clustering.kmeans and ml.classifiers.kmeans_cluster on worker_s014, caps
at 2^31 - 1 and tol 0): Lloyd passes of 0 to 2,000 coordinates, seeding scans
alone (max_iter 0) of 1 to 1,000 coordinates, and far more clusters than
points, where a pass is its clusters' lists and refills. They are sent and
rated as the profiling shapes are.

The `query` kind is the join and window steps of query_execute (worker_s000)
over resident tables of 100,000 to 14,000,000 rows: inner, left, semi and
anti joins on numeric keys (ids in one span, read through the ranked index;
sparse ids and repeated keys, through the hash table) and text keys, the
direct-address and merge methods; row_number, rank, lag, a running sum and
framed sums and means, partitioned by a key or not. A shape is one large op,
or an op repeated through the plan (a join's right columns, a window's new
one dropped again by a select), so that a shape whose weights are right is
cut near one yardstick or answers under it. Each shape's datasets are opened
and read once (a query of one row over each) before the one timed; a shape
that answers is rated too. Needs NumPy.

    python3 bench/budget_calibration.py --build-dir build-rel --jobs 4
    python3 bench/budget_calibration.py --build-dir build-rel --builds s018 --modules '^linear_programming$'
    python3 bench/budget_calibration.py --build-dir build-rel --cases profiling
    python3 bench/budget_calibration.py --build-dir build-rel --cases kmeans
    python3 bench/budget_calibration.py --build-dir build-rel --cases query --jobs 1
    # a sweep's log and kept requests instead of a sweep of its own
    python3 bench/budget_calibration.py --build-dir build-rel --log /tmp/hw.jsonl --calls-dir /tmp/calls
"""
import argparse
import json
import multiprocessing
import os
import statistics
import subprocess
import sys
import re
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests", "stress"))
import sweep  # noqa: E402
import yardstick  # noqa: E402

SWEEP = os.path.join(ROOT, "tests", "stress", "sweep.py")
PROFILING = "profiling"
KMEANS = "kmeans"
QUERY = "query"
# Kinds of shapes of this script's own, not the sweep's: each is rated when it answers too.
OWN_KINDS = (PROFILING, KMEANS, QUERY)
# The build whose worker answers the query shapes.
QUERY_BUILD = "s000"
# The build whose worker answers the engine requests (every build holds every engine).
ENGINE_BUILD = "s021"


def _names(rng, count, size, alphabet="abcdefghijklmnopqrstuvwxyz"):
    """`count` random names of `size` bytes: no common prefix or suffix, so a distance walks them whole."""
    table = bytes(ord(alphabet[i % len(alphabet)]) for i in range(256))
    return [rng.randbytes(size).translate(table).decode("ascii") for _ in range(count)]


def _match(a, b):
    col = '{"name":"%s","semantic_type":"metric","polarity":1,"mean":10,"std":2}'
    return '{"engine_type":"column_match","min_confidence":2,"columns_a":[%s],"columns_b":[%s]}' % (
        ",".join(col % n for n in a), ",".join(col % n for n in b))


def profiling_shapes():
    """[(engine, label, request text)]: the profiling engines' text loops at shapes that reach the budget."""
    import random
    rng = random.Random(120)
    out = []
    for n, size in ((20, 20_000), (24, 20_000), (25, 20_000), (100, 20_000), (200, 20_000), (60, 6_000),
                    (300, 2_100), (600, 400), (3_000, 40)):
        a, b = _names(rng, n, size), _names(rng, n, size)
        out.append(("column_match", "%dx%d names of %d bytes" % (n, n, size), _match(a, b)))
    # Unequal lengths: the shorter name searched for in the longer one as well.
    out.append(("column_match", "60x60 names of 10000 and 20000 bytes",
                _match(_names(rng, 60, 10_000), _names(rng, 60, 20_000))))
    # Every b name a run of one pair, every a name nearly the same run: the search for one in the other
    # matches far at every other byte.
    out.append(("column_match", "40x40 periodic names of 10000 and 20000 bytes",
                _match([("ab" * 5000)[:-1] + "c" for _ in range(40)], ["x" + "ab" * 10_000 for _ in range(40)])))
    hints = lambda count, size: ",".join('"%s"' % h for h in _names(rng, count, size))
    cols = lambda count, size: ",".join('"%s"' % c for c in _names(rng, count, size))
    for h, hs, c, cs in ((1_000, 8, 20_000, 8), (20, 3_000, 2_000, 3_000), (1_000, 2_100, 200, 2_100),
                         (20_000, 30, 2_000, 30)):
        out.append(("string_similarity", "hints %dx%d bytes, columns %dx%d bytes" % (h, hs, c, cs),
                    '{"engine_type":"string_similarity","hint_words":[%s],"columns":[%s]}' % (hints(h, hs),
                                                                                             cols(c, cs))))
    # The sweep's engines kind's shape: short hints whose bigrams come sorted, the cheapest to count.
    out.append(("string_similarity", "hints 1000000 w<n>, columns 1000 GrossMargin<n>",
                '{"engine_type":"string_similarity","hint_words":[%s],"columns":[%s]}' % (
                    ",".join('"w%d"' % i for i in range(1_000_000)),
                    ",".join('"GrossMargin%d"' % i for i in range(1000)))))
    for count, size in ((10_000, 8), (2_000, 2_100), (400, 20_000)):
        fields = _names(rng, count, size)
        out.append(("join_detect", "%d columns, fields of %d bytes" % (count, size),
                    '{"engine_type":"join_detect","min_confidence":2,"columns":{%s}}' % ",".join(
                        '"s%d.%s":{"values":[1,2,3],"unique_ratio":0.9}' % (i % 2, f) for i, f in enumerate(fields))))
    for count, size, alphabet in ((2_000_000, 8, "abcdefghijklmnopqrstuvwxyz"), (2_000, 20_000, "ab")):
        keys = _names(rng, count, size, alphabet)
        out.append(("field_map", "%d keys of %d bytes" % (count, size),
                    '{"engine_type":"field_map","data":{%s}}' % ",".join('"%s":5' % k for k in keys)))
        out.append(("column_profile", "%d columns named by %d bytes" % (count, size),
                    '{"engine_type":"column_profile","columns":{%s}}' % ",".join(
                        '"%s":{"values":[1,2]}' % k for k in keys)))
    return out


def profiling_cases(calls):
    """The profiling shapes as kept requests in `calls`, each a case record as cut_cases gives."""
    import zlib
    os.makedirs(calls, exist_ok=True)
    cases = []
    for i, (engine, label, text) in enumerate(profiling_shapes()):
        data = text.encode("utf-8")
        name = "%s-engines.%s-%s-%d-%08x.json" % (ENGINE_BUILD, engine, PROFILING, i, zlib.crc32(data))
        with open(os.path.join(calls, name), "wb") as f:
            f.write(data)
        cases.append({"call": name, "build": ENGINE_BUILD, "module": "engines", "function": engine,
                      "kind": PROFILING, "label": label})
    return cases


def kmeans_shapes():
    """[(module, function, label, args)]: the k-means' loops at the shapes their weights were measured at.
    The points are uniform in [-1, 1]^d (rounded to 6 digits), so that Lloyd's passes go on moving."""
    import random
    rng = random.Random(33)
    top = 2147483647
    out = []
    for function, n, d, k, tail, what in (
            ("kmeans", 100_000, 1, 100, [top, 0], "passes"), ("kmeans", 40_000, 2, 50, [top, 0], "passes"),
            ("kmeans", 20_000, 8, 50, [top, 0], "passes"), ("kmeans", 20_000, 20, 100, [top, 0], "passes"),
            ("kmeans", 5_000, 200, 100, [top, 0], "passes"), ("kmeans", 1_000, 2_000, 50, [top, 0], "passes"),
            ("kmeans", 100_000, 0, 20, [top, 0], "passes"),
            ("kmeans", 20_000, 1, 2_000, [0], "seeding"), ("kmeans", 20_000, 4, 1_000, [0], "seeding"),
            ("kmeans", 10_000, 16, 1_000, [0], "seeding"), ("kmeans", 1_000, 1_000, 300, [0], "seeding"),
            ("kmeans", 200, 1, 200_000, [0], "seeding"), ("kmeans", 1, 1, 3_000_000, [0], "seeding"),
            ("kmeans", 10, 1, 300_000, [top, 0], "k >> n"), ("kmeans", 2, 1, 3_000_000, [top, 0], "k >> n"),
            ("kmeans_cluster", 20_000, 20, 100, [top], "passes"), ("kmeans_cluster", 5_000, 200, 100, [top], "passes"),
            ("kmeans_cluster", 1_000, 1_000, 300, [0], "seeding"), ("kmeans_cluster", 3, 1, 3_000_000, [top], "k >> n")):
        rows = [[round(rng.uniform(-1, 1), 6) for _ in range(d)] for _ in range(n)]
        module = "ml.clustering" if function == "kmeans" else "ml.classifiers"
        out.append((module, function, "%s %dx%d k=%d" % (what, n, d, k), [rows, k] + tail))
    return out


def kmeans_cases(calls):
    """The k-means shapes as kept requests in `calls`, each a case record as cut_cases gives."""
    import zlib
    os.makedirs(calls, exist_ok=True)
    cases = []
    for i, (module, function, label, args) in enumerate(kmeans_shapes()):
        data = json.dumps({"type": "library_execute", "module": module, "function": function, "args": args},
                          separators=(",", ":")).encode("utf-8")
        name = "s014-%s.%s-%s-%d-%08x.json" % (module, function, KMEANS, i, zlib.crc32(data))
        with open(os.path.join(calls, name), "wb") as f:
            f.write(data)
        cases.append({"call": name, "build": "s014", "module": module, "function": function, "kind": KMEANS,
                      "label": label})
    return cases


def _rows_text(columns):
    """A dataset_open value's rows from equal-length integer arrays, or lists of texts."""
    import numpy as np
    cells = []
    for c in columns:
        if isinstance(c, list):
            cells.append(np.array(['"%s"' % t for t in c], dtype=object))
        else:
            cells.append(np.asarray(c, dtype=np.int64).astype(str).astype(object))
    rows = cells[0]
    for c in cells[1:]:
        rows = rows + "," + c
    return "[[" + "],[".join(rows.tolist()) + "]]"


def _open(name, columns, values):
    return '{"type":"dataset_open","name":"%s","value":{"columns":%s,"rows":%s}}' % (
        name, json.dumps(columns), _rows_text(values))


def query_shapes():
    """[(label, [(dataset name, columns, values)], ops)]: the join and window steps at shapes that reach the
    budget, or answer near it. The first dataset is the query's table, a second one the named table `d`."""
    import numpy as np
    rng = np.random.default_rng(47)
    out = []

    def ids(kind, n):
        # dense: a permutation of 0..n-1; sparse: distinct integers below 10^12; repeated: n // 4 keys of 0..
        if kind == "dense":
            return rng.permutation(n)
        if kind == "sparse":
            return rng.choice(10 ** 12, n, replace=False)
        return rng.integers(0, max(n // 4, 1), n)

    def join(left, right, kind, how="inner", method="hash", reps=31, limit=None, matched=1.0):
        keys = ids(kind, right)
        lk = keys[rng.integers(0, right, left)]
        if matched < 1.0:
            miss = rng.random(left) >= matched
            lk = np.where(miss, lk + 10 ** 13, lk)
        if method == "merge":
            lk, keys = np.sort(lk), np.sort(keys)
        op = {"op": "join", "table": "d", "on": "k", "how": how}
        if method != "hash":
            op["method"] = method
        step = [op] if how in ("semi", "anti") else [op, {"op": "select", "columns": ["k", "x"]}]
        if limit:
            step.append({"op": "limit", "count": limit})
        ops = (step * reps)[:62]
        out.append(("join %s %s %s %dx%d x%d" % (how, kind, method, left, right, len(ops) // len(step)),
                    [("l", ["k", "x"], [lk, rng.integers(0, 1000, left)]),
                     ("r", ["k", "v"], [keys, rng.integers(0, 1000, right)])], ops))

    join(5_000_000, 1_000_000, "sparse", reps=1)
    join(5_000_000, 1_000_000, "dense", reps=1)
    join(10_000_000, 10_000_000, "sparse", reps=1)
    join(10_000_000, 10_000_000, "dense", reps=1)
    join(1_000_000, 1_000_000, "sparse")
    join(1_000_000, 1_000_000, "dense")
    join(1_000_000, 100_000, "dense")
    join(1_000_000, 1_000_000, "repeated", limit=1_000_000)
    join(1_000_000, 1_000_000, "sparse", how="left", matched=0.5)
    join(1_000_000, 1_000_000, "dense", how="left", matched=0.5)
    join(1_000_000, 1_000_000, "sparse", how="semi", reps=63, matched=0.5)
    join(1_000_000, 1_000_000, "sparse", how="anti", reps=63, matched=0.5)
    join(10_000_000, 1_000_000, "dense", how="semi", reps=1)
    join(1_000_000, 1_000_000, "dense", method="direct_address")
    join(1_000_000, 1_000_000, "dense", method="merge")
    join(100_000, 100_000, "dense", reps=31)
    join(100_000, 100_000, "sparse", how="semi", reps=63)
    # Many pairs from few rows: 1,000 keys on both sides, 10^7 pairs a join, cut back to 10^5 rows.
    keys = rng.integers(0, 1000, 100_000)
    out.append(("join inner repeated hash 100000x100000 pairs 1e7 x20",
                [("l", ["k", "x"], [rng.integers(0, 1000, 100_000), rng.integers(0, 1000, 100_000)]),
                 ("r", ["k", "v"], [keys, rng.integers(0, 1000, 100_000)])],
                [{"op": "join", "table": "d", "on": "k"}, {"op": "select", "columns": ["k", "x"]},
                 {"op": "limit", "count": 100_000}] * 20))
    # Text keys: 100,000 names of 8 to 16 bytes on the right, each left row one of them.
    names = ["n%x%s" % (i, "q" * (i % 9)) for i in rng.permutation(100_000)]
    picks = rng.integers(0, 100_000, 1_000_000)
    out.append(("join inner text hash 1000000x100000 x31",
                [("l", ["k", "x"], [[names[i] for i in picks], rng.integers(0, 1000, 1_000_000)]),
                 ("r", ["k", "v"], [names, rng.integers(0, 1000, 100_000)])],
                [{"op": "join", "table": "d", "on": "k"}, {"op": "select", "columns": ["k", "x"]}] * 31))

    def window(n, fn, parts, reps=31, agg=None, preceding=None, value="x"):
        op = {"op": "window", "fn": fn, "order_by": ["t"], "as": "w"}
        if parts:
            op["partition_by"] = ["g"]
        if fn in ("lag", "cumulative", "framed"):
            op["value"] = value
        if agg:
            op["agg"] = agg
        if preceding is not None:
            op["preceding"] = preceding
        ops = ([op, {"op": "select", "columns": ["g", "t", "x"]}] * reps)[:62] if reps > 1 else [op]
        label = "window %s%s%s %s %d x%d" % (fn, " " + agg if agg else "", " %d preceding" % preceding
                                             if preceding is not None else "", "by key" if parts else "whole", n, reps)
        out.append((label, [("w", ["g", "t", "x"], [rng.integers(0, 1000, n), rng.permutation(n),
                                                     rng.integers(0, 100_000, n)])], ops))

    for n in (100_000, 1_000_000):
        for parts in (True, False):
            window(n, "row_number", parts)
            window(n, "rank", parts)
            window(n, "lag", parts)
            window(n, "cumulative", parts, agg="sum")
            window(n, "framed", parts, agg="avg", preceding=4)
    window(1_000_000, "framed", True, agg="sum", preceding=100)
    window(1_000_000, "framed", False, agg="avg", preceding=1000, reps=1)
    window(10_000_000, "row_number", False, reps=1)
    window(10_000_000, "framed", True, agg="avg", preceding=4, reps=1)
    # The resident table of 14,000,000 rows: two columns (its table kept beside the text), ordered by value.
    n = 14_000_000
    out.append(("window framed avg 4 preceding by key %d x1" % n,
                [("w", ["g", "t"], [rng.integers(0, 1000, n), rng.integers(0, 100_000, n)])],
                [{"op": "window", "fn": "framed", "agg": "avg", "value": "t", "preceding": 4, "partition_by": ["g"],
                  "order_by": ["t"], "as": "w"}]))
    return out


def query_cases(calls):
    """The query shapes as kept requests in `calls` ({"datasets": [dataset_open texts], "tables": [[name,
    columns]], "ops": ops}), each a case record as cut_cases gives."""
    import zlib
    os.makedirs(calls, exist_ok=True)
    cases = []
    for i, (label, sets, ops) in enumerate(query_shapes()):
        # The reply one row: the result's rows are made in full, none of them written.
        data = json.dumps({"datasets": [_open(name, cols, vals) for name, cols, vals in sets],
                           "tables": [cols for _, cols, _ in sets],
                           "ops": ops + [{"op": "limit", "count": 1}]}).encode("utf-8")
        name = "%s-query.%s-%s-%d-%08x.json" % (QUERY_BUILD, label.split()[0], QUERY, i, zlib.crc32(data))
        with open(os.path.join(calls, name), "wb") as f:
            f.write(data)
        cases.append({"call": name, "build": QUERY_BUILD, "module": "query", "function": label.split()[0],
                      "kind": QUERY, "label": label})
    return cases


def query_request(handles, tables, ops):
    req = {"type": "query_execute", "dataset": handles[0], "columns": tables[0], "ops": ops}
    if len(handles) > 1:
        req["tables"] = [{"name": "d", "dataset": handles[1], "columns": tables[1]}]
    return json.dumps(req, separators=(",", ":"))


def replay_query(opts, sock_dir, path):
    """The query shape at path as replay_engine sends an engine request: its datasets opened and read on a
    fresh worker, then the query timed (after the yardstick); its record, the refusal read from the reply."""
    with open(path, encoding="utf-8") as f:
        shape = json.load(f)
    yard = None
    got = sweep.time_yardstick(opts, sock_dir)[1]()
    if got[1] is not None:
        yard = got[1:]
    w = sweep.Worker(os.path.join(opts.build_dir, "worker_" + QUERY_BUILD), sock_dir,
                     int(opts.mem_limit_gb * (1 << 30)))
    w.start()
    name = os.path.basename(path)
    rec = {"file": name, "build": QUERY_BUILD, "module": "query", "function": name.split("-")[1].split(".", 1)[1]}
    try:
        handles = []
        for text in shape["datasets"]:
            reply = w.request(text, opts.long_timeout)[0]
            if '"handle"' not in reply[:40]:
                raise OSError("dataset_open failed: " + reply[:120])
            handles.append(json.loads(reply)["handle"])
        for h, cols in zip(handles, shape["tables"]):
            w.request(query_request([h], [cols], [{"op": "limit", "count": 1}]), opts.long_timeout)
        reply, elapsed = w.request(query_request(handles, shape["tables"], shape["ops"]), opts.long_timeout)
        rec["elapsed"] = round(elapsed, 4)
        rec["status"] = "ok" if reply.startswith('{"result"') else "failed"
        if w.last_cpu is not None:
            rec["cpu"] = round(w.last_cpu, 3)
        if not reply.startswith('{"result"'):
            message = json.loads(reply).get("error_message", reply[:120])
            rec["refusal"] = "budget" if "budget spent" in message or "CPU backstop" in message else "other"
            rec["reason"] = message.split(": ", 1)[1] if message.startswith("op ") else message
        else:
            rec["reply"] = reply[:200]
        failure = yardstick.rate_any(rec, yard, opts.fast_refusal)
        if failure:
            rec["failure"] = failure
    except (OSError, sweep.BadFrame, sweep.WorkerDied) as e:
        rec["failure"] = "%s: %s" % (type(e).__name__, e)
    finally:
        w.stop()
    return rec


def run_sweep(args, log, calls):
    """Runs the sweep's kinds with no ratios of its own, keeping every budget refusal's request."""
    cmd = [sys.executable, SWEEP, "--build-dir", args.build_dir, "--cases", args.cases, "--jobs", str(args.jobs),
           "--yardstick-runs", "0", "--out", log, "--calls-dir", calls, "--keep-refusals"]
    for opt in ("signatures", "builds", "modules", "functions"):
        if getattr(args, opt):
            cmd += ["--" + opt, getattr(args, opt)]
    print("sweep: " + " ".join(cmd), file=sys.stderr, flush=True)
    # Failures of the sweep (a slow refusal, a timeout) are its own report; the refusals are still kept.
    subprocess.run(cmd, stdout=sys.stderr, check=False)


def cut_cases(log, long_calls):
    """(cases, counts): the kept cut refusals of a sweep log, one per request file, and how many refusals of
    each other class the log holds."""
    cases, counts = {}, {"at once": 0, "backstop": 0, "long": 0, "not kept": 0}
    with open(log, encoding="utf-8") as f:
        for line in f:
            rec = json.loads(line)
            if rec.get("refusal") != "budget":
                continue
            cls = yardstick.classify(rec.get("reason"))
            if cls != "cut":
                counts[cls] += 1
            elif rec.get("long") or "%s.%s" % (rec["module"], rec["function"]) in long_calls:
                counts["long"] += 1
            elif not rec.get("call"):
                counts["not kept"] += 1
            else:
                cases.setdefault(rec["call"], rec)
    return list(cases.values()), counts


def replay_engine(opts, sock_dir, path, engine):
    """The engine request at path as sweep.replay_one sends a library call (after the yardstick, on fresh
    workers): its record, with the refusal an engine's failed reply carries read from the worker's detail."""
    with open(path, encoding="utf-8") as f:
        text = f.read()
    yard = None
    got = sweep.time_yardstick(opts, sock_dir)[1]()
    if got[1] is not None:
        yard = got[1:]
    w = sweep.Worker(os.path.join(opts.build_dir, "worker_" + ENGINE_BUILD), sock_dir,
                     int(opts.mem_limit_gb * (1 << 30)))
    w.start()
    rec = {"file": os.path.basename(path), "build": ENGINE_BUILD, "module": "engines", "function": engine}
    try:
        reply, elapsed = w.request(text, opts.long_timeout)
        rec["elapsed"] = round(elapsed, 4)
        rec["status"] = sweep.reply_status(reply, library=False, value=w.last_value) or "invalid"
        if w.last_cpu is not None:
            rec["cpu"] = round(w.last_cpu, 3)
        if sweep.DISPATCH_FAILED in reply[:200] or sweep.GENERIC in reply[:200]:
            rec["refusal"], rec["reason"] = w.failure_detail("engine." + engine)
        else:
            rec["reply"] = reply[:200]
        failure = yardstick.rate_any(rec, yard, opts.fast_refusal)
        if failure:
            rec["failure"] = failure
    except (OSError, sweep.BadFrame, sweep.WorkerDied) as e:
        rec["failure"] = "%s: %s" % (type(e).__name__, e)
    finally:
        w.stop()
    return rec


def _replay(job):
    opts, sock_dir, path = job
    try:
        name = os.path.basename(path)
        if "-%s-" % QUERY in name:
            return replay_query(opts, sock_dir, path)
        if "-%s-" % PROFILING in name:
            return replay_engine(opts, sock_dir, path, name.split("-")[1].split(".", 1)[1])
        return sweep.replay_one(opts, sock_dir, path)
    except OSError as e:  # a worker that cannot start: that send has no ratio, the others go on
        return {"file": os.path.basename(path), "failure": "%s: %s" % (type(e).__name__, e)}


def measure(args, cases, calls):
    """{request file: [replayed records]}: each case --turns times, all of them once a turn."""
    opts = sweep.arg_parser().parse_args(["--build-dir", args.build_dir])
    opts.long_calls = sweep.long_calls(os.path.join(ROOT, "docs", "budget.md"))
    got = {c["call"]: [] for c in cases}
    with tempfile.TemporaryDirectory(prefix="vorn-calibration-") as sock_dir:
        jobs = [(opts, sock_dir, os.path.join(calls, c["call"])) for _ in range(args.turns) for c in cases]
        with multiprocessing.get_context("fork").Pool(args.jobs) as pool:
            for i, rec in enumerate(pool.imap(_replay, jobs)):
                got[rec["file"]].append(rec)
                if (i + 1) % len(cases) == 0:
                    print("turn %d of %d done" % ((i + 1) // len(cases), args.turns), file=sys.stderr, flush=True)
    return got


def rows(cases, got):
    """(median ratio, case, [ratios], [yardstick CPU seconds], note) of each case, lowest first."""
    out = []
    for c in cases:
        recs = got[c["call"]]
        ratios = [r["ratio"] for r in recs if r.get("ratio") is not None and
                  (r.get("class") == "cut" or c["kind"] in OWN_KINDS)]
        yards = [r["yardstick"][0] for r in recs if r.get("yardstick")]
        other = sorted({r.get("failure") or r.get("reason") or r.get("status") for r in recs
                        if r.get("class") != "cut"} - {None})
        if c["kind"] in OWN_KINDS:
            # A shape that answers is rated as well: its steps must not let it run past the budget's work.
            other = sorted({"answered" if "refusal" not in r else r.get("class") if r.get("class") == "cut" else
                            "refused " + (r.get("class") or "by: %s" % r.get("reason")) for r in recs} - {"cut"}) + \
                [r["failure"] for r in recs if "failure" in r][:1]
        note = "; ".join(str(o)[:60] for o in other)
        out.append((statistics.median(ratios) if ratios else None, c, ratios, yards, note))
    return sorted(out, key=lambda r: (r[0] is None, r[0] or 0))


def answered(note):
    """True for a profiling shape that answered, or one of this script's shapes refused before its work (at
    once, or not by the budget): rated, but no cut loop."""
    return note.startswith("answered") or note.startswith("refused ")


def flag(ratio, note=""):
    if ratio is None:
        return "not cut alone"
    if answered(note):
        return "HIGH" if ratio > yardstick.HIGH else ""
    return "LOW" if ratio < yardstick.LOW else "HIGH" if ratio > yardstick.HIGH else ""


def summary(table):
    rated = [r[0] for r in table if r[0] is not None and not answered(r[4])]
    answers = [r[0] for r in table if r[0] is not None and answered(r[4])]
    more = "; %d shapes answered or refused before their work, highest %.2fx" % (len(answers), max(answers)) \
        if answers else ""
    if not rated:
        return "no cut refusal rated" + more
    low = sum(1 for x in rated if x < yardstick.LOW)
    high = sum(1 for x in rated if x > yardstick.HIGH)
    return "%d cut loops: %d below %gx, %d above %gx, %d within; ratio min %.2fx, median %.2fx, max %.2fx" % (
        len(rated), low, yardstick.LOW, high, yardstick.HIGH, len(rated) - low - high, min(rated),
        statistics.median(rated), max(rated)) + more


def print_text(table, counts, turns):
    print("%-7s %-5s %-52s %-6s %-56s %s" % ("ratio", "flag", "function", "kind", "label", "turns (yardstick CPU)"))
    for med, c, ratios, yards, note in table:
        print("%-7s %-5s %-52s %-6s %-56s %s%s" % (
            "%.2fx" % med if med is not None else "-", flag(med, note)[:5],
            "%s %s.%s" % (c["build"], c["module"], c["function"]), c["kind"], c["label"][:56],
            " ".join("%.2f" % x for x in ratios),
            " (%s s)" % " ".join("%.2f" % y for y in yards) + (" " + note if note else "")))
    print(summary(table))
    print("not rated: %d at once, %d by the CPU backstop, %d long calls, %d not kept; %d turns each" % (
        counts["at once"], counts["backstop"], counts["long"], counts["not kept"], turns))


def print_markdown(table, counts, turns, all_rows):
    yards = sorted(y for r in table for y in r[3])
    print("| ratio | | turns | build | function | kind | label |")
    print("|---|---|---|---|---|---|---|")
    for med, c, ratios, _, note in table:
        if not all_rows and med is not None and not flag(med, note):
            continue
        print("| %s | %s | %s | %s | `%s.%s` | %s | %s |" % (
            "%.2f" % med if med is not None else "-", flag(med, note) + (" " + note if note and med is None else ""),
            " ".join("%.2f" % x for x in ratios), c["build"], c["module"], c["function"], c["kind"],
            c["label"][:60].replace("|", "\\|")))
    print()
    print("%s (median of %d turns each; yardstick %s)." % (
        summary(table), turns, "%.2f-%.2f s of CPU, median %.2f s" % (yards[0], yards[-1], statistics.median(yards))
        if yards else "not measured"))
    print("Not rated: %d refusals at once, %d by the CPU backstop, %d of long calls, %d not kept." % (
        counts["at once"], counts["backstop"], counts["long"], counts["not kept"]))


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--build-dir", default=os.path.join(ROOT, "build-rel"), help="where worker_sNNN are")
    ap.add_argument("--signatures", help="the sweep's --signatures")
    ap.add_argument("--builds", help="comma-separated build ids (s000,s014)")
    ap.add_argument("--modules", help="regular expression on module names")
    ap.add_argument("--functions", help="regular expression on function names")
    ap.add_argument("--cases", default="heavy,worst,%s,%s,%s" % OWN_KINDS,
                    help="the sweep's kinds to run, profiling: the profiling engines' shapes, kmeans: the "
                    "k-means' shapes, and query: the join and window steps' shapes (default all five)")
    ap.add_argument("--turns", type=int, default=3, help="sends of each case, each after its own yardstick")
    ap.add_argument("--jobs", type=int, default=4, help="sweep processes, then replays at a time")
    ap.add_argument("--log", help="a sweep's --out log to take the refusals from, instead of a sweep of its own "
                    "(with --calls-dir: where it kept their requests, by --keep-refusals)")
    ap.add_argument("--calls-dir", help="with --log: the sweep's --calls-dir")
    ap.add_argument("--markdown", action="store_true", help="a Markdown table (bench/README.md) of the cases "
                    "outside 0.5-1.5x and a summary of the rest")
    ap.add_argument("--all", action="store_true", help="with --markdown: every case")
    ap.add_argument("--out", help="JSON lines: each case with its ratios")
    args = ap.parse_args()
    if args.log and not args.calls_dir:
        ap.error("--log needs --calls-dir")
    long_calls = sweep.long_calls(os.path.join(ROOT, "docs", "budget.md"))
    with tempfile.TemporaryDirectory(prefix="vorn-calibration-sweep-") as tmp:
        log, calls = args.log, args.calls_dir
        kinds = [k for k in args.cases.split(",") if k]
        args.cases = ",".join(k for k in kinds if k not in OWN_KINDS)
        cases, counts = [], {"at once": 0, "backstop": 0, "long": 0, "not kept": 0}
        if not log and args.cases:
            log, calls = os.path.join(tmp, "sweep.jsonl"), os.path.join(tmp, "calls")
            run_sweep(args, log, calls)
        if log:
            cases, counts = cut_cases(log, long_calls)
        if args.builds or args.modules or args.functions:
            mre = re.compile(args.modules) if args.modules else None
            fre = re.compile(args.functions) if args.functions else None
            cases = [c for c in cases if (not args.builds or c["build"] in args.builds.split(",")) and
                     (not mre or mre.search(c["module"])) and (not fre or fre.search(c["function"]))]
        if PROFILING in kinds:
            calls = calls or os.path.join(tmp, "calls")
            cases += [c for c in profiling_cases(calls)
                      if not args.functions or re.search(args.functions, c["function"])]
        if KMEANS in kinds:
            calls = calls or os.path.join(tmp, "calls")
            cases += [c for c in kmeans_cases(calls)
                      if not args.functions or re.search(args.functions, c["function"])]
        if QUERY in kinds:
            calls = calls or os.path.join(tmp, "calls")
            cases += [c for c in query_cases(calls)
                      if not args.functions or re.search(args.functions, c["label"])]
        print("%d cut refusals to send, %d turns, %d at a time" % (len(cases), args.turns, args.jobs),
              file=sys.stderr, flush=True)
        got = measure(args, cases, calls) if cases else {}
    table = rows(cases, got)
    if args.out:
        with open(args.out, "w", encoding="utf-8") as f:
            for med, c, ratios, yards, note in table:
                f.write(json.dumps({"ratio": med, "build": c["build"], "module": c["module"],
                                    "function": c["function"], "kind": c["kind"], "label": c["label"],
                                    "call": c["call"], "sweep_ratio": c.get("ratio"), "ratios": ratios,
                                    "yardsticks": yards, "note": note}) + "\n")
    if args.markdown:
        print_markdown(table, counts, args.turns, args.all)
    else:
        print_text(table, counts, args.turns)
    return 0


if __name__ == "__main__":
    sys.exit(main())
