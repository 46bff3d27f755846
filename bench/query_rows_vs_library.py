#!/usr/bin/env python3
"""A query's table built from inline rows beside the library's call decoder
reading the same rows, whole requests on one worker, in turns.

Not part of CI. The rows (1,000,000 x 8 numbers of two decimals by default,
one seeded generator) go once as the "rows" of a query_execute with a plain
limit of 10 (the table build is most of its time) and once as the
List[List[Float64]] argument of serialization_io.weights_to_string with no
names (the call answers "" once its arguments are read). Each round sends
the query, then the call, to every worker given, so a drift of the
machine's speed falls on all alike; the figures are the medians over the
rounds of the whole request (its text sent to its reply read) and of the
ratio query / call within a round.

    bench/query_rows_vs_library.py [--worker PATH ...] [--rounds 7] [--rows N] [--cols C] [--cores 4-6]

--worker names a worker_s021 binary (default build-rel/worker_s021); give
it again for another build (a tree before a change, say) to time both in
the same rounds. --cores pins each worker to those CPUs (taskset).
"""
import argparse
import json
import os
import random
import statistics
import subprocess
import sys
import tempfile
import time

from peer import Worker

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def rows_text(n, cols):
    rng = random.Random(42)
    return json.dumps([[round(rng.uniform(0, 1000), 2) for _ in range(cols)] for _ in range(n)],
                      separators=(",", ":"))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--worker", action="append", default=[])
    ap.add_argument("--rounds", type=int, default=7)
    ap.add_argument("--rows", type=int, default=1_000_000)
    ap.add_argument("--cols", type=int, default=8)
    ap.add_argument("--cores", default="")
    args = ap.parse_args()
    binaries = args.worker or [os.path.join(ROOT, "build-rel", "worker_s021")]

    text = rows_text(args.rows, args.cols)
    names = json.dumps(["c%d" % j for j in range(args.cols)])
    query = ('{"type":"query_execute","columns":%s,"rows":%s,"ops":[{"op":"limit","count":10}]}'
             % (names, text)).encode()
    call = ('{"type":"library_execute","module":"serialization_io","function":"weights_to_string","args":[[],%s]}'
            % text).encode()
    print("rows text: %d rows x %d columns, %.1f MB" % (args.rows, args.cols, len(text) / 1e6), file=sys.stderr)
    del text

    tmp = tempfile.mkdtemp(prefix="vorn_qrows_")
    workers = []
    for i, b in enumerate(binaries):
        w = Worker(b, os.path.join(tmp, "w%d.sock" % i))
        if args.cores:
            subprocess.run(["taskset", "-a", "-p", "-c", args.cores, str(w.proc.pid)], check=True,
                           stdout=subprocess.DEVNULL)
        for req, want in ((query, '{"result":{"columns":'), (call, '{"result":""}')):
            reply = w.ask(req)  # warm-up
            if not reply.startswith(want):
                raise RuntimeError("%s: %s" % (b, reply[:300]))
        workers.append(w)

    times = [{"query": [], "call": [], "ratio": []} for _ in workers]
    for _ in range(args.rounds):
        for w, t in zip(workers, times):
            for key, req in (("query", query), ("call", call)):
                t0 = time.perf_counter()
                w.ask(req)
                t[key].append(time.perf_counter() - t0)
            t["ratio"].append(t["query"][-1] / t["call"][-1])
    for w in workers:
        w.close()

    print("| worker | query_execute, limit 10 | library call | query / call |")
    print("|---|---|---|---|")
    for b, t in zip(binaries, times):
        print("| %s | %.3f s | %.3f s | %.2f |" % (b, statistics.median(t["query"]), statistics.median(t["call"]),
                                              statistics.median(t["ratio"])))


if __name__ == "__main__":
    main()
