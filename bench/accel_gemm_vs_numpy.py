#!/usr/bin/python3
"""accel.gemm_metal's CPU reference product (the agreement check's Float64
side) against numpy.matmul in float64 at m = n = k in {1024, 2048, 4096}, on
one core and on eight, side by side in one run: rounds that time NumPy
and then run the bench binary once, alternately.

    accel_gemm_vs_numpy.py BENCH_BINARY [--reps K]

NumPy is expected to load OpenBLAS (accel_gemm_vs_numpy.sh points the loader
at it); its threads are set to each column's core count with threadpoolctl.
The bench binary first checks that one core and eight give the same bits.
"""
import subprocess

import numpy as np
from threadpoolctl import threadpool_info, threadpool_limits

from peer import alternate, binary_and_reps, median_time

SIZES = (1024, 2048, 4096)
CORES = (1, 8)


def main():
    args = binary_and_reps(3)
    if args is None:
        print(__doc__)
        return 2
    binary, reps = args
    subprocess.run([binary, "--check"], check=True)
    blas = [i for i in threadpool_info() if i.get("user_api") == "blas"]
    print("numpy %s, BLAS: %s" % (np.__version__, ", ".join("%s %s" % (i["internal_api"], i.get("version")) for i in blas)))
    rng = np.random.default_rng(7)
    ops = {n: (rng.uniform(-1, 1, (n, n)), rng.uniform(-1, 1, (n, n))) for n in SIZES}

    def peer_round():
        times = {}
        for n, (a, b) in ops.items():
            for cores in CORES:
                with threadpool_limits(limits=cores, user_api="blas"):
                    times[(n, cores)] = median_time(lambda: a @ b, 1)
        return times

    def key_of(run_name):
        # "BM_Reference/n:N/cores:C/real_time"
        parts = dict(p.split(":") for p in run_name.split("/") if ":" in p)
        return int(parts["n"]), int(parts["cores"])

    res = alternate(binary, reps, peer_round, key_of)
    print("%d alternating rounds (NumPy, then ours), medians; ratio: the median of the rounds' own ratios\n" % reps)
    print("| n | ours, 1 core | OpenBLAS, 1 thread | ratio | ours, 8 cores | OpenBLAS, 8 threads | ratio |")
    print("|---|---|---|---|---|---|---|")
    for n in SIZES:
        gf = 2.0 * n ** 3 / 1e9
        row = [str(n)]
        for cores in CORES:
            o, p, r = res[(n, cores)]
            row += ["%.1f ms (%.1f GFLOP/s)" % (o * 1e3, gf / o), "%.1f ms (%.1f GFLOP/s)" % (p * 1e3, gf / p),
                    "%.2f" % r]
        print("| " + " | ".join(row) + " |")
    return 0


if __name__ == "__main__":
    raise SystemExit(main())
