#!/usr/bin/python3
"""spectral.power_spectral_density through a Release worker_s022 beside
NumPy's periodogram np.abs(np.fft.rfft(x))**2 / (n * fs) on the same random
signals.

Columns: the worker's whole request (send, parse, transform, reply text,
receive) timed from here; NumPy's call on an array already made; NumPy's
call with the request text parsed first (json.loads, then np.array), the
same work the worker's side includes. Medians over --rounds rounds, the
sides alternating within each round. Pin the run with taskset to time it on
fewer cores (the worker inherits the affinity).

    bench/spectral_vs_numpy.py --worker build/worker_s022 [--rounds 15]
"""
import argparse
import json
import os
import statistics
import sys
import tempfile
import time

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from peer import Worker, request  # noqa: E402

SIZES = [2048, 16384, 65536, 262144]


def timed(fn, reps):
    best = []
    for _ in range(reps):
        t = time.perf_counter()
        fn()
        best.append(time.perf_counter() - t)
    return min(best)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--worker", required=True)
    ap.add_argument("--rounds", type=int, default=15)
    ap.add_argument("--fs", type=float, default=1000.0)
    a = ap.parse_args()
    w = Worker(a.worker, os.path.join(tempfile.mkdtemp(), "w.sock"), dict(os.environ))
    rng = np.random.default_rng(2027)
    cores = len(os.sched_getaffinity(0))
    print("power_spectral_density, %d core(s) of %d, medians of %d rounds" % (cores, os.cpu_count(), a.rounds))
    print("%9s %14s %14s %18s %10s %12s" % ("N", "worker ms", "numpy ms", "numpy+json ms", "ratio", "ratio(json)"))
    for n in SIZES:
        x = rng.standard_normal(n)
        text = request("power_spectral_density", "spectral", [x.tolist(), a.fs])
        fs = a.fs
        reply = json.loads(w.ask(text))
        got = np.array(reply["result"])
        ref = np.abs(np.fft.rfft(x)) ** 2 / (n * fs)
        err = float(np.sqrt(np.mean(((got - ref) / ref) ** 2)))

        def numpy_call():
            return np.abs(np.fft.rfft(x)) ** 2 / (n * fs)

        def numpy_json():
            args = json.loads(text)["args"]
            v = np.array(args[0])
            return np.abs(np.fft.rfft(v)) ** 2 / (v.size * args[1])

        reps = max(1, 200000 // n)
        ours, peer, peer_json = [], [], []
        numpy_call()
        for _ in range(a.rounds):
            ours.append(timed(lambda: w.ask(text), max(1, reps // 4)))
            peer.append(timed(numpy_call, reps))
            peer_json.append(timed(numpy_json, max(1, reps // 4)))
        o, p, pj = (statistics.median(v) * 1e3 for v in (ours, peer, peer_json))
        print("%9d %14.3f %14.3f %18.3f %10.2f %12.2f   (rms rel diff %.1e)" % (n, o, p, pj, o / p, o / pj, err))
    w.close()


if __name__ == "__main__":
    main()
