#!/usr/bin/python3
"""llmk.gemv_fast's transposed product at (k, n) = (4096, 4096),
(4096, 11008), (11008, 4096) and llmk.residual's add at 2^24 against NumPy's
A.T @ x and a + b in float64, side by side in one run.

    llmk_vs_numpy.py BENCH_BINARY [--reps K] [--rounds R]

The bench binary writes each product's A, x and y and the residual's a, b
and sum as raw files, having checked that one core and every core give the
same bits; NumPy reads them (not timed), checks y against A.T @ x within
k * 2^-52 * (|A|.T @ |x|) and the sum against a + b exactly. Then R rounds
(3 by default) each time NumPy on one thread and the bench binary's kernel
cases, one after the other, so that both sides see the same load of a
shared machine; each side's figure is the median over the rounds of its
medians of K repetitions. One (4096, 4096) call split into decoding,
computing and encoding is timed once, after the rounds.
"""
import json
import os
import statistics
import subprocess
import sys
import tempfile

for var in ("OPENBLAS_NUM_THREADS", "OMP_NUM_THREADS", "MKL_NUM_THREADS"):
    os.environ[var] = "1"

import numpy as np  # noqa: E402
from peer import binary_and_reps, median_time  # noqa: E402

SHAPES = ((4096, 4096), (4096, 11008), (11008, 4096))
RESIDUAL_N = 1 << 24


def main():
    args = binary_and_reps(5)
    if args is None:
        print(__doc__)
        return 2
    binary, reps = args
    rounds = int(sys.argv[sys.argv.index("--rounds") + 1]) if "--rounds" in sys.argv else 3
    peer_rounds, our_rounds, cores = {}, {}, {}

    def run_ours(pattern):
        out = subprocess.run([binary, "--benchmark_format=json", "--benchmark_repetitions=%d" % reps,
                              "--benchmark_report_aggregates_only=true", "--benchmark_filter=" + pattern],
                             check=True, capture_output=True, text=True)
        for b in json.loads(out.stdout)["benchmarks"]:
            if b.get("aggregate_name") == "median":
                our_rounds.setdefault(b["run_name"], []).append(b["real_time"] / 1000.0)
                cores[b["run_name"]] = int(b.get("cores", 0))

    with tempfile.TemporaryDirectory() as d:
        subprocess.run([binary, "--write", d], check=True)
        raw = lambda name: np.fromfile(os.path.join(d, name), dtype=np.float64)  # noqa: E731
        products = {}
        for k, n in SHAPES:
            tag = "%dx%d" % (k, n)
            a, x, y = raw("a" + tag).reshape(k, n), raw("x" + tag), raw("y" + tag)
            ok = bool(np.all(np.abs(y - a.T @ x) <= k * 2.0**-52 * (np.abs(a).T @ np.abs(x))))
            print("(%d, %d): y within k * 2^-52 * |A|^T |x| of A.T @ x: %s" % (k, n, ok))
            products[(k, n)] = (a, x)
        ra, rb, rsum = raw("ra"), raw("rb"), raw("rsum")
        print("residual 2^24: equal to a + b: %s" % bool(np.array_equal(rsum, ra + rb)))
        for _ in range(rounds):
            for s, (a, x) in products.items():
                peer_rounds.setdefault(s, []).append(median_time(lambda: a.T @ x, reps))
            peer_rounds.setdefault("residual", []).append(median_time(lambda: ra + rb, reps))
            run_ours("BM_Gemv|BM_Residual")
        del products, ra, rb, rsum
    run_ours("BM_Call")
    peer = {key: statistics.median(v) for key, v in peer_rounds.items()}
    med = {key: statistics.median(v) for key, v in our_rounds.items()}
    ms = lambda t: "%.2f ms" % (t * 1e3) if t else "-"  # noqa: E731
    print("numpy %s, one thread, %d rounds of %d repetitions, medians" % (np.__version__, rounds, reps))
    print("| kernel | 1 core | all cores | NumPy | 1 core / NumPy | all / NumPy |")
    print("|---|---|---|---|---|---|")
    rows = [("gemv (%d, %d)" % s, "BM_Gemv/k:%d/n:%d/cores:%%d/real_time" % s, peer[s]) for s in SHAPES]
    rows.append(("residual 2^24", "BM_Residual/cores:%d/real_time", peer["residual"]))
    for label, key, p in rows:
        one, every = med.get(key % 1), med.get(key % 0)
        print("| %s | %s | %s (%d) | %s | %.2f | %.2f |" % (label, ms(one), ms(every), cores.get(key % 0, 0), ms(p),
                                                          one / p, every / p))
    dec, whole, work = med.get("BM_CallDecode/real_time"), med.get("BM_CallWhole/real_time"), \
        med.get("BM_CallCompute/real_time")
    wire = med.get("BM_CallWorker/real_time")
    print("one (4096, 4096) call, A and x in the byte form: decode %s, compute %s, encode %s, in process %s, on a worker's socket %s" % (
        ms(dec), ms(work), ms(whole - dec - work), ms(whole), ms(wire)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
