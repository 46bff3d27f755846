#!/usr/bin/env python3
"""A pipeline node that names an earlier node's result beside one that names
a resident dataset of the same values, through a Release worker_s021.

With 10^6 integers resident as ds_1, in order (so that node 0's result holds
the same values as the dataset), the pipelines

  counting_sort_int("@ds_1") -> is_sorted("$0")      (the result handed on)
  counting_sort_int("@ds_1") -> is_sorted("@ds_1")   (the dataset again)

are timed alternately, whole requests over the socket, and the medians and
their ratio printed. Both replies are checked to be the ones expected.

  pipeline_refs.py <worker_s021> [<worker_s021> ...] [--reps N]   (default 11)

Given more than one worker (say one built from an earlier tree), each gets
its own socket and the rounds alternate among all of them.
"""
import argparse
import json
import os
import random
import statistics
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from peer import Worker  # noqa: E402


def node(function, arg):
    return {"module": "sorting", "function": function, "args": [arg]}


def pipeline(second_arg):
    return json.dumps({"type": "pipeline_execute",
                       "nodes": [node("counting_sort_int", "@ds_1"), node("is_sorted", second_arg)]},
                      separators=(",", ":"))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("workers", nargs="+")
    ap.add_argument("--reps", type=int, default=11)
    ap.add_argument("--n", type=int, default=1000000)
    args = ap.parse_args()

    rng = random.Random(2026)
    values = sorted(rng.randrange(1000000) for _ in range(args.n))
    data = "[" + ",".join(map(str, values)) + "]"
    cases = {"$0": pipeline("$0"), "@ds_1": pipeline("@ds_1")}
    want_prefix = '{"result":true,"results":[' + data + ',true],"lineage":['

    tmp = tempfile.mkdtemp(prefix="vorn_pipeline_refs_")
    workers = []
    for i, binary in enumerate(args.workers):
        w = Worker(binary, os.path.join(tmp, "w%d.sock" % i))
        opened = json.loads(w.ask('{"type":"dataset_open","value":' + data + "}"))
        if opened.get("handle") != "ds_1":
            raise SystemExit("%s: dataset_open answered %s" % (binary, opened))
        for name, req in cases.items():
            reply = w.ask(req)  # untimed: also decodes the dataset once
            if not reply.startswith(want_prefix):
                raise SystemExit("%s: unexpected reply to %s: %s" % (binary, name, reply[:200]))
        workers.append(w)

    times = [{name: [] for name in cases} for _ in workers]
    for _ in range(args.reps):
        for i, w in enumerate(workers):
            for name, req in cases.items():
                t = time.perf_counter()
                w.ask(req)
                times[i][name].append((time.perf_counter() - t) * 1e3)

    print("pipeline_refs: %d values, %d rounds alternating, medians in ms" % (args.n, args.reps))
    print()
    print("| worker | is_sorted(\"$0\") | is_sorted(\"@ds_1\") | ratio |")
    print("|---|---|---|---|")
    for binary, t in zip(args.workers, times):
        a, b = statistics.median(t["$0"]), statistics.median(t["@ds_1"])
        print("| %s | %.1f | %.1f | %.3f |" % (binary, a, b, a / b))
    for w in workers:
        w.close()


if __name__ == "__main__":
    main()
