#!/usr/bin/env python3
"""examples/vorn_dask.py's aggregate on a local Dask cluster of 1 and of 4
worker processes (one thread each, over TCP), side by side.

Not part of CI. One table of ROWS rows in 40 partitions is persisted on each
cluster first (the partitions are in the Dask workers' memory before the
clock starts); then, in turns (1, 4, 1, 4, ...), a fresh cluster runs the
aggregate twice: the first run opens each partition as a resident dataset on
its Vorn worker and queries it, the second queries the datasets already
resident. Prints each run's seconds, the medians and the speed-up.

    /usr/bin/python3 bench/dask_scaling.py --build-dir build-rel [--rows 20000000] [--turns 2]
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


def run(build_dir, pdf, workers, partitions):
    import dask.dataframe as dd
    from distributed import Client, LocalCluster, wait

    with LocalCluster(n_workers=workers, threads_per_worker=1, processes=True, protocol="tcp",
                      dashboard_address=None, silence_logs=40) as cluster, Client(cluster) as client:
        vorn_dask.register(client, build_dir)
        ddf = dd.from_pandas(pdf, npartitions=partitions).persist()
        wait(ddf)
        t0 = time.monotonic()
        first = vorn_dask.aggregate(client, ddf, BY, AGGS)
        t1 = time.monotonic()
        second = vorn_dask.aggregate(client, ddf, BY, AGGS)
        t2 = time.monotonic()
        if not first.equals(second):
            raise AssertionError("the two runs differ")
        return t1 - t0, t2 - t1, first


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build-dir", required=True)
    ap.add_argument("--rows", type=int, default=20_000_000)
    ap.add_argument("--partitions", type=int, default=40)
    ap.add_argument("--turns", type=int, default=2)
    args = ap.parse_args()
    pdf = vorn_dask.make_table(args.rows, 122)
    times = {1: [], 4: []}
    answers = {}
    for turn in range(args.turns):
        for n in (1, 4):
            first, second, answer = run(args.build_dir, pdf, n, args.partitions)
            times[n].append((first, second))
            answers.setdefault(n, answer)
            print("turn %d, %d worker process%s: first %.2f s, resident %.2f s" %
                  (turn + 1, n, "" if n == 1 else "es", first, second), flush=True)
    if not answers[1].equals(answers[4]):
        raise AssertionError("1 and 4 workers differ")
    med = {n: (statistics.median(t[0] for t in times[n]), statistics.median(t[1] for t in times[n])) for n in times}
    print("| %s rows, %d partitions | 1 worker process | 4 | speed-up |" % (format(args.rows, ","), args.partitions))
    print("|---|---|---|---|")
    print("| first aggregate (partitions opened on the Vorn workers) | %.2f s | %.2f s | %.2fx |" %
          (med[1][0], med[4][0], med[1][0] / med[4][0]))
    print("| again, the datasets the workers kept | %.2f s | %.2f s | %.2fx |" % (med[1][1], med[4][1], med[1][1] / med[4][1]))


if __name__ == "__main__":
    main()
