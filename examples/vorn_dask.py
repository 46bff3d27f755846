#!/usr/bin/env python3
"""Vorn workers under a Dask cluster: each Dask worker process runs its own.

    from dask.distributed import Client
    import vorn_dask

    client = Client("tcp://scheduler:8786")          # or a LocalCluster
    vorn_dask.register(client, "/path/to/build")      # worker_sNNN on every host
    table = vorn_dask.aggregate(client, ddf, ["store"], [("sum", "amount"), ("var", "amount")])
    gcds = vorn_dask.map_library(client, [[12, 18], [7, 21]], "number_theory", "gcd")

    python3 examples/vorn_dask.py --demo --build-dir build        # a local cluster, checked
    python3 examples/vorn_dask.py --kill-test --build-dir build   # Vorn workers killed mid-task
    python3 examples/vorn_dask.py --demo --build-dir build --scheduler tcp://host:8786

The plugin (VornPlugin) starts Vorn workers on the Dask worker's host from
build_dir (which must hold the same workers on every host), one Pool of the
example client (vorn_client.py) per thread of the Dask worker, so the
threads' calls run in parallel; the pools are closed with the Dask worker.
A call whose Vorn worker has died (the connection closed or reset) is made
once more on a worker started afresh; a second failure raises, and Dask's
retries (retries=2 on every task here) run the task again.

aggregate() sends each partition once to its Dask worker's Vorn worker as a
resident dataset and queries it there; later aggregates of the same
(persisted) partitions on that thread reuse the dataset. Each partition
answers the partial states per group that its aggregates need (count, sum,
min, max, and for var and std the count, sum and sample variance: its mean
is the sum over the count and M2 = var * (n - 1)), read from its reply by
NumPy's parser into an array; the client combines them a column at a time
over all partitions: counts added, sums by pandas' compensated group sum,
extremes compared, and means and M2 by the parallel update of Chan, Golub
and LeVeque.

Every query value is a 64-bit float: key and value columns must be numeric.
A partition is bounded by what one request frame and a query's memory bound
hold (docs/query.md); a partition past them is refused by its Vorn worker.
"""

import argparse
import json
import math
import os
import sys
import threading
import time
import uuid

HERE = os.path.dirname(os.path.abspath(__file__))
if HERE not in sys.path:
    sys.path.insert(0, HERE)

from vorn_client import Pool, VornError, VornTimeout, check  # noqa: E402

SKIPPED = 77  # the exit status of --demo and --kill-test without Dask's distributed or pandas

try:
    import numpy as np
    import pandas as pd
    from distributed import WorkerPlugin, get_worker
except ImportError:  # run as a program, it says it is skipped (below)
    if __name__ != "__main__":
        raise
    WorkerPlugin = object

PLUGIN_NAME = "vorn"
QUERY_BUILD = "s021"  # any build answers query_execute
RETRIES = 2  # Dask's, per task
AGGS = {"sum": "sum", "count": "count", "avg": "avg", "mean": "avg", "min": "min", "max": "max",
        "var": "var", "variance": "var", "std": "std", "stddev": "std"}


class VornPlugin(WorkerPlugin):
    """Gives each thread of a Dask worker a Pool of Vorn workers on its host.

    build_dir: the directory of worker_sNNN on the worker hosts; timeout:
    each Vorn call's (seconds); dataset_bytes: what a thread's Vorn worker
    keeps resident for partitions at most, each counted as its request's
    text and the table a query caches beside it (a worker holds 536,870,912
    bytes of datasets and tables in all). To make room, the partitions the
    running aggregate has not used are closed first, the oldest first;
    where those do not make room, a partition is opened for its query alone
    and closed after it, so that an aggregate that walks more partitions
    than fit keeps the same ones resident each time.
    """

    name = PLUGIN_NAME

    def __init__(self, build_dir, timeout=600, dataset_bytes=480 << 20):
        self.build_dir = os.path.abspath(build_dir)
        self.timeout = timeout
        self.dataset_bytes = dataset_bytes

    def setup(self, worker=None):
        self._local = threading.local()
        self._lock = threading.Lock()
        self._pools = []
        self.stats = {"retried": 0, "datasets_opened": 0, "datasets_reused": 0, "datasets_lost": 0,
                      "kills": 0}
        self.kill_before_query = 0  # a test hook: that many queries find their Vorn worker killed
        self.die_in_next_task = False  # a test hook: the next partition task SIGKILLs this Dask worker

    def teardown(self, worker=None):
        with self._lock:
            pools, self._pools = self._pools, []
        for pool in pools:
            try:
                pool.close()
            except Exception:
                pass

    def _count(self, what, n=1):
        with self._lock:
            self.stats[what] += n

    def pool(self):
        """This thread's Pool and its dataset cache."""
        local = self._local
        if getattr(local, "pool", None) is None:
            local.pool = Pool(self.build_dir, timeout=self.timeout)
            local.cache = {}  # partition key -> [handle, bytes, worker process]
            with self._lock:
                self._pools.append(local.pool)
        return local.pool

    def request(self, obj, build, text=False):
        """obj sent to build's worker; once more on a fresh worker when that one
        died. The reply parsed (an error raised), or as its text."""
        pool = self.pool()
        ask = pool.request_text if text else pool.request
        try:
            return ask(obj, build=build)
        except VornTimeout:
            raise
        except ConnectionError:  # closed, reset or refused: the worker is gone
            self._count("retried")
            return ask(obj, build=build)

    def _process(self, build):
        w = self.pool()._workers.get(build)
        return None if w is None else w[0]

    def kill_worker(self, build):
        """SIGKILLs this thread's Vorn worker of build (under its watcher, if any) and waits for it."""
        import psutil

        proc = self._process(build)
        if proc is None:
            return False
        top = psutil.Process(proc.pid)
        victims = [c for c in top.children() if c.name().startswith("worker_")] or [top]
        for v in victims:
            v.kill()
        psutil.wait_procs(victims, timeout=10)
        self._count("kills")
        return True

    def dataset(self, key, make_request, cells, round_id):
        """The handle of a dataset holding partition key (of `cells` cells),
        for the aggregate round_id, and whether it is to be closed after its
        query; opened (by the dataset_open request text make_request(name)
        returns) where this thread's worker does not hold it."""
        self.pool()
        cache = self._local.cache
        proc = self._process(QUERY_BUILD)
        for k in [k for k, v in cache.items() if v[2] is not proc]:
            del cache[k]  # opened on a worker since restarted
        if key in cache:
            self._count("datasets_reused")
            cache[key][3] = round_id
            return cache[key][0], False
        req = make_request("part:" + key)
        size = len(req) + 9 * cells  # its text, and a query's table of it
        if size > self.dataset_bytes:
            raise VornError("dataset_capacity_exceeded",
                            "needs %d bytes as a resident dataset, past the %d a Vorn worker keeps for partitions; "
                            "repartition into smaller partitions" % (size, self.dataset_bytes), None)

        def held():
            return sum(v[1] for v in cache.values())

        while held() + size > self.dataset_bytes:
            old = next((k for k, v in cache.items() if v[3] != round_id), None)
            if old is None:
                break
            try:
                self.request({"type": "dataset_close", "handle": cache.pop(old)[0]}, QUERY_BUILD)
            except VornError:
                pass
        alone = held() + size > self.dataset_bytes

        def opened():
            return check(json.loads(self.request(req, QUERY_BUILD, text=True)))["handle"]

        try:
            handle = opened()
        except VornError as e:
            if e.code != "dataset_capacity_exceeded" or not cache:
                raise
            for old in list(cache):
                self.request({"type": "dataset_close", "handle": cache.pop(old)[0]}, QUERY_BUILD)
            handle = opened()
        if not alone:
            cache[key] = [handle, size, self._process(QUERY_BUILD), round_id]
        self._count("datasets_opened")
        return handle, alone

    def forget(self, key):
        self._count("datasets_lost")
        self._local.cache.pop(key, None)


def register(client, build_dir, **kw):
    """Registers the plugin on every Dask worker of client, present and future."""
    return client.register_worker_plugin(VornPlugin(build_dir, **kw), name=PLUGIN_NAME)


def _plugin():
    return get_worker().plugins[PLUGIN_NAME]


def _rows_text(frame):
    """A numeric pandas frame's rows as JSON text, NaN as null, each float
    as its shortest text that reads back as it (a column of whole numbers
    as integers, which are the same doubles); an infinity raises
    ValueError, as json.dumps does."""
    arr = frame.to_numpy(dtype=float)
    if np.isinf(arr).any():
        raise ValueError("Out of range float values are not JSON compliant")
    if len(arr) == 0:
        return "[]"
    cols = []
    for c in arr.T:
        nan = np.isnan(c)
        whole = nan | ((c == np.trunc(c)) & (np.abs(c) < 2.0 ** 53) & ~((c == 0) & np.signbit(c)))
        if whole.all():
            texts = list(map(int.__repr__, np.where(nan, 0, c).astype(np.int64).tolist()))
            for i in np.flatnonzero(nan).tolist():
                texts[i] = "null"
        else:
            texts = list(map(float.__repr__, c.tolist()))  # NaN as "nan", then null
        cols.append(texts)
    return ("[[" + "],[".join(map(",".join, zip(*cols))) + "]]").replace("nan", "null")


def _open_text(name, columns, rows_text):
    """A dataset_open request's text for columns and their rows' JSON text."""
    return '{"type":"dataset_open","name":%s,"value":{"columns":%s,"rows":%s}}' % (
        json.dumps(name, ensure_ascii=False), json.dumps(columns, ensure_ascii=False), rows_text)


# -- aggregate -------------------------------------------------------------


def _partial_aggs(aggs):
    """The per-column partial aggregations a partition answers."""
    need = {}
    for agg, col in aggs:
        # (A partition's mean is its sum over its count.)
        need.setdefault(col, set()).update({"sum": ["sum"], "avg": ["count", "sum"], "min": ["min"], "max": ["max"],
                                           "var": ["count", "sum", "var"], "std": ["count", "sum", "var"],
                                           "count": ["count"]}[agg])
    order = ("count", "sum", "min", "max", "var")
    return [(a, c) for c in need for a in order if a in need[c]]


def _refusal(e, what):
    # VornError does not survive pickling (its __init__ takes 3 arguments):
    # a task returns it as data and the client raises it.
    return {"error": (e.code, "%s: %s" % (what, e.message), e.reply)}


def _partition_partials(part, key, columns, by, partial, round_id):
    """One partition's partial states: {"rows": keys then the partial columns} or {"error": ...}."""
    try:
        return {"rows": _partition_rows(part, key, columns, by, partial, round_id)}
    except VornError as e:
        return _refusal(e, "partition %s" % key)


def _partition_rows(part, key, columns, by, partial, round_id):
    plugin = _plugin()
    if plugin.die_in_next_task:
        import signal

        os.kill(os.getpid(), signal.SIGKILL)
    if len(part) == 0:
        return []
    ops = [{"op": "aggregate", "by": by, "aggs": [{"agg": a, "value": c} for a, c in partial]}]
    for attempt in (0, 1):
        handle, alone = plugin.dataset(key, lambda name: _open_text(name, columns, _rows_text(part[columns])),
                                       len(part) * len(columns), round_id)
        with plugin._lock:
            kill = plugin.kill_before_query > 0
            plugin.kill_before_query -= kill
        if kill:  # the worker that holds the dataset dies within the task
            plugin.kill_worker(QUERY_BUILD)
        try:
            reply = plugin.request({"type": "query_execute", "dataset": handle, "columns": columns,
                                    "ops": ops}, QUERY_BUILD, text=True)
            if alone:
                try:
                    plugin.request({"type": "dataset_close", "handle": handle}, QUERY_BUILD)
                except (VornError, ConnectionError):
                    pass
            return _result_rows(reply, len(by) + len(partial))
        except VornError as e:
            if e.code != "unknown_dataset" or attempt:
                raise
            plugin.forget(key)  # closed or lost with its worker: open it again


def _result_rows(text, width):
    """A query reply's rows as a float array, null as NaN: read by NumPy's
    parser where every cell is a number or null, else as JSON. An error
    reply raises VornError."""
    at = text.find('"rows":[', 0, 4096)
    if text.startswith('{"result":') and at >= 0:
        start = at + len('"rows":')
        if text.startswith("[]", start):
            return np.empty((0, width))
        end = text.find("]]", start)
        body = text[start + 2:end] if end >= 0 else ""
        if body and '"' not in body:
            values = np.fromstring(body.replace("],[", ",").replace("null", "nan"), sep=",")
            if values.size == width * (body.count("],[") + 1):
                return values.reshape(-1, width)
    rows = check(json.loads(text))["result"]["rows"]
    return np.array([[np.nan if v is None else v for v in row] for row in rows], dtype=float).reshape(-1, width)


def _combine(partials, by, aggs, partial):
    """The whole table's aggregates from every partition's partial states
    (arrays of the keys, then the partial columns), a frame sorted by the
    keys. A column over the partitions at a time: counts summed, sums by
    pandas' compensated sum, extremes of the extremes, and the variance
    from each partition's count, mean and M2 (Chan et al.'s update, all
    partitions at once)."""
    nkey = len(by)
    names = list(by) + ["%s %s" % pc for pc in partial]
    parts = [p for p in partials if len(p)]
    table = pd.DataFrame(np.concatenate(parts) if parts else np.empty((0, len(names))), columns=names)
    grouped = table.groupby(list(by), sort=True)
    keys = grouped.size().index
    group = grouped.ngroup().to_numpy()
    got = {}

    def summed(a, c):
        if (a, c) not in got:
            got[(a, c)] = grouped["%s %s" % (a, c)].sum().to_numpy()
        return got[(a, c)]

    out = {}
    for agg, col in aggs:
        name = "%s_%s" % (agg, col)
        if agg in ("min", "max"):
            c = grouped["%s %s" % (agg, col)]
            out[name] = (c.min() if agg == "min" else c.max()).to_numpy()
            continue
        if agg == "sum":
            out[name] = summed("sum", col)
            continue
        n = summed("count", col)
        if agg == "count":
            out[name] = n
        elif agg == "avg":
            with np.errstate(invalid="ignore", divide="ignore"):
                out[name] = np.where(n > 0, summed("sum", col) / np.where(n > 0, n, 1), np.nan)
        else:  # var, std
            ni = table["count %s" % col].to_numpy()
            with np.errstate(invalid="ignore", divide="ignore"):
                mi = np.where(ni > 0, table["sum %s" % col].to_numpy() / np.where(ni > 0, ni, 1), 0.0)
            vi = table["var %s" % col].to_numpy()
            m2i = np.where(ni >= 2, np.nan_to_num(vi) * (ni - 1), 0.0)
            w = pd.Series(ni * mi).groupby(group).sum().to_numpy()
            mean = np.where(n > 0, w / np.where(n > 0, n, 1), 0.0)
            spread = pd.Series(m2i + ni * (mi - mean[group]) ** 2).groupby(group).sum().to_numpy()
            with np.errstate(invalid="ignore", divide="ignore"):
                var = np.where(n >= 2, spread / np.where(n >= 2, n - 1, 1), np.nan)
            out[name] = var if agg == "var" else np.sqrt(var)
    frame = keys.to_frame(index=False) if nkey else pd.DataFrame()
    for name in _names(aggs):
        frame[name] = out[name]
    return frame.astype(float).reset_index(drop=True)


def _names(aggs):
    return ["%s_%s" % (agg, col) for agg, col in aggs]


def _canonical(by, aggs):
    by = [by] if isinstance(by, str) else list(by)
    if not by:
        raise ValueError("aggregate needs at least one key column")
    out = []
    for agg, col in aggs:
        if agg not in AGGS:
            raise ValueError("unknown aggregation %r (one of %s)" % (agg, ", ".join(sorted(AGGS))))
        out.append((AGGS[agg], col))
    return by, out


def aggregate(client, df, by, aggs):
    """A group-by of the Dask DataFrame df: by the key columns, aggs a list of
    (agg, column) with sum, count, avg, min, max, var, std (var and std the
    sample ones, as the query engine's). A pandas DataFrame sorted by the
    keys: the keys, then one column <agg>_<column> per aggregation; rows
    with a null key are left out, as the engine does."""
    import dask

    by, aggs = _canonical(by, aggs)
    partial = _partial_aggs(aggs)
    # The partition's numeric columns, all of them: its resident dataset
    # then answers any later aggregate of those columns.
    numeric = set(df.select_dtypes(include=["number", "bool"]).columns)
    for c in list(by) + [c for _, c in aggs]:
        if c not in numeric:
            raise ValueError("column %r is not numeric: a query holds 64-bit floats only" % (c,))
    columns = [c for c in df.columns if c in numeric]
    # A key as text that no graph key equals (distributed names tuple keys by their str()).
    round_id = uuid.uuid4().hex  # tells this aggregate's partitions from older ones
    tasks = [dask.delayed(_partition_partials, pure=True)(p, "%s/%s" % (p.key[0], p.key[1]), columns, by, partial,
                                                          round_id)
             for p in df.to_delayed()]
    partials = []
    for got in client.gather(client.compute(tasks, retries=RETRIES)):
        if "error" in got:
            raise VornError(*got["error"])
        partials.append(got["rows"])
    return _combine(partials, by, aggs, partial)


def one_worker_aggregate(pool, pdf, by, aggs):
    """The same group-by of a pandas frame by one Vorn worker's query_execute over the whole table."""
    by, aggs = _canonical(by, aggs)
    columns = list(dict.fromkeys(list(by) + [c for _, c in aggs]))
    ops = [{"op": "aggregate", "by": by, "aggs": [{"agg": a, "value": c} for a, c in aggs]}]
    text = '{"type":"query_execute","columns":%s,"rows":%s,"ops":%s}' % (
        json.dumps(columns, ensure_ascii=False), _rows_text(pdf[columns]), json.dumps(ops, ensure_ascii=False))
    got = check(json.loads(pool.request_text(text, build=QUERY_BUILD)))["result"]
    frame = pd.DataFrame(got["rows"], columns=range(len(got["columns"])), dtype=float)
    frame.columns = list(by) + _names(aggs)
    return frame.sort_values(list(by), kind="stable").reset_index(drop=True)


# -- map_library -----------------------------------------------------------


def _call_chunk(start, items, module, function):
    """A batch of calls; failed items come back as data: (index, code, message, reply)."""
    plugin = _plugin()
    req = {"type": "batch_execute",
           "requests": [{"module": module, "function": function, "args": list(a)} for a in items]}
    try:
        reply = plugin.request(req, plugin.pool().build_for(module))
    except VornError as e:
        return {"error": (start, e.code, e.message, e.reply)}
    results = []
    for i, r in enumerate(reply["results"]):
        if "error" in r:
            code = r.get("error_code", r["error"])
            return {"error": (start + i, code, r.get("error_message", code), r)}
        results.append(r["result"])
    return {"results": results}


def map_library(client, items, module, function, chunk=None):
    """function of module for each item (a list of arguments), by the build
    that holds module on the Dask workers; the results in the items' order.
    A refused call raises VornError naming the item's index."""
    items = [list(a) for a in items]
    if not items:
        return []
    if chunk is None:
        workers = max(1, len(client.scheduler_info().get("workers", {})))
        chunk = max(1, min(1000, -(-len(items) // (4 * workers))))
    starts = list(range(0, len(items), chunk))
    futures = client.map(_call_chunk, starts, [items[s:s + chunk] for s in starts],
                         [module] * len(starts), [function] * len(starts), pure=False, retries=RETRIES)
    out = []
    for got in client.gather(futures):
        if "error" in got:
            index, code, message, reply = got["error"]
            raise VornError(code, "item %d: %s" % (index, message), reply)
        out.extend(got["results"])
    return out


# -- the demo and its checks -------------------------------------------------


def compare(got, want, by, aggs, exact=("count", "min", "max"), rel=1e-12):
    """The largest relative difference of the rounded aggregates, or raises AssertionError."""
    by, aggs = _canonical(by, aggs)
    if list(got.columns) != list(want.columns) or len(got) != len(want):
        raise AssertionError("shape %s %s vs %s %s" % (list(got.columns), got.shape, list(want.columns), want.shape))
    for k in by:
        if not np.array_equal(got[k].to_numpy(), want[k].to_numpy()):
            raise AssertionError("keys %s differ" % k)
    worst = 0.0
    for (agg, _), name in zip(aggs, _names(aggs)):
        a, b = got[name].to_numpy(float), want[name].to_numpy(float)
        if not np.array_equal(np.isnan(a), np.isnan(b)):
            raise AssertionError("%s: null at different groups" % name)
        m = ~np.isnan(a)
        if agg in exact:
            if not np.array_equal(a[m], b[m]):
                raise AssertionError("%s differs" % name)
            continue
        d = np.abs(a[m] - b[m]) / np.maximum(np.abs(b[m]), np.finfo(float).tiny)
        top = float(d.max()) if d.size else 0.0
        if top > rel:
            raise AssertionError("%s differs by %.3g relative (bound %.0g)" % (name, top, rel))
        worst = max(worst, top)
    return worst


def pandas_aggregate(pdf, by, aggs):
    """The reference: pandas' group-by (sample var and std, null keys dropped)."""
    by, aggs = _canonical(by, aggs)
    grouped = pdf.groupby(by, dropna=True)
    cols = {}
    for agg, col in aggs:
        fn = {"avg": "mean"}.get(agg, agg)
        cols["%s_%s" % (agg, col)] = grouped[col].agg(fn).astype(float)
    out = pd.DataFrame(cols).reset_index()
    out = out[list(by) + _names(aggs)].astype(float)
    return out.sort_values(list(by), kind="stable").reset_index(drop=True)


def make_table(rows, seed):
    """Generated data: integer keys (some null), values with nulls, an offset and a spread."""
    rng = np.random.default_rng(seed)
    pdf = pd.DataFrame({
        "g1": rng.integers(0, 40, rows).astype(float),
        "g2": rng.integers(0, 3, rows).astype(float),
        "x": rng.normal(1000.0, 3.0, rows),
        "y": rng.exponential(2.0, rows) * rng.choice([-1.0, 1.0], rows),
    })
    pdf.loc[rng.random(rows) < 0.02, "g2"] = np.nan
    pdf.loc[rng.random(rows) < 0.05, "x"] = np.nan
    pdf.loc[rng.random(rows) < 0.01, "y"] = np.nan
    pdf.loc[pdf["g1"] == 7, "y"] = np.nan  # a group with no valid y
    return pdf


CASES = [
    (["g1", "g2"], [("sum", "x"), ("count", "x"), ("avg", "x"), ("min", "y"), ("max", "y"), ("var", "x"),
                    ("std", "y"), ("count", "y"), ("sum", "y")]),
    (["g1"], [("var", "y"), ("std", "x"), ("avg", "y"), ("min", "x"), ("max", "x")]),
    (["g2"], [("count", "x"), ("sum", "x"), ("avg", "x"), ("min", "x"), ("max", "x"), ("var", "x"), ("std", "x")]),
]


def _cluster(args):
    from distributed import Client, LocalCluster

    if args.scheduler:
        return None, Client(args.scheduler)
    cluster = LocalCluster(n_workers=2, threads_per_worker=2, processes=True, protocol="tcp",
                           dashboard_address=None, silence_logs=40)
    return cluster, Client(cluster)


def _stats(client):
    got = client.run(lambda dask_worker: dict(dask_worker.plugins[PLUGIN_NAME].stats))
    total = {}
    for s in got.values():
        for k, v in s.items():
            total[k] = total.get(k, 0) + v
    return total


def _pool_threads(build_dir):
    """One Pool called from 4 threads at once: every answer right."""
    errors = []
    with Pool(build_dir, timeout=60) as pool:
        def run(t):
            try:
                for i in range(40):
                    a, b = 6 * (t + 1), 4 * (i + 1)
                    if pool.call("number_theory", "gcd", a, b) != math.gcd(a, b):
                        errors.append((t, i))
            except Exception as e:  # noqa: BLE001
                errors.append(repr(e))
        threads = [threading.Thread(target=run, args=(t,)) for t in range(4)]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
    if errors:
        raise AssertionError("a Pool shared by 4 threads: %s" % errors[:3])


def _lose_a_dask_worker(client, ddf, pdf):
    """A Dask worker process SIGKILLed by its first task of an aggregate: the answer is the same."""
    by, aggs = CASES[0]
    calm = aggregate(client, ddf, by, aggs)
    pids = client.run(os.getpid)
    address, victim = sorted(pids.items())[0]
    client.run(lambda dask_worker: setattr(dask_worker.plugins[PLUGIN_NAME], "die_in_next_task", True),
               workers=[address])
    got = aggregate(client, ddf, by, aggs)
    if victim in client.run(os.getpid).values():
        raise AssertionError("the Dask worker was not killed")
    if not got.equals(calm):
        raise AssertionError("the aggregate with a Dask worker lost differs")
    compare(got, pandas_aggregate(pdf, by, aggs), by, aggs, rel=1e-9)
    client.wait_for_workers(len(pids), timeout=60)  # its nanny's new one, before the cluster closes
    print("a Dask worker lost during an aggregate: %d groups, the same answer" % len(got))


def _check_texts(build_dir):
    """The partition writer and the reply reader on the values at their
    edges; a partition past what a Vorn worker keeps, refused unsent."""
    plugin = VornPlugin(build_dir, dataset_bytes=1000)
    plugin.setup()
    try:
        plugin.dataset("p/0", lambda name: _open_text(name, ["a"], "[[1]]" + " " * 1000), 1, "r")
        raise AssertionError("a partition past the plugin's store was opened")
    except VornError as e:
        if e.code != "dataset_capacity_exceeded" or "repartition" not in e.message:
            raise
        if plugin.stats["datasets_opened"] or plugin.pool().builds:
            raise AssertionError("a refused partition was sent")
    finally:
        plugin.teardown()
    frame = pd.DataFrame({
        "a": [0.0, -0.0, np.nan, 1e300, 5e-324, 0.1, 1 / 3],
        "b": [1.0, 2.0, np.nan, 4.0, -5.0, 6.0, 2.0 ** 53],  # whole numbers, one null
        "c": [2.0 ** 60, -0.0, 7.0, 8.0, 9.0, 10.0, 11.0],  # whole, but past 2^53 and a -0.0
    })
    back = np.array([[np.nan if v is None else v for v in row] for row in json.loads(_rows_text(frame))])
    want = frame.to_numpy(float)
    if not (np.array_equal(back, want, equal_nan=True) and np.array_equal(np.signbit(back), np.signbit(want))):
        raise AssertionError("the rows' text does not read back as the frame: %s" % _rows_text(frame))
    try:
        _rows_text(pd.DataFrame({"a": [1.0, np.inf]}))
        raise AssertionError("an infinity was written")
    except ValueError:
        pass
    reply = '{"result":{"columns":["k","n"],"rows":[[1.0,null],[2.5,-0.0],[5e-324,1e+300]]},"ops":1}'
    got = _result_rows(reply, 2)
    if not np.array_equal(got, [[1.0, np.nan], [2.5, -0.0], [5e-324, 1e300]], equal_nan=True) or not np.signbit(got[1, 1]):
        raise AssertionError("a reply's rows read as %s" % got)
    if _result_rows('{"result":{"columns":["k"],"rows":[]},"ops":1}', 1).shape != (0, 1):
        raise AssertionError("an empty reply's rows")
    try:
        _result_rows('{"error":"unknown_dataset: no dataset","error_code":"unknown_dataset","error_message":"no"}', 1)
        raise AssertionError("an error reply was read as rows")
    except VornError as e:
        if e.code != "unknown_dataset":
            raise


def demo(args, kill=False):
    import dask.dataframe as dd

    _check_texts(args.build_dir)
    _pool_threads(args.build_dir)
    pdf = make_table(args.rows, 122)
    cluster, client = _cluster(args)
    try:
        register(client, args.build_dir)
        ddf = dd.from_pandas(pdf, npartitions=args.partitions).persist()
        with Pool(args.build_dir, timeout=600) as one:
            for n, (by, aggs) in enumerate(CASES):
                if kill:
                    calm = aggregate(client, ddf, by, aggs)
                    # on every Dask worker, the next task's Vorn worker is killed before its query
                    client.run(lambda dask_worker: setattr(dask_worker.plugins[PLUGIN_NAME], "kill_before_query", 1))
                t0 = time.monotonic()
                got = aggregate(client, ddf, by, aggs)
                took = time.monotonic() - t0
                if kill and not got.equals(calm):
                    raise AssertionError("aggregate %d: the run with Vorn workers killed differs" % n)
                vs_one = compare(got, one_worker_aggregate(one, pdf, by, aggs), by, aggs)
                vs_pandas = compare(got, pandas_aggregate(pdf, by, aggs), by, aggs, rel=args.pandas_rel)
                print("aggregate %d by %s: %d groups, %d partitions, %.2f s; max relative difference "
                      "%.2g from one worker, %.2g from pandas" % (n, by, len(got), ddf.npartitions, took,
                                                                  vs_one, vs_pandas))
        items = [[int(a), int(b)] for a, b in zip(np.arange(1, 2001) * 6, np.arange(2000, 0, -1) * 4)]
        got = map_library(client, items, "number_theory", "gcd")
        want = [math.gcd(a, b) for a, b in items]
        if got != want:
            raise AssertionError("map_library: %d of %d results differ" % (sum(g != w for g, w in zip(got, want)),
                                                                          len(want)))
        print("map_library number_theory.gcd: %d results in order" % len(got))
        try:
            map_library(client, items[:50] + [["x"]] + items[50:100], "number_theory", "gcd")
            raise AssertionError("map_library: a refused call did not raise")
        except VornError as e:
            if not e.message.startswith("item 50:"):
                raise AssertionError("map_library: the refusal names another item: %s" % e)
            print("map_library refusal: %s" % e.code)
        try:
            map_library(client, items[:3], "no_such_module", "f")
            raise AssertionError("map_library: an unknown module did not raise")
        except VornError as e:
            if e.code != "module_not_registered":
                raise AssertionError("map_library: an unknown module: %s" % e)
        stats = _stats(client)
        print("plugin: %s" % ", ".join("%s %d" % kv for kv in sorted(stats.items())))
        if stats["datasets_reused"] == 0:
            raise AssertionError("no partition was read from its resident dataset a second time")
        if kill:
            # each killed worker's task found its dataset gone and opened it on a new worker
            if stats["kills"] < 2 * len(CASES) or stats["datasets_lost"] < stats["kills"]:
                raise AssertionError("no Vorn worker was killed and restarted: %s" % stats)
            if cluster is not None:
                _lose_a_dask_worker(client, ddf, pdf)
    finally:
        client.close()
        if cluster is not None:
            cluster.close()
    print("ok")
    return 0


def main(argv=None):
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--build-dir", required=True)
    ap.add_argument("--demo", action="store_true", help="run and check one aggregate and one map_library")
    ap.add_argument("--kill-test", action="store_true", help="the demo with Vorn workers killed mid-task")
    ap.add_argument("--scheduler", help="a running scheduler's address (tcp://host:8786) instead of a local cluster")
    ap.add_argument("--rows", type=int, default=200000)
    ap.add_argument("--partitions", type=int, default=8)
    ap.add_argument("--pandas-rel", type=float, default=1e-9)
    args = ap.parse_args(argv)
    if not (args.demo or args.kill_test):
        ap.error("give --demo or --kill-test")
    try:
        if args.demo:
            demo(args)
        if args.kill_test:
            demo(args, kill=True)
    except (AssertionError, VornError, OSError) as e:
        print("FAILED: %s" % e)
        return 1
    return 0


if __name__ == "__main__":
    try:
        import dask.dataframe  # noqa: F401
        import distributed  # noqa: F401
    except ImportError as e:
        print("skipped: %s (Debian: python3-distributed, python3-pandas)" % e)
        sys.exit(SKIPPED)
    # The tasks name this module as vorn_dask, not __main__, so that the Dask
    # workers (started with this PYTHONPATH) import it and vorn_client.
    os.environ["PYTHONPATH"] = HERE + os.pathsep + os.environ.get("PYTHONPATH", "")
    import vorn_dask

    sys.exit(vorn_dask.main())
