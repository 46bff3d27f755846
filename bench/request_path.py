#!/usr/bin/env python3
"""The request path, whole call, beside an older worker: each row's request
sent to two workers in turns (old, new, old, new, ...), both pinned to the
same cores, and the medians printed side by side with their ratio.

Not part of CI.

    bench/request_path.py [--old DIR] [--new DIR] [--base REV] [--cores 1,3] [--cpus 2,3,4]
                          [--rounds 7] [--only NAME,...] [--hashes]

--new DIR holds this tree's worker_s000 and worker_s008 (default: build
them, Release, in build-reqbench); --old DIR an older tree's (default:
check out --base, 8b1cabd0 by default, into a temporary worktree and build
them there). --cores lists the core counts to run at: at k cores both
workers run under taskset on the first k CPUs of --cpus. A row's time is
the median over the rounds of each round's mean call time (a round sends
the request `reps` times in a row); the ratio is the median of the rounds'
new / old. The requests are built before the timing, so the client's time
in a call is its send and receive alone.

Each row's reply is hashed (SHA-256) on both sides: `same` where the old
worker answers the same bytes. --hashes prints the new worker's hashes
alone, to compare a change with the tree before it.
"""
import argparse
import hashlib
import os
import random
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from peer import Worker  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BUILDS = ("s000", "s008")


def log(*a):
    print(*a, file=sys.stderr, flush=True)


def build(tree, out):
    subprocess.run(["cmake", "-S", tree, "-B", out, "-G", "Ninja", "-DCMAKE_BUILD_TYPE=Release", "-DVORN_TESTS=OFF"],
                   check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["ninja", "-C", out] + ["worker_" + b for b in BUILDS], check=True, stdout=subprocess.DEVNULL)
    return out


def floats(n, seed):
    rng = random.Random(seed)
    return "[" + ",".join(repr(rng.random()) for _ in range(n)) + "]"


def library(module, function, *args):
    return '{"type":"library_execute","module":"%s","function":"%s","args":[%s]}' % (module, function, ",".join(args))


def values_of_bytes(size):
    # A random double's repr is about 19 bytes with its comma.
    return max(1, size // 19)


def rows():
    """(name, build, request text, reps a round, request after it untimed or None)."""
    out = []
    out.append(("ping", "s000", '{"type":"ping"}', 2000, None))
    tiny = library("forecast_metrics", "base_rate", "[1,0,1]")
    out.append(("tiny library call", "s008", tiny, 2000, None))
    out.append(("library call, 1 MB", "s008", library("forecast_metrics", "base_rate", floats(values_of_bytes(1 << 20), 1)),
                40, None))
    out.append(("library call, 30 MB", "s008",
                library("forecast_metrics", "base_rate", floats(values_of_bytes(30 << 20), 2)), 2, None))
    rng = random.Random(3)
    q_rows = "[" + ",".join("[%d,%r]" % (rng.randrange(100), rng.random()) for _ in range(100_000)) + "]"
    out.append(("query over 100,000 inline rows", "s000",
                '{"type":"query_execute","columns":["g","x"],"rows":%s,"ops":[{"op":"aggregate","by":"g",'
                '"aggs":[{"agg":"sum","value":"x"}]}]}' % q_rows, 10, None))
    rng = random.Random(4)
    d_rows = []
    size = 0
    while size < 20 << 20:
        r = "[%d,%r,%r,%r]" % (rng.randrange(1000), rng.random(), rng.random() * 1000, rng.random())
        d_rows.append(r)
        size += len(r) + 1
    out.append(("dataset_open, 20 MB", "s000",
                '{"type":"dataset_open","name":"bench","value":{"columns":["k","a","b","c"],"rows":[%s]}}'
                % ",".join(d_rows), 1, '{"type":"dataset_close","handle":"bench"}'))
    out.append(("batch of 1,000 tiny calls", "s008",
                '{"type":"batch_execute","requests":[%s]}'
                % ",".join(['{"module":"forecast_metrics","function":"base_rate","args":[[1,0,1]]}'] * 1000), 20, None))
    out.append(("fft.fft, 4,096 values", "s008", library("fft", "fft", floats(4096, 5)), 50, None))
    out.append(("fft.fft, 262,144 values", "s008", library("fft", "fft", floats(262_144, 6)), 2, None))
    for runs, reps in ((10_000, 20), (1_000_000, 1)):
        out.append(("monte_carlo, %s runs" % format(runs, ","), "s000",
                    '{"engine_type":"monte_carlo","runs":%d,"seed":7,"variables":[{"name":"x","distribution":"normal",'
                    '"params":{"mean":1,"std":2}},{"name":"y","distribution":"uniform","params":{"low":0,"high":3}}],'
                    '"objective_function":"x * y"}' % runs, reps, None))
    return out


class Side:
    def __init__(self, label, directory, cpus):
        self.label = label
        self.tmp = tempfile.mkdtemp(prefix="vorn-reqpath-")
        self.workers = {}
        for b in BUILDS:
            binary = os.path.join(directory, "worker_" + b)
            w = Worker(binary, os.path.join(self.tmp, b + ".sock"))
            subprocess.run(["taskset", "-a", "-p", "-c", cpus, str(w.proc.pid)], check=True, stdout=subprocess.DEVNULL)
            self.workers[b] = w

    def round(self, build, text, reps, after):
        w = self.workers[build]
        data = text.encode()
        total = 0.0
        reply = None
        for _ in range(reps):
            t = time.perf_counter()
            reply = w.ask(data)
            total += time.perf_counter() - t
            if after:
                w.ask(after)
        return total / reps, reply

    def close(self):
        for w in self.workers.values():
            try:
                w.ask('{"type":"shutdown"}')
            except Exception:
                pass
            w.close()
        shutil.rmtree(self.tmp, ignore_errors=True)


def fmt(t):
    return "%.1f us" % (t * 1e6) if t < 1e-3 else "%.2f ms" % (t * 1e3)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--old", default="")
    ap.add_argument("--new", default="")
    ap.add_argument("--base", default="8b1cabd0")
    ap.add_argument("--cores", default="1,3")
    ap.add_argument("--cpus", default="2,3,4")
    ap.add_argument("--rounds", type=int, default=7)
    ap.add_argument("--only", default="")
    ap.add_argument("--hashes", action="store_true")
    args = ap.parse_args()

    new_dir = args.new or build(ROOT, os.path.join(ROOT, "build-reqbench"))
    old_dir = args.old
    if not old_dir and not args.hashes:
        tree = os.path.join(ROOT, "build-reqbench-base")
        if not os.path.isdir(tree):
            subprocess.run(["git", "-C", ROOT, "worktree", "add", "--detach", tree, args.base], check=True,
                           stdout=subprocess.DEVNULL)
        old_dir = build(tree, os.path.join(tree, "build"))
    log("generating requests")
    table = rows()
    if args.only:
        keep = args.only.split(",")
        table = [r for r in table if any(k in r[0] for k in keep)]
    cpus = args.cpus.split(",")

    if args.hashes:
        side = Side("new", new_dir, ",".join(cpus))
        for name, b, text, _, after in table:
            _, reply = side.round(b, text, 1, after)
            print("%-34s %s" % (name, hashlib.sha256(reply.encode()).hexdigest()))
        side.close()
        return

    print("| row | cores | old | new | new / old | reply |")
    print("|---|---|---|---|---|---|")
    for k in [int(c) for c in args.cores.split(",")]:
        pin = ",".join(cpus[:k])
        old, new = Side("old", old_dir, pin), Side("new", new_dir, pin)
        for name, b, text, reps, after in table:
            # One untimed round each: the pages of the first large frame.
            _, old_reply = old.round(b, text, 1, after)
            _, new_reply = new.round(b, text, 1, after)
            if new_reply.startswith('{"error"'):
                raise RuntimeError(name + ": " + new_reply[:300])
            to, tn, ratio = [], [], []
            for _ in range(args.rounds):
                a, _ = old.round(b, text, reps, after)
                c, _ = new.round(b, text, reps, after)
                to.append(a)
                tn.append(c)
                ratio.append(c / a)
            same = "same" if old_reply == new_reply else "differs"
            print("| %s | %d | %s | %s | %.2f | %s |" % (name, k, fmt(statistics.median(to)), fmt(statistics.median(tn)),
                                                         statistics.median(ratio), same), flush=True)
        old.close()
        new.close()


if __name__ == "__main__":
    main()
