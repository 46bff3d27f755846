#!/usr/bin/env python3
"""Stress sweep: every registered function of every build, called on a
Release worker with hostile arguments, one argument position at a time.

Each call must answer one valid JSON reply, in one frame of 1 byte to 64 MiB,
within the time limit; after each function the worker must still answer ping
and still list the dataset opened when it started. See tests/stress/README.md.
"""
import argparse
import collections
import ctypes
import fcntl
import gc
import gzip
import hashlib
import json
import os
import queue as queue_module
import re
import resource
import shutil
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import multiprocessing
import threading
import time
import zlib

import backstop
import engines
import frame
import heavy
from heavy import dumps, named, strip_optional
import param_names
import request_kinds
import worst
import yardstick

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "scripts"))
from admitted_set import table_functions as long_calls  # noqa: E402

KINDS = ("huge", "mid", "long", "deep", "type", "empty", "pairs", "caps", "heavy", "frame", "engines", "requests",
         "worst", "backstop")
# The kinds that are library calls (engines and requests send whole requests of the other kinds).
LIBRARY_KINDS = set(KINDS) - {"engines", "requests"}
# The module names of the engines and requests kinds' records.
ENGINES = "engines"
REQUESTS = "requests"
# Each of those kinds: (module name of its records, their position).
WHOLE = {ENGINES: (ENGINES, -6), REQUESTS: (REQUESTS, -8)}
# The largest peaks the summary lists.
PEAKS = 10
HUGE = ("1e9", "4611686018427387904", "-1", "1e999")
# An integer position's 1e9 is written out (an Int reads either form as
# 1,000,000,000).
HUGE_TEXT = {"1e9": "1000000000"}
# Counts that pass the allocation checks but not a quadratic or cubic loop.
MID = ("10000", "1000000")
LONG_N = 2_000_000
DEEP_N = 10_000
# pairs: the largest count in every cap position, beside the largest lists.
PAIRS_COUNT = "4611686018427387904"
# caps: a cap as large as a 32-bit caller would write.
CAP_MAX = 2147483647
# Successful cases per function the caps check starts from (the first is every other kind's base call).
CAP_BASES = 4
# Successful cases per function read, among which the heavy calls find theirs.
HEAVY_BASES = 16
# A reply frame holds 1 to 64 MiB; a header past the cap by more than the slack is not read at all.
FRAME_CAP = frame.FRAME_CAP
FRAME_SLACK = 1 << 20
DATASET = '{"type":"dataset_open","name":"sweep","value":[4,1,3,2,5]}'
PING = b'{"type":"ping"}'
# The idle check's pings: a median of PINGS in a row, judged slow past PING_SLOWER times the worker's fresh
# median and PING_SLACK seconds more.
PINGS = 31
PING_SLOWER = 3.0
PING_SLACK = 100e-6
GENERIC = "vorn_library_execution_failed"
# The reply of an engine request (or of another kind outside the library's) that failed.
DISPATCH_FAILED = "vorn worker dispatch failed"
REQUEST_KIND = re.compile(r'"(?:type|engine_type)":"([a-z_0-9]+)"')
# What a worker started with VORN_FAILURE_DETAIL=1 writes for a generic failure:
# "<module>.<function>: <kind>: <message>", the kind fail, argument or budget
# for a refusal, else the exception's type ("std::bad_alloc"), a fault.
DETAIL = re.compile(r"^(\S+): (\S+?): (.*)$")
REFUSALS = ("fail", "argument", "budget")
# The simulation engines refuse sizes past their limits with std::length_error ("simulation allocation too
# large", "simulation work too large").
ENGINE_REFUSALS = REFUSALS + ("unknown", "std::length_error")
# (request under, peak at most): a caller runs one worker per core, and 15 of them must fit 24 GB.
MEMORY_BOUNDS = ((1 << 20, 1 << 30), (1 << 26, 1 << 31))
# The backstop kind's VORN_CPU_BACKSTOP_MS, unless --backstop-ms gives one.
BACKSTOP_MS = 200
# The backstop kind's position of its fixed calls.
FIXED_POSITION = -9
# The budget refusal of a call that spent its whole budget (core/work_meter.h).
CALL_BUDGET = yardstick.CALL_BUDGET
SCALARS = {"Float64", "Float32", "Int", "Bool", "String", "UInt8", "UInt16", "UInt32", "UInt64"}
NUMERIC = {"Float64", "Float32", "Int", "UInt8", "UInt16", "UInt32", "UInt64"}


# ---------------------------------------------------------------- types

def is_numeric(t):
    return named(t) in NUMERIC


def list_element(t):
    t = strip_optional(t)
    return t["list"] if isinstance(t, dict) and "list" in t else None


def is_record(t):
    t = strip_optional(t)
    return isinstance(t, dict) and "record" in t


def synth(t, depth=0):
    """A plausible value of wire type t."""
    t = strip_optional(t)
    if t in ("Float64", "Float32"):
        return 2.5
    if t in ("Int", "UInt8", "UInt16", "UInt32", "UInt64"):
        return 3
    if t == "Bool":
        return True
    if t == "String":
        return "a"
    if "list" in t:
        e = strip_optional(t["list"])
        en = named(e)
        if en in ("Float64", "Float32"):
            return [1.0, 2.0, 3.0]
        if en in NUMERIC:
            return [1, 2, 3]
        if en == "Bool":
            return [True, False, True]
        if en == "String":
            return ["a", "b", "c"]
        le = list_element(e)
        if le is not None and named(le) in NUMERIC:
            return [[1, 2], [3, 4]]
        return [synth(e, depth + 1)] if depth < 6 else []
    if "record" in t:
        fields = t.get("fields")
        if fields is None or depth > 6:
            return {"__corvane_struct": t["record"], "v": []}
        return {"__corvane_struct": t["record"], "v": [synth(f["type"], depth + 1) for f in fields]}
    return 1


# ---------------------------------------------------------------- cases

CALL = re.compile(r"^([A-Za-z_][A-Za-z0-9_]*)(?: (.*))?$")


def logical_lines(path):
    out, cont = [], False
    with open(path, encoding="utf-8") as f:
        for raw in f:
            line = raw.rstrip("\n")
            if cont:
                out[-1] += line.lstrip(" ")
            else:
                if not line.strip(" \t") or line.startswith("#"):
                    continue
                out.append(line)
            cont = out[-1].endswith("\\")
            if cont:
                out[-1] = out[-1][:-1]
    return out


def success_expectation(line):
    for word in ("ok ", "mutated "):
        if line.startswith(word):
            return True
    for word in ("= ", "prefix ", "contains "):
        if line.startswith(word):
            text = line[len(word):]
            return '"error' not in text and ("result" in text or word == "= ")
    return False


def base_calls(cases_dir, build):
    """{(module, function): [[arg values], ...]}: the successful cases, in file order (at most HEAVY_BASES)."""
    found = {}
    d = os.path.join(cases_dir, build)
    if not os.path.isdir(d):
        return found
    for name in sorted(os.listdir(d)):
        if not name.endswith(".cases"):
            continue
        module = name[:-6]
        lines = logical_lines(os.path.join(d, name))
        i = 0
        while i < len(lines):
            line = lines[i]
            if line.startswith("=="):
                i += 1
                continue
            if line.startswith("module "):
                module = line[7:]
                i += 1
                continue
            if line.startswith("raw "):
                i += 2
                continue
            m = CALL.match(line)
            if not m or i + 1 >= len(lines):
                i += 1
                continue
            expect = lines[i + 1]
            i += 2
            key = (module, m.group(1))
            if len(found.get(key, ())) >= HEAVY_BASES or not success_expectation(expect):
                continue
            try:
                args = json.loads(m.group(2) or "[]")
            except ValueError:
                continue
            if isinstance(args, list) and args not in found.get(key, ()):
                found.setdefault(key, []).append(args)
    return found


def _has_empty(v):
    if isinstance(v, list):
        return not v or any(_has_empty(x) for x in v)
    if isinstance(v, dict):
        return any(_has_empty(x) for x in v.values())
    return False


def _elements(v):
    if isinstance(v, list):
        return len(v) + sum(_elements(x) for x in v)
    if isinstance(v, dict):
        return sum(_elements(x) for x in v.values())
    return 0


def heavy_base(found):
    """The case call the heavy calls grow: the first with no empty list, else the one with most elements."""
    for args in found:
        if not _has_empty(args):
            return args
    return max(found, key=_elements)


# ---------------------------------------------------------------- hostile texts

class Texts:
    """Large argument texts, each made once and shared by every thread."""

    def __init__(self):
        self.lock = threading.RLock()
        self.cache = {}
        self.deep = "[" * DEEP_N + "1" + "]" * DEEP_N

    def get(self, key, make):
        with self.lock:
            t = self.cache.get(key)
            if t is None:
                t = make()
                self.cache[key] = t
            return t

    def numbers(self, elem):
        # Distinct-ish values that suit every numeric element type.
        if elem == "UInt8":
            return self.get("u8", lambda: ",".join(str((i * 37) % 256) for i in range(LONG_N)))
        return self.get("num", lambda: ",".join(str((i * 7919) % 1000003) for i in range(LONG_N)))

    def scalar_items(self, elem):
        """The comma-joined text of LONG_N elements of a scalar type."""
        if elem in NUMERIC:
            return self.numbers(elem)
        if elem == "Bool":
            return self.get("bool", lambda: ",".join(["true,false"] * (LONG_N // 2)))
        return self.get("str", lambda: ",".join('"s%d"' % (i % 1000) for i in range(LONG_N)))

    def long_list(self, elem):
        return self.get(("list", elem), lambda: "[" + self.scalar_items(elem) + "]")

    def long_string(self):
        return self.get("string", lambda: '"' + "ab" * (LONG_N // 2) + '"')

    def many_rows(self, elem, width):
        def make():
            vals = self.scalar_items(elem).split(",")
            n = len(vals)
            rows = ("[" + ",".join(vals[(i + k) % n] for k in range(width)) + "]" for i in range(LONG_N))
            return "[" + ",".join(rows) + "]"
        return self.get(("rows", elem, width), make)

    def one_row(self, elem):
        return self.get(("row", elem), lambda: "[[" + self.scalar_items(elem) + "]]")


def huge_text(type_name, h):
    return h if type_name in ("Float64", "Float32") else HUGE_TEXT.get(h, h)


def hostile(t, base, texts, kinds):
    """[(kind, label, text)] for one argument position of wire type t."""
    out = []
    core = strip_optional(t)
    name = named(t)
    elem = list_element(t)
    if "huge" in kinds:
        if name in NUMERIC:
            out += [("huge", h, huge_text(name, h)) for h in HUGE]
        elif elem is not None and named(elem) in NUMERIC:
            n = len(base) if isinstance(base, list) and base else 3
            out += [("huge", "[%s]*%d" % (h, n), "[" + ",".join([huge_text(named(elem), h)] * n) + "]")
                    for h in HUGE]
        elif is_record(t) and isinstance(base, dict) and isinstance(base.get("v"), list):
            fields = core.get("fields") or []
            for i, f in enumerate(fields):
                if i < len(base["v"]) and is_numeric(f["type"]):
                    for h in HUGE:
                        v = [dumps(x) for x in base["v"]]
                        v[i] = huge_text(named(f["type"]), h)
                        text = '{"__corvane_struct":%s,"v":[%s]}' % (dumps(core["record"]), ",".join(v))
                        out.append(("huge", "%s=%s" % (f["name"], h), text))
    if "mid" in kinds:
        if name in NUMERIC:
            out += [("mid", m, m) for m in MID]
        elif elem is not None and named(elem) in NUMERIC:
            n = len(base) if isinstance(base, list) and base else 3
            out += [("mid", "[%s]*%d" % (m, n), "[" + ",".join([m] * n) + "]") for m in MID]
        elif is_record(t) and isinstance(base, dict) and isinstance(base.get("v"), list):
            for i, f in enumerate(core.get("fields") or []):
                if i < len(base["v"]) and is_numeric(f["type"]):
                    for m in MID:
                        v = [dumps(x) for x in base["v"]]
                        v[i] = m
                        text = '{"__corvane_struct":%s,"v":[%s]}' % (dumps(core["record"]), ",".join(v))
                        out.append(("mid", "%s=%s" % (f["name"], m), text))
    if "long" in kinds:
        if name == "String":
            out.append(("long", "string*2e6", texts.long_string()))
        elif elem is not None:
            e = strip_optional(elem)
            inner = list_element(e)
            if named(e) in SCALARS:
                out.append(("long", "list*2e6", texts.long_list(e)))
            elif inner is not None and named(inner) in SCALARS:
                ie = named(inner)
                width = 2
                if isinstance(base, list) and base and isinstance(base[0], list) and 1 <= len(base[0]) <= 8:
                    width = len(base[0])
                out.append(("long", "rows*2e6x%d" % width, texts.many_rows(ie, width)))
                out.append(("long", "row*2e6", texts.one_row(ie)))
            else:
                item = dumps(base[0]) if isinstance(base, list) and base else dumps(synth(e))
                n = max(1, min(LONG_N, 32_000_000 // (len(item) + 1)))
                out.append(("long", "item*%d" % n, "[" + ",".join([item] * n) + "]"))
    if "deep" in kinds:
        out.append(("deep", "[*10000", texts.deep))
    if "type" in kinds:
        if name != "String":
            out.append(("type", '"x"', '"x"'))
        if name not in NUMERIC:
            out.append(("type", "7", "7"))
        out.append(("type", "{}", '{"k":1}'))
        if name in NUMERIC or name == "String":
            out.append(("type", "[1]", "[1]"))
    if "empty" in kinds:
        if elem is not None:
            out.append(("empty", "[]", "[]"))
            if list_element(elem) is not None:
                out.append(("empty", "[[]]", "[[]]"))
        if name == "String":
            out.append(("empty", '""', '""'))
        if is_record(t):
            out.append(("empty", "v[]", '{"__corvane_struct":%s,"v":[]}' % dumps(core["record"])))
    return out


# ---------------------------------------------------------------- worker

try:
    LIBC = ctypes.CDLL(None)
except OSError:
    LIBC = None
# Ticks a second of the CPU times in /proc/<pid>/stat.
CLOCK_TICKS = os.sysconf("SC_CLK_TCK")


class WorkerDied(Exception):
    pass


class BadFrame(WorkerDied):
    """A reply frame that is empty, past the cap or not UTF-8; the worker is restarted after it."""


class NotJson(BadFrame):
    """A reply frame that is no strict JSON text; the call that got it fails."""


def read_reply(text, numbers=False):
    """The one strict reading of every reply frame the sweep receives (Worker.request reads each): the whole
    frame one JSON text, strings without raw control characters, no NaN or Infinity (a lone surrogate escape
    such as \\ud800 is JSON text and is let through); ValueError otherwise. Numbers are read as their texts'
    lengths unless `numbers`: the text is checked as JSON all the same, and a large reply builds no number
    objects."""
    collect = gc.isenabled() and len(text) > 1 << 20
    if collect:
        # Nothing a parse builds is cyclic; collections would walk every list it has made so far.
        gc.disable()
    try:
        if numbers:
            return json.loads(text, strict=True, parse_constant=_not_json)
        return json.loads(text, strict=True, parse_float=len, parse_int=len, parse_constant=_not_json)
    finally:
        if collect:
            gc.enable()


def parse_reply(text):
    """The JSON value of a reply, its numbers read; ValueError unless it is strict JSON."""
    return read_reply(text, numbers=True)


def _not_json(word):
    raise ValueError("%s is not JSON" % word)


class Worker:
    # How many times longer than the plain build's the worker's start may take (--sanitized).
    time_scale = 1.0

    # Set in every worker's environment but the yardstick's (--backstop-ms).
    extra_env = {}

    def __init__(self, binary, sock_dir, mem_limit, plain=False):
        self.binary = binary
        self.plain = plain  # no extra_env
        self.sock_dir = sock_dir
        self.mem_limit = mem_limit
        self.proc = None
        self.sock = None
        self.dataset = None
        self.stderr = None
        self.last_bytes = 0  # the length of the last reply frame
        self.last_cpu = None  # the worker's CPU seconds (all its threads) during the last request
        self.last_request = 0  # the length of the last request frame
        self.last_peak = None  # the worker's peak resident bytes during the last request
        self.last_held = 0  # its resident bytes as the last request began
        self.last_value = None  # the last reply as read_reply read it
        self.fresh_ping = None  # the median ping of the worker just started

    def start(self):
        path = tempfile.mktemp(prefix="w", suffix=".sock", dir=self.sock_dir)
        limit = self.mem_limit

        def preexec():
            # The worker dies with the sweep process that started it.
            if LIBC is not None:
                LIBC.prctl(1, signal.SIGKILL)  # PR_SET_PDEATHSIG
            if limit:
                resource.setrlimit(resource.RLIMIT_AS, (limit, limit))

        self.stderr = tempfile.TemporaryFile(dir=self.sock_dir)
        # Appended to by the worker whatever the offset the sweep reads at.
        fd = self.stderr.fileno()
        fcntl.fcntl(fd, fcntl.F_SETFL, fcntl.fcntl(fd, fcntl.F_GETFL) | os.O_APPEND)
        self.mark = 0
        env = dict(os.environ, VORN_FAILURE_DETAIL="1")
        if not self.plain:
            env.update(self.extra_env)
        self.proc = subprocess.Popen([self.binary, "--server", path], stdin=subprocess.DEVNULL,
                                     stdout=subprocess.DEVNULL, stderr=self.stderr, preexec_fn=preexec, env=env)
        deadline = time.monotonic() + 30 * self.time_scale
        while True:
            try:
                s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
                s.connect(path)
                break
            except OSError:
                s.close()
                if self.proc.poll() is not None or time.monotonic() > deadline:
                    raise RuntimeError("worker %s did not start" % self.binary)
                time.sleep(0.02)
        self.sock = s
        self.path = path
        s.setsockopt(socket.SOL_SOCKET, socket.SO_SNDBUF, 4 << 20)
        s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4 << 20)
        parse_reply(self.read_frame(time.monotonic() + 10 * self.time_scale))  # ready banner
        reply = parse_reply(self.request(DATASET, 10 * self.time_scale)[0])
        self.dataset = (reply["handle"], reply["bytes"])
        self.fresh_ping = self.ping_median()

    def ping_median(self):
        """The median round trip of PINGS pings in a row, in seconds."""
        times = []
        for _ in range(PINGS):
            start = time.monotonic()
            self.send_all([struct.pack(">I", len(PING)), PING])
            self.read_frame(start + 10 * self.time_scale)
            times.append(time.monotonic() - start)
        return sorted(times)[len(times) // 2]

    def stop(self):
        if self.sock:
            self.sock.close()
            self.sock = None
        if self.proc:
            if self.proc.poll() is None:
                self.proc.kill()
            self.proc.wait()
            self.proc = None
        if self.stderr:
            self.stderr.close()
            self.stderr = None
        try:
            os.unlink(self.path)
        except (OSError, AttributeError):
            pass

    def died(self):
        """The exit description if the process is gone (after a short wait)."""
        try:
            rc = self.proc.wait(timeout=0.5)
        except subprocess.TimeoutExpired:
            return None
        if rc < 0:
            try:
                return "killed by %s" % signal.Signals(-rc).name
            except ValueError:
                return "killed by signal %d" % -rc
        return "exited %d" % rc

    def cpu_seconds(self):
        """The CPU time of the worker so far, user and system, of all its threads; None once it is gone."""
        try:
            with open("/proc/%d/stat" % self.proc.pid) as f:
                fields = f.read().rsplit(")", 1)[1].split()
            return (int(fields[11]) + int(fields[12])) / CLOCK_TICKS
        except (OSError, ValueError, IndexError, AttributeError):
            return None

    def stderr_size(self):
        try:
            return os.fstat(self.stderr.fileno()).st_size
        except (OSError, ValueError, AttributeError):
            return 0

    def stderr_since(self, start, limit=1 << 20):
        try:
            n = self.stderr_size()
            return os.pread(self.stderr.fileno(), min(limit, n - start), start).decode("utf-8", "replace")
        except (OSError, ValueError, AttributeError):
            return ""

    def stderr_tail(self):
        return self.stderr_since(max(0, self.stderr_size() - 400)).strip()

    def failure_detail(self, where):
        """(kind, message) of the generic failure the last request answered, from the line the worker wrote
        for it on stderr: the last line for `where` ("<module>.<function>") written since the request was
        sent, else the last detail line of any caller (the router's), else ("unknown", "")."""
        found = other = None
        for line in self.stderr_since(self.mark).splitlines():
            m = DETAIL.match(line)
            if not m:
                continue
            if m.group(1) == where:
                found = m
            else:
                other = m
        m = found or other
        return (m.group(2), m.group(3)) if m else ("unknown", "")

    def recv_exact(self, n, deadline):
        buf = bytearray(n)
        view, got = memoryview(buf), 0
        while got < n:
            left = deadline - time.monotonic()
            if left <= 0:
                raise socket.timeout()
            self.sock.settimeout(left)
            k = self.sock.recv_into(view[got:], min(n - got, 1 << 20))
            if not k:
                raise WorkerDied("connection closed")
            got += k
        return buf

    def send_all(self, parts):
        """Sends the byte strings `parts` one after the other, as few times as the socket takes them."""
        views = [memoryview(p) for p in parts if p]
        while views:
            sent = self.sock.sendmsg(views[:512])
            while views and sent >= len(views[0]):
                sent -= len(views[0])
                views.pop(0)
            if sent:
                views[0] = views[0][sent:]

    def frame_length(self, header):
        """The length a frame header gives; BadFrame for 0, or past the cap by more than the slack (the frame is
        then left unread)."""
        (n,) = struct.unpack(">I", header)
        self.last_bytes = n
        if n == 0:
            raise BadFrame("bad frame: empty")
        if n > FRAME_CAP + FRAME_SLACK:
            raise BadFrame("bad frame: %d bytes" % n)
        return n

    @staticmethod
    def frame_text(raw):
        if len(raw) > FRAME_CAP:
            raise BadFrame("bad frame: %d bytes" % len(raw))
        try:
            return raw.decode("utf-8")
        except UnicodeDecodeError as e:
            raise BadFrame("bad frame: not UTF-8 at byte %d" % e.start)

    def read_frame(self, deadline):
        return self.json_text(self.recv_exact(self.frame_length(self.recv_exact(4, deadline)), deadline))

    def request(self, text, limit):
        """(reply text, elapsed); raises socket.timeout, WorkerDied or BadFrame. The request is a text, or a
        list of texts sent one after the other (large arguments are never copied into one text). The elapsed
        time runs until the reply's first bytes arrive; the rest of the frame then has its own allowance of
        the same length."""
        parts = [p.encode("utf-8") for p in ([text] if isinstance(text, str) else text)]
        self.mark = self.stderr_size()
        self.last_cpu = None
        self.last_request = sum(len(p) for p in parts)
        self.last_peak = None
        pid = self.proc.pid
        # What the worker held as the request began: its datasets, tables and cursors. Read before the peak
        # is reset: a worker still giving back what its last request freed (it does so once that reply is
        # out) holds no more at the reset than here.
        self.last_held = proc_status(pid, "VmRSS") or 0
        reset_peak_rss(pid)
        cpu = self.cpu_seconds()
        start = time.monotonic()
        try:
            self.sock.settimeout(limit)
            self.send_all([struct.pack(">I", self.last_request)] + parts)
            header = self.recv_exact(4, start + limit)
            elapsed = time.monotonic() - start
            after = self.cpu_seconds()
            if cpu is not None and after is not None:
                self.last_cpu = after - cpu
            raw = self.recv_exact(self.frame_length(header), time.monotonic() + limit)
        except socket.timeout:
            raise
        except OSError as e:
            raise WorkerDied(str(e))
        finally:
            # The peak so far also when the call failed (None once the worker is gone).
            self.last_peak = proc_status(pid, "VmHWM")
        return self.json_text(raw), elapsed

    def json_text(self, raw):
        """The text of a reply frame once read_reply has read it (its value kept in last_value); NotJson
        unless it is strict JSON."""
        text = self.frame_text(raw)
        self.last_value = None
        try:
            self.last_value = read_reply(text)
        except ValueError as e:
            raise NotJson("bad frame: not JSON: %s: %s" % (e, text[:120]))
        return text


def spent(rec, elapsed):
    """The seconds a call is judged by against its limits: its elapsed time, or, for a budget refusal, its
    worker's CPU time on it where that is less (a call that waited for a core on a loaded machine did no work
    meanwhile; one on many threads is judged by its elapsed time)."""
    cpu = rec.get("cpu")
    return min(elapsed, cpu) if cpu is not None else elapsed


def answered_in(w, elapsed):
    """The seconds an answered call is judged by against the time limit: its elapsed time, or its worker's CPU
    time on it where that is less (on a loaded machine a call waits for a core; one on many threads is judged
    by its elapsed time). A call that never answers is judged by the wait alone."""
    return min(elapsed, w.last_cpu) if w.last_cpu is not None else elapsed


def note_cpu(rec, w, start, long_call=False):
    """Gives a call that was answered its worker's CPU time on it and the time it was made at (its midpoint),
    by which it is rated against the yardstick once the run ends; marks the long calls."""
    if w.last_cpu is not None and "elapsed" in rec and "cpu" not in rec:
        rec["cpu"] = round(w.last_cpu, 3)
    if "cpu" in rec and "at" not in rec:
        rec["at"] = start + rec["elapsed"] / 2
    if long_call:
        rec["long"] = True


def note_lost(rec, w, start, wait, e):
    """Fills the record of a call that got no usable reply: a timeout, a bad frame or a lost worker."""
    rec["elapsed"] = round(time.monotonic() - start, 4)
    if isinstance(e, socket.timeout):
        rec["failure"] = "timeout: no reply within %gs" % wait
    elif isinstance(e, BadFrame):
        rec["bytes"] = w.last_bytes
        rec["failure"] = str(e)
    else:
        how = w.died()
        tail = w.stderr_tail()
        rec["failure"] = ("crash: " + how) if how else ("connection lost: %s" % e)
        if tail:
            rec["stderr"] = tail[-300:]


_GENERIC_MESSAGE = re.compile(r'"error_code":"vorn_library_execution_failed","error_message":"(?:[^"\\]|\\.)*"')
_DISPATCH = '{"error":"vorn worker dispatch failed"'
_NO_REASON = "refused without a reason"


def without_detail(text):
    """The first generic failure in a reply (a call's envelope, an engine's
    short form, a batch item's or a pipeline node's) that does not say why in
    a non-empty "detail", or None when every one does."""
    for m in _GENERIC_MESSAGE.finditer(text):
        after = text[m.end():m.end() + 40]
        if not after.startswith(',"detail":"') or after.startswith(',"detail":""') or \
                text.startswith(_NO_REASON, m.end() + 11):
            return text[max(0, m.start() - 60):m.end() + 40]
    at = text.find(_DISPATCH)
    while at >= 0:
        after = text[at + len(_DISPATCH):at + len(_DISPATCH) + 40]
        if not after.startswith(',"detail":"') or after.startswith(',"detail":""'):
            return text[at:at + 100]
        at = text.find(_DISPATCH, at + 1)
    return None


def reply_status(text, library=True, value=None):
    """'ok', 'error:<code>' or None when the reply is not a valid reply: a library reply holds a result or an
    error, the reply of another kind (library=False) is any object ('ok' unless it holds an error). `value`:
    the reply as read_reply read it (Worker.last_value), else it is read here."""
    if value is None:
        try:
            value = read_reply(text)
        except ValueError:
            return None
    v = value
    if not isinstance(v, dict):
        return None
    if "error" in v:
        code = v.get("error_code") or v.get("error")
        return "error:" + str(code)[:60]
    if "result" in v or not library:
        return "ok"
    return None


# ---------------------------------------------------------------- sweep

def whole_units(kind):
    """[(build, unit, make)] of the engines or requests kind."""
    if kind == REQUESTS:
        return request_kinds.units()
    return [(engines.BUILD, name, make) for name, make in engines.units()]


def idle_check(rec, w, reply):
    """A dataset_list of the requests kind: the worker's resident set, idle once the reply is in, may hold at
    most request_kinds.IDLE_SLACK past what the store may keep: nothing once every dataset is closed, else the
    resident limit (the datasets' texts, and the decoded values and parsed tables kept beside them in the room
    the texts leave); past that, a failure."""
    try:
        store = int(parse_reply(reply).get("bytes"))
    except (ValueError, TypeError, AttributeError):
        return
    # No pause: a client that keeps sending finds the worker as lean as an idle one from the first small
    # request after a large one on (this list), and as quick: pings now against the pings it answered fresh.
    try:
        after = w.ping_median()
    except (socket.timeout, WorkerDied) as e:
        rec["failure"] = "idle pings: %s" % e
        return
    rss = proc_status(w.proc.pid, "VmRSS")
    rec["store_bytes"], rec["idle_rss"] = store, rss
    if w.fresh_ping and after is not None:
        rec["ping_us"], rec["fresh_ping_us"] = round(after * 1e6), round(w.fresh_ping * 1e6)
        # Judged only past a gross margin: the sweep shares the machine with its other jobs.
        if after > PING_SLOWER * w.fresh_ping and after - w.fresh_ping > PING_SLACK:
            rec["failure"] = "idle pings: median %.0f us against %.0f us fresh" % (after * 1e6, w.fresh_ping * 1e6)
    may_keep = request_kinds.RESIDENT_LIMIT if store > 0 else 0
    if rss is not None and rss > may_keep + request_kinds.IDLE_SLACK:
        rec["failure"] = "idle memory: VmRSS %.0f MB past the %.0f MB the store may keep (its texts %.0f MB) + %d MB" % (
            rss / 2**20, may_keep / 2**20, store / 2**20, request_kinds.IDLE_SLACK >> 20)


def request_items(text):
    """The calls a request of another kind makes: its batch items or pipeline nodes, else 1."""
    head = text[:200]
    if '"batch_execute"' in head or '"pipeline_execute"' in head:
        try:
            v = json.loads(text)
        except ValueError:
            return 1
        return max(1, len(v.get("requests") or v.get("nodes") or ()))
    return 1


def abbreviate(args, limit=160):
    parts = []
    for a in args:
        if len(a) > 40:
            a = "%s...(%d bytes)" % (a[:24], len(a))
        parts.append(a)
    s = "[" + ",".join(parts) + "]"
    return s if len(s) <= limit else s[:limit] + "..."


class Runner:
    """One sweep process: a worker at a time, the large texts, the base calls of the builds it met."""

    def __init__(self, opts):
        self.opts = opts
        self.texts = Texts()
        self.bases = {}
        self.worker = None
        self.worker_build = None
        self.tick = lambda rec: None  # told of each call as it ends

    def close(self):
        if self.worker:
            self.worker.stop()
        self.worker = None
        self.worker_build = None

    def calls_for(self, sig, base, found=None):
        """[(position, kind, label, [arg texts])] for one function: its base call, then each hostile value in
        each position (positions past the base call's arguments get synthesised values before them), the
        pairs call and the heavy calls (grown from one of the successful cases, `found`)."""
        params = sig["params"]
        n = sig["max_args"]
        if not sig["min_args"] <= len(base) <= n:
            base = []
        full = [dumps(x) for x in base]
        full += [dumps(synth(params[p])) if p < len(params) else "1" for p in range(len(full), n)]
        base_n = max(len(base), sig["min_args"])
        out = [(-1, "base", "base", full[:base_n])]
        for p in range(min(n, len(params))):
            bv = base[p] if p < len(base) else synth(params[p])
            for kind, label, text in hostile(params[p], bv, self.texts, self.opts.kinds):
                args = full[:max(base_n, p + 1)]
                args[p] = text
                out.append((p, kind, label, args))
        if "pairs" in self.opts.kinds:
            pair = self.pairs_call(sig, base, full)
            if pair:
                out.append(pair)
        if "heavy" in self.opts.kinds and found:
            out += self.heavy_calls(sig, heavy_base(found))
        if "worst" in self.opts.kinds:
            out += self.worst_calls(sig, base, full, base_n)
        return out

    def backstop_calls(self, sig, base, call):
        """The backstop kind's calls of one function (backstop.py): its fixed calls, then each series of grown
        Ints until its first reply that is no result, and on while the CPU backstop is what refuses them."""
        for fn, args in backstop.fixed(sig["build"], sig["module"]):
            if fn == sig["function"]:
                call(FIXED_POSITION, "backstop", "fixed", [dumps(a) for a in args])
        if base is None:
            params = sig["params"][:sig["min_args"]]
            base = [synth(t) for t in params]
        if not sig["min_args"] <= len(base) <= sig["max_args"]:
            return
        names = param_names.pick(self.opts.names, sig["module"] + "." + sig["function"], sig["max_args"])

        def texts(labelled):
            return labelled[0], [dumps(a) for a in labelled[1]]

        for grown in backstop.series(sig, base, names):
            answered = None
            for f in grown.factors():
                rec, _ = call(grown.position, "backstop", *texts(grown.call(f)))
                if "failure" in rec:
                    break
                if rec.get("status") == "ok":
                    answered = f
                    continue
                # Refused: the largest factor still answered does the most work.
                refused = rec
                lo, hi = answered or 1, f
                for _ in range(backstop.BETWEEN):
                    mid = backstop.between(lo, hi)
                    if mid is None:
                        break
                    rec, _ = call(grown.position, "backstop", *texts(grown.call(mid)))
                    if "failure" in rec:
                        break
                    lo, hi = (mid, hi) if rec.get("status") == "ok" else (lo, mid)
                # A refusal by the CPU backstop was made while the work ran: larger Ints may allocate and
                # fill more before the work's first look at the clock.
                g = f
                while "failure" not in refused and backstop.by_backstop(refused):
                    g *= backstop.GROWTH
                    labelled = grown.call(g)
                    if labelled is None:
                        break
                    refused, _ = call(grown.position, "backstop", *texts(labelled))
                break

    def worst_calls(self, sig, base, full, base_n):
        """[(position, "worst", label, [arg texts])]: the worst shapes of one function (worst.py), each in the
        base call; a shape of several positions has position -7."""
        params = sig["params"][:sig["max_args"]]
        names = param_names.pick(self.opts.names, sig["module"] + "." + sig["function"], len(params))
        values = list(base) + [synth(params[p]) for p in range(len(base), len(params))]
        out = []
        for position, label, texts in worst.calls(sig, values, names):
            args = full[:max([base_n] + [p + 1 for p in texts])]
            for p, text in texts.items():
                args[p] = text
            out.append((position, "worst", label, args))
        return out

    def heavy_calls(self, sig, base):
        """[(-4, "heavy", label, [arg texts])]: the case call grown (heavy.py). Caps are those of the cap check
        but Int arguments named as sizes, which grow with their lists instead."""
        if not sig["min_args"] <= len(base) <= sig["max_args"]:
            return []
        key = sig["module"] + "." + sig["function"]
        params = sig["params"][:sig["max_args"]]
        names = param_names.pick(self.opts.names, key, len(params))

        def is_cap(name, path):
            full = name if len(path) == 1 else "%s.%s" % (names[path[0]], name)
            return param_names.is_cap(name) or (param_names.bounds_loop(names, full) and not heavy.size_like(name))

        # Defaulted positions up to the last cap or tolerance among them, where the defaults are literals.
        defaults = getattr(names, "defaults", [])
        first = len(params) - len(defaults)
        last = max([p for p in range(len(base), len(params)) if named(params[p]) == "Int" and is_cap(names[p], (p,))
                    or named(params[p]) in ("Float64", "Float32") and param_names.is_tolerance(names[p])],
                   default=-1)
        if last >= len(base) >= first and all(defaults[p - first] is not None for p in range(len(base), last + 1)):
            base = base + [defaults[p - first] for p in range(len(base), last + 1)]
        return [(-4, "heavy", label, texts)
                for label, texts in heavy.variants(key, base, params, names, is_cap, param_names.is_tolerance)]

    def pairs_call(self, sig, base, full):
        """One call with the largest count in every cap position, 0 in every tolerance position and the largest
        list in every list position, or None when the function has neither a cap nor a tolerance."""
        params = sig["params"][:sig["max_args"]]
        names = param_names.pick(self.opts.names, sig["module"] + "." + sig["function"], len(params))
        args, labels, used = list(full), [], []
        for p, t in enumerate(params):
            if named(t) == "Int" and param_names.is_cap(names[p]):
                args[p] = PAIRS_COUNT
                labels.append(names[p])
                used.append(p)
            elif named(t) in ("Float64", "Float32") and param_names.is_tolerance(names[p]):
                args[p] = "0"
                labels.append(names[p] + "=0")
                used.append(p)
        if not used:
            return None
        for p, t in enumerate(params):
            bv = base[p] if p < len(base) else synth(t)
            # One list a position: many short rows where a matrix could also be one long row.
            longs = [(label, text) for kind, label, text in hostile(t, bv, self.texts, ("long",))
                     if label != "row*2e6" and kind == "long" and not label.startswith("string")]
            if longs:
                args[p] = longs[0][1]
                labels.append("%d:%s" % (p, longs[0][0]))
                used.append(p)
        return (-2, "pairs", " ".join(labels), args[:max(max(used) + 1, len(base), sig["min_args"])])

    def cap_checks(self, w, sig, base, restart):
        """[call records]: for each cap of the base call (an Int parameter, or an Int field of a record argument,
        named as an iteration, epoch, step, sweep or node cap, or bounding a loop in the function's C++ body),
        the reply with a cap of 2^31 - 1 must be the reply with the base cap c wherever the reply with 1000 c
        is (the loop stopped early). Replies that differ on the sweep's worker are asked again, each on a fresh
        worker (a fresh random stream)."""
        params = sig["params"][:sig["max_args"]]
        names = param_names.pick(self.opts.names, sig["module"] + "." + sig["function"], len(params))
        slots = []  # (label, base cap, args for a cap)
        for p, t in enumerate(params):
            if p >= len(base):
                break
            if named(t) == "Int" and (param_names.is_cap(names[p]) or param_names.bounds_loop(names, names[p])):
                slots.append((names[p], base[p], lambda cap, p=p: base[:p] + [cap] + base[p + 1:]))
            core = strip_optional(t)
            if is_record(t) and isinstance(base[p], dict) and isinstance(base[p].get("v"), list):
                for i, f in enumerate(core.get("fields") or []):
                    if i < len(base[p]["v"]) and named(f["type"]) == "Int" and (
                            param_names.is_cap(f["name"]) or
                            param_names.bounds_loop(names, "%s.%s" % (names[p], f["name"]))):
                        def field(cap, p=p, i=i):
                            rec = dict(base[p])
                            rec["v"] = rec["v"][:i] + [cap] + rec["v"][i + 1:]
                            return base[:p] + [rec] + base[p + 1:]
                        slots.append(("%s.%s" % (names[p] or p, f["name"]), base[p]["v"][i], field))
        recs = []
        for label, c, make in slots:
            if not isinstance(c, int) or isinstance(c, bool) or not 0 < c < CAP_MAX:
                continue

            seen = []  # (request bytes, peak resident bytes) of each request
            cpus = []  # the worker's CPU seconds on each request answered

            def ask(cap, worker=None):
                text = ('{"type":"library_execute","module":%s,"function":%s,"args":%s}'
                        % (dumps(sig["module"]), dumps(sig["function"]), dumps(make(cap))))
                limit = self.opts.long_timeout if sig["module"] + "." + sig["function"] in self.opts.long_calls \
                    else self.opts.timeout
                target = worker or w
                try:
                    return target.request(text, limit)
                finally:
                    seen.append((target.last_request, target.last_peak))
                    if target.last_cpu is not None:
                        cpus.append(target.last_cpu)

            def ask_fresh(cap):
                # A worker of its own: draws from the process-wide random
                # stream start where a fresh worker's start.
                fresh = Worker(w.binary, self.opts.sock_dir, self.opts.mem_limit)
                fresh.start()
                try:
                    reply = ask(cap, fresh)[0]
                    self.last_fresh_detail = fresh.failure_detail(sig["module"] + "." + sig["function"])
                    return reply
                finally:
                    fresh.stop()

            rec = {"build": sig["build"], "module": sig["module"], "function": sig["function"], "position": -3,
                   "kind": "caps", "label": "%s=%d" % (label, c), "base": "cases"}
            start = time.monotonic()
            try:
                small, _ = ask(c)
                largest, elapsed = ask(CAP_MAX)
                rec["elapsed"] = round(elapsed, 4)
                rec["status"] = reply_status(largest, value=w.last_value) or "invalid"
                if largest != small:
                    small = ask_fresh(c)
                    more = ask_fresh(min(1000 * c, 1 << 62))
                    largest = ask_fresh(CAP_MAX)
                    if more == small and largest != small:
                        if (sig["module"] + "." + sig["function"], label) in self.opts.caps_exempt:
                            rec["status"] = "exempt"
                        else:
                            rec["failure"] = "caps: %d and %d answer %s, %d answers %s" % (
                                c, min(1000 * c, 1 << 62), small[:100], CAP_MAX, largest[:100])
                            rec["small"], rec["largest"] = small[:2000], largest[:2000]
                            if GENERIC in largest:
                                rec["refusal"], reason = self.last_fresh_detail
                                rec["reason"] = reason[:160]
            except socket.timeout:
                rec["elapsed"] = round(time.monotonic() - start, 4)
                rec["failure"] = "timeout"
                restart()
            except BadFrame as e:
                rec["elapsed"] = round(time.monotonic() - start, 4)
                rec["failure"] = str(e)
                restart()
            except WorkerDied as e:
                rec["elapsed"] = round(time.monotonic() - start, 4)
                rec["failure"] = "crash: %s" % (w.died() or e)
                restart()
            if cpus:
                rec["cpu"] = round(max(cpus), 3)
                rec["at"] = (start + time.monotonic()) / 2
            # The largest peak of the check's requests, or the first past the bound.
            over = [(size, peak) for size, peak in seen if memory_bound(size, peak)]
            measured = [(size, peak) for size, peak in seen if peak is not None]
            if over or measured:
                size, peak = over[0] if over else max(measured, key=lambda x: x[1])
                if measure(rec, size, peak):
                    restart()
            if "failure" in rec:
                rec["args"] = dumps(base) if len(dumps(base)) <= 4000 else abbreviate([dumps(x) for x in base])
            recs.append(rec)
        return recs

    def backstop_check(self, rec, w, text=None, reply=None):
        """--backstop-ms N: a call (or a request of another kind, N for each batch item or pipeline node it
        makes) that took more than 2N ms of CPU, none of whose work the CPU backstop refused (by the worker's
        detail line, or a query's reply naming it), fails; the long calls are left out."""
        # A sanitizer build's workers scale the backstop they are given (core/work_meter.h).
        ms = self.opts.backstop_ms * (self.opts.sanitized or 1)
        if not ms or rec.get("long") or rec.get("cpu") is None:
            return
        if rec["kind"] == "backstop" and rec["cpu"] * 1000 > 2 * ms:
            # Refused or not: by twice the backstop at most, but the known ones (backstop_late.txt).
            if rec["module"] + "." + rec["function"] in self.opts.backstop_late:
                rec["known_late"] = True
                return
            late = "backstop late: CPU %.2fs past 2 x %d ms, %s" % (
                rec["cpu"], ms, "%s: %s" % (rec["refusal"], rec.get("reason", "")[:100]) if "refusal" in rec
                else rec.get("status", "no reply"))
            rec["failure"] = rec["failure"] + "; " + late if "failure" in rec else late
            return
        items = request_items(text) if text is not None else 1
        if rec["cpu"] * 1000 <= 2 * ms * items:
            return
        if any(yardstick.BACKSTOP.match(m.group(3)) for m in map(DETAIL.match, w.stderr_since(w.mark).splitlines())
               if m):
            return
        if reply is not None and "CPU backstop passed" in reply[:4096]:
            return
        missed = "backstop missed: CPU %.2fs past 2 x %d ms%s, refused by no backstop" % (
            rec["cpu"], ms, " x %d items" % items if items > 1 else "")
        rec["failure"] = rec["failure"] + "; " + missed if "failure" in rec else missed

    def keep_call(self, rec, build, parts, setup=()):
        """With --calls-dir, writes the request (its texts) of a failed or slow call, or of a budget refusal that
        took --keep-over seconds or more, to a file of its own (gzipped past 1 MB), named in rec["call"]. With
        `setup` (the requests it needs sent first), the file holds {"setup": [texts], "request": text}."""
        d = self.opts.calls_dir
        if not d or not ("failure" in rec or rec["elapsed"] > self.opts.slow or
                         (rec.get("refusal") == "budget" and (rec["elapsed"] >= self.opts.keep_over or
                                                              self.opts.keep_refusals)) or
                         # a cut loop, however quick, so that one refused before the floor is sent again alone
                         (self.opts.fast_refusal and self.opts.yardstick_runs and rec.get("reason") == CALL_BUDGET) or
                         rec.get("cpu", 0) >= self.opts.keep_over):
            return
        data = "".join(parts)
        if setup:
            data = json.dumps({"setup": list(setup), "request": data})
        data = data.encode("utf-8")
        name = "%s-%s.%s-%s-%s-%08x.json" % (build, rec["module"], rec["function"], rec["kind"],
                                            rec["position"], zlib.crc32(data))
        if len(data) > 1 << 20:
            name += ".gz"
            data = gzip.compress(data, 6)
        with open(os.path.join(d, name), "wb") as f:
            f.write(data)
        rec["call"] = name

    def run_unit(self, build, module, sigs):
        """Every call of one module's functions: [call records]."""
        if build not in self.bases:
            self.bases[build] = base_calls(self.opts.cases_dir, build)
        bases = self.bases[build]
        if self.worker_build != build:
            self.close()
            self.worker = Worker(os.path.join(self.opts.build_dir, "worker_" + build), self.opts.sock_dir,
                                 self.opts.mem_limit)
            self.worker.start()
            self.worker_build = build
        w = self.worker
        recs = []

        def restart():
            w.stop()
            w.start()

        for sig in sigs:
            fn = sig["function"]
            found = bases.get((module, fn))
            base = found[0] if found else None
            source = "cases" if base is not None else "synth"
            long_call = module + "." + fn in self.opts.long_calls
            limit = self.opts.long_timeout if long_call else self.opts.timeout
            # A call past its limit is waited for a while longer, to tell a late budget refusal from a hang.
            wait = limit if long_call else limit + self.opts.refusal_wait

            def call(position, kind, label, args):
                rec, reply = self.run_call(w, build, module, fn, position, kind, label, args, source, limit, wait,
                                           long_call, restart)
                recs.append(rec)
                return rec, reply

            base_reply = None
            for position, kind, label, args in self.calls_for(sig, base or [], found):
                rec, reply = call(position, kind, label, args)
                if kind == "base" and source == "cases":
                    base_reply = reply
            if "backstop" in self.opts.kinds and not long_call:
                self.backstop_calls(sig, base, call)
            if "caps" in self.opts.kinds:
                for b in (found or ())[:CAP_BASES]:
                    recs += self.cap_checks(w, sig, b, restart)
            if "frame" in self.opts.kinds and base_reply is not None:
                self.frame_calls(sig, base, base_reply, call)
            recs.append(self.check_health(w, build, module, fn, restart))
        return recs

    def run_call(self, w, build, module, fn, position, kind, label, args, source, limit, wait, long_call, restart):
        """(call record, reply text or None) of one call."""
        parts = ['{"type":"library_execute","module":%s,"function":%s,"args":[' % (dumps(module), dumps(fn))]
        for i, a in enumerate(args):
            parts += [",", a] if i else [a]
        parts.append("]}")
        rec = {"build": build, "module": module, "function": fn, "position": position, "kind": kind,
               "label": label, "base": source}
        reply = None
        broken = True  # a timeout, a bad frame or a lost worker: the worker is started again
        start = time.monotonic()
        try:
            reply, elapsed = w.request(parts, wait)
            broken = False
            rec["elapsed"] = round(elapsed, 4)
            rec["bytes"] = w.last_bytes
            # The reply's hash, so that two builds' logs show whether their answers differ.
            rec["sha"] = hashlib.sha256(reply.encode("utf-8", "surrogatepass")).hexdigest()[:16]
            status = reply_status(reply, value=w.last_value)
            if status is None:
                rec["failure"] = "invalid reply: " + reply[:120]
            else:
                rec["status"] = status
                if status == "error:" + GENERIC and without_detail(reply[:4096]):
                    rec["failure"] = "a refusal without its detail: " + without_detail(reply[:4096])
                elif status == "error:" + GENERIC:
                    rec["refusal"], reason = w.failure_detail(module + "." + fn)
                    rec["reason"] = reason[:160]
                    if rec["refusal"] == "budget":
                        rec["at"] = start + elapsed / 2
                        if w.last_cpu is not None:
                            rec["cpu"] = round(w.last_cpu, 3)
                        if long_call:
                            rec["long"] = True
                    if rec["refusal"] not in REFUSALS + ("unknown",):
                        rec["failure"] = "fault: %s: %s" % (rec["refusal"], rec["reason"])
                elif kind in ("heavy", "frame"):
                    rec["reply"] = reply[:100]
                if answered_in(w, elapsed) > limit:
                    rec["failure"] = "timeout: answered %s after %.2fs" % (rec.get("refusal", status), elapsed)
                if rec.get("refusal") == "budget" and spent(rec, elapsed) > self.opts.slow_refusal and not long_call:
                    rec["failure"] = "slow budget refusal: %s after %.2fs" % (rec["reason"], elapsed)
        except (socket.timeout, BadFrame, WorkerDied) as e:
            note_lost(rec, w, start, wait, e)
        note_cpu(rec, w, start, long_call)
        self.backstop_check(rec, w)
        if measure(rec, w.last_request, w.last_peak, w.last_held) or broken:
            restart()
        if "failure" in rec or rec["elapsed"] > self.opts.slow or rec.get("refusal") == "budget" or \
                rec.get("cpu", 0) >= self.opts.keep_over:
            rec["args"] = abbreviate(args)
        self.keep_call(rec, build, parts)
        self.tick(rec)
        return rec, reply

    def run_engines(self, build, name, kind=ENGINES):
        """Every case of one engines unit (engines.py) or requests unit (request_kinds.py), on a worker of its
        own (what a case leaves resident weighs on no other unit), then the health check: [call records]. A
        requests case's kept calls carry the requests sent before them in the case (the datasets they name),
        and each of its dataset_list replies is checked against the worker's idle resident set."""
        cases = {n: make for _, n, make in whole_units(kind)}[name]()
        module = WHOLE[kind][0]
        w = Worker(os.path.join(self.opts.build_dir, "worker_" + build), self.opts.sock_dir, self.opts.mem_limit)
        w.start()
        recs = []

        def restart():
            w.stop()
            w.start()

        try:
            for case in cases:
                steps = case.steps()
                start_rss = proc_status(w.proc.pid, "VmRSS") if case.rss else None
                rec, reply = None, None
                sent = []
                try:
                    label, text = next(steps)
                    while True:
                        rec, reply = self.run_request(w, build, name, label, text, restart, kind,
                                                      sent if kind == REQUESTS else ())
                        recs.append(rec)
                        # A requests case goes on past a failure while its worker (and its datasets) lasts.
                        if "failure" in rec and (kind != REQUESTS or reply is None):
                            break
                        if kind == REQUESTS and text != request_kinds.LIST:
                            sent.append(text)
                        label, text = steps.send(reply)
                except StopIteration:
                    pass
                finally:
                    steps.close()
                if case.rss and rec is not None:
                    rec["case"] = case.label
                    rec["rss_start"], rec["rss_end"] = start_rss, rec.get("rss")
            recs.append(self.check_health(w, build, module, name, restart))
        finally:
            w.stop()
        return recs

    def run_request(self, w, build, name, label, text, restart, sweep_kind=ENGINES, setup=()):
        """(call record, reply text or None) of one whole request of the engines or requests kind: one valid
        frame holding one JSON object, within the time limit, under the memory bound; a generic failure is
        classified by the worker's detail line as a library call's is. `setup`: the requests sent before it
        on the worker that it needs (kept with it)."""
        m = REQUEST_KIND.search(text[:200])
        kind = m.group(1) if m else "request"
        module, position = WHOLE[sweep_kind]
        rec = {"build": build, "module": module, "function": name, "position": position, "kind": sweep_kind,
               "label": label, "base": sweep_kind}
        limit = self.opts.timeout
        wait = limit + self.opts.refusal_wait
        reply = None
        broken = True
        start = time.monotonic()
        try:
            reply, elapsed = w.request(text, wait)
            broken = False
            rec["elapsed"] = round(elapsed, 4)
            rec["bytes"] = w.last_bytes
            status = reply_status(reply, library=False, value=w.last_value)
            if status is None:
                rec["failure"] = "invalid reply: " + reply[:120]
            else:
                rec["status"] = status
                # A batch item's or pipeline node's generic failure is the request's refusal (its first).
                item_failed = sweep_kind == REQUESTS and status == "ok" and GENERIC in reply[:4096]
                if without_detail(reply[:65536]):
                    rec["failure"] = "a refusal without its detail: " + without_detail(reply[:65536])
                elif status in ("error:" + GENERIC, "error:" + DISPATCH_FAILED) or item_failed:
                    rec["refusal"], reason = w.failure_detail("engine." + kind)
                    rec["reason"] = reason[:160]
                    if rec["refusal"] == "budget":
                        rec["at"] = start + elapsed / 2
                        if w.last_cpu is not None:
                            rec["cpu"] = round(w.last_cpu, 3)
                    if rec["refusal"] not in ENGINE_REFUSALS:
                        rec["failure"] = "fault: %s: %s" % (rec["refusal"], rec["reason"])
                elif status == "error:query_op_failed" and "call work budget spent" in reply[:4096]:
                    # A query's budget refusal, in the query engine's own form: judged by its CPU time too.
                    rec["refusal"], rec["reason"] = "budget", reply[:160]
                    rec["at"] = start + elapsed / 2
                    if w.last_cpu is not None:
                        rec["cpu"] = round(w.last_cpu, 3)
                else:
                    rec["reply"] = reply[:100]
                if answered_in(w, elapsed) > limit:
                    rec["failure"] = "timeout: answered %s after %.2fs" % (rec.get("refusal", status), elapsed)
                if rec.get("refusal") == "budget" and spent(rec, elapsed) > self.opts.slow_refusal:
                    rec["failure"] = "slow budget refusal: %s after %.2fs" % (rec["reason"], elapsed)
        except (socket.timeout, BadFrame, WorkerDied) as e:
            note_lost(rec, w, start, wait, e)
        note_cpu(rec, w, start)
        self.backstop_check(rec, w, text, reply)
        over = measure(rec, w.last_request, w.last_peak, w.last_held)
        if not broken:
            if sweep_kind == REQUESTS and text == request_kinds.LIST and "failure" not in rec:
                idle_check(rec, w, reply)
            rec["rss"] = proc_status(w.proc.pid, "VmRSS")
        # A requests case keeps its worker past a peak over the bound: its later requests name its datasets,
        # and its idle checks see what the worker kept.
        if broken or (over and sweep_kind != REQUESTS):
            restart()
        if "failure" in rec or rec["elapsed"] > self.opts.slow or rec.get("refusal") == "budget" or \
                rec.get("cpu", 0) >= self.opts.keep_over:
            rec["args"] = abbreviate([text])
        self.keep_call(rec, build, [text], setup)
        self.tick(rec)
        return rec, None if broken else reply

    def frame_calls(self, sig, base, base_reply, call):
        """The frame calls of one function (frame.py), grown from its case call and the reply it answered."""
        try:
            v = parse_reply(base_reply)
        except ValueError:
            return
        if not isinstance(v, dict) or "result" not in v:
            return
        params = sig["params"][:sig["max_args"]]
        names = param_names.pick(self.opts.names, sig["module"] + "." + sig["function"], len(params))
        # The long calls grow their Int sizes only: grown lists drive them to their own bounds, minutes of work.
        origin, firsts = frame.calls(sig, base, names, v["result"], len(base_reply.encode("utf-8")),
                                     grow_lists=sig["module"] + "." + sig["function"] not in self.opts.long_calls)
        for grown in firsts:
            for _ in range(frame.MOST_CALLS):
                rec, _ = call(-5, "frame", grown.label, grown.texts)
                if "failure" in rec:
                    break
                status = rec.get("refusal") or rec["status"].split(":", 1)[-1]
                grown = frame.next_call(grown, origin, status, rec["bytes"])
                if grown is None:
                    break

    def check_health(self, w, build, module, fn, restart):
        rec = {"build": build, "module": module, "function": fn, "position": -1, "kind": "health",
               "label": "ping+dataset", "elapsed": 0.0}
        seen = []
        try:
            reply, elapsed = w.request('{"type":"ping"}', self.opts.timeout)
            seen.append((w.last_request, proc_status(w.proc.pid, "VmRSS")))
            rec["elapsed"] = round(elapsed, 4)
            if parse_reply(reply).get("status") != "ok":
                rec["failure"] = "ping: " + reply[:120]
            else:
                reply, _ = w.request('{"type":"dataset_list"}', self.opts.timeout)
                seen.append((w.last_request, proc_status(w.proc.pid, "VmRSS")))
                listed = {(d.get("handle"), d.get("bytes")) for d in parse_reply(reply).get("datasets", [])}
                if w.dataset not in listed:
                    rec["failure"] = "dataset lost: " + reply[:160]
        except (socket.timeout, WorkerDied, ValueError, AttributeError) as e:
            rec["failure"] = "ping: %s" % (type(e).__name__ if isinstance(e, socket.timeout) else e)
        # What the worker still holds after the function's calls: the resident set once the listing's reply is
        # in. A worker gives back what a large call kept once it has answered the next small request (the
        # ping), after that reply is out and before it reads another, so the resident set read as the ping's
        # reply comes may still hold what it is handing back; the listing is read after the hand-back.
        size, peak = seen[-1] if seen else (w.last_request, w.last_peak)
        if measure(rec, size, peak) or "failure" in rec:
            restart()
        if "failure" not in rec:
            rec["status"] = "ok"
        return rec


def time_yardstick(opts, sock_dir):
    """(midpoint, CPU seconds, elapsed seconds) of one yardstick call on a fresh worker, or (midpoint, None,
    what it answered) when it was no budget refusal. The worker is started here; `run()` of the returned pair
    sends the call."""
    w = Worker(os.path.join(opts.build_dir, "worker_" + yardstick.BUILD), sock_dir, int(opts.mem_limit_gb * (1 << 30)),
               plain=True)
    w.start()

    def run():
        start = time.monotonic()
        try:
            reply, elapsed = w.request(yardstick.REQUEST, opts.refusal_wait + opts.timeout)
            detail = w.failure_detail(yardstick.MODULE + "." + yardstick.FUNCTION)
            if GENERIC in reply[:200] and detail == ("budget", CALL_BUDGET) and w.last_cpu:
                return start + elapsed / 2, w.last_cpu, elapsed
            return start + elapsed / 2, None, "%s %s" % (reply[:100], detail)
        except (socket.timeout, WorkerDied) as e:
            return start, None, "%s %s" % (type(e).__name__, e)
        finally:
            w.stop()
    return w, run


class YardstickClock:
    """The yardstick timed on a worker of its own beside a sweep process's calls: when the process starts, then
    once --yardstick-every seconds have passed since the last began and a budget refusal has come since, at
    most --yardstick-runs times. Each time goes to `send((midpoint, CPU seconds, elapsed seconds))`."""

    def __init__(self, opts, send):
        self.opts, self.send = opts, send
        self.thread = self.worker = None
        self.runs = self.measured = 0
        self.began = 0.0
        self.refusals = 0  # since the last began
        self.stopped = False

    def begin(self):
        self.runs += 1
        self.began = time.monotonic()
        self.refusals = 0
        self.worker, run = time_yardstick(self.opts, self.opts.sock_dir)

        def body():
            got = run()
            if got[1] is not None:
                self.measured += 1
                self.send(got)
            elif not self.stopped:
                print("yardstick: no budget refusal: %s" % got[2], flush=True)
        self.thread = threading.Thread(target=body, daemon=True)
        self.thread.start()

    def tick(self, rec):
        if rec.get("refusal") == "budget":
            self.refusals += 1
        if (self.refusals and self.runs < self.opts.yardstick_runs and not self.thread.is_alive()
                and time.monotonic() - self.began >= self.opts.yardstick_every):
            self.begin()

    def finish(self):
        """Waits for a yardstick call under way, or, when one has been timed already, stops it."""
        if self.thread is None:
            return
        if self.thread.is_alive() and self.measured:
            self.stopped = True
            self.worker.proc.kill()  # the thread's call ends, and it stops the worker
        self.thread.join()


def sweep_process(opts, proc, units, results):
    """A sweep process: takes (index, build, module, signatures) units until None, and sends ("unit", proc,
    index, records, error) for each, ("yardstick", proc, (midpoint, seconds)) for each yardstick time
    and ("end", proc) when done."""
    runner = Runner(opts)
    clock = None
    if opts.yardstick_runs and proc < opts.yardstick_jobs:
        clock = YardstickClock(opts, lambda t: results.put(("yardstick", proc, t)))
        clock.begin()
        runner.tick = clock.tick
    try:
        while True:
            unit = units.get()
            if unit is None:
                break
            index, build, module, sigs = unit
            try:
                # An engines or requests unit names itself where a module's names its signatures.
                recs = runner.run_engines(build, sigs, module) if module in WHOLE else \
                    runner.run_unit(build, module, sigs)
                results.put(("unit", proc, index, recs, None))
            except Exception as e:  # a fault of the sweep itself: the module is left unfinished
                runner.close()
                results.put(("unit", proc, index, [], "%s %s: %r" % (build, module, e)))
    finally:
        runner.close()
        if clock:
            clock.finish()
        results.put(("end", proc))


class Tally:
    def __init__(self, out, slow_limit, floor=0.0, known_fast=()):
        self.out = open(out, "w", encoding="utf-8") if out else None
        self.floor, self.known_fast = floor, known_fast  # the fast-refusal rule (yardstick.judge)
        self.calls = 0
        self.failures = []
        self.slowest = []
        self.per_kind = collections.Counter()
        self.per_kind_fail = collections.Counter()
        self.statuses = collections.Counter()
        self.functions_done = 0
        self.peaks = []  # (peak resident bytes, record) of the largest peaks
        self.resident = []  # records of the engines cases that report the worker's VmRSS
        self.slow = []
        self.slow_limit = slow_limit
        self.refusals = collections.Counter()  # generic failures by kind
        self.budget = collections.Counter()  # budget refusals by reason
        self.slowest_budget = []
        self.answers = collections.defaultdict(collections.Counter)  # frame and engines calls by answer
        self.largest = {}  # kind: (bytes, record) of its largest reply
        self.budget_recs = []  # (process, record) of every budget refusal, logged once its ratio is known
        self.yardsticks = collections.defaultdict(list)  # process: [(midpoint, CPU seconds, elapsed seconds)]
        # The other calls, logged once rated: (process, record) lines of a file of their own.
        self.spool = tempfile.TemporaryFile("w+", encoding="utf-8")
        self.failed = {}  # the index of each failed record in failures, by its number
        self.seq = 0  # records numbered as they come
        self.past = collections.Counter()  # failures of the ratios, by kind
        self.rated = []  # (ratio, record) of the highest ratios of all calls
        self.requests = []  # every rated record of the requests kind (not its health checks)
        self.known_late = []  # backstop calls past twice the backstop that backstop_late.txt lists

    def record(self, rec, proc=None):
        self.seq += 1
        rec["n"] = self.seq
        if rec["kind"] != "health":
            self.calls += 1
            self.per_kind[rec["kind"]] += 1
            self.statuses[rec.get("status", rec.get("failure", "?")).split(":")[0]] += 1
            self.slowest.append((rec["elapsed"], rec))
            if "failure" not in rec and rec["elapsed"] > self.slow_limit:
                self.slow.append(rec)
            if len(self.slowest) > 2000:
                self.slowest.sort(key=lambda x: -x[0])
                del self.slowest[20:]
            if "refusal" in rec:
                self.refusals[rec["refusal"]] += 1
            if rec.get("bytes", 0) > self.largest.get(rec["kind"], (0,))[0]:
                self.largest[rec["kind"]] = (rec["bytes"], rec)
            if rec["kind"] in ("frame", "engines", "requests"):
                status = rec.get("status", "")
                self.answers[rec["kind"]][
                    "failure" if "failure" in rec else "result" if status == "ok" else
                    "result_too_large" if status == "error:result_too_large" else
                    "refused (%s)" % rec["refusal"] if "refusal" in rec else
                    "error" if status.startswith("error:") and rec["kind"] in WHOLE else status or "?"] += 1
            if rec.get("peak_rss") is not None:
                self.peaks.append((rec["peak_rss"], rec))
                if len(self.peaks) > 2000:
                    self.peaks.sort(key=lambda x: -x[0])
                    del self.peaks[PEAKS:]
            if "rss_start" in rec:
                self.resident.append(rec)
            if rec.get("known_late"):
                self.known_late.append(rec)
            if rec.get("refusal") == "budget":
                reason = rec.get("reason", "")
                self.budget[CALL_BUDGET if reason == CALL_BUDGET else re.sub(r"[0-9]+", "N", reason)[:60]] += 1
                self.slowest_budget.append((rec["elapsed"], rec))
                if len(self.slowest_budget) > 2000:
                    self.slowest_budget.sort(key=lambda x: -x[0])
                    del self.slowest_budget[30:]
                self.budget_recs.append((proc, rec))
        elif rec["module"] not in WHOLE:
            self.functions_done += 1
        if "failure" in rec:
            self.fail(rec)
        if rec.get("refusal") != "budget":
            self.spool.write(dumps([proc, rec]) + "\n")

    def fail(self, rec):
        self.failed[rec["n"]] = len(self.failures)
        self.failures.append(rec)
        self.per_kind_fail[rec["kind"]] += 1
        print("FAIL %(build)s %(module)s.%(function)s pos %(position)s %(kind)s %(label)s: "
              "%(failure)s (%(elapsed).2fs)" % rec, flush=True)

    def rate_refusals(self):
        """Gives each call its ratio to the yardstick its process timed nearest to it (with none, the nearest of
        any process), each budget refusal its class, fails those past their bounds (yardstick.judge) and logs
        them."""
        anywhere = [t for ts in self.yardsticks.values() for t in ts]

        def rate(proc, rec):
            when = rec.pop("at", None)
            yard = yardstick.nearest(self.yardsticks.get(proc) or anywhere, when) if when is not None else None
            failure = yardstick.rate_any(rec, yard, self.floor, self.known_fast)
            if failure:
                self.past[past_kind(failure)] += 1
                if rec["n"] in self.failed:
                    # A record failed already: the failures list holds it, the log's copy gets both.
                    old = self.failures[self.failed[rec["n"]]]
                    old["failure"] += "; " + failure
                    rec["failure"] = old["failure"]
                    for key in ("ratio", "yardstick", "wall_ratio", "cpu"):
                        old[key] = rec.get(key)
                else:
                    rec["failure"] = failure
                    self.fail(rec)
            if rec["kind"] == REQUESTS:
                self.requests.append(rec)
            if rec.get("ratio") is not None and rec["kind"] != "health":
                self.rated.append((rec["ratio"], rec))
                if len(self.rated) > 2000:
                    self.rated.sort(key=lambda x: -x[0])
                    del self.rated[yardstick.SHOW:]
            del rec["n"]
            if self.out:
                self.out.write(dumps(rec) + "\n")

        for proc, rec in self.budget_recs:
            rate(proc, rec)
        self.spool.seek(0)
        for line in self.spool:
            rate(*json.loads(line))
        self.spool.close()
        self.rated.sort(key=lambda x: -x[0])


def proc_status(pid, field):
    """A size of /proc/<pid>/status ("VmHWM", the peak resident set; "VmRSS", the resident set) in bytes, or
    None."""
    try:
        with open("/proc/%d/status" % pid) as f:
            for line in f:
                if line.startswith(field + ":"):
                    return int(line.split()[1]) * 1024
    except (OSError, ValueError, IndexError):
        pass
    return None


def reset_peak_rss(pid):
    """Resets the peak resident set of process `pid` to its resident set now."""
    try:
        with open("/proc/%d/clear_refs" % pid, "w") as f:
            f.write("5")
    except OSError:
        pass


def measure(rec, request_bytes, peak, held=0):
    """Logs a request's size and the worker's peak resident set during it; True when the peak, past what the
    worker held as the request began (`held`), passes the memory bound (a failure: the worker is then started
    again, so that what it kept weighs on no later call)."""
    rec["request_bytes"] = request_bytes
    if peak is not None:
        rec["peak_rss"] = peak
        if held:
            rec["held_rss"] = held
    over = memory_bound(request_bytes, None if peak is None else peak - min(held, peak))
    if over:
        rec["failure"] = rec["failure"] + "; " + over if "failure" in rec else over
    return over is not None


def memory_bound(request_bytes, peak):
    """The failure of a call whose peak resident set passes the bound its request's size allows, else None."""
    if peak is None:
        return None
    for below, most in MEMORY_BOUNDS:
        if request_bytes < below and peak > most:
            return "memory bound: peak %.2f GB for a request of %d bytes (under %d MB: at most %d GB)" % (
                peak / (1 << 30), request_bytes, below >> 20, most >> 30)
    return None


def load_signatures(opts):
    if opts.signatures.endswith(".jsonl") or opts.signatures.endswith(".json"):
        with open(opts.signatures, encoding="utf-8") as f:
            text = f.read()
    else:
        text = subprocess.run([opts.signatures], check=True, capture_output=True, text=True).stdout
    return [json.loads(line) for line in text.splitlines() if line.strip()]


def write_findings(path, failures, slow, slow_limit, header):
    def key(r):
        return (r["build"], r["module"], r["function"], r["position"], r["kind"])

    def line(r, what):
        return "%s %s.%s pos=%s kind=%s value=%s elapsed=%.2fs %s args=%s\n" % (
            r["build"], r["module"], r["function"], r["position"], r["kind"], r["label"], r["elapsed"], what,
            r.get("args", ""))

    with open(path, "w", encoding="utf-8") as f:
        f.write(header)
        f.write("\n# failures (%d)\n" % len(failures))
        for r in sorted(failures, key=key):
            f.write(line(r, r["failure"]))
        f.write("\n# answered, but after more than %gs (%d)\n" % (slow_limit, len(slow)))
        for r in sorted(slow, key=key):
            f.write(line(r, r["status"]))


def replay_one(opts, sock_dir, path):
    """The request file at path on a fresh worker of its build, alone, after the yardstick on a fresh worker
    of its own: its record (file, build, module, function, elapsed, status, refusal kind and reason, the
    yardstick's CPU and elapsed times, the call's CPU time and ratios, for a budget refusal its class, and the
    failure its ratio makes, as the sweep judges it)."""
    name = os.path.basename(path)
    build = name.split("-", 1)[0]
    with open(path, "rb") as f:
        data = f.read()
    text = (gzip.decompress(data) if name.endswith(".gz") else data).decode("utf-8")
    req = json.loads(text)
    # A request kept with the requests it needs sent before it (the datasets it names).
    setup = req.get("setup") if "request" in req and "type" not in req else None
    if setup is not None:
        text = req["request"]
        req = json.loads(text)
    yard = None
    if opts.yardstick_runs:
        got = time_yardstick(opts, sock_dir)[1]()
        if got[1] is None:
            print("yardstick: no budget refusal: %s" % got[2], flush=True)
        else:
            yard = got[1:]
    w = Worker(os.path.join(opts.build_dir, "worker_" + build), sock_dir, int(opts.mem_limit_gb * (1 << 30)))
    w.start()
    rec = {"file": name, "build": build, "module": req.get("module"), "function": req.get("function")}
    try:
        for s in setup or ():
            w.request(s, opts.long_timeout)
        reply, elapsed = w.request(text, opts.long_timeout)
        rec["elapsed"] = round(elapsed, 4)
        rec["status"] = reply_status(reply, library="module" in req, value=w.last_value) or "invalid"
        measure(rec, w.last_request, w.last_peak, w.last_held)
        if w.last_cpu is not None:
            rec["cpu"] = round(w.last_cpu, 3)
        if GENERIC in reply[:200]:
            rec["refusal"], rec["reason"] = w.failure_detail("%s.%s" % (rec["module"], rec["function"]))
        else:
            rec["reply"] = reply[:200]
        rec["long"] = "%s.%s" % (rec["module"], rec["function"]) in opts.long_calls
        failure = yardstick.rate_any(rec, yard, opts.fast_refusal)
        if failure:
            rec["failure"] = failure
    except socket.timeout:
        rec["failure"] = "timeout"
    except BadFrame as e:
        rec["failure"] = str(e)
    except WorkerDied as e:
        rec["failure"] = "crash: %s" % (w.died() or e)
    finally:
        w.stop()
    if yard is not None and "yardstick" not in rec:
        rec["yardstick"] = [round(t, 3) for t in yard]
    return rec


def replay(opts):
    """Each request file, --repeat times, by replay_one: one JSON line per send."""
    out = open(opts.out, "w", encoding="utf-8") if opts.out else None
    with tempfile.TemporaryDirectory(prefix="vorn-replay-") as sock_dir:
        for path in opts.replay:
            for _ in range(opts.repeat):
                rec = replay_one(opts, sock_dir, path)
                print(dumps(rec), flush=True)
                if out:
                    out.write(dumps(rec) + "\n")
                    out.flush()
    return 0


# The failures the ratios make (yardstick.judge).
RATED = re.compile(r"^(step refusal|call) (past|before) [0-9.]+x: ")


def past_kind(failure):
    """The counter of the failure `failure` a ratio made (yardstick.judge)."""
    return "fast refusal" if failure.startswith("step refusal before") else \
        "step refusal" if failure.startswith("step") else "call past"


def recheck(opts, sweep):
    """A call that failed by its ratio alone, on a machine its sweep kept busy, is sent again alone
    (replay_one, a fresh yardstick first): it fails only if it fails there too. The calls that pass alone are
    taken off the failures and returned as (sweep record, replayed record)."""
    passed = []
    if not opts.yardstick_runs:
        return passed
    targets = [r for r in sweep.failures if r.get("call") and all(RATED.match(part) for part in r["failure"].split("; "))]
    if not targets:
        return passed
    print("rechecking %d calls past their ratio alone" % len(targets), flush=True)
    with tempfile.TemporaryDirectory(prefix="vorn-recheck-") as sock_dir:
        for r in targets:
            alone = replay_one(opts, sock_dir, os.path.join(opts.calls_dir, r["call"]))
            if "failure" not in alone and alone.get("ratio") is not None:
                passed.append((r, alone))
                sweep.failures.remove(r)
                sweep.per_kind_fail[r["kind"]] -= 1
                for part in r["failure"].split("; "):
                    sweep.past[past_kind(part)] -= 1
            else:
                r["failure"] += "; alone: %s" % alone.get("failure", "not rated")
    return passed


def sanitized(opts):
    """--sanitized: the limits of a sanitizer build's workers, each the plain build's scaled."""
    global MEMORY_BOUNDS
    for name in ("timeout", "long_timeout", "refusal_wait", "slow_refusal", "slow", "keep_over"):
        setattr(opts, name, getattr(opts, name) * opts.sanitized)
    Worker.time_scale = opts.sanitized
    if opts.mem_limit_gb:
        os.environ["ASAN_OPTIONS"] = ":".join(
            o for o in (os.environ.get("ASAN_OPTIONS"), "hard_rss_limit_mb=%d" % (opts.mem_limit_gb * 1024)) if o)
    opts.mem_limit_gb = 0
    MEMORY_BOUNDS = ()


def arg_parser():
    """The sweep's options (bench/budget_calibration.py reads them too, to replay with the sweep's limits)."""
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--build-dir", default=os.path.join(ROOT, "build-rel"), help="where worker_sNNN are")
    ap.add_argument("--signatures", help="stress_signatures binary or its .jsonl output "
                    "(default: <build-dir>/tests/stress/stress_signatures)")
    ap.add_argument("--cases-dir", default=os.path.join(ROOT, "tests", "library"))
    ap.add_argument("--builds", help="comma-separated build ids (s000,s014)")
    ap.add_argument("--modules", help="regular expression on module names")
    ap.add_argument("--functions", help="regular expression on function names")
    ap.add_argument("--cases", default=",".join(k for k in KINDS if k != "backstop"),
                    help="hostile kinds: " + ",".join(KINDS) + " (all but backstop, which runs alone, by default)")
    ap.add_argument("--jobs", type=int, default=6, help="workers at a time")
    ap.add_argument("--timeout", type=float, default=10.0, help="seconds per call")
    ap.add_argument("--long-timeout", type=float, default=300.0,
                    help="seconds per call for the functions docs/budget.md lists as running long")
    ap.add_argument("--mem-limit-gb", type=float, default=6.0, help="address-space limit per worker (0: none)")
    ap.add_argument("--slow", type=float, default=5.0, help="list answered calls slower than this (seconds)")
    ap.add_argument("--refusal-wait", type=float, default=60.0,
                    help="seconds a call past --timeout is still waited for (to tell a late budget refusal from "
                    "a hang)")
    ap.add_argument("--slow-refusal", type=float, default=10.0,
                    help="a budget refusal slower than this fails, outside the long calls (seconds)")
    ap.add_argument("--out", help="JSON-lines log of every call")
    ap.add_argument("--findings", help="plain-text failure list, sorted by build, module, function")
    ap.add_argument("--calls-dir", help="keep the requests of failed and slow calls, and of budget refusals of "
                    "--keep-over seconds or more, one file each (named in the log's \"call\")")
    ap.add_argument("--keep-over", type=float, default=4.0, help="see --calls-dir (seconds)")
    ap.add_argument("--fast-refusal", type=float, default=yardstick.FLOOR, metavar="RATIO",
                    help="a loop the budget cuts before RATIO yardsticks fails (0: no floor), but the known ones "
                    "(tests/stress/fast_refusals.txt); rechecked alone as the other ratios are")
    ap.add_argument("--keep-refusals", action="store_true",
                    help="with --calls-dir, keep the request of every budget refusal, however quick "
                    "(bench/budget_calibration.py replays them)")
    ap.add_argument("--replay", nargs="+", metavar="FILE",
                    help="send each request file kept by --calls-dir (sNNN-... .json or .json.gz) to a fresh "
                    "worker of its build, one at a time, and print a JSON line for each")
    ap.add_argument("--repeat", type=int, default=1, help="with --replay: times to send each request")
    ap.add_argument("--yardstick-runs", type=int, default=2,
                    help="yardstick timings per sweep process at most (0: none, and no ratios)")
    ap.add_argument("--yardstick-every", type=float, default=60.0,
                    help="seconds from one yardstick timing of a sweep process to the next")
    ap.add_argument("--yardstick-jobs", type=int, default=0,
                    help="sweep processes that time the yardstick (0: all); the others' refusals are measured "
                    "against the nearest time of any")
    ap.add_argument("--sanitized", type=float, nargs="?", const=16.0, default=0.0, metavar="SCALE",
                    help="the workers are a sanitizer build (CI's build-ci), SCALE (16) times slower at worst: every "
                    "time limit SCALE times longer, no address-space limit (ASan reserves terabytes; "
                    "ASan's hard_rss_limit_mb stops a worker at --mem-limit-gb of resident memory instead) and no "
                    "memory bound (its shadow and quarantine inflate the resident set)")
    ap.add_argument("--backstop-ms", type=int, default=0, metavar="N",
                    help="start the workers (not the yardstick's) with VORN_CPU_BACKSTOP_MS=N, and fail any call "
                    "that is no long call, or request of another kind (N for each batch item or pipeline node), "
                    "that took more than 2N ms of CPU with no refusal by the CPU backstop")
    return ap


def main():
    ap = arg_parser()
    opts = ap.parse_args()
    if "backstop" in opts.cases.split(","):
        # Its workers' backstop is low: the other kinds' calls would meet it.
        if {k for k in opts.cases.split(",") if k} != {"backstop"}:
            ap.error("the backstop kind runs alone: --cases backstop")
        opts.backstop_ms = opts.backstop_ms or BACKSTOP_MS
    if opts.backstop_ms:
        Worker.extra_env = {"VORN_CPU_BACKSTOP_MS": str(opts.backstop_ms)}
    if opts.sanitized:
        sanitized(opts)
    if opts.replay:
        opts.long_calls = long_calls(os.path.join(ROOT, "docs", "budget.md"))
        return replay(opts)
    # The requests of the calls that fail by their ratios are kept (in a directory of the run's own unless
    # --calls-dir names one), so that they can be sent again alone (recheck).
    own_calls = None
    if not opts.calls_dir and opts.yardstick_runs:
        own_calls = opts.calls_dir = tempfile.mkdtemp(prefix="vorn-sweep-calls-")
    opts.kinds = set(k for k in opts.cases.split(",") if k)
    bad = opts.kinds - set(KINDS)
    if bad:
        ap.error("unknown kinds: " + ",".join(sorted(bad)))
    opts.mem_limit = int(opts.mem_limit_gb * (1 << 30))
    if opts.calls_dir:
        os.makedirs(opts.calls_dir, exist_ok=True)
    if not opts.signatures:
        opts.signatures = os.path.join(opts.build_dir, "tests", "stress", "stress_signatures")
    named_kinds = {"pairs", "caps", "heavy", "frame", "worst", "backstop"}
    opts.names = param_names.param_names(ROOT) if opts.kinds & named_kinds else {}
    opts.long_calls = long_calls(os.path.join(ROOT, "docs", "budget.md"))
    with open(os.path.join(ROOT, "tests", "stress", "backstop_late.txt"), encoding="utf-8") as f:
        opts.backstop_late = {line.split()[0] for line in f if line.strip() and not line.startswith("#")}
    opts.caps_exempt = set()
    with open(os.path.join(ROOT, "tests", "stress", "caps_exempt.txt"), encoding="utf-8") as f:
        for line in f:
            words = line.split()
            if len(words) >= 3 and not line.startswith("#"):
                opts.caps_exempt.add((words[0], words[1]))

    sigs = load_signatures(opts)
    builds = set(opts.builds.split(",")) if opts.builds else None
    mre = re.compile(opts.modules) if opts.modules else None
    fre = re.compile(opts.functions) if opts.functions else None
    units = collections.OrderedDict()
    # Only the engines kind asked for: no library calls, not even the base calls.
    for s in sigs if opts.kinds & LIBRARY_KINDS else ():
        if builds and s["build"] not in builds:
            continue
        if mre and not mre.search(s["module"]):
            continue
        if fre and not fre.search(s["function"]):
            continue
        units.setdefault((s["build"], s["module"]), []).append(s)
    # (build, kind, unit) of the engines and requests kinds.
    engine_units = [(b, kind, name) for kind in (ENGINES, REQUESTS) if kind in opts.kinds
                    for b, name, _ in whole_units(kind)
                    if not (builds and b not in builds) and not (mre and not mre.search(WHOLE[kind][0]))
                    and not (fre and not fre.search(name))]
    for b in {b for b, _ in units} | {b for b, _, _ in engine_units}:
        if not os.path.exists(os.path.join(opts.build_dir, "worker_" + b)):
            sys.exit("missing %s/worker_%s" % (opts.build_dir, b))

    with tempfile.TemporaryDirectory(prefix="vorn-sweep-") as sock_dir:
        opts.sock_dir = sock_dir
        tally = Tally(opts.out, opts.slow, opts.fast_refusal, yardstick.known_fast())
        nfun = sum(len(v) for v in units.values())
        print("sweep: %d functions in %d modules of %d builds%s, kinds %s, %d jobs" % (
            nfun, len(units), len({b for b, _ in units}),
            ", %d engines and requests units" % len(engine_units) if engine_units else "", ",".join(sorted(opts.kinds)),
            opts.jobs), flush=True)
        ctx = multiprocessing.get_context("fork")
        unit_q, result_q = ctx.Queue(), ctx.Queue()
        # The requests and engines units first (each some seconds of budget refusals), then the largest modules,
        # so that no big one is left for the end.
        order = [((build, kind), name) for build, kind, name in sorted(engine_units, key=lambda u: u[1] != REQUESTS)]
        order += sorted(units.items(), key=lambda u: -sum(1 + len(f["params"]) for f in u[1]))
        for i, ((build, module), fs) in enumerate(order):
            unit_q.put((i, build, module, fs))
        jobs = max(1, min(opts.jobs, len(order)))
        for _ in range(jobs):
            unit_q.put(None)
        started = time.monotonic()
        opts.yardstick_jobs = min(opts.yardstick_jobs or jobs, jobs)
        procs = [ctx.Process(target=sweep_process, args=(opts, i, unit_q, result_q), daemon=True)
                 for i in range(jobs)]
        for p in procs:
            p.start()
        errors = []
        pending, running = len(order), jobs
        last = started
        try:
            while pending or running:
                try:
                    message = result_q.get(timeout=5)
                except queue_module.Empty:
                    if not any(p.is_alive() for p in procs):
                        if pending:
                            errors.append("sweep processes ended with %d modules left" % pending)
                        break
                    continue
                if message[0] == "yardstick":
                    tally.yardsticks[message[1]].append(message[2])
                    continue
                if message[0] == "end":
                    running -= 1
                    continue
                _, proc, _, recs, error = message
                pending -= 1
                for rec in recs:
                    tally.record(rec, proc)
                if error:
                    errors.append(error)
                    print("sweep error in " + error, flush=True)
                if time.monotonic() - last > 60:
                    last = time.monotonic()
                    print("... %d/%d functions, %d calls, %d failures, %.0fs" % (
                        tally.functions_done, nfun, tally.calls, len(tally.failures), last - started), flush=True)
        finally:
            for p in procs:
                p.join(timeout=30)
                if p.is_alive():
                    p.terminate()
        wall = time.monotonic() - started

    sweep = tally
    sweep.rate_refusals()
    passed_alone = recheck(opts, sweep)
    if own_calls:
        shutil.rmtree(own_calls, ignore_errors=True)
    if sweep.out:
        sweep.out.close()
    sweep.slowest.sort(key=lambda x: -x[0])
    lines = ["calls: %d (%d functions), wall %.1fs, failures: %d" % (sweep.calls, sweep.functions_done, wall,
                                                                   len(sweep.failures))]
    lines.append("per kind (calls / failures): " + ", ".join(
        "%s %d/%d" % (k, sweep.per_kind[k], sweep.per_kind_fail[k]) for k in sorted(sweep.per_kind)))
    lines.append("replies: " + ", ".join("%s %d" % kv for kv in sorted(sweep.statuses.items())))
    by_build = collections.Counter(r["build"] for r in sweep.failures)
    if by_build:
        lines.append("failures by build: " + ", ".join("%s %d" % kv for kv in sorted(by_build.items())))
    by_type = collections.Counter(r["failure"].split(":")[0] for r in sweep.failures)
    if by_type:
        lines.append("failures by type: " + ", ".join("%s %d" % kv for kv in sorted(by_type.items())))
    if sweep.refusals:
        lines.append("generic failures by kind: " + ", ".join("%s %d" % kv for kv in sorted(sweep.refusals.items())))

    def largest(size, r):
        return "%d bytes (%s %s.%s %s %s: %s)" % (size, r["build"], r["module"], r["function"], r["kind"],
                                                  r["label"][:60], r.get("status", r.get("failure")))

    if sweep.largest:
        lines.append("largest reply: " + largest(*max(sweep.largest.values(), key=lambda x: x[0])))
    for kind in ("frame", "engines", "requests"):
        if kind in opts.kinds:
            lines.append("%s: %d calls: %s; largest reply %s" % (
                kind, sweep.per_kind[kind], ", ".join("%s %d" % kv for kv in sweep.answers[kind].most_common()),
                largest(*sweep.largest[kind]) if kind in sweep.largest else "none"))
    lines.append("slowest calls:")
    for e, r in sweep.slowest[:20]:
        lines.append("  %.2fs %s %s.%s pos %s %s %s %s" % (e, r["build"], r["module"], r["function"], r["position"],
                                                         r["kind"], r["label"], r.get("status", r.get("failure"))))
    nbudget = sum(sweep.budget.values())
    lines.append("budget refusals: %d (%s)" % (nbudget, ", ".join(
        "%s %d" % (k, n) for k, n in sweep.budget.most_common(8))))
    if nbudget:
        sweep.slowest_budget.sort(key=lambda x: -x[0])
        lines.append("slowest budget refusals:")
        for e, r in sweep.slowest_budget[:30]:
            lines.append("  %.2fs %s %s.%s %s %s %s%s" % (
                e, r["build"], r["module"], r["function"], r["kind"], r["label"][:60], r.get("args", "")[:120],
                " (%s)" % r["reason"] if r.get("reason") != CALL_BUDGET else ""))
    if opts.yardstick_runs:
        lines += yardstick.summary([r for _, r in sweep.budget_recs],
                                   [(p,) + t[1:] for p, ts in sweep.yardsticks.items() for t in ts],
                                   rated=[r for _, r in sweep.rated], past=sweep.past)
    late = [r for r in sweep.known_late]
    if late:
        lines.append("past twice the backstop, known (backstop_late.txt; not failures): %d" % len(late))
        for r in late[:20]:
            lines.append("  %.2fs %s %s.%s %s" % (r["cpu"], r["build"], r["module"], r["function"], r["label"][:60]))
    if passed_alone:
        lines.append("past their ratio in the sweep but not alone (load; not failures): %d" % len(passed_alone))
        for r, alone in passed_alone:
            lines.append("  %.2fx in the sweep, %.2fx alone: %s %s.%s %s %s" % (
                r["ratio"], alone["ratio"], r["build"], r["module"], r["function"], r["kind"], r["label"][:70]))
    if sweep.slow:
        lines.append("answered after more than %gs: %d calls" % (opts.slow, len(sweep.slow)))
    sweep.peaks.sort(key=lambda x: -x[0])
    over = [r for r in sweep.failures if "memory bound" in r["failure"]]
    lines.append("largest peaks (resident bytes during one call; %d past the memory bound):" % len(over))
    for peak, r in sweep.peaks[:PEAKS]:
        lines.append("  %.3f GB %s %s.%s %s %s, request %d bytes%s" % (
            peak / (1 << 30), r["build"], r["module"], r["function"], r["kind"], r["label"][:60],
            r["request_bytes"], " (memory bound)" if "memory bound" in r.get("failure", "") else ""))
    if sweep.requests:
        lines.append("requests (CPU, ratio to the yardstick, peak resident set, request bytes, answer):")
        for r in sweep.requests:
            lines.append("  %-22s %-52s %6.2fs %6s %6.0f MB %10d B  %s%s%s" % (
                r["function"][:22], r["label"][:52], r.get("cpu") or 0,
                "%.2fx" % r["ratio"] if r.get("ratio") is not None else "-", (r.get("peak_rss") or 0) / 2**20,
                r.get("request_bytes") or 0, r.get("failure") or r.get("refusal") and "%s: %s" % (
                    r["refusal"], r.get("reason", "")[:50]) or r.get("status", "?"),
                "; idle VmRSS %.0f MB, store %.0f MB" % (r["idle_rss"] / 2**20, r["store_bytes"] / 2**20)
                if r.get("idle_rss") is not None else "",
                ", pings %d us (%d us fresh)" % (r["ping_us"], r["fresh_ping_us"]) if r.get("ping_us") else ""))
    for r in sweep.resident:
        lines.append("resident: %s %s: VmRSS %.1f MB before, %s after" % (
            r["function"], r["case"], (r["rss_start"] or 0) / (1 << 20),
            "%.1f MB" % (r["rss_end"] / (1 << 20)) if r["rss_end"] is not None else "unknown"))
    summary = "\n".join(lines) + "\n"
    print(summary, end="")
    if opts.findings:
        write_findings(opts.findings, sweep.failures, sweep.slow, opts.slow, "# stress sweep, kinds %s\n# %s" % (
            ",".join(sorted(opts.kinds)), summary.replace("\n", "\n# ").rstrip("# ") + "\n"))
    if errors:
        print("sweep errors: " + "; ".join(errors))
        return 2
    return 1 if sweep.failures else 0


if __name__ == "__main__":
    sys.exit(main())
