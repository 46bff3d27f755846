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
Then the bench binary runs its Google Benchmark cases; medians are printed
side by side.
"""
import json
import os
import statistics
import subprocess
import sys
import tempfile
import time

import numpy as np
import scipy
import scipy.sparse as sp
from peer import binary_and_reps, median_time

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
    ours = subprocess.run([binary, "--benchmark_format=json", "--benchmark_repetitions=%d" % reps,
                           "--benchmark_report_aggregates_only=true"],
                          check=True, capture_output=True, text=True)
    medians = {}
    for b_ in json.loads(ours.stdout)["benchmarks"]:
        if b_.get("aggregate_name") == "median":
            medians[b_["run_name"]] = b_["cpu_time" if CPU else "real_time"] / 1000.0  # ms -> s
    peer = {
        "matvec": median_time(lambda: a @ x, reps),
        "transpose": median_time(lambda: a.tocsc(), reps),
        "coalesce": median_time(lambda: coalesce(b), reps),
    }
    rows = [
        ("csr_matvec (record form, validates)", medians["BM_CsrMatvec"], "A @ x", peer["matvec"]),
        ("csr_matvec kernel (validated input)", medians["BM_CsrMatvecKernel"], "A @ x", peer["matvec"]),
        ("csr_transpose", medians["BM_CsrTranspose"], "A.tocsc()", peer["transpose"]),
        ("csr_coalesce (%d of %d entries merged)" % (b.nnz - merged.nnz, b.nnz), medians["BM_CsrCoalesce"],
         "copy + sum_duplicates()", peer["coalesce"]),
    ]
    print("scipy %s, numpy %s, index dtype %s, %d repetitions, medians" %
          (scipy.__version__, np.__version__, a.indices.dtype, reps))
    print("| operation | Vorn | scipy.sparse | scipy call | Vorn / scipy |")
    print("|---|---|---|---|---|")
    for name, t, call, s in rows:
        print("| %s | %.1f ms | %.1f ms | `%s` | %.2f |" % (name, t * 1e3, s * 1e3, call, t / s))
    return 0


if __name__ == "__main__":
    sys.exit(main())
