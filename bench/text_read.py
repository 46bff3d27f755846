#!/usr/bin/env python3
"""The reading of a text column's dictionary, through worker_s000's socket.

Not run in CI. Each table is opened (dataset_open, untimed) and its first
query (a limit of 5 rows, which builds the table from the text) is timed,
then the dataset is closed; with --old-worker, a second worker_s000 (an
older tree's) is timed in turns beside it on the same requests. Medians of
--reps runs. Tables of 1,000,000 rows [id, x.xx]:

  shared start   1,000,000 distinct ids customer_0000001.. (shuffled), all
                 with the same first 9 bytes
  varying start  the same ids' bytes turned round (1000000_remotsuc..)
  ~630,000 ids   1,000,000 draws of the shared-start ids, ~632,000 distinct

    bench/text_read.py --worker PATH [--old-worker PATH] [--reps 7] [--only NAME,...] [--hashes-only]

--hashes-only prints the SHA-256 of each table's whole reply (every row of
a text column and the numbers, a column at a time) from --worker (and
--old-worker), to show a change leaves every byte alone.
"""
import argparse
import hashlib
import json
import os
import random
import statistics
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from peer import Worker  # noqa: E402

ROWS = 1_000_000


def tables():
    rng = random.Random(20270104)
    perm = list(range(1, ROWS + 1))
    rng.shuffle(perm)
    ids = ["customer_%07d" % i for i in perm]
    values = ["%d.%02d" % (rng.randrange(1000), rng.randrange(100)) for _ in range(ROWS)]

    def text(keys):
        return '{"columns":["id","v"],"rows":[' + ",".join(
            '["%s",%s]' % (k, v) for k, v in zip(keys, values)) + "]}"
    draws = [ids[rng.randrange(ROWS)] for _ in range(ROWS)]
    return [("shared start", text(ids)), ("varying start", text([k[::-1] for k in ids])),
            ("~630,000 ids", text(draws)), ("~630,000 names", names_text(rng))]


def names_text(rng):
    """Rows [name, city, x.xx] as bench/dataset_open_bench.cpp draws them:
    names of 5 to 60 bytes (letters, a space, two-byte letters, one in ten
    with an escape), 1,000,000 draws from as many (~632,000 distinct), the
    cities from the first 1,000."""
    bits = list("abcdefghijklmnopqrstuvwxyzABCDEFG ") + ["\u00e9", "\u00fc"]
    escapes = ['\\"', "\\\\", "\\n", "\\u00e9"]
    pool = []
    for _ in range(ROWS):
        n, name, escape = 5 + rng.randrange(56), "", rng.randrange(10) == 0
        while len(name.encode()) < n:
            name += rng.choice(escapes) if escape and len(name) >= 2 else rng.choice(bits)
            escape = escape and len(name) < 2
        pool.append(name)
    return '{"columns":["id","city","v"],"rows":[' + ",".join(
        '["%s","%s",%d.%02d]' % (pool[rng.randrange(ROWS)], pool[rng.randrange(1000)], rng.randrange(1000),
                                 rng.randrange(100)) for _ in range(ROWS)) + "]}"


def first_query(worker, value, limit, select=None):
    handle = json.loads(worker.ask('{"type":"dataset_open","name":"t","value":%s}' % value))["handle"]
    columns = value[value.index("["):value.index("]") + 1]
    ops = '{"op":"limit","count":%d}' % limit
    if select is not None:
        ops = '{"op":"select","columns":%s},%s' % (json.dumps(select), ops)
    q = '{"type":"query_execute","dataset":"%s","columns":%s,"ops":[%s]}' % (handle, columns, ops)
    t = time.perf_counter()
    reply = worker.ask(q)
    ms = (time.perf_counter() - t) * 1e3
    if '"result"' not in reply:
        raise RuntimeError(reply[:300])
    worker.ask('{"type":"dataset_close","handle":"%s"}' % handle)
    return reply, ms


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--worker", required=True)
    ap.add_argument("--old-worker")
    ap.add_argument("--reps", type=int, default=7)
    ap.add_argument("--hashes-only", action="store_true")
    ap.add_argument("--only", default="", help="the tables whose names start so, comma apart")
    args = ap.parse_args()
    tmp = tempfile.mkdtemp(prefix="text-read-")
    sides = [("ours", Worker(args.worker, os.path.join(tmp, "w.sock")))]
    if args.old_worker:
        sides.append(("old", Worker(args.old_worker, os.path.join(tmp, "o.sock"))))
    try:
        for name, value in tables():
            if args.only and not any(name.startswith(o) for o in args.only.split(",")):
                continue
            if args.hashes_only:
                # A text column with the numbers at a time (the whole table
                # may not fit a reply).
                columns = json.loads(value[value.index("["):value.index("]") + 1])
                for col in columns[:-1]:
                    for side, w in sides:
                        reply, _ = first_query(w, value, ROWS, [col, columns[-1]])
                        print("%s  %s  %s, %s" % (hashlib.sha256(reply.encode()).hexdigest(), side, name, col))
                continue
            times = {side: [] for side, _ in sides}
            for _ in range(args.reps):
                for side, w in sides:
                    times[side].append(first_query(w, value, 5)[1])
            cells = ["%s %.1f ms" % (side, statistics.median(times[side])) for side, _ in sides]
            if args.old_worker:
                ratio = statistics.median(a / b for a, b in zip(times["ours"], times["old"]))
                cells.append("ours/old %.2f" % ratio)
            print("%-16s %s" % (name, "  ".join(cells)), flush=True)
    finally:
        for _, w in sides:
            w.close()


if __name__ == "__main__":
    main()
