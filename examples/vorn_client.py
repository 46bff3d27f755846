#!/usr/bin/env python3
"""A client for Vorn workers, in one file, with the standard library only.

Copy this file next to your program and import it:

    from vorn_client import Connection, Pool, VornError, VornTimeout

    with Connection("/tmp/vorn_s021.sock", timeout=30) as vorn:
        print(vorn.banner)                                   # the ready banner
        print(vorn.call("set_ops", "set_union", [1, 2], [2, 3]))   # [1, 2, 3]

    with Pool("build") as pool:                              # starts workers as needed
        print(pool.call("number_theory", "gcd", 12, 18))

From a shell, one request (or several, on one connection) and its reply:

    python3 vorn_client.py /tmp/vorn_s021.sock '{"type":"ping"}'

A worker speaks over a Unix-domain stream socket. Each connection first
receives the ready banner, then requests and replies alternate; every frame
is a 4-byte big-endian length followed by that many bytes of UTF-8 JSON.
"""

import glob
import json
import os
import re
import shutil
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time
import uuid

__all__ = [
    "Connection",
    "Pool",
    "VornError",
    "VornTimeout",
    "VornClosed",
    "error_of",
    "check",
    "failures",
    "raise_first_failure",
    "item",
    "record",
    "load_index",
    "open_frame",
    "query_frame",
    "call_array",
]

# The largest reply a worker sends (64 MiB); a longer length is no reply.
REPLY_CAP = 67108864
# The 4-byte length bounds a request.
REQUEST_CAP = 0xFFFFFFFF

# The generic failure of engine requests and of refused work in them.
DISPATCH_FAILED = "vorn worker dispatch failed"

_USE_DEFAULT = object()


class VornError(Exception):
    """A reply that says a request failed.

    code: the error code ("invalid_arguments", "budget_exceeded", ...); for
    the short form {"error":"<text>"} the text itself (such as
    "vorn worker dispatch failed" or "result_too_large").
    message: the worker's message (the code again when it gives none).
    reply: the whole parsed reply, so that nothing it carried is lost.
    """

    def __init__(self, code, message, reply=None):
        super().__init__(code if message == code else "%s: %s" % (code, message))
        self.code = code
        self.message = message
        self.reply = reply if reply is not None else {}

    @property
    def partial(self):
        """The items answered before a batch budget ran out (budget_exceeded), else None."""
        return self.reply.get("partial")

    @property
    def exceeded(self):
        """Which batch budget ran out ("max_ops", "max_result_bytes", "deadline_ms"), else None."""
        return self.reply.get("exceeded")

    @property
    def consumed(self):
        """What the batch had used when its budget ran out, else None."""
        return self.reply.get("consumed")


class VornTimeout(TimeoutError):
    """No reply came in time; the connection has been closed. From a Pool, also
    a call that timed out waiting for its build's connection (nothing sent)."""


class VornClosed(ConnectionError):
    """The worker closed the connection (after shutdown, or on a malformed frame)."""


def error_of(reply):
    """The VornError a parsed reply stands for, or None when it answers.

    Every error form the worker writes has a top-level "error" member:
      {"error":"<code>: <message>","error_code":...,"error_message":...}
        (library calls, batches, pipelines, queries, datasets, streams;
        budget_exceeded adds "exceeded", "partial" and "consumed",
        pipeline_node_failed the node's reply and the lineage)
      {"error":"result_too_large","message":...}  (engines, the column-rank table)
      {"error":"vorn worker dispatch failed"}     (engines: the generic failure)
      {"error":"<text>"}, possibly beside other members (engines and the
        column-rank table: "no candidates", "resident column rank not
        initialized", "out_of_memory", ...)
    """
    if not isinstance(reply, dict) or "error" not in reply:
        return None
    code = reply.get("error_code")
    if isinstance(code, str):
        return VornError(code, reply.get("error_message", code), reply)
    text = reply["error"] if isinstance(reply["error"], str) else json.dumps(reply["error"])
    return VornError(text, reply.get("message", text), reply)


def check(reply):
    """Returns reply, or raises its VornError."""
    err = error_of(reply)
    if err is not None:
        raise err
    return reply


def failures(reply):
    """The (index, VornError) of each failed item of a batch or column-rank batch reply."""
    return [(i, e) for i, e in ((i, error_of(r)) for i, r in enumerate(reply.get("results", []))) if e is not None]


def raise_first_failure(reply):
    """Raises the first failed item of a batch (or column-rank batch) reply, or
    the failure of a pipeline that ran on past failed nodes; else returns reply."""
    if "lineage" in reply:  # a pipeline: its results are values, not replies
        return check(reply)
    found = failures(reply)
    if found:
        raise found[0][1]
    return reply


def item(module, function, *args):
    """One call of a batch or one node of a pipeline."""
    return {"module": module, "function": function, "args": list(args)}


def record(tag, *values):
    """A record argument or result: {"__corvane_struct": tag, "v": [values...]}."""
    return {"__corvane_struct": tag, "v": list(values)}


def _dumps(obj):
    # Compact, UTF-8 as is; NaN and infinity are no JSON and raise ValueError.
    return json.dumps(obj, separators=(",", ":"), ensure_ascii=False, allow_nan=False)


class Connection:
    """One connection to one worker.

    timeout (seconds, None: wait for ever) bounds each call from the first
    byte sent to the last byte of the reply; a call may pass its own.
    """

    def __init__(self, path, timeout=None):
        self.path = path
        self.timeout = timeout
        self._sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        deadline = self._deadline(timeout)
        try:
            self._sock.settimeout(self._remaining(deadline))
            self._sock.connect(path)
            # The banner comes once the worker takes this connection: it
            # serves one at a time, so this waits while another is served.
            self.banner_text = self._read_frame(deadline)
        except socket.timeout:
            self.close()
            raise VornTimeout("no ready banner from %s within %s s" % (path, timeout)) from None
        except BaseException:
            self.close()
            raise
        self.banner = json.loads(self.banner_text)

    # -- frames ---------------------------------------------------------

    @property
    def closed(self):
        return self._sock is None

    def close(self):
        if self._sock is not None:
            try:
                self._sock.close()
            finally:
                self._sock = None

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def __del__(self):
        if getattr(self, "_sock", None) is not None:
            self.close()

    @staticmethod
    def _deadline(timeout):
        return None if timeout is None else time.monotonic() + timeout

    @staticmethod
    def _remaining(deadline):
        if deadline is None:
            return None
        left = deadline - time.monotonic()
        if left <= 0:
            raise socket.timeout("timed out")
        return left

    def _recv_exact(self, n, deadline):
        buf = bytearray(n)
        view = memoryview(buf)
        got = 0
        while got < n:
            self._sock.settimeout(self._remaining(deadline))
            k = self._sock.recv_into(view[got:], n - got)
            if k == 0:
                self.close()
                raise VornClosed("the worker closed the connection")
            got += k
        return buf

    def _read_frame(self, deadline):
        (n,) = struct.unpack(">I", self._recv_exact(4, deadline))
        if n > REPLY_CAP:
            self.close()
            raise VornClosed("a frame of %d bytes is no reply" % n)
        return self._recv_exact(n, deadline).decode("utf-8")

    def _send_frame(self, payload, deadline):
        # The header apart: a request of many MB is not copied to prefix it.
        for part in (struct.pack(">I", len(payload)), payload):
            view = memoryview(part)
            while view:
                self._sock.settimeout(self._remaining(deadline))
                view = view[self._sock.send(view):]

    def send_text(self, text, timeout=_USE_DEFAULT):
        """Sends one request frame (JSON text) and returns the reply text as sent."""
        if self._sock is None:
            raise VornClosed("the connection is closed")
        payload = text.encode("utf-8")
        if not payload or len(payload) > REQUEST_CAP:
            raise ValueError("a request frame holds 1 to %d bytes, not %d" % (REQUEST_CAP, len(payload)))
        if timeout is _USE_DEFAULT:
            timeout = self.timeout
        deadline = self._deadline(timeout)
        try:
            self._send_frame(payload, deadline)
            return self._read_frame(deadline)
        except socket.timeout:
            # The worker goes on with the call: it has no read timeout, and
            # requests and replies alternate, so its late reply would be
            # taken for the answer to the next request on this connection.
            # A worker serves one connection at a time, so a new one waits
            # until that call ends and the worker sees this one closed.
            self.close()
            raise VornTimeout("no reply within %s s; the connection is closed" % timeout) from None
        except OSError:
            self.close()
            raise

    def request(self, obj, timeout=_USE_DEFAULT, raise_errors=True):
        """Sends a request (a dict) and returns the parsed reply; an error reply raises VornError."""
        reply = json.loads(self.send_text(_dumps(obj), timeout))
        return check(reply) if raise_errors else reply

    # -- request kinds --------------------------------------------------

    def ping(self):
        return self.request({"type": "ping"})

    def shutdown(self):
        """Asks the worker to exit (it removes its socket); closes this connection."""
        try:
            return self.request({"type": "shutdown"})
        finally:
            self.close()

    def call(self, module, function, *args, timeout=_USE_DEFAULT):
        """One library call; returns its result."""
        reply = self.request(
            {"type": "library_execute", "module": module, "function": function, "args": list(args)}, timeout
        )
        return reply["result"]

    def batch(self, items, budget=None, partial_ok=True, timeout=_USE_DEFAULT):
        """Several calls, each answered on its own. items: item(...) dicts or
        (module, function, args) tuples; budget: {"max_ops", "max_result_bytes",
        "deadline_ms"}. Failed items are returned in "results" (see failures and
        raise_first_failure); a spent budget raises VornError("budget_exceeded")
        with the items answered so far in its .partial."""
        req = {"type": "batch_execute", "requests": [_as_item(i) for i in items]}
        if not partial_ok:
            req["partial_ok"] = False
        if budget is not None:
            req["budget"] = budget
        return self.request(req, timeout)

    def pipeline(self, nodes, continue_on_error=False, timeout=_USE_DEFAULT):
        """Calls whose arguments may name earlier results as "$0", "$1", ...
        A failed node raises VornError("pipeline_node_failed"); with
        continue_on_error the reply is returned even when nodes failed
        (its "error_code" is then "pipeline_partial")."""
        req = {"type": "pipeline_execute", "nodes": [_as_item(n) for n in nodes]}
        if continue_on_error:
            req["continue_on_error"] = True
        reply = self.request(req, timeout, raise_errors=False)
        if continue_on_error and reply.get("error_code") == "pipeline_partial":
            return reply
        return check(reply)

    def query(self, columns, rows, ops, tables=None, timeout=_USE_DEFAULT):
        """A columnar query over the given rows."""
        req = {"type": "query_execute", "columns": columns, "rows": rows, "ops": ops}
        if tables is not None:
            req["tables"] = tables
        return self.request(req, timeout)

    def query_dataset(self, handle, ops, columns=None, tables=None, timeout=_USE_DEFAULT):
        """A columnar query over a resident dataset's rows."""
        req = {"type": "query_execute", "dataset": handle, "ops": ops}
        if columns is not None:
            req["columns"] = columns
        if tables is not None:
            req["tables"] = tables
        return self.request(req, timeout)

    def dataset_open(self, name, value, timeout=_USE_DEFAULT):
        """Keeps value resident; the reply's "handle" ("ds_1") then names it,
        and "@ds_1" stands for it in batch and pipeline arguments."""
        return self.request({"type": "dataset_open", "name": name, "value": value}, timeout)

    def dataset_list(self):
        return self.request({"type": "dataset_list"})

    def dataset_close(self, handle):
        return self.request({"type": "dataset_close", "handle": handle})

    def stream_open(self, handle, chunk_rows=None):
        req = {"type": "stream_open", "handle": handle}
        if chunk_rows is not None:
            req["chunk_rows"] = chunk_rows
        return self.request(req)

    def stream_next(self, cursor, max_rows=None):
        req = {"type": "stream_next", "cursor": cursor}
        if max_rows is not None:
            req["max_rows"] = max_rows
        return self.request(req)

    def stream_close(self, cursor):
        return self.request({"type": "stream_close", "cursor": cursor})

    def stream(self, handle, chunk_rows=None):
        """Yields a resident dataset's elements chunk by chunk (lists); the
        cursor is closed at the end, or when the loop stops early.

        A chunk too large for one reply frame is asked for again with half
        the rows (of those left), down to one row at a time, and the rows
        after it with twice as many again, up to the cursor's chunk_rows. A
        single row that cannot fit a frame raises
        VornError("result_too_large"), naming the row; the cursor does not
        move past a refused chunk."""
        opened = self.stream_open(handle, chunk_rows)
        cursor, full = opened["cursor"], max(1, opened["chunk_rows"])
        finished = False
        try:
            rows, position, remaining = full, 0, opened["remaining"]
            while True:
                try:
                    step = self.stream_next(cursor, None if rows == full else rows)
                except VornError as e:
                    if e.code != "result_too_large":
                        raise
                    if rows == 1:
                        raise VornError(
                            "result_too_large",
                            "row %d of dataset %s cannot fit one reply frame on its own (%s)"
                            % (position, handle, e.message),
                            e.reply,
                        ) from None
                    rows = max(1, min(rows, remaining) // 2)
                    continue
                position, remaining = step["position"], step["remaining"]
                if step["chunk"]:
                    yield step["chunk"]
                if step["done"]:
                    break
                rows = min(full, rows * 2)
            finished = True
        finally:
            if not self.closed:
                try:
                    self.stream_close(cursor)
                except (VornError, OSError):
                    if finished:
                        raise

    def column_rank_init(self, entries):
        """Builds the resident column-rank table: entries like {"column":"a","source_id":1,"role_id":2}."""
        return self.request({"type": "column_rank_init", "entries": entries})

    def column_rank_query(self, hint, candidate_ids, source_id=None, role_id=None, top_k=None):
        return self.request(_rank_request(hint, candidate_ids, source_id, role_id, top_k, "column_rank_query"))

    def column_rank_batch(self, queries):
        """queries: dicts of column_rank_query's arguments. Failed queries come
        back in "results" (see failures and raise_first_failure)."""
        return self.request(
            {"type": "column_rank_batch", "requests": [_rank_request(type=None, **q) for q in queries]}
        )

    def engine(self, request, timeout=_USE_DEFAULT):
        """An engine request, such as {"engine_type":"string_similarity", ...}."""
        return self.request(request, timeout)


def _as_item(x):
    if isinstance(x, dict):
        return x
    module, function, args = x
    return {"module": module, "function": function, "args": list(args)}


def _rank_request(hint, candidate_ids, source_id=None, role_id=None, top_k=None, type="column_rank_query"):
    req = {} if type is None else {"type": type}
    req["hint"] = hint
    req["candidate_ids"] = list(candidate_ids)
    for key, value in (("source_id", source_id), ("role_id", role_id), ("top_k", top_k)):
        if value is not None:
            req[key] = value
    return req


# -- which build holds a module -------------------------------------------

_HERE = os.path.dirname(os.path.abspath(__file__))
DEFAULT_INDEX = os.path.join(_HERE, "..", "docs", "reference", "functions.json")
DEFAULT_INVENTORIES = os.path.join(_HERE, "..", "src", "builds")


def _build_id(name):
    m = re.search(r"s(\d{3})\b", str(name))
    if m is None:
        raise ValueError("not a build name: %r" % (name,))
    return "s" + m.group(1)


def _index_from_reference(data):
    """module -> builds, from a reference whose functions each name their "module" and "builds"."""
    out = {}

    def walk(node):
        if isinstance(node, dict):
            if isinstance(node.get("module"), str) and isinstance(node.get("builds"), list):
                held = out.setdefault(node["module"], [])
                for b in node["builds"]:
                    if _build_id(b) not in held:
                        held.append(_build_id(b))
            for v in node.values():
                if isinstance(v, (dict, list)):
                    walk(v)
        elif isinstance(node, list):
            for v in node:
                walk(v)

    walk(data)
    return out


def _index_from_inventories(directory):
    """module -> builds, from the inventories src/builds/sNNN.cpp (VORN_BUILD(a, b::c, ...))."""
    out = {}
    for path in sorted(glob.glob(os.path.join(directory, "s[0-9][0-9][0-9].cpp"))):
        with open(path, encoding="utf-8") as f:
            text = f.read()
        m = re.search(r"VORN_BUILD\(([^)]*)\)", text)
        if m is None:
            continue
        build = _build_id(os.path.basename(path))
        for name in m.group(1).split(","):
            name = name.strip().replace("::", ".")
            if name:
                out.setdefault(name, []).append(build)
    return out


def load_index(source=None):
    """module -> list of builds ("s015", ...) that hold it.

    source: a dict already made; a reference JSON file (each function with
    "module" and "builds"); a directory of build inventories (sNNN.cpp); or
    None: docs/reference/functions.json beside this file's tree, else its
    src/builds.
    """
    if isinstance(source, dict):
        return {m: [_build_id(b) for b in bs] for m, bs in source.items()}
    if source is None:
        source = DEFAULT_INDEX if os.path.isfile(DEFAULT_INDEX) else DEFAULT_INVENTORIES
    if os.path.isdir(source):
        index = _index_from_inventories(source)
    else:
        with open(source, encoding="utf-8") as f:
            index = _index_from_reference(json.load(f))
    if not index:
        raise ValueError("no modules found in %s" % source)
    return index


def _load_prctl():
    """libc's prctl, or None where there is none (not Linux, no ctypes)."""
    if not sys.platform.startswith("linux"):
        return None
    try:
        import ctypes

        prctl = ctypes.CDLL(None, use_errno=True).prctl
    except (ImportError, OSError, AttributeError):
        return None
    prctl.restype = ctypes.c_int
    prctl.argtypes = [ctypes.c_int, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_ulong]
    return prctl


_prctl = _load_prctl()
_PR_SET_PDEATHSIG = 1

# Runs a worker (argv[2:]) and ends it once the read end of a pipe (argv[1])
# reads end of file: the pool's process holds the only write end, which
# closes however that process ends.
_WATCHER = r"""
import os, signal, subprocess, sys, threading
watch = int(sys.argv[1])
cpus = os.environ.pop("VORN_POOL_CPUS", "")
if cpus:
    os.sched_setaffinity(0, [int(c) for c in cpus.split(",")])
worker = subprocess.Popen(sys.argv[2:])
def end(*_):
    worker.terminate()
    killer = threading.Timer(10, worker.kill)  # one that lingers
    killer.daemon = True
    killer.start()
def watch_parent():
    while True:
        try:
            if not os.read(watch, 64):
                break
        except InterruptedError:
            continue
        except OSError:
            break
    end()
for s in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
    signal.signal(s, end)
threading.Thread(target=watch_parent, daemon=True).start()
rc = worker.wait()
sys.exit(rc if rc >= 0 else 128 - rc)
"""


def connect_started(proc, path, start_timeout=60, name="the worker"):
    """A Connection to the worker process proc started with --server path,
    once it listens there (its socket file appears before it listens).
    Raises VornClosed when proc exits first, VornTimeout past start_timeout
    seconds; name names the worker in either."""
    deadline = time.monotonic() + start_timeout
    while True:
        if proc.poll() is not None:
            raise VornClosed("%s exited with %d before it answered" % (name, proc.returncode))
        if os.path.exists(path):
            try:
                return Connection(path, timeout=max(0.001, deadline - time.monotonic()))
            except (ConnectionRefusedError, FileNotFoundError):
                pass  # not listening yet
        if time.monotonic() > deadline:
            raise VornTimeout("%s did not answer within %s s" % (name, start_timeout))
        time.sleep(0.02)


class Pool:
    """Workers started on demand from a build directory, one connection each
    (a worker serves one connection at a time), chosen by the module a call
    names. Closing the pool shuts its workers down; a program that ends
    without closing it takes them with it (on Linux the kernel signals a
    worker when the thread that started it ends, so workers started from
    another thread, or where prctl is not there, run under a small watcher
    that ends them once this process is gone).

    build_dir: where worker_sNNN are; index: see load_index; timeout: each
    call's, as Connection's; start_timeout: how long a new worker may take to
    answer its banner; env: extra environment for the workers; cpus: the
    CPUs the workers run on (a worker's threads follow the cores it may
    use), None for this process's.

    Threads: a Pool may be shared by the threads of the process that made it.
    call(), request() and connection() hold a lock per build, call() and
    request() for the whole call, so a build's worker answers one thread's
    call at a time and the others wait for it, each within its own call's
    timeout (the wait counts towards it): past it, VornTimeout says the call
    timed out waiting for the build's connection, which another call holds.
    Reconnecting to a worker still answering a call that timed out waits
    within the timeout too (and within start_timeout). A Connection that
    connection() returns is used by one thread at a time (it is not locked):
    threads that use connections directly, or want their calls answered in
    parallel, each take a Pool of their own. close() is called once no
    thread is calling. A Pool is not shared across processes (a forked child
    must not use its parent's).
    """

    def __init__(self, build_dir, index=None, timeout=None, start_timeout=60, env=None, stderr=None, cpus=None,
                 shared_dir=None):
        self.build_dir = build_dir
        # A folder the workers share with this process (VORN_SHARED_DIR):
        # open_frame and query_frame hand frames over through it.
        self.shared_dir = shared_dir
        self.cpus = sorted(cpus) if cpus is not None else None
        self.index = load_index(index)
        self.timeout = timeout
        self.start_timeout = start_timeout
        self.env = dict(os.environ, **(env or {}))
        if shared_dir is not None:
            self.env["VORN_SHARED_DIR"] = shared_dir
        self.stderr = stderr
        self._dir = tempfile.mkdtemp(prefix="vorn-pool-")  # short: a socket path holds ~100 bytes
        # build -> [process, socket path, connection or None, the watcher's pipe or None]
        self._workers = {}
        self._locks_lock = threading.Lock()
        self._locks = {}  # build -> the RLock held while its worker is started or called
        self._frames = {}  # (build, handle) -> the column names of a frame open_frame opened

    def _lock(self, build):
        with self._locks_lock:
            lock = self._locks.get(build)
            if lock is None:
                lock = self._locks[build] = threading.RLock()
            return lock

    def _take(self, build, timeout):
        """Takes the build's lock for a call given timeout (_USE_DEFAULT: the
        pool's): (the lock, the call's timeout as given when the lock was free,
        else what the wait left of it). Raises VornTimeout when another call
        holds the lock past the timeout."""
        lock = self._lock(build)
        if lock.acquire(blocking=False):
            return lock, timeout
        bound = self.timeout if timeout is _USE_DEFAULT else timeout
        if bound is None:
            lock.acquire()
            return lock, None
        deadline = time.monotonic() + bound
        if lock.acquire(timeout=max(0, bound)):
            left = deadline - time.monotonic()
            if left > 0:
                return lock, left
            lock.release()
        raise VornTimeout(
            "timed out after %s s waiting for the connection to worker_%s, which another call holds" % (bound, build)
        )

    def build_for(self, module):
        """The build ("s015") that holds module."""
        builds = self.index.get(module)
        if not builds:
            raise VornError("module_not_registered", "no build holds module '%s'" % module)
        return builds[0]

    def _start(self, build):
        exe = os.path.join(self.build_dir, "worker_" + build)
        if not os.access(exe, os.X_OK):
            raise FileNotFoundError("no worker %s" % exe)
        path = os.path.join(self._dir, build + ".sock")
        old = self._workers.get(build)
        if old is not None and old[3] is not None:
            os.close(old[3])
        proc, pipe = self._spawn([exe, "--server", path])
        self._workers[build] = [proc, path, None, pipe]
        return connect_started(proc, path, self.start_timeout, "worker_" + build)

    def _spawn(self, argv):
        """Starts argv so that it ends with this process: (process, the write
        end of its watcher's pipe or None)."""
        kw = dict(stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=self.stderr, env=self.env)
        if _prctl is not None and threading.current_thread() is threading.main_thread():
            parent = os.getpid()

            def end_with_parent():
                # Set in the child before it runs the worker; a parent gone
                # before then is seen at once.
                if self.cpus is not None:
                    os.sched_setaffinity(0, self.cpus)
                _prctl(_PR_SET_PDEATHSIG, signal.SIGTERM, 0, 0, 0)
                if os.getppid() != parent:
                    os._exit(1)

            return subprocess.Popen(argv, preexec_fn=end_with_parent, **kw), None
        read_end, write_end = os.pipe()
        if self.cpus is not None:
            kw["env"] = dict(kw["env"], VORN_POOL_CPUS=",".join(map(str, self.cpus)))
        try:
            proc = subprocess.Popen([sys.executable, "-c", _WATCHER, str(read_end)] + argv, pass_fds=(read_end,), **kw)
        except BaseException:
            os.close(write_end)
            raise
        finally:
            os.close(read_end)
        return proc, write_end

    def connection(self, module=None, build=None):
        """The connection to the worker holding module (or of build), started if need be."""
        build = _build_id(build) if build is not None else self.build_for(module)
        with self._lock(build):
            return self._connection(build)

    def _connection(self, build, timeout=None):
        """The build's connection, for a call given timeout (None: for none)."""
        worker = self._workers.get(build)
        if worker is None or worker[0].poll() is not None:
            if worker is not None and worker[2] is not None:
                worker[2].close()
            conn = self._start(build)
        elif worker[2] is None or worker[2].closed:
            # Reconnecting after a timeout waits for the call still running,
            # within the call's own timeout too.
            bound = self.timeout if timeout is _USE_DEFAULT else timeout
            wait = self.start_timeout if bound is None else min(self.start_timeout, max(0, bound))
            try:
                conn = Connection(worker[1], timeout=wait)
            except VornTimeout:
                if wait == self.start_timeout:
                    raise
                raise VornTimeout(
                    "timed out waiting for the connection to worker_%s, which is still answering a call "
                    "that timed out" % build
                ) from None
            except (ConnectionRefusedError, FileNotFoundError):
                # Shut down: started again once it has exited.
                worker[0].wait(timeout=self.start_timeout)
                conn = self._start(build)
        else:
            return worker[2]
        conn.timeout = self.timeout
        self._workers[build][2] = conn
        return conn

    def call(self, module, function, *args, timeout=_USE_DEFAULT):
        build = self.build_for(module)
        lock, timeout = self._take(build, timeout)
        try:
            return self._connection(build, timeout).call(module, function, *args, timeout=timeout)
        finally:
            lock.release()

    def request(self, obj, timeout=_USE_DEFAULT, raise_errors=True, build=None):
        """A request sent to the build holding its "module" (a library call),
        or to build (any request kind: a query, a dataset, a batch)."""
        build = _build_id(build) if build is not None else self.build_for(obj["module"])
        lock, timeout = self._take(build, timeout)
        try:
            return self._connection(build, timeout).request(obj, timeout, raise_errors)
        finally:
            lock.release()

    def open_frame(self, name, frame, build="s021"):
        """A DataFrame opened as a resident dataset of build's worker
        (through the shared folder when the pool has one); its handle."""
        handle = open_frame(self, name, frame, self.shared_dir, build=build)
        self._frames[(_build_id(build), handle)] = list(frame.columns)
        return handle

    def query_frame(self, ops, dataset=None, frame=None, build="s021"):
        """A query over a resident dataset of build's worker (or over frame
        sent inline), its result as a DataFrame."""
        columns = self._frames.get((_build_id(build), dataset)) if dataset is not None else None
        return query_frame(self, ops, dataset, frame, self.shared_dir, columns, build=build)

    def call_array(self, module, function, *args):
        """A library call's list or matrix result as a NumPy array (through
        the shared folder when the pool has one)."""
        return call_array(self, module, function, args, self.shared_dir)

    def request_text(self, obj, timeout=_USE_DEFAULT, build=None):
        """As request, but the reply's text as the worker sent it, not parsed
        (nor checked: an error reply is returned as its text). obj may be the
        request's JSON text, for a build named."""
        text = obj if isinstance(obj, str) else _dumps(obj)
        build = _build_id(build) if build is not None else self.build_for(obj["module"])
        lock, timeout = self._take(build, timeout)
        try:
            return self._connection(build, timeout).send_text(text, timeout)
        finally:
            lock.release()

    def socket_path(self, build):
        """The socket of a build's worker, started if need be."""
        build = _build_id(build)
        with self._lock(build):
            if build not in self._workers:
                self._connection(build)
            return self._workers[build][1]

    @property
    def builds(self):
        """The builds started so far."""
        return sorted(self._workers)

    def close(self, grace=10):
        """Shuts every worker down; one that has not exited within grace seconds is killed."""
        for build, (proc, path, conn, pipe) in sorted(self._workers.items()):
            try:
                if conn is None or conn.closed:
                    conn = Connection(path, timeout=grace)
                conn.timeout = grace
                conn.shutdown()
                proc.wait(timeout=grace)
            except (OSError, VornError, subprocess.TimeoutExpired):
                if proc.poll() is None:
                    if pipe is not None:
                        proc.terminate()  # the watcher ends its worker, killing it if need be
                        try:
                            proc.wait(timeout=grace + 15)
                        except subprocess.TimeoutExpired:
                            pass
                    if proc.poll() is None:
                        proc.kill()
                        proc.wait()
            finally:
                if conn is not None:
                    conn.close()
                if pipe is not None:
                    os.close(pipe)
        self._workers.clear()
        shutil.rmtree(self._dir, ignore_errors=True)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


# -- pandas frames -----------------------------------------------------------
#
# open_frame and query_frame take and answer pandas DataFrames (NumPy and
# pandas are imported when they are called). With the folder the worker was
# started with (--shared-dir DIR, or VORN_SHARED_DIR) a frame crosses as one
# NumPy file a column, written there, read by the worker and removed; a
# result comes back the same way. Without one, as JSON rows. Both give the
# same values: numbers as the same doubles (an int64 as the nearest double,
# as the worker reads a JSON integer), texts as str, missing as NaN (None in
# a text column).


def is_text_column(dtype):
    """Whether a pandas column of this dtype holds texts (object, string or
    categorical)."""
    import pandas as pd

    return dtype == object or isinstance(dtype, (pd.StringDtype, pd.CategoricalDtype))


def _utf8_check(name, texts):
    try:
        "".join(texts).encode("utf-8")
    except UnicodeEncodeError:
        raise ValueError("column %r holds a text with a lone surrogate, which UTF-8 cannot carry" % (name,)) from None


def text_codes(col):
    """A text column as (codes, texts): an int64 array of each row's index
    in the list texts, -1 where missing. A value that is not a text, or a
    text UTF-8 cannot carry, raises ValueError. (The distinct texts are
    found by a set: pandas' hash table of str reads a text only as far as
    its first NUL.)"""
    import numpy as np
    import pandas as pd

    if isinstance(col.dtype, pd.CategoricalDtype):
        cats = col.cat.categories
        if len(cats) and pd.api.types.infer_dtype(cats, skipna=False) != "string":
            raise ValueError("categorical column %r has categories that are not texts: cast it to text or to "
                             "numbers first" % (col.name,))
        texts = list(cats)
        _utf8_check(col.name, texts)
        return col.cat.codes.to_numpy().astype(np.int64), texts
    cells = col.to_numpy(dtype=object)
    # pandas' factorizing, where it told every text apart (each row's text
    # equals its code's): the distinct values found in C.
    codes, uniques = pd.factorize(cells)
    kept = codes >= 0
    if (len(uniques) == 0 or pd.api.types.infer_dtype(uniques, skipna=False) == "string") and \
            bool((uniques[codes[kept]] == cells[kept]).all()):
        texts = uniques.tolist()
        _utf8_check(col.name, texts)
        return codes.astype(np.int64, copy=False), texts
    missing = pd.isna(col).to_numpy()
    present = cells[~missing].tolist()
    if present and pd.api.types.infer_dtype(present, skipna=False) != "string":
        raise ValueError("column %r holds %s values: a key column holds texts or numbers" %
                         (col.name, pd.api.types.infer_dtype(present, skipna=False)))
    texts = list(set(present))
    _utf8_check(col.name, texts)
    at = {t: i for i, t in enumerate(texts)}
    codes = np.full(len(col), -1, dtype=np.int64)
    codes[~missing] = [at[t] for t in present]
    return codes, texts


def _frame_columns(frame):
    """Each column as ("text", codes, texts), ("bool", values, missing) or
    ("number", values, missing): values a NumPy array of the dtype it is
    written as (int64, int32, float64, bool), missing a bool array or None."""
    import numpy as np
    import pandas as pd

    out = []
    for name in frame.columns:
        col = frame[name]
        if not isinstance(name, str):
            raise ValueError("column name %r is not a text" % (name,))
        if is_text_column(col.dtype):
            codes, texts = text_codes(col)
            out.append(("text", codes, texts))
            continue
        kind = "bool" if pd.api.types.is_bool_dtype(col.dtype) else "number"
        if kind == "number" and pd.api.types.is_float_dtype(col.dtype):
            # NaN is missing in a float64 file; a float64 column is its own array.
            if col.dtype == np.float64:
                values = col.to_numpy(copy=False)
            else:
                values = col.to_numpy(dtype=np.float64, na_value=np.nan)
            out.append((kind, values, None))
            continue
        missing = pd.isna(col).to_numpy()
        if kind == "bool":
            values = col.to_numpy(dtype=bool, na_value=False)
        elif pd.api.types.is_integer_dtype(col.dtype):
            dtype = np.int32 if col.dtype in (np.int32, pd.Int32Dtype()) else np.int64
            if col.dtype in (np.uint64, pd.UInt64Dtype()):
                values = col.to_numpy(dtype=np.float64, na_value=np.nan)
                missing = None
            else:
                values = col.to_numpy(dtype=dtype, na_value=0)
        else:
            raise ValueError("column %r holds %s values: a column holds numbers, bools or texts" % (name, col.dtype))
        out.append((kind, values, missing if missing is not None and missing.any() else None))
    return out


def _save(folder, name, array):
    import numpy as np

    # Only the worker's user may write it (the worker refuses a file others could change).
    fd = os.open(os.path.join(folder, name), os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o600)
    with os.fdopen(fd, "wb") as f:
        np.save(f, np.ascontiguousarray(array), allow_pickle=False)
    return name


def _json_cells(kind, values, missing, texts=None):
    import numpy as np

    if kind == "text":
        table = texts + [None]
        return [table[k] for k in values.tolist()]
    if kind == "bool":
        cells = values.tolist()
    else:
        cells = values.tolist()
        if values.dtype == np.float64:
            if np.isinf(values).any():
                raise ValueError("an infinity is no JSON value: open the frame through a shared folder")
            cells = [None if v != v else v for v in cells]
    if missing is not None:
        for i in np.flatnonzero(missing).tolist():
            cells[i] = None
    return cells


def open_frame(conn, name, frame, shared_dir=None, **request_kw):
    """Opens a DataFrame as a resident dataset of conn's worker (a
    Connection, or a Pool with build= in request_kw); its handle. shared_dir:
    the worker's shared folder, if it has one. A query over it names no
    columns (they are the frame's), or the frame's."""
    columns = _frame_columns(frame)
    names = list(frame.columns)
    if shared_dir is None:
        cells = [_json_cells(k, v, m_or_t if k != "text" else None, m_or_t if k == "text" else None)
                 for k, v, m_or_t in columns]
        value = {"columns": names, "rows": [list(r) for r in zip(*cells)]}
        return conn.request({"type": "dataset_open", "name": name, "value": value}, **request_kw)["handle"]
    stem = "frame-%s-" % uuid.uuid4().hex
    written, files = [], []
    try:
        for i, (kind, values, extra) in enumerate(columns):
            entry = {"column": names[i], "file": _save(shared_dir, "%s%d.npy" % (stem, i), values)}
            written.append(entry["file"])
            if kind == "text":
                entry["texts"] = extra
            elif extra is not None:
                entry["mask"] = _save(shared_dir, "%s%d_mask.npy" % (stem, i), extra)
                written.append(entry["mask"])
            files.append(entry)
        return conn.request({"type": "dataset_open", "name": name, "files": files}, **request_kw)["handle"]
    finally:
        for f in written:
            try:
                os.remove(os.path.join(shared_dir, f))
            except FileNotFoundError:
                pass


def _rows_frame(result):
    import numpy as np
    import pandas as pd

    names = result["columns"]
    rows = result["rows"]
    data = {}
    for j, name in enumerate(names):
        cells = [r[j] for r in rows]
        if any(isinstance(v, str) for v in cells):
            data[name] = np.array(cells, dtype=object)
        else:
            data[name] = np.array([np.nan if v is None else v for v in cells], dtype=np.float64)
    return pd.DataFrame(data, columns=names, copy=False)


def _files_frame(result, folder):
    import numpy as np
    import pandas as pd

    data = {}
    for name, f in zip(result["columns"], result["files"]):
        # Mapped copy-on-write, not copied: the file is removed once read,
        # after which nothing can change it, and its pages serve the column.
        mapped = "c" if f["length"] > 0 and "texts" not in f else None
        values = np.load(os.path.join(folder, f["file"]), mmap_mode=mapped, allow_pickle=False)
        if mapped:
            values = np.asarray(values)
        if "texts" in f:
            data[name] = np.array(f["texts"] + [None], dtype=object)[values]
            continue
        values = values.astype(np.float64, copy=False)
        if "mask" in f:
            values[np.load(os.path.join(folder, f["mask"]), allow_pickle=False)] = np.nan
        data[name] = values
    # From the arrays as they are: a frame made of Series copies each.
    return pd.DataFrame(data, columns=result["columns"], copy=False)


def query_frame(conn, ops, dataset=None, frame=None, shared_dir=None, columns=None, **request_kw):
    """A query's result as a DataFrame: over a resident dataset (its
    handle; columns: its column names, which a dataset opened as JSON rows
    needs), or over frame sent inline as JSON rows. With shared_dir the
    result comes back as files of the worker's shared folder (removed once
    read). Numbers come back as float64 (NaN where missing), texts as str
    (None where missing)."""
    request = {"type": "query_execute", "ops": ops}
    if dataset is not None:
        request["dataset"] = dataset
        if columns is not None:
            request["columns"] = list(columns)
    elif frame is not None:
        cells = [_json_cells(k, v, e if k != "text" else None, e if k == "text" else None)
                 for k, v, e in _frame_columns(frame)]
        request["columns"] = list(frame.columns)
        request["rows"] = [list(r) for r in zip(*cells)]
    if shared_dir is None:
        return _rows_frame(conn.request(request, **request_kw)["result"])
    request["result_files"] = "result-%s-" % uuid.uuid4().hex
    result = conn.request(request, **request_kw)["result"]
    try:
        return _files_frame(result, shared_dir)
    finally:
        for f in result["files"]:
            for key in ("file", "mask"):
                if key in f:
                    try:
                        os.remove(os.path.join(shared_dir, f[key]))
                    except FileNotFoundError:
                        pass


def call_array(conn, module, function, args, shared_dir=None, **request_kw):
    """A library call's list or matrix result as a NumPy array: with
    shared_dir (the worker's shared folder) a large one comes back as a file
    there, loaded and removed; otherwise, and for a small one, from the JSON
    reply. The same values either way: Float64 as float64 bit for bit, Int
    as int64, Bool as bool, a matrix as a 2-D array."""
    import numpy as np

    request = {"type": "library_execute", "module": module, "function": function, "args": list(args)}
    if shared_dir is not None:
        request["result_files"] = "call-%s-" % uuid.uuid4().hex
    reply = conn.request(request, **request_kw)
    if "result_file" not in reply:
        return np.array(reply["result"])
    path = os.path.join(shared_dir, reply["result_file"]["file"])
    try:
        return np.load(path, allow_pickle=False)
    finally:
        os.remove(path)


# -- command line ----------------------------------------------------------

USAGE = """usage: vorn_client.py [--timeout S] <socket> '<json request>' ...
       vorn_client.py --banner [--timeout S] <socket>
Sends each request on one connection and prints each reply as the worker sent
it (--banner: prints the ready banner). Exit status 0 once every request is
answered, 2 on a usage error, 3 when the worker does not answer in time, 1
when the connection fails."""


def main(argv=None):
    argv = list(sys.argv[1:] if argv is None else argv)
    timeout, banner = None, False
    while argv and argv[0].startswith("--"):
        opt = argv.pop(0)
        if opt == "--banner":
            banner = True
        elif opt == "--timeout" and argv:
            timeout = float(argv.pop(0))
        else:
            print(USAGE, file=sys.stderr)
            return 2
    if not argv or (banner and len(argv) != 1) or (not banner and len(argv) < 2):
        print(USAGE, file=sys.stderr)
        return 2
    try:
        with Connection(argv[0], timeout=timeout) as conn:
            if banner:
                print(conn.banner_text)
            for text in argv[1:]:
                print(conn.send_text(text), flush=True)
    except VornTimeout as e:
        print("vorn_client: %s" % e, file=sys.stderr)
        return 3
    except OSError as e:
        print("vorn_client: %s" % e, file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
