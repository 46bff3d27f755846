#!/usr/bin/env python3
"""query_execute over resident datasets, one shape each on a fresh worker:
the peak resident set over what the worker held before the request (the
dataset's table already built and kept by a first `limit 1`, where the store
keeps it), and the reply's head, answered or refused. The shapes are the
group-by shapes of several variance-like aggregates over two or three keys
of mixed cardinality, those of the stress sweep and bench/query_worst_shapes.py,
and the limit over a wide dataset whose table is built by every query.

    /usr/bin/python3 bench/query_memory_shapes.py BUILD_DIR [SHAPE ...]

    /usr/bin/python3 bench/query_memory_shapes.py BUILD_DIR --random N [--seed S]

    /usr/bin/python3 bench/query_memory_shapes.py BUILD_DIR --ops N [--seed S] [--cores 1,3,15] [--only OP,...] [--text]
        [--groups LO,HI] [--refusals] [--draws I,...]

BUILD_DIR holds the workers (a Release tree); shapes are the keys of SHAPES
below, all of them when none is named. --random draws N group-by shapes
afresh over the keyed table (2 to 4 keys giving 100,000 to 1,000,000 groups,
5 to 8 aggregates of v, w and x with var or std among them; the seed is
printed, and a run with --seed draws the same ones). The peak is measured as
bench/request_kinds_rows.py measures its rows (VmHWM after clear_refs, less
VmRSS then). Each row ends with what the group state's check decided: the
estimate a refusal names beside what the query holds, or "answered", marked
"PAST THE BOUND" where the peak beside the reply's room passes the 1 GiB
bound. The group-by engines' peaks grow with the workers, the physical cores
in the worker's CPU affinity: run the bench under `taskset -c 0-2` (say) to
measure them over fewer. Needs NumPy.

--ops draws N shapes afresh over every op whose intermediates are estimated
(window, aggregate, join, sort, distinct, union): 1,000 to 12,000,000 rows
(log-uniform; 6,000,000 at most for an aggregate, whose keys take more
columns), 2 to 6 columns of keys of random cardinality and values; a window
of any function over 0 to 2 partition keys, an aggregate of 1 to 5 keys
giving 10 to 3,000,000 groups and 1 to 6 aggregates (medians among them), a
join of any kind with a resident table of 1,000 rows up to the left's, a sort
of 1 to 3 keys, a distinct of 1 to 3 columns, a union with a resident table
of up to as many rows. Each runs as [op, select, limit 1] over a resident
dataset whose table a first `limit 1` built and kept, padded to a 1 MiB
request (a 2 GiB bound, so that the shapes past 1 GiB are measured too), on
a fresh worker under `taskset` for each of --cores (1,3,15), started with
VORN_MEMORY_ESTIMATES=1 and bench/alloc_peak.c loaded beside it (built with
the C compiler at hand, `cc` or $CC): the row compares the op's estimate
(what its checks noted, beside what the query held) with three peaks, each
beside what the query held: the request's (VmHWM over the request, less
VmRSS before it), the op's resident one (VmHWM over the op, after the
allocator's free pages were handed back as it began, as the worker's
hand-back gives them, so that memory earlier requests left free is not
taken again unseen; the worker's code and its libraries' pages are faulted
in once before the first op, so that an op is not charged for the code it
runs first) and the most the op held
allocated (each block's usable size). The resident peak is what the memory
bound is for; it differs from the allocated one where a block's tail is
never touched (lists that doubled past what they hold) or where blocks freed
on one thread stay with its heap beside later ones. The summaries give each
op's ratios (least, median, most) and the share within 10%. --only OP,...
draws only those ops. Needs pandas.

--groups LO,HI draws an aggregate's groups from LO to HI instead (its rows
from LO to 6,000,000, the draws of the other ops as they were). --refusals
sends each shape again as it is, under the 1 GiB bound, on a fresh worker
of its own (so that no key count is kept from the first): where it is
refused, the row gives its CPU (the worker's, all threads) against the
yardstick's (bench/request_kinds_rows.py, the median of three runs before
the shapes), and a last summary gives those shares.

--draws I,... measures only those draws of the seed (counted from 0, as the
rows number them), the others drawn and passed over.

--text draws the same ops over text keys instead (the numeric draws of a
seed are left as they were): each text column a dictionary of distinct
texts of 5 to 60 bytes (a random prefix of letters, then the text's
number; a length range of its own), written as JSON strings, its rows'
texts at random, 10 to 1,000,000 of them; the rows cut so that their text
stays within some 200 MB. An aggregate by 1 to 3 text keys (a number key
beside them at times), either giving exactly 10 to 1,000,000 tuples or
each key its own texts at random, with a text value's min, max or count at
times; a join on a text key whose right table's texts are partly (none to
three times as many) absent from the left's, each text once or repeated (the
right rows then kept to some 5,000,000 pairs); a sort, distinct, window and
union over text columns (a window's partitions by text keys, the union's
table of texts of its own)."""
import csv
import json
import math
import os
import random
import re
import socket
import subprocess
import sys
import tempfile
import time

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import peer  # noqa: E402
from request_kinds_rows import Worker, short, yardstick  # noqa: E402

N = 1_000_000


def rows_of(columns):
    """A row array from equal-length columns of integers or floats (already rounded)."""
    texts = [np.char.mod("%d", c) if c.dtype.kind in "iu" else np.char.mod("%.6g", c) for c in columns]
    row = texts[0]
    for t in texts[1:]:
        row = np.char.add(np.char.add(row, ","), t)
    return "[[" + "],[".join(row.tolist()) + "]]"


_cache = {}
KEYED8 = ["id", "k10", "k100", "k1000", "k100k", "v", "w", "x"]


def keyed8():
    """1,000,000 rows of 8 columns: a unique id, keys of 10, 100, 1,000 and 100,000 values at random, and three
    values in [0, 1000)."""
    if "keyed8" not in _cache:
        r = np.random.default_rng(11)
        cols = [np.arange(N), r.integers(0, 10, N), r.integers(0, 100, N), r.integers(0, 1000, N),
                r.integers(0, 100_000, N), np.round(r.random(N) * 1000, 3), np.round(r.random(N) * 1000, 3),
                np.round(r.random(N), 4)]
        _cache["keyed8_columns"] = cols
        _cache["keyed8"] = (KEYED8, rows_of(cols))
    return _cache["keyed8"]


def abv():
    if "abv" not in _cache:
        r = np.random.default_rng(5)
        _cache["abv"] = (["a", "b", "v"], rows_of([r.integers(0, N, N), r.integers(0, 1000, N),
                                                   np.round(r.random(N), 4)]))
    return _cache["abv"]


def wide28():
    if "wide28" not in _cache:
        cols = [np.arange(N)] + [np.zeros(N, dtype=np.int64)] * 27
        _cache["wide28"] = (["c%d" % i for i in range(28)], rows_of(cols))
    return _cache["wide28"]


def idle8():
    if "idle8" not in _cache:
        r = np.random.default_rng(7)
        cols = [np.arange(N), r.integers(0, 1000, N), r.integers(0, N, N), np.round(r.random(N), 6),
                np.round(r.random(N) * 1000, 6), np.round(r.random(N), 6), np.round(r.random(N) * 100, 5),
                np.round(r.random(N), 5)]
        _cache["idle8"] = (["id", "k", "g", "a", "b", "c", "d", "e"], rows_of(cols))
    return _cache["idle8"]


def digits(columns):
    key = "digits%d" % columns
    if key not in _cache:
        r = np.random.default_rng(columns)
        _cache[key] = (["c%d" % i for i in range(columns)],
                       rows_of([r.integers(0, 10, N) for _ in range(columns)]))
    return _cache[key]


def aggs(value, names):
    return [{"agg": n, "value": value} for n in names]


EVERY = ["sum", "avg", "min", "max", "count", "var", "std", "median"]
LIMIT = {"op": "limit", "count": 1}


def agg(table, by, pairs):
    return table, [{"op": "aggregate", "by": by, "aggs": pairs}, LIMIT]


SHAPES = {
    # Several variance-like aggregates, two or three keys of mixed cardinality.
    "k100k_id_var": lambda: agg(keyed8, ["k100k", "id"], aggs("v", ["sum", "avg", "count", "var"])),
    "k10_k100_k1000_var_std": lambda: agg(keyed8, ["k10", "k100", "k1000"],
                                          aggs("v", ["sum", "avg", "count", "var", "std"])),
    "k10_k100_k1000_var_std_median": lambda: agg(keyed8, ["k10", "k100", "k1000"],
                                                 aggs("v", ["sum", "avg", "count", "var", "std", "median"])),
    "k10_id_var_std_2cols": lambda: agg(keyed8, ["k10", "id"],
                                        aggs("v", ["var", "std"]) + aggs("w", ["var", "std"])),
    "k1000_k100k_var_3cols": lambda: agg(keyed8, ["k1000", "k100k"],
                                         aggs("v", ["var", "std"]) + aggs("w", ["var"]) + aggs("x", ["avg"])),
    "k10_k100k_id_var_std": lambda: agg(keyed8, ["k10", "k100k", "id"], aggs("v", ["sum", "var", "std"])),
    "k100_k100k_var_w_x": lambda: agg(keyed8, ["k100", "k100k"], aggs("v", ["var"]) + aggs("w", ["std"]) +
                                      aggs("x", ["var", "std"])),
    "k100_k1000_var_std": lambda: agg(keyed8, ["k100", "k1000"], aggs("v", ["sum", "var", "std"])),
    "k1000_k100k_var_std_median": lambda: agg(keyed8, ["k1000", "k100k"], aggs("v", ["var", "std", "median"])),
    "k10_k100k_avg_var_w_std_x": lambda: agg(keyed8, ["k10", "k100k"], aggs("v", ["avg", "var"]) +
                                             aggs("w", ["std"]) + aggs("x", ["var", "std", "sum"])),
    "id_var_std": lambda: agg(keyed8, "id", aggs("v", ["var", "std"])),
    "k100k_every": lambda: agg(keyed8, "k100k", aggs("v", EVERY)),
    # Many groups and several variance-like aggregates, as refused at 1.41-1.67x their peak.
    "k100k_id_sum_avg_count_var_std": lambda: agg(keyed8, ["k100k", "id"],
                                                  aggs("v", ["sum", "avg", "count", "var", "std"])),
    "k100_k1000_id_sum_avg_count_var_std": lambda: agg(keyed8, ["k100", "k1000", "id"],
                                                       aggs("v", ["sum", "avg", "count", "var", "std"])),
    "k10_k1000_k100k_var_std_count_sum": lambda: agg(keyed8, ["k10", "k1000", "k100k"],
                                                     aggs("v", ["var", "std", "count", "sum"])),
    "k1000_k100k_seven": lambda: agg(keyed8, ["k1000", "k100k"],
                                     aggs("v", ["min", "max", "sum", "avg", "count", "var", "std"])),
    "k10_k100_sum": lambda: agg(keyed8, ["k10", "k100"], aggs("v", ["sum", "count"])),
    "id_k10_sum_count": lambda: agg(keyed8, ["id", "k10"], aggs("v", ["sum", "count", "min"])),
    # Keys of a known domain, packed or coded.
    "k10_k1000_var_std_w": lambda: agg(keyed8, ["k10", "k1000"], aggs("v", ["var", "std"]) + aggs("w", ["var"])),
    "k100_k1000_var_std_packed": lambda: agg(keyed8, ["k100", "k1000"], aggs("v", ["var", "std", "avg"])),
    "k10_k100_k1000_sum": lambda: agg(keyed8, ["k10", "k100", "k1000"], aggs("v", ["sum", "avg", "count"])),
    "k100_k1000_sum_count": lambda: agg(keyed8, ["k100", "k1000"], aggs("v", ["sum", "count"]) + aggs("w", ["max"])),
    "k1000_var_std_8": lambda: agg(keyed8, "k1000", [{"agg": a, "value": c} for c in ("v", "w", "x")
                                                    for a in ("var", "std", "avg")]),
    "k100k_var_std": lambda: agg(keyed8, "k100k", aggs("v", ["var", "std"]) + aggs("w", ["var", "std"])),
    "k100k_sum_avg": lambda: agg(keyed8, "k100k", aggs("v", ["sum", "avg"]) + aggs("w", ["min", "max"])),
    "id_sum_count": lambda: agg(keyed8, "id", aggs("v", ["sum", "count"])),
    "k1000_k100k_sum_avg_min": lambda: agg(keyed8, ["k1000", "k100k"], aggs("v", ["sum", "avg", "min"])),
    "k10_k100k_sum": lambda: agg(keyed8, ["k10", "k100k"], aggs("v", ["sum"]) + aggs("w", ["count", "max"])),
    # The stress sweep's and the worst-shape bench's group-bys.
    "abv_a_median32": lambda: agg(abv, "a", aggs("v", ["median"] * 32)),
    "abv_a_every": lambda: agg(abv, "a", aggs("v", EVERY)),
    # Many aggregates sharing one slot: the output columns are the peak.
    "abv_a_sum32": lambda: agg(abv, "a", aggs("v", ["sum"] * 32)),
    "wide28_c0_median32": lambda: agg(wide28, "c0", aggs("c1", ["median"] * 32)),
    "wide28_c0_every_c1_c4": lambda: agg(wide28, "c0", [{"agg": a, "value": c} for c in ["c1", "c2", "c3", "c4"]
                                                          for a in EVERY]),
    "idle_k_sum": lambda: agg(idle8, "k", aggs("a", ["sum"])),
    "idle_g_avg": lambda: agg(idle8, "g", aggs("b", ["avg"])),
    "idle_k_every": lambda: agg(idle8, "k", aggs("c", EVERY)),
    "idle_g_median": lambda: agg(idle8, "g", aggs("d", ["median"])),
    "idle_g_every": lambda: agg(idle8, "g", aggs("c", EVERY)),
    "idle_id_var_std_avg_sum_4cols": lambda: agg(idle8, "id", [{"agg": a, "value": c} for c in ["a", "b", "c", "d"]
                                                                 for a in ("var", "std", "avg", "sum")]),
    # A limit over one-digit datasets whose tables the store does not keep.
    "digits90_limit": lambda: (lambda: digits(90), [LIMIT]),
    "digits97_limit": lambda: (lambda: digits(97), [LIMIT]),
    "digits100_limit": lambda: (lambda: digits(100), [LIMIT]),
    "digits100_sort": lambda: (lambda: digits(100), [{"op": "sort", "by": "c0"}, LIMIT]),
    "digits110_limit": lambda: (lambda: digits(110), [LIMIT]),
    "digits120_limit": lambda: (lambda: digits(120), [LIMIT]),
}


class LoggedWorker(Worker):
    """A worker whose standard error goes to a file: what it writes there while a request runs is shown."""
    def __init__(self, build_dir, build, log):
        self.dir = tempfile.mkdtemp(prefix="vorn-memory-")
        self.path = os.path.join(self.dir, "w.sock")
        peer.Worker.__init__(self, os.path.join(build_dir, "worker_" + build), self.path, env=dict(os.environ),
                             stderr=log)


BOUND = 1 << 30
KEYS = ["id", "k10", "k100", "k1000", "k100k"]
RANDOM_AGGS = ["sum", "avg", "min", "max", "count", "var", "std"]


def group_count(by):
    """The groups of the keyed table by the key columns `by`."""
    keyed8()
    cols = _cache["keyed8_columns"]
    code = np.zeros(N, dtype=np.int64)
    for k in by:
        c = cols[KEYED8.index(k)]
        code = code * (int(c.max()) + 1) + c
    return len(np.unique(code))


def random_shapes(count, seed):
    """`count` shapes drawn by `seed`: keys giving 100,000 to 1,000,000 groups, 5 to 8 aggregates with var or std."""
    r = random.Random(seed)
    counted, out = {}, {}
    while len(out) < count:
        by = r.sample(KEYS, r.randint(2, 4))
        key = tuple(sorted(by))
        if key not in counted:
            counted[key] = group_count(by)
        if not 100_000 <= counted[key] <= 1_000_000:
            continue
        pairs = [(r.choice(RANDOM_AGGS), r.choice("vwx")) for _ in range(r.randint(5, 8))]
        if not any(a in ("var", "std") for a, _ in pairs):
            pairs[r.randrange(len(pairs))] = (r.choice(["var", "std"]), r.choice("vwx"))
        name = "r%d_%s_%s" % (len(out), "_".join(by), "_".join(a + "." + v for a, v in pairs))
        ops = [{"op": "aggregate", "by": by, "aggs": [{"agg": a, "value": v} for a, v in pairs]}, LIMIT]
        out[name] = (lambda o: lambda: (keyed8, o))(ops)
        print("%-24s %7d groups" % (name.split("_", 1)[0], counted[key]), flush=True)
    return out


REPLY_ROOM = 64 << 20


def verdict(reply, peak):
    """What the check decided: the refusal's estimate beside what the query holds, or answered (past the bound?)."""
    m = re.search(r"intermediate of ([0-9]+) bytes beside the ([0-9]+) bytes the query holds", reply)
    if m:
        return "refused at %.1f MB beside %.1f MB held" % (int(m.group(1)) / 2**20, int(m.group(2)) / 2**20)
    if '"result"' not in reply[:20]:
        return "failed"
    return "answered" + (", PAST THE BOUND" if peak + REPLY_ROOM > BOUND else "")


def run(build_dir, name, shapes=SHAPES):
    table, ops = shapes[name]()
    columns, text = table()
    log = tempfile.TemporaryFile(mode="w+")
    w = LoggedWorker(build_dir, "s021", log)
    try:
        r = w.ask('{"type":"dataset_open","name":"t","value":{"columns":%s,"rows":%s}}' % (json.dumps(columns), text))
        if '"error"' in r[:20]:
            print("  setup failed:", short(r))
        q = lambda o: '{"type":"query_execute","dataset":"ds_1","columns":%s,"ops":%s}' % (  # noqa: E731
            json.dumps(columns), json.dumps(o))
        if len(columns) < 64:
            w.ask(q([LIMIT]))
        log.seek(0, 2)
        at = log.tell()
        reply, cpu, peak, before = w.measured(q(ops))
        print("%-32s CPU %6.2fs  peak +%7.1f MB (held %6.0f MB)  %s  [%s]" % (
            name, cpu, peak / 2**20, before / 2**20, short(reply), verdict(reply, peak)), flush=True)
        print("    ops " + json.dumps(ops), flush=True)
        log.seek(at)
        for line in log.read().splitlines():
            print("    " + line, flush=True)
    finally:
        w.close()


# ---- --ops: every estimated op, on shapes drawn afresh ----

# --groups LO,HI: an aggregate's groups drawn from LO to HI (its rows from LO
# on); --refusals: each shape sent again under the 1 GiB bound, on a worker
# of its own, a refusal's CPU set against the yardstick's.
GROUPS = None
REFUSALS = False
DRAWS = None  # --draws: the draws measured (all are drawn, so that each keeps its shape)
EVERY_OP = ["window", "aggregate", "join", "sort", "distinct", "union"]
WINDOW_FNS = ["row_number", "rank", "dense_rank", "lag", "lead", "cumulative", "framed", "partition_total"]
PAD = 1 << 20


def dataset_text(frame):
    """A dataset_open value: columns and rows, from integer columns and text columns (pandas categoricals of
    strings, each written as its JSON string; a text holds no comma)."""
    texts = [c for c in frame.columns if isinstance(frame[c].dtype, pd_categorical())]
    if not texts:
        body = frame.to_csv(header=False, index=False, lineterminator="\n")
    else:
        frame = frame.copy()
        for c in texts:
            frame[c] = frame[c].cat.rename_categories([json.dumps(t) for t in frame[c].cat.categories])
        body = frame.to_csv(header=False, index=False, lineterminator="\n", quoting=csv.QUOTE_NONE)
    body = body.rstrip("\n").replace("\n", "],[")
    return '{"columns":%s,"rows":[[%s]]}' % (json.dumps(list(frame.columns)), body)


def pd_categorical():
    import pandas as pd
    return pd.CategoricalDtype


def log_uniform(r, lo, hi):
    return int(round(math.exp(r.uniform(math.log(lo), math.log(hi)))))


def window_op(r, fn, names, parts, aggs_of):
    """A window op of fn over names partitioned by parts, its order, value and aggregate drawn by r (aggs_of(value):
    the aggregates its value takes)."""
    rest = [c for c in names if c not in parts]
    o = {"op": "window", "fn": fn, "as": "w"}
    if parts:
        o["partition_by"] = parts
    if fn != "partition_total" or not parts or r.random() < 0.3:
        o["order_by"] = r.sample(rest, 1 if fn in ("rank", "dense_rank") else r.randint(1, min(2, len(rest))))
    if fn not in ("row_number", "rank", "dense_rank"):
        o["value"] = r.choice(names)
    if fn in ("cumulative", "framed", "partition_total"):
        o["agg"] = r.choice(aggs_of(o["value"]))
    if fn == "framed":
        o["preceding"] = r.randint(0, 5)
    if fn in ("lag", "lead"):
        o["offset"] = r.randint(1, 3)
    return o


def draw_op_shape(r, op):
    """(name, main table, named tables, ops) for one op, drawn by r."""
    import pandas as pd
    g = np.random.default_rng(r.randrange(1 << 30))
    if op == "aggregate" and GROUPS:
        n = log_uniform(r, GROUPS[0], 6_000_000)
    else:
        n = log_uniform(r, 1_000, 6_000_000 if op == "aggregate" else 12_000_000)
    # Text of about 8 bytes a cell: 2 to 6 columns within the resident limit beside a second table.
    most = max(2, min(6, int(200_000_000 / (n * 8))))
    C = r.randint(2, most)

    def keyed(rows, cols, groups=None):
        data = {}
        for j in range(cols):
            card = groups if groups else log_uniform(r, 2, max(3, rows))
            data["c%d" % j] = g.integers(0, card, rows)
        return pd.DataFrame(data)

    names = ["c%d" % j for j in range(C)]
    tables = {}
    if op == "window":
        t = keyed(n, C)
        fn = r.choice(WINDOW_FNS)
        parts = r.sample(names, r.randint(0, min(2, C - 1)))
        o = window_op(r, fn, names, parts, lambda value: ["sum", "avg", "min", "max", "count"])
        name = "window %s parts=%d" % (fn, len(parts))
    elif op == "aggregate":
        K = r.randint(1, 5)
        groups = min(n, log_uniform(r, *(GROUPS or (10, 3_000_000))))
        gid = g.permutation(n) % groups
        radix = int(math.ceil(groups ** (1.0 / K))) + 1
        data = {}
        x = gid.copy()
        for j in range(K):
            data["k%d" % j] = x % radix
            x //= radix
        data["v"] = g.integers(0, 1_000_000, n)
        data["w"] = g.integers(0, 1000, n)
        t = pd.DataFrame(data)
        pairs = [{"agg": r.choice(EVERY), "value": r.choice("vw")} for _ in range(r.randint(1, 6))]
        o = {"op": "aggregate", "by": ["k%d" % j for j in range(K)], "aggs": pairs}
        names = list(t.columns)
        name = "aggregate keys=%d groups=%d %s" % (K, groups, ",".join(p["agg"] for p in pairs))
    elif op == "join":
        m = log_uniform(r, 1_000, n)
        t = keyed(n, C)
        key_range = log_uniform(r, 2, max(3, n))
        t["c0"] = g.integers(0, key_range, n)
        right_keys = g.permutation(max(m, key_range))[:m] if r.random() < 0.5 else g.integers(0, key_range, m)
        rc = r.randint(1, 3)
        right = pd.DataFrame({"k": right_keys, **{"u%d" % j: g.integers(0, 1000, m) for j in range(rc)}})
        tables["r"] = right
        how = r.choice(["inner", "left", "semi", "anti"])
        o = {"op": "join", "table": "r", "left_on": "c0", "right_on": "k", "how": how}
        name = "join %s right=%d keys=%d" % (how, m, key_range)
    elif op == "sort":
        t = keyed(n, C)
        o = {"op": "sort", "by": r.sample(names, r.randint(1, min(3, C)))}
        name = "sort keys=%d" % len(o["by"])
    elif op == "distinct":
        t = keyed(n, C)
        o = {"op": "distinct", "columns": r.sample(names, r.randint(1, min(3, C)))}
        name = "distinct columns=%d" % len(o["columns"])
    else:
        t = keyed(n, C)
        m = log_uniform(r, 1_000, n)
        tables["u"] = keyed(m, C)
        o = {"op": "union", "tables": ["u"]}
        name = "union of %d" % m
    return name, t, tables, [o, {"op": "select", "columns": [list(t.columns)[0]]}, LIMIT]


# ---- --text: the same ops over text keys ----

TEXT_BYTES = 200_000_000  # the rows' text at most, as for the numeric draws
_letters = []


def text_universe(g, count, lo, hi):
    """`count` distinct texts of lo to hi bytes (5 to 60): a random prefix of letters, then the text's number."""
    if not _letters:
        _letters.append("".join(chr(97 + int(x)) for x in np.random.default_rng(3).integers(0, 26, 1 << 20)))
    pool = _letters[0]
    lengths = g.integers(lo, hi + 1, count)
    starts = g.integers(0, len(pool) - 64, count)
    out = []
    for i in range(count):
        tail = str(i)
        k = max(1, int(lengths[i]) - len(tail))
        out.append(pool[starts[i]:starts[i] + k] + tail)
    return out


class TextColumns:
    """Text columns drawn by r and g: each a dictionary of distinct texts of a length range of its own, written as
    pandas categoricals (the dictionary's texts as categories, each row's code into them)."""
    def __init__(self, r, g):
        self.r, self.g = r, g

    def lengths(self):
        lo = self.r.randint(5, 40)
        return lo, self.r.randint(lo, 60)

    def column(self, codes, universe):
        import pandas as pd
        return pd.Categorical.from_codes(codes, categories=universe)

    def fresh(self, rows, card, lengths=None):
        """A text column of `rows` rows over `card` texts at random, with its mean bytes a cell."""
        lo, hi = lengths or self.lengths()
        universe = text_universe(self.g, card, lo, hi)
        return self.column(self.g.integers(0, card, rows), universe), (lo + hi) / 2 + 3


def row_budget(n, cell_bytes):
    """n, or fewer rows where the rows' text would pass TEXT_BYTES at `cell_bytes` bytes a row."""
    return max(1000, min(n, int(TEXT_BYTES / max(cell_bytes, 1))))


def keys_with_c0(r, t, kinds):
    """1 to 3 of t's columns drawn by r, c0 (a text) among them, and how many are text."""
    names = list(t.columns)
    keys = r.sample(names, r.randint(1, min(3, len(names))))
    if "c0" not in keys:
        keys[0] = "c0"
    return keys, sum(kinds[names.index(k)] == "text" for k in keys)


def draw_text_shape(r, op):
    """(name, main table, named tables, ops) for one op over text keys, drawn by r."""
    import pandas as pd
    g = np.random.default_rng(r.randrange(1 << 30))
    tc = TextColumns(r, g)
    n = log_uniform(r, 1_000, 6_000_000 if op == "aggregate" else 12_000_000)
    tables = {}

    def card_for(rows):
        return log_uniform(r, 10, max(11, min(1_000_000, rows)))

    def mixed(rows, cols, text_share=0.6):
        """`cols` columns c0.. of which some are text (c0 always), and their bytes a row; rows cut to the budget."""
        kinds = ["text"] + ["text" if r.random() < text_share else "number" for _ in range(cols - 1)]
        lens = [tc.lengths() for _ in kinds]
        per_row = sum((lo + hi) / 2 + 3 if k == "text" else 7 for k, (lo, hi) in zip(kinds, lens))
        rows = row_budget(rows, per_row)
        data = {}
        for j, k in enumerate(kinds):
            card = card_for(rows)
            if k == "text":
                data["c%d" % j] = tc.fresh(rows, card, lens[j])[0]
            else:
                data["c%d" % j] = g.integers(0, card, rows)
        return pd.DataFrame(data), kinds

    if op == "aggregate":
        K = r.randint(1, 3)
        numeric_key = r.random() < 0.3
        lens = [tc.lengths() for _ in range(K)]
        text_value = r.random() < 0.4
        vlens = tc.lengths()
        per_row = sum((lo + hi) / 2 + 3 for lo, hi in lens) + 14 + (7 if numeric_key else 0) + (
            (vlens[0] + vlens[1]) / 2 + 3 if text_value else 0)
        n = row_budget(n, per_row)
        groups = min(n, log_uniform(r, 10, 1_000_000))
        data = {}
        keys = K + (1 if numeric_key else 0)
        if r.random() < 0.5:
            # Exactly `groups` tuples, each key one digit of the group's number.
            gid = g.permutation(n) % groups
            radix = int(math.ceil(groups ** (1.0 / keys))) + 1
            digits_of = []
            x = gid.copy()
            for _ in range(keys):
                digits_of.append(x % radix)
                x //= radix
            cards = [radix] * keys
            form = "tuples=%d" % groups
        else:
            # Each key its own texts at random: up to the product of their counts.
            cards = [card_for(n) for _ in range(keys)]
            digits_of = [g.integers(0, c, n) for c in cards]
            form = "texts=%s" % "x".join(str(c) for c in cards[:K])
        for j in range(K):
            data["k%d" % j] = tc.column(digits_of[j], text_universe(g, cards[j], *lens[j]))
        if numeric_key:
            data["n0"] = digits_of[K]
        data["v"] = g.integers(0, 1_000_000, n)
        data["w"] = g.integers(0, 1000, n)
        pairs = [{"agg": r.choice(EVERY), "value": r.choice("vw")} for _ in range(r.randint(1, 6))]
        if text_value:
            data["s"] = tc.fresh(n, card_for(n), vlens)[0]
            pairs += [{"agg": r.choice(["min", "max", "count"]), "value": "s"} for _ in range(r.randint(1, 2))]
        t = pd.DataFrame(data)
        by = ["k%d" % j for j in range(K)] + (["n0"] if numeric_key else [])
        r.shuffle(by)
        o = {"op": "aggregate", "by": by, "aggs": pairs}
        name = "aggregate text=%d%s %s %s" % (K, "+n" if numeric_key else "", form,
                                               ",".join(p["agg"] + ("(s)" if p["value"] == "s" else "") for p in pairs))
    elif op == "join":
        lo, hi = tc.lengths()
        C = r.randint(1, 4)
        t, kinds = mixed(n, C)
        n = len(t)
        m = log_uniform(r, 1_000, n) if n > 1_000 else n
        key_range = card_for(n)
        absent = r.choice([0.0, 0.1, 0.5, 1.0, 3.0])  # the right's texts the left lacks, as a share of the left's
        U = key_range + int(key_range * absent)
        universe = text_universe(g, U, lo, hi)
        t["c0"] = tc.column(g.integers(0, key_range, n), universe)
        once = r.random() < 0.5 and m <= U
        if not once:
            # Repeated texts: about n x m / U pairs, kept to some 5,000,000 (most such joins are answered).
            m = min(m, max(1_000, int(5_000_000 * U / n)))
        right_codes = g.permutation(U)[:m] if once else g.integers(0, U, m)
        rc = r.randint(1, 3)
        right = pd.DataFrame({"k": tc.column(right_codes, universe)})
        for j in range(rc):
            right["u%d" % j] = tc.fresh(m, card_for(m))[0] if r.random() < 0.3 else g.integers(0, 1000, m)
        tables["r"] = right
        how = r.choice(["inner", "left", "semi", "anti"])
        o = {"op": "join", "table": "r", "left_on": "c0", "right_on": "k", "how": how}
        name = "join %s right=%d%s texts=%d+%d" % (how, m, " once" if once else "", key_range, U - key_range)
    elif op == "sort":
        t, kinds = mixed(n, r.randint(1, 4))
        by, texts = keys_with_c0(r, t, kinds)
        o = {"op": "sort", "by": by}
        name = "sort keys=%d text=%d" % (len(by), texts)
    elif op == "distinct":
        t, kinds = mixed(n, r.randint(1, 4), 0.8)
        cols, texts = keys_with_c0(r, t, kinds)
        o = {"op": "distinct", "columns": cols}
        name = "distinct columns=%d text=%d" % (len(cols), texts)
    elif op == "window":
        t, kinds = mixed(n, r.randint(2, 4))
        names = list(t.columns)
        fn = r.choice(WINDOW_FNS)
        texts = [c for c, k in zip(names, kinds) if k == "text"]
        parts = r.sample(texts, r.randint(0, min(2, len(texts), len(names) - 1)))
        o = window_op(r, fn, names, parts, lambda value: ["min", "max", "count"] if kinds[names.index(value)] == "text"
                      else ["sum", "avg", "min", "max", "count"])
        name = "window %s parts=%d" % (fn, len(parts))
    else:
        t, kinds = mixed(n, r.randint(1, 3))
        n = len(t)
        m = log_uniform(r, 1_000, n) if n > 1_000 else n
        data = {}
        for j, k in enumerate(kinds):
            data["c%d" % j] = tc.fresh(m, card_for(m))[0] if k == "text" else g.integers(0, 1000, m)
        tables["u"] = pd.DataFrame(data)
        o = {"op": "union", "tables": ["u"]}
        name = "union of %d text=%d" % (m, sum(k == "text" for k in kinds))
    return name, t, tables, [o, {"op": "select", "columns": [list(t.columns)[0]]}, LIMIT]


class AffinityWorker(Worker):
    """A worker on the first `cores` CPUs of this process's affinity, its standard error to `log`."""
    def __init__(self, build_dir, cores, log, env):
        self.dir = tempfile.mkdtemp(prefix="vorn-memory-")
        self.path = os.path.join(self.dir, "w.sock")
        cpus = sorted(os.sched_getaffinity(0))[:cores]
        binary = os.path.join(build_dir, "worker_s021")
        self.proc = subprocess.Popen([binary, "--server", self.path], stdout=subprocess.DEVNULL, stderr=log, env=env,
                                     preexec_fn=lambda: os.sched_setaffinity(0, cpus))
        for _ in range(4000):
            self.s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            try:
                self.s.connect(self.path)
                break
            except (ConnectionRefusedError, FileNotFoundError):
                self.s.close()
                time.sleep(0.005)
        self._view, self._pending = memoryview(bytearray(1 << 16)), b""
        self._big = memoryview(bytearray(0))
        self.read()


_counter = []


def alloc_counter():
    """bench/alloc_peak.c built once into a temporary directory ("" where no C compiler is at hand)."""
    if not _counter:
        out = os.path.join(tempfile.mkdtemp(prefix="vorn-alloc-peak-"), "alloc_peak.so")
        source = os.path.join(os.path.dirname(os.path.abspath(__file__)), "alloc_peak.c")
        try:
            subprocess.run([os.environ.get("CC", "cc"), "-O2", "-shared", "-fPIC", "-o", out, source], check=True)
            _counter.append(out)
        except (OSError, subprocess.CalledProcessError):
            print("no C compiler: the allocated peak is not measured", flush=True)
            _counter.append("")
    return _counter[0]


def measure_op(build_dir, cores, main_text, main_columns, named, ops, pad=True):
    """(reply, peak, estimate of op 0, what op 0 allocated at most beside what the query held: 0 where not
    counted, its resident peak so, the request's CPU seconds) on a fresh worker of `cores` CPUs; the request
    padded to 1 MiB (its 2 GiB bound) or, with pad False, as it is (the 1 GiB bound)."""
    log = tempfile.TemporaryFile(mode="w+")
    env = dict(os.environ, VORN_MEMORY_ESTIMATES="1")
    if alloc_counter():
        env["LD_PRELOAD"] = alloc_counter()
    w = AffinityWorker(build_dir, cores, log, env)
    try:
        handles = {}
        for i, (nm, text) in enumerate([("t", main_text)] + [(k, v[1]) for k, v in named.items()]):
            r = w.ask('{"type":"dataset_open","name":"%s","value":%s}' % (nm, text))
            if '"handle"' not in r:
                return "setup failed: " + short(r), 0, 0, 0, 0, 0
            handles[nm] = "ds_%d" % (i + 1)
        body = {"type": "query_execute", "dataset": handles["t"], "columns": main_columns}
        if named:
            body["tables"] = [{"name": k, "dataset": handles[k], "columns": v[0]} for k, v in named.items()]
        w.ask(json.dumps(dict(body, ops=[LIMIT])))
        for k, v in named.items():
            w.ask(json.dumps({"type": "query_execute", "dataset": handles[k], "columns": v[0], "ops": [LIMIT]}))
        w.ask('{"type":"ping"}')
        time.sleep(0.2)
        text = json.dumps(dict(body, ops=ops))
        if pad:
            text = text[:-1] + " " * PAD + "}"
        log.seek(0, 2)
        at = log.tell()
        reply, cpu, peak, _ = w.measured(text)
        log.seek(at)
        est = allocated = resident = 0
        for line in log.read().splitlines():
            m = re.match(r"query op 0 \(.*\): estimate ([0-9]+) bytes"
                         r"(?:, allocated (-?[0-9]+) beside ([0-9]+) held(?:, resident (-?[0-9]+))?)?", line)
            if m:
                est = int(m.group(1))
                if m.group(2):
                    allocated = int(m.group(2)) + int(m.group(3))
                if m.group(4):
                    resident = int(m.group(4)) + int(m.group(3))
        return reply, peak, est, allocated, resident, cpu
    finally:
        w.close()


def run_ops(build_dir, count, seed, cores_list, only=EVERY_OP, draw=draw_op_shape):
    r = random.Random(seed)
    rows, refusals = [], []
    yard = 0.0
    if REFUSALS:
        yards = sorted(yardstick(build_dir) for _ in range(3))
        yard = yards[1]
        print("yardstick CPU %.3fs (median of 3: %s)" % (yard, ", ".join("%.3f" % y for y in yards)), flush=True)
    for i in range(count):
        op = only[i % len(only)]
        name, t, tables, ops = draw(r, op)
        if DRAWS is not None and i not in DRAWS:
            continue
        main_text = dataset_text(t)
        named = {k: (list(v.columns), dataset_text(v)) for k, v in tables.items()}
        for cores in cores_list:
            reply, peak, est, allocated, resident, _ = measure_op(build_dir, cores, main_text, list(t.columns),
                                                                  named, ops)
            # The same ops under the 1 GiB bound on a worker of its own (no key count kept from before): a
            # refusal's CPU.
            unpadded = measure_op(build_dir, cores, main_text, list(t.columns), named, ops, False) if REFUSALS \
                else None
            if unpadded:
                unpadded = (unpadded[0], unpadded[5])
            answered = '"result"' in reply[:20]
            ratio = est / peak if peak > 0 else float("nan")
            counted = est / allocated if allocated > 0 else float("nan")
            touched = est / resident if resident > 0 else float("nan")
            rows.append((op, cores, ratio, answered, peak, counted, allocated, touched, resident))
            print("%-3d %-52s rows %9d cols %d cores %2d  request %7.1f  op resident %7.1f  allocated %7.1f"
                  "  estimate %7.1f MB  %5.2fx %5.2fx %5.2fx  %s" % (
                      i, name, len(t), len(t.columns), cores, peak / 2**20, resident / 2**20, allocated / 2**20,
                      est / 2**20, ratio, touched, counted, "answered" if answered else short(reply)), flush=True)
            if unpadded:
                refused = '"result"' not in unpadded[0][:20]
                if refused:
                    refusals.append((op, cores, unpadded[1]))
                print("    under the 1 GiB bound: %s, CPU %.3fs%s" % (
                    "refused" if refused else "answered", unpadded[1],
                    " (%.1f%% of the yardstick)" % (100 * unpadded[1] / yard) if refused else ""), flush=True)
    for title, index, size, least in (("estimate / the request's resident peak, peaks of 16 MB or more", 2, 4, 16 << 20),
                                      ("estimate / the op's resident peak, peaks of 1 MB or more", 7, 8, 1 << 20),
                                      ("estimate / the op's resident peak, peaks of 16 MB or more", 7, 8, 16 << 20),
                                      ("estimate / the op's allocated peak, every answered shape", 5, 6, 0),
                                      ("estimate / the op's allocated peak, peaks of 1 MB or more", 5, 6, 1 << 20),
                                      ("estimate / the op's allocated peak, peaks of 16 MB or more", 5, 6, 16 << 20)):
        print("\n%s\nop          cores  shapes  least  median  most  within 10%%" % title)
        for op in EVERY_OP:
            for cores in cores_list:
                rs = sorted(x[index] for x in rows if x[0] == op and x[1] == cores and x[3] and
                            x[index] == x[index] and x[size] >= least)
                if not rs:
                    continue
                within = sum(1 for x in rs if 0.9 <= x <= 1.1)
                print("%-10s  %5d  %6d  %5.2f  %6.2f  %4.2f  %d of %d" % (
                    op, cores, len(rs), rs[0], rs[len(rs) // 2], rs[-1], within, len(rs)))
    if refusals:
        print("\nrefused under the 1 GiB bound: CPU / the yardstick's\nop          cores  shapes  least  median  most")
        for op in EVERY_OP:
            for cores in cores_list:
                rs = sorted(x[2] / yard for x in refusals if x[0] == op and x[1] == cores)
                if rs:
                    print("%-10s  %5d  %6d  %4.1f%%  %5.1f%%  %4.1f%%" % (
                        op, cores, len(rs), 100 * rs[0], 100 * rs[len(rs) // 2], 100 * rs[-1]))


def main():
    build_dir, args = sys.argv[1], sys.argv[2:]
    if args and args[0] == "--ops":
        seed = int(args[args.index("--seed") + 1]) if "--seed" in args else random.randrange(1 << 30)
        cores = [int(c) for c in args[args.index("--cores") + 1].split(",")] if "--cores" in args else [1, 3, 15]
        only = args[args.index("--only") + 1].split(",") if "--only" in args else EVERY_OP
        global GROUPS, REFUSALS, DRAWS
        if "--draws" in args:
            DRAWS = {int(d) for d in args[args.index("--draws") + 1].split(",")}
        if "--groups" in args:
            GROUPS = tuple(int(g) for g in args[args.index("--groups") + 1].split(","))
        REFUSALS = "--refusals" in args
        print("seed %d%s" % (seed, " (text keys)" if "--text" in args else ""), flush=True)
        run_ops(build_dir, int(args[1]), seed, cores, only, draw_text_shape if "--text" in args else draw_op_shape)
        return
    if args and args[0] == "--random":
        seed = int(args[3]) if len(args) > 3 and args[2] == "--seed" else random.randrange(1 << 30)
        print("seed %d" % seed, flush=True)
        shapes = random_shapes(int(args[1]), seed)
        for name in shapes:
            run(build_dir, name, shapes)
        return
    for name in args or list(SHAPES):
        run(build_dir, name)


if __name__ == "__main__":
    main()
