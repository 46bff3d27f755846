#!/usr/bin/python3
"""mlpk.gated_ffn's gemm_project_flat at square 2048 and at M = 8, and its
four gates at 2^24 elements, against NumPy in float64, side by side in one
run on the same core counts (one and eight): rounds that time NumPy and then
run the bench binary once, alternately.

    mlpk_vs_numpy.py BENCH_BINARY [--reps K] [--small-pages]

NumPy is expected to load OpenBLAS (mlpk_vs_numpy.sh points the loader at
it); its thread count is set to the core count of each column through
threadpoolctl. The projection is timed against A @ B; the gates against
their formulas as NumPy expressions (each a few passes over the arrays, on
one thread whatever the BLAS does). The bench binary checks first that one
core and eight give the same bits, then runs its Google Benchmark cases.
Both sides' operands are on huge pages (NumPy advises them for arrays of
4 MiB or more, the bench binary does the same), or with --small-pages both
on 4 KiB pages.
"""
import os
import sys

import numpy as np
from scipy.special import erf
from threadpoolctl import threadpool_info, threadpool_limits

from peer import alternate, binary_and_reps, median_time

SHAPES = ((2048, 2048, 2048), (8, 4096, 4096), (8, 11008, 2032), (8, 2032, 11008))
GATES = ("swiglu", "geglu_tanh", "geglu_tanh_fast", "geglu_erf")
GATE_N = 1 << 24
C = 0.7978845608028654


def gate_exprs(g, u):
    cubic = lambda: g * (g * 0.044715) * g + g  # noqa: E731
    return {
        "swiglu": lambda: g / (np.exp(-g) + 1.0) * u,
        "geglu_tanh": lambda: g * 0.5 * (np.tanh(np.clip(cubic() * C, -20, 20)) + 1.0) * u,
        "geglu_tanh_fast": lambda: g * 0.5 * (2.0 / (np.exp(cubic() * C * -2.0) + 1.0)) * u,
        "geglu_erf": lambda: g * 0.5 * (1.0 + erf(g * 0.7071067811865476)) * u,
    }


def main():
    args = binary_and_reps(3)
    if args is None:
        print(__doc__)
        return 2
    binary, reps = args
    small = "--small-pages" in sys.argv
    np.core.multiarray._set_madvise_hugepage(not small)
    blas = [i for i in threadpool_info() if i.get("user_api") == "blas"]
    print("numpy %s, BLAS: %s" % (np.__version__, ", ".join("%s %s" % (i["internal_api"], i.get("version")) for i in blas)))
    print("operands on %s pages" % ("4 KiB" if small else "huge"))
    rng = np.random.default_rng(7)
    ops = {(m, n, k): (rng.uniform(-1, 1, (m, k)), rng.uniform(-1, 1, (k, n))) for m, n, k in SHAPES}
    g, u = rng.uniform(-6, 6, GATE_N), rng.uniform(-2, 2, GATE_N)
    exprs = gate_exprs(g, u)

    def peer_round():
        times = {}
        for cores in (1, 8):
            with threadpool_limits(limits=cores, user_api="blas"):
                for (m, n, k), (a, b) in ops.items():
                    times[("project", m, n, k, cores)] = median_time(lambda: a @ b, 1)
        for i, name in enumerate(GATES):
            times[("gate", i, 1)] = median_time(exprs[name], 1)
        return times

    def key_of(run_name):
        # "project/m/n/k/cores/real_time" or "gate/i/cores/real_time"
        parts = run_name.split("/")
        return tuple([parts[0]] + [int(p) for p in parts[1:-1]])

    res = alternate(binary, reps, peer_round, key_of, env=dict(os.environ, VORN_BENCH_SMALL_PAGES="1" if small else "0"))
    ms = lambda t: "%.1f ms" % (t * 1e3)  # noqa: E731
    print("%d alternating rounds (NumPy, then ours), medians; ratio: the median of the rounds' own ratios\n" % reps)
    print("| shape (M, N, K) | ours, 1 core | OpenBLAS, 1 thread | ratio | ours, 8 cores | OpenBLAS, 8 threads | ratio |")
    print("|---|---|---|---|---|---|---|")
    for m, n, k in SHAPES:
        gf = 2.0 * m * n * k / 1e9
        row = ["(%d, %d, %d)" % (m, n, k)]
        for cores in (1, 8):
            o, p, r = res[("project", m, n, k, cores)]
            row += ["%s (%.1f GFLOP/s)" % (ms(o), gf / o), "%s (%.1f GFLOP/s)" % (ms(p), gf / p), "%.2f" % r]
        print("| " + " | ".join(row) + " |")
    print("\n| gate, 2^24 | ours, 1 core | ours, 8 cores | NumPy (1 thread) | 1 core / NumPy | 8 cores / NumPy |")
    print("|---|---|---|---|---|---|")
    for i, name in enumerate(GATES):
        o1, p, r1 = res[("gate", i, 1)]
        o8 = res[("gate", i, 8)][0]
        print("| %s | %s | %s | %s | %.2f | %.2f |" % (name, ms(o1), ms(o8), ms(p), r1, o8 / p))
    return 0


if __name__ == "__main__":
    raise SystemExit(main())
