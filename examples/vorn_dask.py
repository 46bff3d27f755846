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
build_dir (which must hold the same workers on every host), in lanes: a
lane is a Pool of the example client (vorn_client.py) a store and the
partitions resident in it, each thread of the Dask worker with its own, so
the threads' calls run in parallel: one Vorn worker, and more where the
lane's share of resident partitions needs more than one holds. A thread
works in one lane at a time, its own or the one that holds the partitions
it queries. The pools are closed with the Dask worker. The plugin sets the
Dask worker's malloc thresholds (MALLOC; malloc=None leaves them): the
nanny's MALLOC_TRIM_THRESHOLD_ ends glibc's own raising of its mmap
threshold, so that every array past 128 KiB would be mapped and faulted in
afresh, which made each array operation of a state several times slower.
A call whose Vorn worker has died (the connection closed or reset) is made
once more on a worker started afresh; a second failure raises, and Dask's
retries (retries=2 on every task here) run the task again.

aggregate() sends each partition once to its Dask worker's Vorn worker, in
a resident dataset (through a folder in /dev/shm the two share, one NumPy
file a column; as JSON rows where there is none) and queries it there;
later aggregates of the same (persisted) partitions reuse the dataset. The
partitions are taken in runs, the first time a task a run: those one Dask
worker holds, in as many runs as it has threads, after the workers' shares
are evened out (a partition moved to a worker that holds fewer is copied
there by Dask for that first task). A run's partitions are held as resident
datasets of up to 32 neighbours and 256 MB each (each column one file
written from the partitions' own), each answered by one query: the partial
states per group the aggregates need, sorted by key (count, sum, min, max,
and for var and std the count, sum and sample variance: its mean is the sum
over the count and M2 = var * (n - 1)), and the run's states are merged on
the Dask worker; the client merges the runs' states the same way: counts
added, sums by pandas' compensated group sum, extremes compared, and means
and M2 by the parallel update of Chan, Golub and LeVeque (states of the
same groups, as most are, merge a row at a time without grouping, to the
same bits). The client remembers each run's Dask worker: a later aggregate
of the same persisted partitions asks those workers for their runs' states
at once, over connections of the client's own where it was made with
direct_to_workers=True or they are on its host (else through the scheduler,
by client.run); a run a worker no longer holds resident (nor in its
memory), or a worker gone, goes as a task again. The sums' last bits follow
which partitions a run holds together (within 1e-12 relative of the exact
answer on the checked tables).

Key columns hold numbers or texts (object, string or categorical columns,
the query engine's text columns); the answer is sorted as pandas sorts
its groups. Value columns are numeric: every query value is a 64-bit float.
A partition is bounded by what one request frame and a query's memory bound
hold (docs/query.md); a partition past them is refused by its Vorn worker.
"""

import argparse
import contextlib
import json
import math
import os
import shutil
import stat
import sys
import tempfile
import threading
import time
import uuid
import weakref

HERE = os.path.dirname(os.path.abspath(__file__))
if HERE not in sys.path:
    sys.path.insert(0, HERE)

from vorn_client import Pool, VornError, VornTimeout, _files_frame, _frame_columns, check  # noqa: E402
from vorn_client import is_text_column as _is_text_column, text_codes as _text_codes  # noqa: E402

SKIPPED = 77  # the exit status of --demo and --kill-test without Dask's distributed or pandas

try:
    import numpy as np
    import pandas as pd
    from distributed import WorkerPlugin, get_worker
except ImportError:  # run as a program, it says it is skipped (below)
    if __name__ != "__main__":
        raise
    WorkerPlugin = object
try:
    from vorn_rowtext import number_rows_text, rows_text
except ImportError:  # without NumPy, as above
    if __name__ != "__main__":
        raise

PLUGIN_NAME = "vorn"
STORE_BYTES = 480 << 20  # a Vorn worker's partitions at most, below its 512 MiB
QUERY_BUILD = "s021"  # any build answers query_execute
RETRIES = 2  # Dask's, per task
# A Dask worker's malloc thresholds (mmap, trim), set by the plugin: the
# nanny's MALLOC_TRIM_THRESHOLD_ turns off glibc's own rising mmap
# threshold, so that every array past 128 KiB would be mapped afresh and
# faulted in (a state's column is 160 KB for 20,000 groups).
MALLOC = (4 << 20, 8 << 20)
SPARE_BYTES = 256 << 20  # partition files a Dask worker keeps to write over, at most
AGGS = {"sum": "sum", "count": "count", "avg": "avg", "mean": "avg", "min": "min", "max": "max",
        "var": "var", "variance": "var", "std": "std", "stddev": "std"}


class _Lane:
    """A Pool of Vorn workers a store and the partitions resident in them
    (partition key -> its dataset's entry, see VornPlugin.dataset): a
    thread's own, or taken by a thread that queries partitions it holds.
    One thread works in a lane at a time, holding its lock."""

    def __init__(self):
        self.pools, self.cache, self.lock = [], {}, threading.RLock()


class VornPlugin(WorkerPlugin):
    """Gives each thread of a Dask worker Pools of Vorn workers on its host.

    build_dir: the directory of worker_sNNN on the worker hosts; timeout:
    each Vorn call's (seconds); dataset_bytes: what a thread keeps resident
    for partitions at most, each counted as its request's text and the
    table a query caches beside it; by default half the Dask worker's
    memory limit shared among its threads (STORE_BYTES without a limit).
    A Vorn worker holds 536,870,912 bytes of datasets and tables in all, so
    a thread spreads its partitions over as many Vorn workers (stores) as
    its share needs, each keeping at most store_bytes (STORE_BYTES),
    started as they are first needed. To make room, the partitions the
    running aggregate has not used are closed first, the oldest first;
    where those do not make room, a partition is opened for its query
    alone and closed after it, so that an aggregate that walks more
    partitions than fit keeps the same ones resident each time.

    cores: where given, each Vorn worker runs on that many of the host's
    CPUs, the next slice of them in turn (a worker runs a query on as many
    threads as it has cores, and Vorn workers of several Dask workers
    queried at once would otherwise contend for the same cores); by default
    every Vorn worker may use all of them.

    prestart: each thread's first Vorn worker is started with the Dask
    worker, so that the first aggregate does not wait for it.

    malloc: the Dask worker's glibc mmap and trim thresholds, set as the
    plugin starts (MALLOC); None leaves them as the nanny set them.
    """

    name = PLUGIN_NAME

    def __init__(self, build_dir, timeout=600, dataset_bytes=None, store_bytes=STORE_BYTES, cores=None, shared=True,
                 prestart=True, malloc=MALLOC):
        self.build_dir = os.path.abspath(build_dir)
        self.malloc = malloc
        self.shared = shared
        self.prestart = prestart
        self.cores = cores
        self.timeout = timeout
        self.dataset_bytes = dataset_bytes
        self.max_store_bytes = store_bytes

    def setup(self, worker=None):
        if self.malloc and worker is not None:
            _malloc_thresholds(*self.malloc)
        self._worker = worker
        if worker is not None:  # a client asks for its runs' states here directly
            worker.handlers[RUNS_OP] = self._serve_runs
        self._tls = threading.local()
        self._lock = threading.Lock()
        self._pools, self._lanes, self._direct = [], [], None
        self.stats = {"retried": 0, "datasets_opened": 0, "datasets_reused": 0, "datasets_lost": 0,
                      "kills": 0, "runs_direct": 0}
        self.kill_before_query = 0  # a test hook: that many queries find their Vorn worker killed
        self.die_in_next_task = False  # a test hook: the next partition task SIGKILLs this Dask worker
        share = self.dataset_bytes
        state = getattr(worker, "state", None)
        threads = self.threads = max(1, getattr(state, "nthreads", 1) or 1)
        if share is None:
            memory = getattr(worker, "memory_manager", None)
            limit = getattr(memory, "memory_limit", None)
            share = limit // (2 * threads) if limit else self.max_store_bytes
        self.stores = max(1, -(-share // self.max_store_bytes))
        self.store_bytes = share // self.stores
        # Partitions and partial states cross through a folder in memory the
        # Vorn workers share with this Dask worker, where there is one.
        self.folder = None
        # Partition files the Vorn workers have read, kept to be written over
        # (by dtype): a page of /dev/shm allocated anew costs more
        # than the write.
        self._spares, self._saved, self._spare_bytes = {}, {}, 0
        if self.shared and os.path.isdir("/dev/shm"):
            _remove_stale_folders("/dev/shm")
            self.folder = tempfile.mkdtemp(prefix="vorn-dask-%d-" % os.getpid(), dir="/dev/shm")
        # Each thread's first Vorn worker starts with the Dask worker, not
        # in the thread's first task.
        self._started = []
        for _ in range(threads if self.prestart else 0):
            pool = self._new_pool()
            try:
                pool.connection(build=QUERY_BUILD)
            except Exception:  # started again by the first task that needs it
                pass
            self._started.append(pool)

    def teardown(self, worker=None):
        if worker is not None:
            worker.handlers.pop(RUNS_OP, None)
        with self._lock:
            pools, self._pools = self._pools, []
            direct, self._direct = self._direct, None
        if direct is not None:
            direct.shutdown(wait=True)
        for pool in pools:
            try:
                pool.close()
            except Exception:
                pass
        if self.folder is not None:
            shutil.rmtree(self.folder, ignore_errors=True)

    async def _serve_runs(self, runs=None, args=None):
        """The states of this Dask worker's runs, each as _direct_run answers it."""
        from distributed.protocol.serialize import to_serialize

        return to_serialize(await _direct_runs({self._worker.address: runs}, *args, dask_worker=self._worker))

    def _count(self, what, n=1):
        with self._lock:
            self.stats[what] += n

    @property
    def _local(self):
        """The lane this thread works in: the one it has taken (in_lane), else its own."""
        lane = getattr(self._tls, "lane", None)
        return lane if lane is not None else self.own_lane()

    def own_lane(self):
        """This thread's own lane, made as it is first needed."""
        lane = getattr(self._tls, "own", None)
        if lane is None:
            lane = self._tls.own = _Lane()
            with self._lock:
                self._lanes.append(lane)
        return lane

    def lane_holding(self, keys):
        """The lane that holds the first of the partitions keys that any lane holds; None where none does."""
        with self._lock:
            lanes = list(self._lanes)
        for key in keys:
            for lane in lanes:
                if key in lane.cache:  # (checked again by its user, under its lock)
                    return lane
        return None

    @contextlib.contextmanager
    def in_lane(self, lane):
        """This thread works in lane, holding it, for the block."""
        with lane.lock:
            before = getattr(self._tls, "lane", None)
            self._tls.lane = lane
            try:
                yield lane
            finally:
                self._tls.lane = before

    def direct_threads(self):
        """The threads that answer an aggregate's direct calls (as many as the Dask worker has threads)."""
        with self._lock:
            if self._direct is None:
                from concurrent.futures import ThreadPoolExecutor

                self._direct = ThreadPoolExecutor(self.threads, thread_name_prefix="vorn-direct")
            return self._direct

    def pool(self, store=0):
        """This lane's Pool of store (0: the one that answers library calls too)."""
        local = self._local
        while len(local.pools) <= store:
            with self._lock:
                started = self._started.pop() if self._started and not local.pools else None
            local.pools.append(started or self._new_pool())
        return local.pools[store]

    def _new_pool(self):
        pool = Pool(self.build_dir, timeout=self.timeout, cpus=_cpu_slice(self.cores) if self.cores else None,
                    shared_dir=self.folder)
        with self._lock:
            self._pools.append(pool)
        return pool

    def request(self, obj, build, text=False, store=0):
        """obj sent to build's worker of store; once more on a fresh worker
        when that one died. The reply parsed (an error raised), or as its text."""
        pool = self.pool(store)
        ask = pool.request_text if text else pool.request
        try:
            return ask(obj, build=build)
        except VornTimeout:
            raise
        except ConnectionError:  # closed, reset or refused: the worker is gone
            self._count("retried")
            return ask(obj, build=build)

    def _process(self, build, store=0):
        w = self.pool(store)._workers.get(build)
        return None if w is None else w[0]

    def kill_worker(self, build, store=0):
        """SIGKILLs this thread's Vorn worker of build in store (under its watcher, if any) and waits for it."""
        import psutil

        proc = self._process(build, store)
        if proc is None:
            return False
        top = psutil.Process(proc.pid)
        victims = [c for c in top.children() if c.name().startswith("worker_")] or [top]
        for v in victims:
            v.kill()
        psutil.wait_procs(victims, timeout=10)
        self._count("kills")
        return True

    def _close(self, key):
        """Closes the dataset that holds partition key, for all the partitions it holds."""
        cache = self._local.cache
        entry = cache.get(key)
        if entry is None:
            return
        for k in entry["members"]:
            if cache.get(k) is entry:
                del cache[k]
        try:
            self.request({"type": "dataset_close", "handle": entry["handle"]}, QUERY_BUILD, store=entry["store"])
        except VornError:
            pass

    def dataset(self, keys, make_request, round_id, texts=()):
        """Where this lane holds the partitions keys (a key, or a tuple of
        them in order) as one dataset with at least the text columns texts,
        for the aggregate round_id: (handle, its columns, whether it is to be
        closed after its query, its store). Where no store holds them so, it
        is opened by the dataset_open request that make_request(name, text
        columns) returns, with the bytes of a query's table of it, its
        columns and, if given, the files of the shared folder it names
        (removed once it is open or refused); a dataset that held any of
        them is closed first, and its text columns are held too."""
        keys = (keys,) if isinstance(keys, str) else tuple(keys)
        self.pool()
        cache = self._local.cache
        for k in [k for k, v in cache.items() if v["proc"] is not self._process(QUERY_BUILD, v["store"])]:
            del cache[k]  # opened on a worker since restarted
        texts = frozenset(texts)
        entry = cache.get(keys[0])
        if entry is not None and entry["members"] == keys and texts <= entry["texts"]:
            self._count("datasets_reused", len(keys))
            entry["round"] = round_id
            return entry["handle"], entry["columns"], False, entry["store"]
        for k in keys:  # replaced by one of these partitions, and the texts it held
            if k in cache:
                texts |= cache[k]["texts"]
                self._close(k)
        made = make_request("part:" + keys[0] + ("" if len(keys) == 1 else " +%d" % (len(keys) - 1)), texts)
        req, table, columns = made[:3]
        written = made[3] if len(made) > 3 else []
        try:
            return self._open(keys, req, table, columns, texts, round_id)
        finally:
            for f in written:  # the worker has copied them, or refused them
                self._recycle(f)

    def save(self, folder, name, array):
        """vorn_client's _save of array (or of a list of arrays of one dtype,
        written as their concatenation), the same bytes, into a spare file of the same dtype
        and at least its size where there is one: its pages are written
        over, not allocated anew."""
        arrays = [np.ascontiguousarray(a) for a in array] if isinstance(array, list) else [np.ascontiguousarray(array)]
        kind = arrays[0].dtype.str
        nbytes = sum(a.nbytes for a in arrays)
        with self._lock:
            # The smallest spare of the dtype that holds it, cut to its size after.
            spares = self._spares.get(kind, [])
            fits = [j for j, (size, _) in enumerate(spares) if size >= nbytes]
            spare = spares.pop(min(fits, key=lambda j: spares[j][0])) if fits else None
            if spare is not None:
                self._spare_bytes -= spare[0]
                spare = spare[1]
        path = os.path.join(folder, name)
        if spare is None:
            # Only the worker's user may write it (the worker refuses a file others could change).
            fd = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o600)
            try:
                with os.fdopen(fd, "wb") as f:
                    _write_npy(f, arrays)
            except BaseException:
                os.remove(path)
                raise
        else:
            os.link(os.path.join(folder, spare), path)  # never over a file there
            os.unlink(os.path.join(folder, spare))
            try:
                fd = os.open(path, os.O_WRONLY | os.O_NOFOLLOW)
                with os.fdopen(fd, "wb") as f:
                    _write_npy(f, arrays)  # numpy.save's bytes
                    f.truncate()
            except BaseException:
                os.remove(path)
                raise
        with self._lock:
            self._saved[name] = (kind, nbytes)
        return name

    def _recycle(self, name):
        """A file the worker has read kept as a spare (SPARE_BYTES at most), else removed."""
        path = os.path.join(self.folder, name)
        with self._lock:
            kind, size = self._saved.pop(name, (None, 0))
            keep = kind is not None and self._spare_bytes + size <= SPARE_BYTES
            if keep:
                self._spare_bytes += size
        try:
            if keep:
                spare = "spare-%s.npy" % uuid.uuid4().hex
                os.rename(path, os.path.join(self.folder, spare))
                with self._lock:
                    self._spares.setdefault(kind, []).append((size, spare))
            else:
                os.remove(path)
        except FileNotFoundError:
            if keep:
                with self._lock:
                    self._spare_bytes -= size

    def _open(self, keys, req, table, columns, texts, round_id):
        cache = self._local.cache
        size = (len(req) if req.isascii() else len(req.encode("utf-8", "surrogatepass"))) + table
        if size > self.store_bytes:
            raise VornError("dataset_capacity_exceeded",
                            "needs %d bytes as a resident dataset, past the %d a Vorn worker keeps for partitions; "
                            "repartition into smaller partitions" % (size, self.store_bytes), None)

        def held(store):
            return sum(v["bytes"] for v in {id(v): v for v in cache.values()}.values() if v["store"] == store)

        while True:
            store = next((s for s in range(self.stores) if held(s) + size <= self.store_bytes), None)
            old = next((k for k, v in cache.items() if v["round"] != round_id), None)
            if store is not None or old is None:
                break
            self._close(old)
        alone = store is None
        if alone:
            store = min(range(self.stores), key=held)

        def opened():
            return check(json.loads(self.request(req, QUERY_BUILD, text=True, store=store)))["handle"]

        try:
            handle = opened()
        except VornError as e:
            if e.code != "dataset_capacity_exceeded" or not any(v["store"] == store for v in cache.values()):
                raise
            for old in [k for k, v in cache.items() if v["store"] == store]:
                self._close(old)
            handle = opened()
        if not alone:
            entry = {"handle": handle, "bytes": size, "proc": self._process(QUERY_BUILD, store), "round": round_id,
                     "texts": texts, "columns": columns, "store": store, "members": keys}
            for k in keys:
                cache[k] = entry
        self._count("datasets_opened")
        return handle, columns, alone, store

    def forget(self, key):
        """Forgets the dataset that held partition key (lost with its worker, or closed)."""
        self._count("datasets_lost")
        cache = self._local.cache
        entry = cache.get(key)
        for k in entry["members"] if entry is not None else ():
            if cache.get(k) is entry:
                del cache[k]


def _write_npy(f, arrays):
    """The bytes numpy.save writes for the concatenation of arrays (of one dtype)."""
    if len(arrays) == 1:
        np.lib.format.write_array(f, arrays[0], allow_pickle=False)
        return
    header = {"descr": np.lib.format.dtype_to_descr(arrays[0].dtype), "fortran_order": False,
              "shape": (sum(len(a) for a in arrays),) + arrays[0].shape[1:]}
    np.lib.format.write_array_header_1_0(f, header)
    for a in arrays:
        a.tofile(f)


def _malloc_thresholds(mmap_bytes, trim_bytes):
    """Sets glibc's mmap and trim thresholds in this process (where it has
    glibc's malloc); False where it cannot."""
    import ctypes

    try:
        libc = ctypes.CDLL(None)
        mallopt = libc.mallopt
    except (OSError, AttributeError):
        return False
    M_TRIM_THRESHOLD, M_MMAP_THRESHOLD = -1, -3
    return bool(mallopt(M_MMAP_THRESHOLD, int(mmap_bytes))) and bool(mallopt(M_TRIM_THRESHOLD, int(trim_bytes)))


def _remove_stale_folders(parent):
    """Removes the folders of this user's Dask workers that are gone (killed
    before their teardown): vorn-dask-<pid>-* of a pid no process has."""
    for name in os.listdir(parent):
        parts = name.split("-")
        if len(parts) < 4 or parts[:2] != ["vorn", "dask"] or not parts[2].isdigit():
            continue
        path = os.path.join(parent, name)
        try:
            st = os.lstat(path)
            if st.st_uid != os.getuid() or not stat.S_ISDIR(st.st_mode):
                continue
            os.kill(int(parts[2]), 0)
        except ProcessLookupError:
            shutil.rmtree(path, ignore_errors=True)
        except OSError:
            pass


def _cpu_slice(cores):
    """The next `cores` of this process's CPUs, in turn across the host's
    Dask workers (a counter in a file under the temporary directory)."""
    import fcntl
    import tempfile

    allowed = sorted(os.sched_getaffinity(0))
    slices = max(1, len(allowed) // cores)
    path = os.path.join(tempfile.gettempdir(), "vorn-dask-cpus-%d" % os.getuid())
    fd = os.open(path, os.O_RDWR | os.O_CREAT | os.O_NOFOLLOW, 0o600)
    with os.fdopen(fd, "r+") as f:
        fcntl.flock(f, fcntl.LOCK_EX)
        text = f.read()
        turn = int(text) if text.isdigit() else 0
        f.seek(0)
        f.truncate()
        f.write(str(turn + 1))
    at = turn % slices * cores
    return allowed[at:at + cores] or allowed


def register(client, build_dir, **kw):
    """Registers the plugin on every Dask worker of client, present and future."""
    return client.register_worker_plugin(VornPlugin(build_dir, **kw), name=PLUGIN_NAME)


def _plugin():
    return get_worker().plugins[PLUGIN_NAME]


def _number_cells(c):
    """A float column's values: whole numbers as ints (the same doubles),
    NaN as None; an infinity raises ValueError, as json.dumps does."""
    if np.isinf(c).any():
        raise ValueError("Out of range float values are not JSON compliant")
    nan = np.isnan(c)
    whole = nan | ((c == np.trunc(c)) & (np.abs(c) < 2.0 ** 53) & ~((c == 0) & np.signbit(c)))
    cells = np.where(nan, 0, c).astype(np.int64).tolist() if whole.all() else c.tolist()
    for i in np.flatnonzero(nan).tolist():
        cells[i] = None
    return cells


def _rows_text(frame, dictionaries=None):
    """A frame's rows as JSON text: numbers as texts that read back as
    them (a column of whole numbers as integers), NaN as null;
    object, string and categorical columns as their texts, missing as null
    (each text column's distinct texts appended to dictionaries, if given).
    An infinity, a value of a text column that is not a text, or a lone
    surrogate raises ValueError."""
    if len(frame) == 0:
        return "[]"
    if not any(_is_text_column(frame[c].dtype) for c in frame.columns):
        return number_rows_text(frame.to_numpy(dtype=float))
    cols = [_text_codes(frame[c]) if _is_text_column(frame[c].dtype) else frame[c].to_numpy(dtype=float)
            for c in frame.columns]
    if dictionaries is not None:
        dictionaries.extend(c[1] for c in cols if isinstance(c, tuple))
    text = rows_text([(c[0], [json.dumps(t, ensure_ascii=False) for t in c[1]]) if isinstance(c, tuple) else c
                      for c in cols])
    if text is not None:
        return text
    # A text past what the NumPy writer's slots hold: a cell at a time.
    cells = [np.array(c[1] + [None], dtype=object)[c[0]].tolist() if isinstance(c, tuple) else _number_cells(c)
             for c in cols]
    return json.dumps(list(zip(*cells)), ensure_ascii=False, separators=(",", ":"), allow_nan=False)


def _dictionary_bytes(dictionaries):
    """What text columns' dictionaries (lists of their distinct texts) add
    to a table, at most: a string object and the bytes of each text."""
    return sum(48 + len(t.encode("utf-8")) for texts in dictionaries for t in texts)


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


def _run_partials(parts, keys, numeric, by, partial, round_id):
    """A run of partitions' partial states, merged (as _merge_partials):
    {"rows": a frame of the keys then the partial columns, or None for no
    rows, "address": this Dask worker's}, or {"error": ...} for a refusal,
    {"value_error": ...} for a value that cannot be sent, naming the
    partition. The run is queried in the lane that holds one of its
    partitions, else in this thread's own."""
    plugin = _plugin()
    _die_if_asked(plugin)
    with plugin.in_lane(plugin.lane_holding(keys) or plugin.own_lane()):
        got = _run_states(plugin, [(p, k, i) for i, (p, k) in enumerate(zip(parts, keys)) if len(p)], numeric, by,
                          partial, round_id)
    got["address"] = get_worker().address
    return got


def _die_if_asked(plugin):
    if plugin.die_in_next_task:  # a test hook
        import signal

        os.kill(os.getpid(), signal.SIGKILL)


def _run_states(plugin, pending, numeric, by, partial, round_id):
    """_run_partials' answer for the (partition, key, index) triples pending, in the lane taken."""
    try:
        states = _run_rows(plugin, pending, numeric, by, partial, round_id)
    except _PartitionFailed as e:
        if isinstance(e.error, VornError):
            return _refusal(e.error, "partition %s" % e.key)
        return {"value_error": "partition %s: %s" % (e.key, e.error)}
    return _merge_partials([{"rows": s} for s in states], by, partial)


async def _direct_runs(plan, numeric, by, partial, round_id, dask_worker=None):
    """The partial states of this Dask worker's runs in plan (its address ->
    a list of runs, each a list of (index, Dask key, partition key)), from
    the partitions its lanes hold resident, each run as _run_partials
    answers it, or {"missed": True} where a run's partitions are neither
    resident nor in this worker's memory: asked by the client outside the
    scheduler's tasks (the runs in lanes of their own in parallel, in
    threads of the plugin's)."""
    import asyncio

    plugin = dask_worker.plugins[PLUGIN_NAME]
    loop = asyncio.get_running_loop()
    threads = plugin.direct_threads()
    return await asyncio.gather(*[
        loop.run_in_executor(threads, _direct_run, plugin, dask_worker, run, numeric, by, partial, round_id)
        for run in plan.get(dask_worker.address, [])])


class _Missed(Exception):
    """A partition a direct call must open and this Dask worker does not hold."""


def _direct_run(plugin, dask_worker, run, numeric, by, partial, round_id):
    keys = [k for _, _, k in run]
    lane = plugin.lane_holding(keys)
    if lane is None:
        return {"missed": True}
    _die_if_asked(plugin)
    with plugin.in_lane(lane):
        try:
            pending = []
            for index, dask_key, key in run:
                part = _Local(dask_worker, dask_key)
                if key not in lane.cache:  # (an empty partition is never opened)
                    part = part.get()
                    if not len(part):
                        continue
                pending.append((part, key, index))
            got = _run_states(plugin, pending, numeric, by, partial, round_id)
        except _Missed:
            return {"missed": True}
    plugin._count("runs_direct")
    return got


class _Local:
    """A partition in this Dask worker's memory, taken from it only where its dataset must be opened."""

    def __init__(self, worker, key):
        self.worker, self.key = worker, key

    def get(self):
        try:
            return self.worker.data[self.key]
        except KeyError:
            raise _Missed() from None


class _PartitionFailed(Exception):
    def __init__(self, key, error):
        super().__init__(key, error)
        self.key, self.error = key, error


DATASET_PARTITIONS = 32  # neighbouring partitions a dataset holds at most
DATASET_BYTES = 256 << 20  # a dataset of several partitions at most


def _run_rows(plugin, pending, numeric, by, partial, round_id):
    """The partial states of the (partition, key, index) triples pending, a
    frame a query, in the order of their first partition's index: the
    partitions held together as resident datasets (up to DATASET_PARTITIONS
    neighbours each, DATASET_BYTES in all; the datasets this lane holds kept
    as they were opened), each opened where the lane does not hold it so,
    then queried. A dataset found closed or
    lost with its worker is opened again, once."""
    texts = [c for c in by if c not in numeric]
    # Sorted by key, a state of every partition holds its groups in one
    # order: where they hold the same groups, they merge without grouping.
    ops = [{"op": "aggregate", "by": by, "aggs": [{"agg": a, "value": c} for a, c in partial]},
           {"op": "sort", "by": by}]
    names = list(by) + ["%s %s" % pc for pc in partial]
    frames = []
    for attempt in (0, 1):
        lost = []
        for chunk in _chunks(plugin._local.cache, pending, min(DATASET_BYTES, plugin.store_bytes // 2)):
            keys = tuple(k for _, k, _ in chunk)
            what = keys[0] if len(keys) == 1 else "%s to %s" % (keys[0], keys[-1])
            try:
                handle, columns, alone, store = plugin.dataset(
                    keys, lambda name, held: _partition_request(
                        name, [_held_columns(_present(p), numeric, held) for p, _, _ in chunk], plugin.folder,
                        plugin.save),
                    round_id, texts)
            except (VornError, ValueError) as e:
                raise _PartitionFailed(what, e) from None
            got = _query_states(plugin, handle, columns, alone, store, ops, names, texts, what)
            if got is None:
                lost.extend(chunk)
            else:
                frames.append((chunk[0][2], got))
        if not lost:
            break
        if attempt:
            raise _PartitionFailed(lost[0][1], VornError("unknown_dataset", "its dataset was lost twice", None))
        for _, key, _ in lost:
            plugin.forget(key)  # closed or lost with its worker: opened again
        pending = lost
    return [f for _, f in sorted(frames, key=lambda f: f[0])]


def _chunks(cache, pending, most):
    """pending in runs of neighbours, each one dataset: the runs the lane's
    datasets hold (cache) as they are, the other partitions in runs of up
    to DATASET_PARTITIONS and most bytes in all (half a store at most, so
    that a run of partitions a store holds is no dataset past it; a
    partition past most alone)."""

    def held_at(i):
        entry = cache.get(pending[i][1])
        if entry is None or entry["members"][0] != pending[i][1]:
            return 0
        n = len(entry["members"])
        return n if tuple(k for _, k, _ in pending[i:i + n]) == entry["members"] else 0

    out, i = [], 0
    while i < len(pending):
        n = held_at(i)
        if n:
            out.append(pending[i:i + n])
            i += n
            continue
        chunk, size = [], 0
        while i < len(pending) and (not chunk or not held_at(i)):
            part = _present(pending[i][0])
            bytes_ = 9 * part.size  # (a query's table of it, at most)
            if chunk and (len(chunk) >= DATASET_PARTITIONS or size + bytes_ > most):
                break
            chunk.append(pending[i])
            size += bytes_
            i += 1
        out.append(chunk)
    return out


def _present(part):
    return part.get() if isinstance(part, _Local) else part


def _held_columns(part, numeric, held):
    """The columns of part a dataset of it holds: the numeric ones and the
    texts held (part itself, not copied, where that is all of them)."""
    keep = [c for c in part.columns if c in numeric or c in held]
    return part if len(keep) == len(part.columns) else part[keep]


def _query_states(plugin, handle, columns, alone, store, ops, names, texts, what):
    """The partial states of the dataset handle (of columns, in store; closed
    after the query where alone) by one query, a frame; None where the
    dataset is gone. what names its partitions in a refusal."""
    with plugin._lock:
        kill = plugin.kill_before_query > 0
        plugin.kill_before_query -= kill
    if kill:  # the worker that holds the datasets dies within the task
        plugin.kill_worker(QUERY_BUILD, store)
    query = {"type": "query_execute", "dataset": handle, "columns": columns, "ops": ops}
    try:
        try:
            if plugin.folder is not None:
                # The partial states come back as files of the folder.
                query["result_files"] = "states-%s-" % uuid.uuid4().hex
                result = plugin.request(query, QUERY_BUILD, store=store)["result"]
                try:
                    frame = _files_frame(result, plugin.folder)
                finally:
                    for f in result["files"]:
                        for k in ("file", "mask"):
                            if k in f:
                                os.remove(os.path.join(plugin.folder, f[k]))
                frame.columns = names
            else:
                frame = _result_frame(plugin.request(query, QUERY_BUILD, text=True, store=store), names, texts)
        except VornError as e:
            if e.code == "unknown_dataset":
                return None
            raise _PartitionFailed(what, e) from None
    finally:
        if alone:
            try:
                plugin.request({"type": "dataset_close", "handle": handle}, QUERY_BUILD, store=store)
            except (VornError, ConnectionError):
                pass
    return frame


def _partition_request(name, parts, folder, save):
    """The dataset_open text of the partitions parts (frames of the same
    columns) as one table, the bytes of a query's table of it (a float and a
    validity byte a cell, and its texts' dictionaries), its columns, and the
    files written for it in folder, which the caller removes once the
    dataset is open. Where there is a folder, each column is one NumPy
    file, written by save from the partitions' own arrays (a text column as
    codes, as places in the texts of them all, and the texts); else, and
    where the partitions' columns differ in kind or dtype, their rows
    concatenated (as JSON rows without a folder)."""
    columns = list(parts[0].columns)
    if folder is None or any(list(p.columns) != columns for p in parts):
        whole = parts[0] if len(parts) == 1 else pd.concat(parts, ignore_index=True)
        if folder is None:
            dictionaries = []
            text = _open_text(name, list(whole.columns), _rows_text(whole, dictionaries))
            return text, 9 * whole.size + _dictionary_bytes(dictionaries), list(whole.columns), []
        return _partition_request(name, [whole], folder, save)
    each = [_frame_columns(p) for p in parts]
    for i in range(len(columns)):
        kinds = [e[i] for e in each]
        if len({k for k, _, _ in kinds}) > 1 or kinds[0][0] != "text" and len({v.dtype for _, v, _ in kinds}) > 1:
            return _partition_request(name, [pd.concat(parts, ignore_index=True)], folder, save)
    one = len(parts) == 1
    stem = "part-%s-" % uuid.uuid4().hex
    files, written, dictionaries = [], [], []
    try:
        for i, c in enumerate(columns):
            kinds = [e[i] for e in each]
            entry = {"column": c}
            if kinds[0][0] == "text":
                if one:
                    codes, texts = kinds[0][1], kinds[0][2]
                else:
                    at, codes = {}, []
                    for _, cd, tx in kinds:
                        place = np.array([at.setdefault(t, len(at)) for t in tx] + [-1], dtype=np.int64)
                        codes.append(place[cd])  # (a missing text's code, -1, stays -1)
                    texts = list(at)
                entry["file"] = save(folder, "%s%d.npy" % (stem, i), codes)
                written.append(entry["file"])
                entry["texts"] = texts
                dictionaries.append(texts)
            else:
                values = kinds[0][1] if one else [v for _, v, _ in kinds]
                entry["file"] = save(folder, "%s%d.npy" % (stem, i), values)
                written.append(entry["file"])
                if any(m is not None for _, _, m in kinds):
                    masks = kinds[0][2] if one else [np.zeros(len(v), dtype=bool) if m is None else m
                                                      for _, v, m in kinds]
                    entry["mask"] = save(folder, "%s%d_mask.npy" % (stem, i), masks)
                    written.append(entry["mask"])
            files.append(entry)
    except BaseException:
        for f in written:
            os.remove(os.path.join(folder, f))
        raise
    text = json.dumps({"type": "dataset_open", "name": name, "files": files}, ensure_ascii=False)
    return text, 9 * sum(p.size for p in parts) + _dictionary_bytes(dictionaries), columns, written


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


def _result_frame(text, names, texts):
    """A query reply's rows as a frame of columns names: the text columns
    (texts) as str, the rest as floats, null as NaN. An error reply raises
    VornError."""
    if not texts:
        return pd.DataFrame(_result_rows(text, len(names)), columns=names)
    rows = check(json.loads(text))["result"]["rows"]
    frame = pd.DataFrame(rows, columns=names) if rows else pd.DataFrame({n: [] for n in names}, dtype=object)
    for n in names:
        if n not in texts:
            frame[n] = frame[n].astype(float)
    return frame


def _merged(partials, by, partial, categories=None):
    """Partial states (frames of the keys, then the partial columns) merged
    a column at a time: (the groups' keys, a text key as its place in
    order[key] (a categorical key's categories, of dtype categories[key],
    else its texts sorted), sorted; order; each partial column's merged
    values, by name, a group at a time). Counts added, sums by pandas'
    compensated group sum, extremes compared, and the variance from each
    part's count, mean and M2 (Chan et al.'s update, all parts at once);
    None where no part has a row."""
    names = list(by) + ["%s %s" % pc for pc in partial]
    parts = [p for p in partials if p is not None and len(p)]
    categories = categories or {}
    if parts and not categories and all(p[k].dtype.kind in "fi" and p[k].dtype == parts[0][k].dtype
                                        for p in parts for k in by):
        # Numeric keys: tried on the parts as they are, not copied into one table.
        aligned = _aligned_merge(lambda name: np.stack([p[name].to_numpy() for p in parts]), by, partial,
                                 [len(p) for p in parts])
        if aligned is not None:
            return aligned[0], {}, aligned[1]
    table = pd.concat(parts, ignore_index=True) if parts else pd.DataFrame({n: np.empty(0) for n in names})
    # A text key is grouped by its place among the texts in sorted order (a
    # categorical's, among its categories): pandas' hash table of str reads a
    # text only as far as its first NUL, which would make "" and "\0a" one group.
    order = {}
    for k in by:
        if k in categories or table[k].dtype == object:
            order[k] = list(categories[k].categories) if k in categories else sorted(set(table[k].tolist()))
            table[k] = _places(table[k].tolist(), order[k])
    width = len(parts[0]) if parts else 0
    aligned = _aligned_merge(lambda name: table[name].to_numpy().reshape(len(parts), width), by, partial,
                             [len(p) for p in parts])
    if aligned is not None:
        return aligned[0], order, aligned[1]
    grouped = table.groupby(list(by), sort=True)
    keys = grouped.size().index
    group = grouped.ngroup().to_numpy()
    out = {}
    for a, c in partial:
        name = "%s %s" % (a, c)
        if a in ("count", "sum"):
            out[name] = grouped[name].sum().to_numpy()
        elif a in ("min", "max"):
            col = grouped[name]
            out[name] = (col.min() if a == "min" else col.max()).to_numpy()
    for a, c in partial:
        if a != "var":
            continue
        n = out["count %s" % c]
        ni = table["count %s" % c].to_numpy()
        with np.errstate(invalid="ignore", divide="ignore"):
            mi = np.where(ni > 0, table["sum %s" % c].to_numpy() / np.where(ni > 0, ni, 1), 0.0)
        vi = table["var %s" % c].to_numpy()
        m2i = np.where(ni >= 2, np.nan_to_num(vi) * (ni - 1), 0.0)
        w = pd.Series(ni * mi).groupby(group).sum().to_numpy()
        with np.errstate(invalid="ignore", divide="ignore"):  # (an infinity's spread is NaN)
            mean = np.where(n > 0, w / np.where(n > 0, n, 1), 0.0)
            spread = pd.Series(m2i + ni * (mi - mean[group]) ** 2).groupby(group).sum().to_numpy()
            out["var %s" % c] = np.where(n >= 2, spread / np.where(n >= 2, n - 1, 1), np.nan)
    return keys, order, out


def _aligned_merge(rows_of, by, partial, lengths):
    """_merged's (keys, values) without grouping, where every part holds the
    same keys in the same strictly increasing order (states sorted by key,
    each group a row of every part), else None: the same bits as pandas'
    group-by, each group's values taken in the parts' order. rows_of(name)
    is a column as an array of a row a part; the keys a dict of arrays.
    None also where a value to add is infinite (pandas' compensated sum of
    an infinity differs between its versions)."""
    parts = len(lengths)
    width = lengths[0] if lengths else 0
    if parts < 1 or width == 0 or any(n != width for n in lengths):
        return None
    keys = {}
    for k in by:
        rows = rows_of(k)
        if rows.dtype.kind not in "fi":
            return None
        bits = rows.view("u%d" % rows.dtype.itemsize)
        if not (bits == bits[0]).all() or rows.dtype.kind == "f" and np.isnan(rows[0]).any():
            return None  # (pandas leaves a NaN key's rows out)
        col = rows[0]
        zero = col == 0
        if rows.dtype.kind == "f" and zero.any():
            col = col.copy()
            col[zero] = col[zero][0]  # as pandas' grouping keeps the first zero's sign for all
        keys[k] = col
    less, same = np.zeros(width - 1, dtype=bool), np.ones(width - 1, dtype=bool)
    for col in keys.values():
        less |= same & (col[:-1] < col[1:])
        same &= col[:-1] == col[1:]
    if not less.all():
        return None

    def column(name):
        return rows_of(name).astype(float, copy=False)

    def added(rows):
        # pandas' compensated group sum, NaN skipped, the parts in order.
        total, carry = np.zeros(width), np.zeros(width)
        skipped = np.isnan(rows)
        y, t = np.empty(width), np.empty(width)
        for v, skip in zip(rows, skipped if skipped.any() else [None] * parts):
            np.subtract(v, carry, out=y)
            np.add(total, y, out=t)
            if skip is None:
                np.subtract(t, total, out=carry)
                carry -= y
                total, t = t, total
            else:
                kept = ~skip
                np.copyto(carry, (t - total) - y, where=kept)
                np.copyto(total, t, where=kept)
        return total

    out, inputs = {}, {}
    for a, c in partial:
        name = "%s %s" % (a, c)
        rows = column(name)
        if a in ("count", "sum"):
            inputs[name] = rows
        elif a in ("min", "max"):
            # The first value not NaN, then each one strictly past it.
            best = rows[0].copy()
            for v in rows[1:]:
                take = (v < best) if a == "min" else (v > best)
                take |= np.isnan(best) & ~np.isnan(v)
                np.copyto(best, v, where=take)
            out[name] = best
    for rows in inputs.values():
        if np.isinf(rows).any():
            return None
    out.update({name: added(rows) for name, rows in inputs.items()})
    for a, c in partial:
        if a != "var":
            continue
        n = out["count %s" % c]
        ni = inputs["count %s" % c]
        with np.errstate(invalid="ignore", divide="ignore"):
            mi = np.where(ni > 0, inputs["sum %s" % c] / np.where(ni > 0, ni, 1), 0.0)
        m2i = np.where(ni >= 2, np.nan_to_num(column("var %s" % c)) * (ni - 1), 0.0)
        weighted = ni * mi
        if np.isinf(weighted).any():
            return None
        w = added(weighted)
        mean = np.where(n > 0, w / np.where(n > 0, n, 1), 0.0)
        terms = m2i + ni * (mi - mean) ** 2
        if np.isinf(terms).any():
            return None
        spread = added(terms)
        with np.errstate(invalid="ignore", divide="ignore"):
            out["var %s" % c] = np.where(n >= 2, spread / np.where(n >= 2, n - 1, 1), np.nan)
    return keys, out


def _key_columns(keys, order, categories=None):
    """The groups' keys (an index, or a dict of arrays) as columns by name: a
    text key's places as its texts (a categorical key as its categorical)."""
    categories = categories or {}
    if isinstance(keys, pd.Index):
        frame = keys.to_frame(index=False)
        keys = {k: frame[k].to_numpy() for k in frame.columns}
    columns = dict(keys)
    for k, texts in order.items():
        codes = np.asarray(columns[k], dtype=np.int64)
        columns[k] = (pd.Categorical.from_codes(codes, dtype=categories[k]) if k in categories
                      else np.asarray(texts, dtype=object)[codes])
    return columns


def _merge_partials(partials, by, partial):
    """Partitions' partial states ({"rows": ...} each, as _partition_partials
    answers) as one such state, a row per group; the first refusal among
    them, if any, as it came."""
    for got in partials:
        if "rows" not in got:
            return got
    frames = [got["rows"] for got in partials if got["rows"] is not None and len(got["rows"])]
    if len(frames) <= 1:
        return {"rows": frames[0] if frames else None}
    keys, order, out = _merged(frames, by, partial)
    columns = _key_columns(keys, order)
    for a, c in partial:
        columns["%s %s" % (a, c)] = np.asarray(out["%s %s" % (a, c)], dtype=float)
    return {"rows": pd.DataFrame(columns, copy=False)}


def _combine(partials, by, aggs, partial, categories=None):
    """The whole table's aggregates from every partition's partial states
    (frames of the keys, then the partial columns), a frame sorted by the
    keys as pandas sorts them (a categorical key, of dtype categories[key],
    in its categories' order; the groups that occur), from the states merged
    (_merged): the mean is the sum over the count, std the root of var."""
    keys, order, out = _merged(partials, by, partial, categories)
    final = {}
    for agg, col in aggs:
        name = "%s_%s" % (agg, col)
        if agg in ("min", "max", "sum", "count"):
            final[name] = out["%s %s" % (agg, col)]
            continue
        n = out["count %s" % col]
        if agg == "avg":
            with np.errstate(invalid="ignore", divide="ignore"):
                final[name] = np.where(n > 0, out["sum %s" % col] / np.where(n > 0, n, 1), np.nan)
        else:  # var, std
            var = out["var %s" % col]
            final[name] = var if agg == "var" else np.sqrt(var)
    columns = _key_columns(keys, order, categories)
    for name in _names(aggs):
        columns[name] = np.asarray(final[name], dtype=float)
    return pd.DataFrame(columns, copy=False)


def _places(texts, order):
    """Each text's index in order, as int64."""
    at = {t: i for i, t in enumerate(order)}
    return np.array([at[t] for t in texts], dtype=np.int64)


def _key_sorted(frame, by):
    """frame's rows in the order of its keys, as pandas orders them: texts
    by code point, a categorical by its categories, numbers by value (not
    sort_values, whose factorizing reads a text only to its first NUL)."""
    keys = []
    for k in by:
        col = frame[k]
        if isinstance(col.dtype, pd.CategoricalDtype):
            keys.append(col.cat.codes.to_numpy())
        elif col.dtype == object:
            keys.append(_places(col.tolist(), sorted(set(col.tolist()))))
        else:
            keys.append(col.to_numpy())
    return frame.iloc[np.lexsort(keys[::-1])].reset_index(drop=True)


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
    sample ones, as the query engine's). A key column holds numbers or
    texts (object, string or categorical; a categorical's categories
    known). A pandas DataFrame sorted by the keys as pandas sorts them: the
    keys (texts as str, a categorical key as its categorical), then one
    column <agg>_<column> per aggregation, over the groups that occur; rows
    with a null key are left out, as the engine does."""
    import dask

    by, aggs = _canonical(by, aggs)
    partial = _partial_aggs(aggs)
    # A partition's dataset holds its numeric columns, all of them, and its
    # text keys: it then answers any later aggregate of those columns.
    dtypes = df.dtypes  # (read from the frame's meta, not a new collection a column)
    numeric = set(df._meta.select_dtypes(include=["number", "bool"]).columns)
    for c in by + [c for _, c in aggs]:
        if c not in df.columns:
            raise ValueError("no column %r" % (c,))
    texts = set(c for c in by if c not in numeric and _is_text_column(dtypes[c]))
    for c in by:
        if c not in numeric and c not in texts:
            raise ValueError("key column %r is of type %s: a key holds numbers or texts" % (c, dtypes[c]))
    for _, c in aggs:
        if c not in numeric:
            raise ValueError("column %r is not numeric: a query aggregates 64-bit floats" % (c,))
    categories = {}
    for c in texts:
        if isinstance(dtypes[c], pd.CategoricalDtype):
            if not df[c].cat.known:
                raise ValueError("key column %r has unknown categories: give it df[%r].cat.as_known() first, "
                                 "which orders its groups" % (c, c))
            categories[c] = dtypes[c]
    round_id = uuid.uuid4().hex  # tells this aggregate's partitions from older ones
    parts = df.to_delayed()
    names = ["%s/%s" % p.key for p in parts]  # a key as text that no graph key equals
    args = (numeric, by, partial, round_id)
    # A task a run of the partitions one Dask worker holds (where none is
    # held, of neighbours): its Vorn worker queries them together and the
    # run's states are merged there, so that the client gathers a state a
    # run. Where every partition is in a Dask worker's memory and the last
    # aggregate's runs hold them resident, each worker is asked for its
    # runs' states directly, outside the scheduler; a run it cannot answer
    # so goes as a task.
    futures = _futures_of(df)
    placed = _placed_runs(client)
    runs = _runs_placed(placed, names, futures, client)
    states = {}
    if runs is not None:
        states, runs = _direct_states(client, runs, parts, names, args)
    else:
        runs = _merge_runs(client, df, parts)
    if not runs:
        done = []
    elif futures is None:
        tasks = [dask.delayed(_run_partials, pure=True)([parts[i] for i in run], [names[i] for i in run], *args)
                 for _, run in runs]
        done = client.gather(client.compute(tasks, retries=RETRIES))
    else:
        done = client.gather([client.submit(_run_partials, [futures[i] for i in run], [names[i] for i in run],
                                            *args, workers=None if at is None else [at], allow_other_workers=True,
                                            retries=RETRIES, pure=False)
                              for at, run in runs])
    for (_, run), got in zip(runs, done):
        states[run[0]] = got
        if "address" in got:
            for i in run:
                placed[names[i]] = (got["address"], tuple(names[j] for j in run))
    partials = []
    for first in sorted(states):
        got = states[first]
        if "error" in got:
            raise VornError(*got["error"])
        if "value_error" in got:
            raise ValueError(got["value_error"])
        partials.append(got["rows"])
    return _combine(partials, by, aggs, partial, categories)


_PLACED = weakref.WeakKeyDictionary()  # client -> its last runs: partition key -> (address, the run's keys)
PLACED_KEYS = 1 << 20  # partitions remembered a client at most


def _placed_runs(client):
    placed = _PLACED.setdefault(client, {})
    if len(placed) > PLACED_KEYS:
        placed.clear()
    return placed


def _futures_of(df):
    """df's partitions' futures in order, where every one is in a Dask worker's memory (persisted); else None."""
    from distributed import futures_of

    by_key = {f.key: f for f in futures_of(df)}
    got = [by_key.get(k) for k in df.__dask_keys__()]
    return got if got and all(f is not None for f in got) else None


def _runs_placed(placed, names, futures, client):
    """The last aggregate's runs of these partitions, as (address, indices)
    in order of their first partition, where every partition is in memory
    and was in a run of a Dask worker still there; else None."""
    if futures is None or any(n not in placed for n in names):
        return None
    workers = set(client.scheduler_info().get("workers", {}))
    at = {n: i for i, n in enumerate(names)}
    runs = {}
    for n in names:
        address, run = placed[n]
        if address not in workers or any(k not in at for k in run):
            return None
        runs[run] = (address, [at[k] for k in run])
    return sorted(runs.values(), key=lambda r: r[1][0])


RUNS_OP = "vorn_runs"  # the Dask workers' handler of direct calls


async def _ask_directly(client, plan, args):
    """Each Dask worker of plan asked for its runs' states over a connection
    of the client's own, not through the scheduler: address -> its answers,
    None where the call failed."""
    import asyncio

    from distributed.protocol.serialize import to_serialize

    async def ask(address, runs):
        try:
            return await getattr(client.rpc(address), RUNS_OP)(runs=to_serialize(runs), args=to_serialize(args))
        except Exception:  # (the worker gone, or failed)
            return None

    return dict(zip(plan, await asyncio.gather(*[ask(a, r) for a, r in plan.items()])))


_HERE_HOSTS = []  # this host's addresses, found once


def _reaches(client, addresses):
    """Whether the client connects to these Dask workers itself: as it was
    made to (direct_to_workers), else where they are on its own host."""
    direct = getattr(client, "direct_to_workers", None)
    if direct is not None:
        return bool(direct)
    from distributed.comm import get_address_host
    from distributed.utils import get_ip

    if not _HERE_HOSTS:
        _HERE_HOSTS.extend({"127.0.0.1", "::1", "localhost", get_ip()})
    try:
        return all(get_address_host(a) in _HERE_HOSTS for a in addresses)
    except Exception:
        return False


def _direct_states(client, runs, parts, names, args):
    """The states of runs that their Dask workers answer directly (by the
    index of the run's first partition), and the runs left for tasks: over
    the client's own connections where it reaches the workers (_reaches),
    else through the scheduler (client.run)."""
    plan = {}
    for address, run in runs:
        plan.setdefault(address, []).append([(i, parts[i].key, names[i]) for i in run])
    try:
        if _reaches(client, plan):
            got = client.sync(_ask_directly, client, plan, args)
        else:
            got = client.run(_direct_runs, plan, *args, workers=list(plan), on_error="return")
    except Exception:  # (a worker gone meanwhile): tasks run them
        got = {}
    states, left = {}, []
    for address, their in plan.items():
        answers = got.get(address)
        if not isinstance(answers, list) or len(answers) != len(their):  # (the worker gone, or failed)
            answers = [{"missed": True}] * len(their)
        for run, answer in zip(their, answers):
            if answer.get("missed"):
                left.append((address, [i for i, _, _ in run]))
            else:
                states[run[0][0]] = answer
    return states, left


RUN = 32  # partitions a task at most


def _merge_runs(client, df, parts):
    """The partitions' indices in runs, as (the address of the Dask worker
    to run it, or None; the indices), in order of their first partition:
    where df is persisted, those one Dask worker holds, in as many runs as
    it has threads, the workers' shares first evened out (a partition
    moved to a worker that holds fewer a thread is copied there by Dask
    for the first aggregate, then resident in its Vorn worker); else runs
    of neighbours; at most RUN partitions a run."""
    from distributed import futures_of

    holder, threads = {}, {}
    futures = futures_of(df)
    if futures:
        try:
            holder = {k: w[0] for k, w in client.who_has(futures).items() if w}
            threads = {a: w.get("nthreads", 1) for a, w in client.scheduler_info().get("workers", {}).items()}
        except Exception:  # a worker gone meanwhile: its partitions are computed again anyway
            holder = {}
    at = [holder.get(str(p.key)) for p in parts]
    if at and all(w in threads for w in at):
        _even_out(at, threads)
    held = {}
    for w in at:
        held[w] = held.get(w, 0) + 1
    runs, open_runs = [], {}
    for i, w in enumerate(at):
        size = RUN if w is None else max(1, min(RUN, -(-held[w] // max(1, threads.get(w, 1)))))
        run = open_runs.get(w)
        if run is None or len(run) == size:
            run = open_runs[w] = []
            runs.append((w, run))
        run.append(i)
    return runs


def _even_out(at, threads):
    """Moves partitions (at: each one's worker) from the worker that holds
    the most a thread to the one that holds the fewest, the last first,
    while that leaves the second with fewer a thread than the first had."""
    load = {w: 0 for w in threads}
    for w in at:
        load[w] += 1
    share = {w: max(1, t) for w, t in threads.items()}
    while True:
        most = max(load, key=lambda w: load[w] / share[w])
        fewest = min(load, key=lambda w: load[w] / share[w])
        if (load[fewest] + 1) / share[fewest] >= load[most] / share[most]:
            return
        i = max(j for j, w in enumerate(at) if w == most)
        at[i] = fewest
        load[most] -= 1
        load[fewest] += 1


def one_worker_aggregate(pool, pdf, by, aggs):
    """The same group-by of a pandas frame by one Vorn worker's query_execute over the whole table."""
    by, aggs = _canonical(by, aggs)
    columns = list(dict.fromkeys(list(by) + [c for _, c in aggs]))
    ops = [{"op": "aggregate", "by": by, "aggs": [{"agg": a, "value": c} for a, c in aggs]}]
    text = '{"type":"query_execute","columns":%s,"rows":%s,"ops":%s}' % (
        json.dumps(columns, ensure_ascii=False), _rows_text(pdf[columns]), json.dumps(ops, ensure_ascii=False))
    texts = [c for c in by if _is_text_column(pdf[c].dtype)]
    frame = _result_frame(pool.request_text(text, build=QUERY_BUILD), list(by) + _names(aggs), texts)
    for c in texts:
        if isinstance(pdf[c].dtype, pd.CategoricalDtype):
            dtype = pdf[c].dtype
            frame[c] = pd.Categorical.from_codes(_places(frame[c].tolist(), list(dtype.categories)), dtype=dtype)
    return _key_sorted(frame, by)


# -- map_library -----------------------------------------------------------


def _call_chunk(start, items, module, function):
    """A batch of calls; failed items come back as data: (index, code, message, reply)."""
    plugin = _plugin()
    req = {"type": "batch_execute",
           "requests": [{"module": module, "function": function, "args": list(a)} for a in items]}
    try:
        with plugin.in_lane(plugin.own_lane()):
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
        if got[k].tolist() != want[k].tolist():
            raise AssertionError("keys %s differ" % k)
        if isinstance(want[k].dtype, pd.CategoricalDtype) and got[k].dtype != want[k].dtype:
            raise AssertionError("key %s is of type %s, not %s" % (k, got[k].dtype, want[k].dtype))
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
    grouped = pdf.groupby(by, dropna=True, observed=True)
    cols = {}
    for agg, col in aggs:
        fn = {"avg": "mean"}.get(agg, agg)
        cols["%s_%s" % (agg, col)] = grouped[col].agg(fn).astype(float)
    out = pd.DataFrame(cols).reset_index()
    out = out[list(by) + _names(aggs)]
    for c in by:
        if not _is_text_column(pdf[c].dtype):
            out[c] = out[c].astype(float)
        elif not isinstance(pdf[c].dtype, pd.CategoricalDtype):
            out[c] = out[c].astype(object)
    return _key_sorted(out, by)


CITIES = ["Zürich", "zurich", "Ürümqi", "東京", "São Paulo", "", 'a "quoted" one', "back\\slash", "tab\there",
          "new\nline", "\U0001F600 smile", "slash/city", "Aachen", "aachen", "Z", "ZZ",
          "a city name well past sixteen bytes", "\x00nul", "München", "Malmö", "İstanbul", "Łódź", "ñ"]


def make_table(rows, seed):
    """Generated data: integer keys (some null), values with nulls, an
    offset and a spread; a text key (city: texts at the edges of JSON and
    UTF-8, some null) and a categorical one (tier: its categories in no
    sorted order, one that never occurs, some null)."""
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
    city = np.array(CITIES, dtype=object)[rng.integers(0, len(CITIES), rows)]
    city[rng.random(rows) < 0.02] = None
    pdf["city"] = city
    tier = pd.Categorical(rng.choice(["low", "mid", "high"], rows), categories=["low", "mid", "high", "unseen"])
    pdf["tier"] = tier
    pdf.loc[rng.random(rows) < 0.03, "tier"] = np.nan
    return pdf


CASES = [
    (["g1", "g2"], [("sum", "x"), ("count", "x"), ("avg", "x"), ("min", "y"), ("max", "y"), ("var", "x"),
                    ("std", "y"), ("count", "y"), ("sum", "y")]),
    (["g1"], [("var", "y"), ("std", "x"), ("avg", "y"), ("min", "x"), ("max", "x")]),
    (["g2"], [("count", "x"), ("sum", "x"), ("avg", "x"), ("min", "x"), ("max", "x"), ("var", "x"), ("std", "x")]),
    (["city", "g2"], [("sum", "x"), ("count", "x"), ("avg", "y"), ("var", "x"), ("min", "y"), ("max", "x")]),
    (["tier", "city"], [("count", "y"), ("std", "x"), ("sum", "y")]),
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


def _pool_cpus(build_dir):
    """A Pool's workers on the CPUs it was given, started from the main
    thread and from another (through the watcher)."""
    import psutil

    cpu = min(os.sched_getaffinity(0))
    with Pool(build_dir, timeout=60, cpus=[cpu]) as pool:
        got = {}

        def run(where):  # each starts a build's worker
            build = pool.build_for("number_theory") if where == "main" else QUERY_BUILD
            pool.request({"type": "ping"}, build=build)
            top = psutil.Process(pool._workers[build][0].pid)
            procs = [c for c in top.children() if c.name().startswith("worker_")] or [top]
            got[where] = [p.cpu_affinity() for p in procs]

        run("main")
        thread = threading.Thread(target=run, args=("thread",))
        thread.start()
        thread.join()
    if got != {"main": [[cpu]], "thread": [[cpu]]}:
        raise AssertionError("a Pool's workers run on %s, not on CPU %d" % (got, cpu))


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


def _check_merges():
    """States of the same groups in the same order merge without grouping,
    to the bits of pandas' group-by of them all (counts and sums added,
    extremes; NaN skipped, -0.0, an int64 key past 2**53, an infinity)."""
    rng = np.random.default_rng(5)
    by, aggs = _canonical(["k", "g"], [("sum", "v"), ("min", "v"), ("max", "v"), ("var", "v")])
    partial = _partial_aggs(aggs)
    keys = pd.DataFrame({"k": np.repeat(np.array([-3, 0, 2**53 + 1], dtype=np.int64), 4),
                         "g": np.tile([-np.inf, -0.0, 1.5, 1e300], 3)})
    for trial in range(40):
        states = []
        for _ in range(int(rng.integers(1, 5))):
            state = keys.copy()
            v = rng.normal(0, 1e3, len(state)) * 10.0 ** rng.integers(-3, 16, len(state))
            v[rng.random(len(v)) < 0.2] = np.nan
            v[rng.random(len(v)) < 0.1] = -0.0
            if trial % 4 == 3:
                v[rng.random(len(v)) < 0.1] = np.inf
            state["count v"] = rng.integers(0, 4, len(state)).astype(float)
            state["sum v"], state["min v"], state["max v"] = v, v[::-1].copy(), np.abs(v)
            state["var v"] = np.abs(rng.normal(0, 10, len(state)))
            states.append(state)
        keys_, _, out = _merged(states, by, partial)
        table = pd.concat(states, ignore_index=True).groupby(by, sort=True)
        want = {"count v": table["count v"].sum(), "sum v": table["sum v"].sum(), "min v": table["min v"].min(),
                "max v": table["max v"].max()}
        got_keys = pd.DataFrame(_key_columns(keys_, {}))
        if not got_keys.equals(want["sum v"].index.to_frame(index=False)):
            raise AssertionError("merged states: keys differ")
        for name, col in want.items():
            if not np.array_equal(np.asarray(out[name]).view(np.int64), col.to_numpy().view(np.int64)):
                raise AssertionError("merged states: %s differs from pandas' group-by" % name)
    print("merged states: the bits of pandas' group-by")


def _check_texts(build_dir):
    """The partition writer and the reply reader on the values at their
    edges; a partition past what a Vorn worker keeps, refused unsent."""
    plugin = VornPlugin(build_dir, dataset_bytes=1000, prestart=False)
    plugin.setup()
    try:
        plugin.dataset("p/0", lambda name, texts: (_open_text(name, ["a"], "[[1]]" + " " * 1000), 9, ["a"]), "r")
        raise AssertionError("a partition past the plugin's store was opened")
    except VornError as e:
        if e.code != "dataset_capacity_exceeded" or "repartition" not in e.message:
            raise
        if plugin.stats["datasets_opened"] or plugin.pool().builds:
            raise AssertionError("a refused partition was sent")
    finally:
        plugin.teardown()
    # Two stores of 3,000 bytes: each partition goes where it fits; past
    # both, the running aggregate's own stay and the newcomer is opened
    # alone; the next aggregate makes room by closing the oldest.
    plugin = VornPlugin(build_dir, dataset_bytes=6000, store_bytes=3000)
    plugin.setup()
    try:
        def part(name, held):
            return _open_text(name, ["a"], "[[%s]]" % ",".join(["1.5"] * 600)), 9, ["a"]
        got = []
        for k, r in (("p/0", "r1"), ("p/1", "r1"), ("p/2", "r1"), ("p/2", "r2"), ("p/1", "r2")):
            handle, _, alone, store = plugin.dataset(k, part, r)
            if alone:
                plugin.request({"type": "dataset_close", "handle": handle}, QUERY_BUILD, store=store)
            got.append((alone, store))
        if got != [(False, 0), (False, 1), (True, 0), (False, 0), (False, 1)] or len(plugin._local.pools) != 2:
            raise AssertionError("partitions placed in two stores as %s" % got)
        for v in plugin._local.cache.values():
            if len(plugin.request({"type": "dataset_list"}, QUERY_BUILD, store=v["store"])["datasets"]) != 1:
                raise AssertionError("a store holds other than its one partition")
    finally:
        plugin.teardown()
    # Numbers: the edges, every power of two and of ten with its neighbours,
    # and doubles of random bits (every exponent, subnormals too).
    edges = [0.0, -0.0, 5e-324, 2.2250738585072009e-308, 1.7976931348623157e308, 0.1, 0.3, 1 / 3, 7.95e21,
             2.0 ** 53, 2.0 ** 53 + 2] + [2.0 ** k for k in range(-1074, 1024)] + [
                 float("1e%d" % k) for k in range(-323, 309)]
    edges = np.array(edges)
    bits = np.random.default_rng(5).integers(-2 ** 63, 2 ** 63, 200000, dtype=np.int64, endpoint=False)
    with np.errstate(over="ignore"):
        a = np.concatenate([edges, np.nextafter(edges, 0), np.nextafter(edges, np.inf), -edges, bits.view(np.float64)])
    a = a[np.isfinite(a)]
    a = a[: len(a) // 3 * 3]
    a[::97] = np.nan
    frame = pd.DataFrame(a.reshape(-1, 3), columns=["a", "b", "c"])
    frame["w"] = np.where(np.arange(len(frame)) % 7 == 0, np.nan, np.arange(len(frame)) - 2.0 ** 52)  # whole
    for rows in (frame, frame.head(3)):
        back = np.array([[np.nan if v is None else v for v in row] for row in json.loads(_rows_text(rows))])
        want = rows.to_numpy(float)
        if not (np.array_equal(back, want, equal_nan=True) and np.array_equal(np.signbit(back), np.signbit(want))):
            raise AssertionError("the rows' text does not read back as the frame: %s" % _rows_text(rows)[:400])
    if '"' in _rows_text(frame) or not _rows_text(frame[["w"]]).startswith("[[null],[-4503599627370495],"):
        raise AssertionError("a whole-number column is not written as integers")
    texts = pd.DataFrame({
        "t": CITIES + [None, np.nan, "\u2028", "\U0010FFFF"],
        "c": pd.Categorical(["b", "a", None] * 9, categories=["b", "a", "z"]),
        "n": [1.5, np.nan] + [2.0] * 25,
    })
    # The texts by the NumPy writer, and with one past its slots (a cell at a time).
    for frame in (texts, pd.concat([texts, pd.DataFrame({"t": ["\u00e9" * 40], "c": ["a"], "n": [0.5]})],
                                   ignore_index=True).astype({"c": texts["c"].dtype})):
        want = [[None if pd.isna(v) else v for v in row] for row in frame.astype(object).itertuples(index=False)]
        got = json.loads(_rows_text(frame))
        if got != want:
            raise AssertionError("texts read back as %s" % got)
        for bad in ({"a": [1.0, np.inf]}, {"t": ["a", "\ud800"]}, {"t": ["a", 3]}, {"c": pd.Categorical([1, 2])}):
            try:
                _rows_text(pd.concat([frame.head(2), pd.DataFrame(bad)], ignore_index=True))
                raise AssertionError("wrote %s" % bad)
            except ValueError:
                pass
    got = _result_frame('{"result":{"columns":["k","n","s"],"rows":[["\\u00e9\\"",1,null],["",-0.0,2]]},"ops":1}',
                        ["k", "n", "s"], ["k"])
    if got["k"].tolist() != ['\u00e9"', ""] or got["n"].dtype != float or not np.isnan(got["s"][0]):
        raise AssertionError("a reply's text rows read as %s" % got.to_dict("list"))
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

    _check_merges()
    _check_texts(args.build_dir)
    _pool_threads(args.build_dir)
    _pool_cpus(args.build_dir)
    pdf = make_table(args.rows, 122)
    cluster, client = _cluster(args)
    try:
        register(client, args.build_dir, cores=1 if kill else None)  # the kill test: each on one CPU
        from distributed import wait

        # In memory before the first aggregate: each answer's last bits follow
        # which partitions a Dask worker holds together.
        ddf = dd.from_pandas(pdf, npartitions=args.partitions).persist()
        wait(ddf)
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
        # A client made not to reach its Dask workers directly asks through the scheduler.
        direct, before = aggregate(client, ddf, *CASES[0]), _stats(client)["runs_direct"]
        was, client.direct_to_workers = client.direct_to_workers, False
        try:
            through = aggregate(client, ddf, *CASES[0])
        finally:
            client.direct_to_workers = was
        if not through.equals(direct) or _stats(client)["runs_direct"] == before:
            raise AssertionError("an aggregate asked through the scheduler differs, or was not asked directly")
        try:  # a key column of texts with a number among them: refused, saying which
            aggregate(client, ddf.assign(mixed=ddf["city"].where(ddf["g1"] != 3, 3)), ["mixed"], [("count", "x")])
            raise AssertionError("a key column holding a number among its texts was sent")
        except ValueError as e:
            if "'mixed' holds mixed-integer values" not in str(e):
                raise AssertionError("a mixed key column's refusal: %s" % e)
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
        if stats["runs_direct"] == 0:
            raise AssertionError("no aggregate asked the Dask workers for its runs directly")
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
