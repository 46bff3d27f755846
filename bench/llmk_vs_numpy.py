#!/usr/bin/python3
"""llmk.gemv_fast's transposed product at (k, n) = (4096, 4096),
(4096, 11008), (11008, 4096) and llmk.residual's add at 2^24 against NumPy's
A.T @ x and a + b in float64, side by side in one run.

    llmk_vs_numpy.py BENCH_BINARY [--reps K]

The bench binary writes each product's A, x and y and the residual's a, b
and sum as raw files, having checked that one core and every core give the
same bits; NumPy reads them (not timed), checks y against A.T @ x within
k * 2^-52 * (|A|.T @ |x|) and the sum against a + b exactly, and times both
on one thread. Then the bench binary runs its Google Benchmark cases; medians
are printed side by side, with one (4096, 4096) call split into decoding,
computing and encoding.
"""
import json
import os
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
    peer = {}
    with tempfile.TemporaryDirectory() as d:
        subprocess.run([binary, "--write", d], check=True)
        raw = lambda name: np.fromfile(os.path.join(d, name), dtype=np.float64)  # noqa: E731
        for k, n in SHAPES:
            tag = "%dx%d" % (k, n)
            a, x, y = raw("a" + tag).reshape(k, n), raw("x" + tag), raw("y" + tag)
            ok = bool(np.all(np.abs(y - a.T @ x) <= k * 2.0**-52 * (np.abs(a).T @ np.abs(x))))
            print("(%d, %d): y within k * 2^-52 * |A|^T |x| of A.T @ x: %s" % (k, n, ok))
            peer[(k, n)] = median_time(lambda: a.T @ x, reps)
        ra, rb, rsum = raw("ra"), raw("rb"), raw("rsum")
        print("residual 2^24: equal to a + b: %s" % bool(np.array_equal(rsum, ra + rb)))
        peer["residual"] = median_time(lambda: ra + rb, reps)
    ours = subprocess.run([binary, "--benchmark_format=json", "--benchmark_repetitions=%d" % reps,
                           "--benchmark_report_aggregates_only=true"],
                          check=True, capture_output=True, text=True)
    med, cores = {}, {}
    for b in json.loads(ours.stdout)["benchmarks"]:
        if b.get("aggregate_name") == "median":
            med[b["run_name"]] = b["real_time"] / 1000.0
            cores[b["run_name"]] = int(b.get("cores", 0))
    ms = lambda t: "%.2f ms" % (t * 1e3) if t else "-"  # noqa: E731
    print("numpy %s, one thread, %d repetitions, medians" % (np.__version__, reps))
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
