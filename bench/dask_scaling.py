#!/usr/bin/env python3
"""examples/vorn_dask.py's aggregate beside Dask's own group-by, on local Dask
clusters of 1 and of 4 worker processes (one thread each, over TCP).

Not part of CI. One table of ROWS rows (keys of K1 x K2 values, six
aggregates) in PARTITIONS partitions is persisted on each cluster first (the
partitions are in the Dask workers' memory before the clock starts); then,
in turns (1, 4, 1, 4, ...), a fresh cluster runs, each side in turn:
- Dask's own `ddf.groupby(keys).agg(...).compute()`, once untimed (the
  workers' first imports), then REPEATS times;
- our aggregate the first time, which opens each partition as a resident
  dataset on its Vorn worker and queries it;
- our aggregate again, over the datasets the workers kept, REPEATS times.
Each turn checks our keys and counts against Dask's and our answer against
pandas' (keys and counts exactly, the rest within 1e-12 relative). Prints
each turn's seconds (the repeats' medians), then the medians over the turns,
the ratios to Dask's time and the speed-up from 1 to 4 workers.

    /usr/bin/python3 bench/dask_scaling.py --build-dir build-rel [--rows 4000000] [--keys 50,400]
        [--partitions 16] [--workers 1,4] [--turns 2] [--repeats 3] [--cores N] [--text-key] [--json]

--cores gives each Vorn worker that many of the cores (by default the
host's over the Dask workers). --text-key makes the first key a column of
texts ("store 07"), an object column, which our side sends as a text
column. Partitions and partial states cross through a folder in /dev/shm
the Vorn workers share (--json: as JSON text, the path without one).
"""
import argparse
import os
import statistics
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "examples"))
import vorn_dask  # noqa: E402

BY, AGGS = ["g1", "g2"], [("sum", "x"), ("count", "x"), ("avg", "x"), ("min", "y"), ("max", "y"), ("var", "x")]
DASK_AGGS = {"x": ["sum", "count", "mean", "var"], "y": ["min", "max"]}


def make_table(rows, k1, k2, seed, text_key=False):
    import numpy as np
    import pandas as pd

    rng = np.random.default_rng(seed)
    g1 = rng.integers(0, k1, rows)
    pdf = pd.DataFrame({
        "g1": np.array(["store %02d" % i for i in range(k1)], dtype=object)[g1] if text_key else g1.astype(float),
        "g2": rng.integers(0, k2, rows).astype(float),
        "x": rng.normal(1000.0, 3.0, rows),
        "y": rng.exponential(2.0, rows) * rng.choice([-1.0, 1.0], rows),
    })
    pdf.loc[rng.random(rows) < 0.05, "x"] = np.nan
    pdf.loc[rng.random(rows) < 0.01, "y"] = np.nan
    return pdf


def dask_answer(got):
    """Dask's group-by as our aggregate's frame: the keys, then <agg>_<column>."""
    got = got.copy()
    got.columns = ["%s_%s" % ({"mean": "avg"}.get(a, a), c) for c, a in got.columns]
    got = got.reset_index()[BY + vorn_dask._names(AGGS)]
    for c in got.columns:
        if got[c].dtype != object:
            got[c] = got[c].astype(float)
    return vorn_dask._key_sorted(got, BY)


def _task_count(dask_scheduler=None):
    return len(dask_scheduler.tasks)


def _settle(client, held, wait_s=5.0):
    """Waits until the scheduler has let go of the last group-by's tasks
    (held: the persisted partitions' count), so that the next one is computed
    again rather than found in memory."""
    deadline = time.monotonic() + wait_s
    while client.run_on_scheduler(_task_count) > held and time.monotonic() < deadline:
        time.sleep(0.01)


def run(build_dir, pdf, workers, partitions, shared=True, cores=None, repeats=3):
    import dask.dataframe as dd
    from distributed import Client, LocalCluster, wait

    with LocalCluster(n_workers=workers, threads_per_worker=1, processes=True, protocol="tcp",
                      dashboard_address=None, silence_logs=40) as cluster, Client(cluster) as client:
        # Each Vorn worker on its share of the cores (by default one Dask worker's on all).
        cores = cores or max(1, len(os.sched_getaffinity(0)) // workers)
        vorn_dask.register(client, build_dir, cores=cores, shared=shared)
        ddf = dd.from_pandas(pdf, npartitions=partitions).persist()
        wait(ddf)
        held = client.run_on_scheduler(_task_count)
        # One group-by untimed: the workers' first imports and allocations.
        ddf.groupby(BY).agg(DASK_AGGS).compute()
        dask_s = []
        for _ in range(repeats):
            _settle(client, held)
            t0 = time.monotonic()
            theirs = ddf.groupby(BY).agg(DASK_AGGS).compute()
            dask_s.append(time.monotonic() - t0)
        t1 = time.monotonic()
        first = vorn_dask.aggregate(client, ddf, BY, AGGS)
        first_s = time.monotonic() - t1
        opened = vorn_dask._stats(client)["datasets_opened"]
        again_s = []
        for _ in range(repeats):
            t2 = time.monotonic()
            second = vorn_dask.aggregate(client, ddf, BY, AGGS)
            again_s.append(time.monotonic() - t2)
            if not first.equals(second):
                raise AssertionError("the two runs differ")
        reopened = vorn_dask._stats(client)["datasets_opened"] - opened
        if reopened:
            print("(the repeated aggregates opened %d partitions again: moved to another Dask worker, or past what "
                  "a Vorn worker keeps)" % reopened)
        # Dask's var sums squares (1e-10 off here, where the mean is large
        # beside the spread): keys and counts are checked against it, the
        # values against pandas.
        vorn_dask.compare(first[BY + ["count_x"]], dask_answer(theirs)[BY + ["count_x"]], BY, [("count", "x")])
        return statistics.median(dask_s), first_s, statistics.median(again_s), first


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build-dir", required=True)
    ap.add_argument("--rows", type=int, default=4_000_000)
    ap.add_argument("--keys", default="50,400", help="the two keys' numbers of values")
    ap.add_argument("--partitions", type=int, default=16)
    ap.add_argument("--workers", default="1,4")
    ap.add_argument("--turns", type=int, default=2)
    ap.add_argument("--text-key", action="store_true", help="the first key as texts")
    ap.add_argument("--repeats", type=int, default=3, help="Dask's group-by and our resident aggregate, each turn")
    ap.add_argument("--cores", type=int, help="each Vorn worker's cores (by default the host's over the Dask workers)")
    ap.add_argument("--json", action="store_true", help="partitions and partial states as JSON, not through a shared folder")
    args = ap.parse_args()
    k1, k2 = (int(k) for k in args.keys.split(","))
    pdf = make_table(args.rows, k1, k2, 122, args.text_key)
    want = vorn_dask.pandas_aggregate(pdf, BY, AGGS)
    counts = [int(n) for n in args.workers.split(",")]
    times = {n: [] for n in counts}
    answers = {}
    for turn in range(args.turns):
        for n in counts:
            dask_s, first, second, answer = run(args.build_dir, pdf, n, args.partitions, not args.json, args.cores, args.repeats)
            times[n].append((dask_s, first, second))
            answers.setdefault(n, answer)
            vorn_dask.compare(answer, want, BY, AGGS)
            print("turn %d, %d worker process%s: Dask %.2f s, ours first %.2f s, resident %.2f s" %
                  (turn + 1, n, "" if n == 1 else "es", dask_s, first, second), flush=True)
    for n in counts[1:]:  # (a worker's sums follow its thread count)
        vorn_dask.compare(answers[n], answers[counts[0]], BY, AGGS)
    med = {n: [statistics.median(t[i] for t in times[n]) for i in range(3)] for n in counts}
    print("| %s rows, keys %d%s x %d, %d partitions | workers | Dask's groupby | ours, first | / Dask | ours, resident | / Dask |" %
          (format(args.rows, ","), k1, " texts" if args.text_key else "", k2, args.partitions))
    print("|---|---|---|---|---|---|---|")
    for n in counts:
        d, f, s = med[n]
        print("| | %d | %.2f s | %.2f s | %.2fx | %.2f s | %.2fx |" % (n, d, f, f / d, s, s / d))
    if len(counts) > 1:
        a, b = counts[0], counts[-1]
        print("speed-up %d -> %d workers: Dask %.2fx, ours first %.2fx, resident %.2fx" %
              (a, b, med[a][0] / med[b][0], med[a][1] / med[b][1], med[a][2] / med[b][2]))


if __name__ == "__main__":
    main()
