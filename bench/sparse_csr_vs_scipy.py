#!/usr/bin/python3
"""csr_matvec, csr_transpose and csr_coalesce against scipy.sparse on the
same matrices (10,000,000 stored entries), side by side in one run.

    sparse_csr_vs_scipy.py BENCH_BINARY [--reps K] [--cpu]

The bench binary writes its two matrices and its vector as raw files; scipy
reads them (conversion not timed) and times, single threaded:
    A @ x                       against csr_matvec
    A.tocsc()                   against csr_transpose (the same counting sort:
                                the CSC arrays of A are the CSR arrays of A^T)
    B.copy(); sum_duplicates()  against csr_coalesce (ours copies too)
in rounds that alternate with a run of the bench binary's Google Benchmark
cases; medians are printed side by side.
"""
import os
import statistics
import subprocess
import sys
import tempfile
import time

import numpy as np
import scipy
import scipy.sparse as sp
from peer import alternate, binary_and_reps, median_time

# --cpu: both sides in process CPU time (user + system, page faults
# included) rather than wall time, which swings widely on a loaded machine.
CPU = "--cpu" in sys.argv
if CPU:
    def median_time(fn, reps):
        times = []
        for _ in range(reps):
            t = time.process_time()
            fn()
            times.append(time.process_time() - t)
        return statistics.median(times)

N = 1_000_000


def load(d, name):
    indptr = np.fromfile(os.path.join(d, name + ".indptr"), dtype=np.int64)
    indices = np.fromfile(os.path.join(d, name + ".indices"), dtype=np.int64)
    values = np.fromfile(os.path.join(d, name + ".values"), dtype=np.float64)
    m = sp.csr_matrix((values, indices, indptr), shape=(N, N))
    assert not m.has_canonical_format
    return m


def coalesce(b):
    c = b.copy()
    c.has_canonical_format = False
    c.sum_duplicates()
    return c


def main():
    args = binary_and_reps(7)
    if args is None:
        print(__doc__)
        return 2
    binary, reps = args
    with tempfile.TemporaryDirectory() as d:
        subprocess.run([binary, "--write", d], check=True)
        a = load(d, "spread")
        b = load(d, "clustered")
        x = np.fromfile(os.path.join(d, "x.values"), dtype=np.float64)
    merged = coalesce(b)

    def peer_round():
        return {
            "matvec": median_time(lambda: a @ x, 1),
            "transpose": median_time(lambda: a.tocsc(), 1),
            "coalesce": median_time(lambda: coalesce(b), 1),
        }

    peer_of = {"BM_CsrMatvec": "matvec", "BM_CsrMatvecKernel": "matvec", "BM_CsrTranspose": "transpose",
               "BM_CsrCoalesce": "coalesce"}
    res = alternate(binary, reps, peer_round, lambda name: name if name in peer_of else None,
                    peer_key=lambda k: peer_of.get(k, k), field="cpu_time" if CPU else "real_time")
    rows = [
        ("csr_matvec (record form, validates)", "BM_CsrMatvec", "A @ x"),
        ("csr_matvec kernel (validated input)", "BM_CsrMatvecKernel", "A @ x"),
        ("csr_transpose", "BM_CsrTranspose", "A.tocsc()"),
        ("csr_coalesce (%d of %d entries merged)" % (b.nnz - merged.nnz, b.nnz), "BM_CsrCoalesce",
         "copy + sum_duplicates()"),
    ]
    print("scipy %s, numpy %s, index dtype %s, %d alternating rounds (scipy, then ours), medians; ratio: the "
          "median of the rounds' own ratios" % (scipy.__version__, np.__version__, a.indices.dtype, reps))
    print("| operation | Vorn | scipy.sparse | scipy call | Vorn / scipy |")
    print("|---|---|---|---|---|")
    for name, key, call in rows:
        t, s, r = res[key]
        print("| %s | %.1f ms | %.1f ms | `%s` | %.2f |" % (name, t * 1e3, s * 1e3, call, r))
    return 0


if __name__ == "__main__":
    sys.exit(main())
