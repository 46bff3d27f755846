#!/usr/bin/python3
"""Time per iteration of CG, PCG (Jacobi) and GMRES(30) on the 5-point
Poisson matrix of a 512 x 512 grid: scipy.sparse.linalg against
sparse_numerics.iterative, side by side in one run.

    sparse_solvers_vs_scipy.py BENCH_BINARY [--reps K]

Both sides solve the same system (b_i = 1 + (i mod 7) / 7) with tolerance 0,
so each run takes exactly its iteration cap, and time a run with a low and
one with a high cap: (t(high) - t(low)) / (high - low) leaves out set-up,
argument decoding and answer encoding. scipy's gmres counts restart cycles
in maxiter (30 steps each). K rounds alternate scipy's runs with a run of
the bench binary; medians of the rounds.
"""
import statistics
import sys
import time

import numpy as np
import scipy
import scipy.sparse as sp
import scipy.sparse.linalg as spla
from peer import alternate

K = 512


def poisson(k):
    t = sp.diags([-1.0, 4.0, -1.0], [-1, 0, 1], shape=(k, k))
    e = sp.identity(k)
    off = sp.diags([-1.0, -1.0], [-1, 1], shape=(k, k))
    return (sp.kron(e, t) + sp.kron(off, e)).tocsr()


def timed(fn):
    t0 = time.perf_counter()
    fn()
    return time.perf_counter() - t0


def per_iteration(run, lo, hi, steps, reps):
    out = []
    for _ in range(reps):
        out.append((timed(lambda: run(hi)) - timed(lambda: run(lo))) / steps)
    return statistics.median(out)


def main():
    bench = sys.argv[1]
    reps = int(sys.argv[sys.argv.index("--reps") + 1]) if "--reps" in sys.argv else 5
    a = poisson(K)
    n = a.shape[0]
    assert a.nnz == 1308672
    b = 1.0 + (np.arange(n) % 7) / 7.0
    jacobi = sp.diags(1.0 / a.diagonal())

    def cg(m):
        return spla.cg(a, b, tol=0, atol=0, maxiter=m)

    def pcg(m):
        return spla.cg(a, b, tol=0, atol=0, maxiter=m, M=jacobi)

    def gmres(cycles):
        return spla.gmres(a, b, tol=0, atol=0, restart=30, maxiter=cycles)

    def peer_round():
        return {
            "BM_Cg": per_iteration(cg, 20, 220, 200, 1),
            "BM_PcgJacobi": per_iteration(pcg, 20, 220, 200, 1),
            "BM_Gmres30": per_iteration(gmres, 1, 8, 210, 1),
        }

    # Manual times (per iteration) would stretch a warm-up of seconds of them into minutes.
    res = alternate(bench, reps, peer_round, lambda name: name.split("/")[0], warmup=0)
    print("512 x 512 Poisson (n = %d, nnz = %d), time per iteration, %d alternating rounds (scipy, then ours), "
          "medians; ratio: the median of the rounds' own ratios; scipy %s, numpy %s"
          % (n, a.nnz, reps, scipy.__version__, np.__version__))
    print("| solver | sparse_numerics.iterative | scipy.sparse.linalg | ours / scipy |")
    print("|---|---|---|---|")
    for name, label in (("BM_Cg", "CG"), ("BM_PcgJacobi", "PCG, Jacobi"), ("BM_Gmres30", "GMRES(30), per step")):
        o, s, r = res[name]
        print("| %s | %.2f ms | %.2f ms | %.2f |" % (label, o * 1e3, s * 1e3, r))


if __name__ == "__main__":
    main()
