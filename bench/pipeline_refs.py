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

  pipeline_refs.py memory BUILD_DIR [BUILD_DIR ...] [--rows NAME ...]

What references cost in memory, on fresh workers of each tree in turn (say a
copy of the workers before a change, then the tree after it):
request_kinds_rows.py's reference rows mat_mul_ref, outcome_refs and did_refs
(CPU, peak resident set over what the worker held before, beside the 1 GB
a call naming datasets should stay within, the reply's head and SHA-256),
and the idle resident set half a second after sequences of
dataset_open and calls naming the datasets, beside the resident limit + 64 MB
it should stay within (the column-rank table, small here, comes on top).
Needs NumPy (through request_kinds_rows).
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


rows = None  # request_kinds_rows, imported by memory_main
RESIDENT_LIMIT = 536870912
MB = 2**20


def batch(items):
    return '{"type":"batch_execute","requests":[%s]}' % ",".join(items)


def item(module, function, args):
    return '{"module":"%s","function":"%s","args":[%s]}' % (module, function, args)


def pipeline_of(nodes):
    return '{"type":"pipeline_execute","nodes":[%s]}' % ",".join(nodes)


def reference_row(build_dir, name):
    build, setup, text, env = rows.ROWS[name]()
    w = rows.Worker(build_dir, build, env)
    try:
        for s in setup:
            r = w.ask(s)
            if '"error"' in r[:20]:
                print("  setup failed:", rows.short(r))
        reply, cpu, peak, before = w.measured(text)
    finally:
        w.close()
    print("  %-13s %-5s CPU %6.2fs  peak +%6.0f MB (held %5.0f MB, %s)  sha256 %s  %s" % (
        name, build, cpu, peak / MB, before / MB, "within 1 GB" if peak <= 1024 * MB else "OVER 1 GB",
        hashlib.sha256(reply.encode()).hexdigest()[:16], rows.short(reply)[:110]), flush=True)


def idle(w):
    time.sleep(0.5)
    return w.status("VmRSS")


def sequence_matrix(build_dir):
    """14,000,000 rows [0] (56 MB of text) and one batch naming it twice."""
    w = rows.Worker(build_dir, "s012")
    try:
        w.ask(rows.open_text("m", "[" + ",".join(["[0]"] * 14_000_000) + "]"))
        r = w.ask(batch([item("kalman", "mat_mul", '"@ds_1","@ds_1"')]))
        rss = idle(w)
        listing = w.ask('{"type":"dataset_list"}')
    finally:
        w.close()
    return rss, "%s | %s" % (rows.short(r)[:60], listing[:90])


def sequence_lists(build_dir):
    """Six lists (three of 5,000,000 floats, three of 2,000,000 one-element
    rows), each named by batches and pipelines, twice over, as lists and as
    matrices: kept forms fill the room the texts leave and give way."""
    w = rows.Worker(build_dir, "s012")
    last = ""
    try:
        for k in range(3):
            w.ask(rows.open_text("f%d" % k, "[" + ",".join(["%d.25" % (k + 1)] * 5_000_000) + "]"))
        for k in range(3):
            w.ask(rows.open_text("r%d" % k, "[" + ",".join(["[%d]" % (k + 1)] * 2_000_000) + "]"))
        for _ in range(2):
            for h in range(1, 4):
                last = w.ask(batch([item("kalman", "matvec", '[[1,2]],"@ds_%d"' % h),
                                    item("kalman", "matvec", '[[3]],"@ds_%d"' % h)]))
            for h in range(4, 7):
                last = w.ask(pipeline_of([item("kalman", "mat_transpose", '"@ds_%d"' % h),
                                       item("kalman", "mat_inv_2x2", '"@ds_%d"' % h)]))
                last = w.ask(batch([item("kalman", "mat_scale", '"@ds_%d",2.0' % h)]))
        rss = idle(w)
        listing = w.ask('{"type":"dataset_list"}')
    finally:
        w.close()
    return rss, "%s | bytes %s" % (rows.short(last)[:60], listing[listing.rfind('"bytes"'):][:30])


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


def memory_main(args):
    global rows
    import request_kinds_rows as rows  # NumPy only here
    names = ["mat_mul_ref", "outcome_refs", "did_refs"]
    if "--rows" in args:
        at = args.index("--rows")
        names, args = args[at + 1:], args[:at]
    for build_dir in args:
        print(build_dir, flush=True)
        for name in names:
            reference_row(build_dir, name)
        for label, seq in (("matrix", sequence_matrix), ("lists", sequence_lists)):
            rss, what = seq(build_dir)
            print("  idle %-8s VmRSS %5.0f MB  (limit + 64 MB = %4.0f MB: %s)  %s" % (
                label, rss / MB, (RESIDENT_LIMIT + 64 * MB) / MB,
                "within" if rss <= RESIDENT_LIMIT + 64 * MB else "OVER", what), flush=True)


if __name__ == "__main__":
    if len(sys.argv) > 1 and sys.argv[1] == "memory":
        memory_main(sys.argv[2:])
    else:
        main()
