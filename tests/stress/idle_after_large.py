"""How a worker that has answered a large request serves what follows, measured from outside (not a test):

- `latency`: pings right after a 98 MB request (kalman.mat_scale of a 7,000 x 7,000 matrix, refused
  as result_too_large) with no gap between them, beside a fresh worker's, in windows that turn about;
  with the resident sets.
- `stream`: a worker holding 196 MB of datasets answers the large request, then a small request every
  5 ms: the resident set after each, against the idle bound (the resident limit and the slack).
- `large`: the wall time of back-to-back large requests on one worker (the median after the first).
- `backstop`: dataset_open requests of 143 to 240 MB on a worker under VORN_CPU_BACKSTOP_MS, each sent
  twice: the reply, the worker's CPU for it and the CPU its refusal names.
- `idle`: a worker holding a dataset of 3,000,000 rows answers one large request (group-bys whose requests
  are padded past 1 MiB, a window, a join, a dataset_open of a 131 MB text), then a ping, right away or
  after a pause: VmRSS 0.1, 1 and 5 s after the ping against the resident state plus 64 MB (exit status 1
  past it), and the ping's time beside a fresh worker's.

    python3 tests/stress/idle_after_large.py --build-dir build latency
    python3 tests/stress/idle_after_large.py --build-dir build idle --kinds group-by
"""
import argparse
import os
import random
import re
import socket
import statistics
import struct
import subprocess
import sys
import tempfile
import time

SLACK = 64 << 20
IDLE_BOUND = 536_870_912 + SLACK
PING = b'{"type":"ping"}'


def frame(payload):
    return struct.pack(">I", len(payload)) + payload


class Worker:
    def __init__(self, build_dir, build="s012", env=None):
        self.dir = tempfile.mkdtemp(prefix="vorn-idle-")
        self.path = os.path.join(self.dir, "w.sock")
        e = dict(os.environ)
        e.update(env or {})
        e["VORN_FAILURE_DETAIL"] = "1"
        self.err_path = os.path.join(self.dir, "stderr")
        self.err = open(self.err_path, "wb")
        self.proc = subprocess.Popen([os.path.join(build_dir, "worker_" + build), "--server", self.path],
                                     env=e, stdout=subprocess.DEVNULL, stderr=self.err)
        for _ in range(500):
            if os.path.exists(self.path):
                break
            time.sleep(0.01)
        self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.sock.connect(self.path)
        self.read_frame()  # the banner

    def read_exact(self, n):
        buf = bytearray(n)
        view = memoryview(buf)
        got = 0
        while got < n:
            r = self.sock.recv_into(view[got:], n - got)
            if r == 0:
                raise EOFError("the worker closed the connection")
            got += r
        return bytes(buf)

    def read_frame(self):
        (n,) = struct.unpack(">I", self.read_exact(4))
        return self.read_exact(n)

    def request(self, payload):
        self.sock.sendall(frame(payload))
        return self.read_frame()

    def rss(self):
        with open("/proc/%d/status" % self.proc.pid) as f:
            for line in f:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1]) * 1024
        return 0

    def cpu(self):
        with open("/proc/%d/stat" % self.proc.pid) as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")

    def stderr(self):
        self.err.flush()
        with open(self.err_path, "rb") as f:
            return f.read().decode("utf-8", "replace")

    def close(self):
        try:
            self.request(b'{"type":"","engine_type":"shutdown"}')
        except (OSError, EOFError):
            pass
        self.sock.close()
        try:
            self.proc.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
        self.err.close()


def matrix(n):
    row = b"[" + b"1," * (n - 1) + b"1]"
    return b"[" + b",".join([row] * n) + b"]"


def large_request():
    return b'{"type":"library_execute","module":"kalman","function":"mat_scale","args":[' + matrix(7000) + b",2]}"


def ping_times(w, count):
    out = []
    for _ in range(count):
        t = time.perf_counter_ns()
        w.request(PING)
        out.append((time.perf_counter_ns() - t) / 1000)
    return out


def latency(opts):
    """A worker that answered the large request and a fresh one, both started now, pinged in windows of 200
    back to back that turn about (which goes first alternates); the medians of the windows' means."""
    big = large_request()
    fresh, large = Worker(opts.build_dir), Worker(opts.build_dir)
    ping_times(fresh, 200)
    ping_times(large, 200)
    reply = large.request(big)
    assert reply.startswith(b'{"error":"result_too_large'), reply[:200]
    windows = {"fresh": [], "after": []}
    rss_first = None
    for i in range(opts.windows):
        order = [("after", large), ("fresh", fresh)]
        if i % 2:
            order.reverse()
        for kind, w in order:
            windows[kind].append(statistics.mean(ping_times(w, 200)))
            if kind == "after" and rss_first is None:
                rss_first = w.rss()
    f, a = statistics.median(windows["fresh"]), statistics.median(windows["after"])
    print("%s: ping fresh %.1f us, after the large request %.1f us (ratio %.2f); RSS fresh %.0f MB, after the "
          "large request %.0f MB after its first window, %.0f MB at the end" % (
              opts.build_dir, f, a, a / f, fresh.rss() / 1e6, rss_first / 1e6, large.rss() / 1e6))
    fresh.close()
    large.close()


def stream(opts):
    big = large_request()
    w = Worker(opts.build_dir)
    zeros = b"[" + b"0," * (49 * 1000 * 1000 - 1) + b"0]"  # 98 MB
    for name in (b"a", b"b"):
        r = w.request(b'{"type":"dataset_open","name":"' + name + b'","value":' + zeros + b"}")
        assert b'"handle"' in r, r[:200]
    print("datasets open: %s; RSS %.0f MB" % (w.request(b'{"type":"dataset_list"}')[:200], w.rss() / 1e6))
    reply = w.request(big)
    assert reply.startswith(b'{"error":"result_too_large'), reply[:200]
    print("after the large request: RSS %.0f MB" % (w.rss() / 1e6))
    small = b'{"type":"library_execute","module":"kalman","function":"mat_mul","args":[[[1,2],[3,4]],[[5,6],[7,8]]]}'
    rss = []
    for i in range(opts.requests):
        w.request(small)
        rss.append(w.rss())
        time.sleep(0.005)
    print("RSS after each small request (MB), first 10: %s" % " ".join("%.0f" % (x / 1e6) for x in rss[:10]))
    # The first is read as its reply comes, while the worker may still be handing memory back.
    later = rss[1:]
    print("as the first reply came %.0f MB; from the second on: min %.0f, max %.0f MB; bound %d bytes (%s)" % (
        rss[0] / 1e6, min(later) / 1e6, max(later) / 1e6, IDLE_BOUND,
        "within" if max(later) <= IDLE_BOUND else "PAST it"))
    w.close()


def large(opts):
    big = large_request()
    times, cpus = [], []
    w = Worker(opts.build_dir)
    for i in range(opts.requests):
        t, c = time.perf_counter(), w.cpu()
        reply = w.request(big)
        times.append(time.perf_counter() - t)
        cpus.append(w.cpu() - c)
        assert reply.startswith(b'{"error":"result_too_large'), reply[:200]
    print("back-to-back large requests (ms): %s; median after the first %.1f ms, its CPU %.0f ms" % (
        " ".join("%.0f" % (x * 1000) for x in times), statistics.median(times[1:]) * 1000,
        statistics.median(cpus[1:]) * 1000))
    w.close()


def digit_table(columns, rows=1_000_000):
    rng = random.Random(columns)
    cols = ",".join('"c%d"' % i for i in range(columns)).encode()
    digits = rng.randbytes(columns * rows).translate(bytes(48 + b % 10 for b in range(256)))
    slot = 2 * columns + 2
    body = bytearray((b"[" + b"0," * (columns - 1) + b"0],") * rows)
    for k in range(columns):
        body[1 + 2 * k::slot] = digits[k::columns]
    body[-1:] = b"]"
    return b'{"columns":[' + cols + b'],"rows":[' + bytes(body) + b"}"


PASSED = re.compile(r"call CPU backstop passed \((\d+) ms")


def backstop(opts):
    w = Worker(opts.build_dir, env={"VORN_CPU_BACKSTOP_MS": str(opts.backstop_ms)})
    for columns in (70, 80, 90, 120):
        value = digit_table(columns)
        text = b'{"type":"dataset_open","name":"t","value":' + value + b"}"
        for attempt in (1, 2):
            seen = len(w.stderr())
            cpu = w.cpu()
            reply = w.request(text)
            used = w.cpu() - cpu
            m = PASSED.search(w.stderr()[seen:]) or PASSED.search(reply[:400].decode())
            print("%5.0f MB #%d: CPU %4.0f ms, refused at %s ms: %s" % (
                len(text) / 1e6, attempt, used * 1000, m.group(1) if m else "-", reply[:110].decode()))
            if b'"handle"' in reply:
                h = re.search(rb'"handle":"(ds_\d+)"', reply).group(1)
                w.request(b'{"type":"dataset_close","handle":"' + h + b'"}')
    w.close()


IDLE_COLUMNS = ["g", "h", "x", "y", "z"]


def idle_table(rows, seed):
    """A dataset value of `rows` rows: g below 1,000,000 (about 950,000 groups in 3,000,000 rows), h below
    1,000, three floats of 6 to 17 decimals; 67 bytes a row."""
    rng = random.Random(seed)
    r, body = rng.random, []
    for _ in range(rows):
        body.append("[%d,%d,%.12f,%.17f,%.6f]" % (int(r() * 1e6), int(r() * 1000), r() * 1e5, r(), r() * 1e6))
    return ('{"columns":%s,"rows":[%s]}' % (json_list(IDLE_COLUMNS), ",".join(body))).encode()


def json_list(names):
    return "[" + ",".join('"%s"' % n for n in names) + "]"


def query(ops, tables=""):
    return ('{"type":"query_execute","dataset":"ds_1","columns":%s%s,"ops":%s' % (
        json_list(IDLE_COLUMNS), tables, ops)).encode()


# A query's table kept beside its dataset: a 64-bit float a cell and a bit for whether it is null.
def table_bytes(rows, columns):
    return rows * columns * 8 + columns * (rows + 7) // 8


IDLE_ROWS = 3_000_000


def idle_kinds():
    """Each large request: its text, the start its reply must have, and the tables (rows, columns) that
    queries keep beside their datasets once it has been answered."""
    # Spaces before the closing brace: requests past 1 MiB, under the larger query memory bound. By g, a
    # 46 MB reply; by g and h, about 3,000,000 groups, a result past the reply frame.
    pad = b" " * (1 << 20) + b"}"
    group_by = query('[{"op":"aggregate","by":"g","aggs":[{"agg":"sum","value":"x"},{"agg":"avg","value":"y"}]}]')
    group_by += pad
    by_two = query('[{"op":"aggregate","by":["g","h"],"aggs":[{"agg":"sum","value":"x"}]}]') + pad
    medians = query('[{"op":"aggregate","by":"g","aggs":[%s]},{"op":"limit","count":1000}]' % ",".join(
        '{"agg":"%s","value":"%s"}' % p for p in (("median", "z"), ("var", "x"), ("min", "y"), ("count", "h"))))
    medians += pad
    window = query('[{"op":"window","fn":"cumulative","agg":"sum","value":"x","partition_by":["h"],'
                   '"order_by":["g"],"as":"run"},{"op":"limit","count":1000}]') + b"}"
    # About 1,000,000 rows with g below 333,333, each joined with its one row of 1,000 keys.
    join = query('[{"op":"filter","predicate":{"nodes":[{"op":130,"column":"g"},{"op":0,"value":333333},'
                 '{"op":100,"left":0,"right":1}]}},{"op":"join","table":"k","on":"h"},{"op":"limit","count":1000}]',
                 ',"tables":[{"name":"k","dataset":"ds_2","columns":["h","w"]}]') + b"}"
    opened = b'{"type":"dataset_open","name":"more","value":' + idle_table(2_000_000, 2) + b"}"
    base = [(IDLE_ROWS, len(IDLE_COLUMNS))]
    return {
        "group-by": (group_by, b'{"result"', base),
        "group-by-2": (by_two, b'{"error":"result_too_large', base),
        "medians": (medians, b'{"result"', base),
        "window": (window, b'{"result"', base),
        "join": (join, b'{"result"', base + [(1000, 2)]),
        "dataset_open": (opened, b'{"handle":"ds_3"', []),
    }


def idle(opts):
    """Each kind on a fresh worker that holds the 3,000,000 rows (ds_1) and 1,000 keys (ds_2): the large
    request, then a ping right away or after a pause; VmRSS at 0.1, 1 and 5 s after the ping. The resident
    state is what the store holds: the datasets' texts (dataset_list's bytes) and the tables kept beside
    them (table_bytes). Exit status 1 when a sample is past it by more than 64 MB."""
    t0 = time.perf_counter()
    base = idle_table(IDLE_ROWS, 1)
    keys = ('{"columns":["h","w"],"rows":[%s]}' % ",".join("[%d,%d]" % (i, i * 7 % 1000) for i in range(1000)))
    kinds = idle_kinds()
    wanted = opts.kinds.split(",") if opts.kinds else list(kinds)
    print("texts made in %.1f s: %d bytes of %d rows" % (time.perf_counter() - t0, len(base), IDLE_ROWS))
    fresh = Worker(opts.build_dir, opts.build)
    fresh_ping = statistics.median(ping_times(fresh, 200))
    fresh.close()
    failures = 0
    for kind in wanted:
        request, start, tables = kinds[kind]
        for pause in opts.pauses:
            w = Worker(opts.build_dir, opts.build)
            for name, value in ((b"t", base), (b"k", keys.encode())):
                r = w.request(b'{"type":"dataset_open","name":"' + name + b'","value":' + value + b"}")
                assert b'"handle"' in r, r[:200]
            w.request(PING)
            before = w.rss()
            t = time.perf_counter()
            reply = w.request(request)
            took = time.perf_counter() - t
            ok = reply.startswith(start)
            after_reply = w.rss()
            if pause:
                time.sleep(pause)
            t = time.perf_counter_ns()
            w.request(PING)
            pinged = time.perf_counter()
            ping_us = (time.perf_counter_ns() - t) / 1000
            samples = []
            for at in (0.1, 1.0, 5.0):
                time.sleep(max(0.0, pinged + at - time.perf_counter()))
                samples.append(w.rss())
            later = statistics.median(ping_times(w, 200))
            listed = w.request(b'{"type":"dataset_list"}')
            texts = int(re.search(rb'"count":\d+,"bytes":(\d+)\}$', listed).group(1))
            state = texts + sum(table_bytes(*shape) for shape in tables)
            within = ok and max(samples) <= state + SLACK
            failures += not within
            print("%-12s pause %4.0f ms: %s in %.2f s; RSS before %.0f MB, after the reply %.0f MB; after the ping "
                  "(%.0f us; then %.1f us, fresh %.1f us) at 0.1/1/5 s: %s MB; resident state %.0f MB (texts %.0f), "
                  "bound %.0f MB: %s" % (
                      kind, pause * 1000, reply[:40].decode("utf-8", "replace") if not ok else "answered", took,
                      before / 1e6, after_reply / 1e6, ping_us, later, fresh_ping,
                      "/".join("%.0f" % (x / 1e6) for x in samples), state / 1e6, texts / 1e6,
                      (state + SLACK) / 1e6, "within" if within else "PAST it"))
            w.close()
    return 1 if failures else 0


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--build-dir", required=True)
    sub = ap.add_subparsers(dest="what", required=True)
    p = sub.add_parser("latency")
    p.add_argument("--windows", type=int, default=20)
    p = sub.add_parser("stream")
    p.add_argument("--requests", type=int, default=200)
    p = sub.add_parser("large")
    p.add_argument("--requests", type=int, default=8)
    p = sub.add_parser("backstop")
    p.add_argument("--backstop-ms", type=int, default=200)
    p = sub.add_parser("idle")
    p.add_argument("--kinds", help="of group-by, group-by-2, medians, window, join, dataset_open (default: all)")
    p.add_argument("--pauses", type=float, nargs="+", default=[0.0, 0.05],
                   help="seconds between the large request's reply and the ping")
    p.add_argument("--build", default="s021")
    opts = ap.parse_args()
    return {"latency": latency, "stream": stream, "large": large, "backstop": backstop,
            "idle": idle}[opts.what](opts)


if __name__ == "__main__":
    sys.exit(main())
