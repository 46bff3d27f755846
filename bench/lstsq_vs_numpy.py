#!/usr/bin/python3
"""f64_lstsq_flat and dd_lstsq_flat of module exactnum.lstsq against
numpy.linalg.lstsq at 645 x 645 and 65536 x 64, side by side in one run.

    lstsq_vs_numpy.py BENCH_BINARY [--reps K]

The bench binary writes each problem (A uniform in [-1, 1), b likewise) and
both solutions as raw files; NumPy reads them (not timed), solves the same
problem and checks both solutions against its own (relative to the largest
coefficient: 1e-10 for Float64, and the double-double hi + lo as well),
reporting the largest differences. It then times np.linalg.lstsq(A, b,
rcond=None) (median of K runs). The bench binary runs its Google Benchmark
cases; medians are printed side by side with their ratios.
"""
import os

for var in ("OMP_NUM_THREADS", "OPENBLAS_NUM_THREADS", "MKL_NUM_THREADS"):
    os.environ[var] = "1"

import json  # noqa: E402
import subprocess  # noqa: E402
import sys  # noqa: E402
import tempfile  # noqa: E402

import numpy as np  # noqa: E402
from peer import binary_and_reps, median_time  # noqa: E402

SHAPES = [(645, 645), (65536, 64)]


def main():
    args = binary_and_reps(3)
    if args is None:
        print(__doc__)
        sys.exit(2)
    binary, reps = args
    peer = {}
    with tempfile.TemporaryDirectory() as d:
        subprocess.run([binary, "--write", d], check=True)
        for m, n in SHAPES:
            def read(name):
                return np.fromfile(os.path.join(d, "%s_%dx%d.f64" % (name, m, n)))
            a, b = read("a").reshape(m, n), read("b")
            ref = np.linalg.lstsq(a, b, rcond=None)[0]
            scale = np.max(np.abs(ref))
            f64_diff = np.max(np.abs(read("f64") - ref)) / scale
            dd_diff = np.max(np.abs((read("ddhi") - ref) + read("ddlo"))) / scale
            for name, diff in (("f64", f64_diff), ("dd", dd_diff)):
                if not diff <= 1e-10:
                    sys.exit("%dx%d: %s solution off numpy by %g" % (m, n, name, diff))
            peer[(m, n)] = (median_time(lambda: np.linalg.lstsq(a, b, rcond=None), reps), f64_diff, dd_diff)
    out = subprocess.run([binary, "--benchmark_format=json", "--benchmark_repetitions=%d" % reps,
                          "--benchmark_report_aggregates_only=true"], check=True, capture_output=True, text=True)
    ours = {}
    for bm in json.loads(out.stdout)["benchmarks"]:
        if bm.get("aggregate_name") == "median":
            name, m, n = bm["run_name"].split("/")[:3]
            ours[(name, int(m), int(n))] = bm["real_time"] * 1e-3  # milliseconds
    print("numpy %s" % np.__version__)
    print("| rows x cols | f64_lstsq_flat | dd_lstsq_flat | numpy.linalg.lstsq | f64 / numpy | dd / numpy |"
          " max diff / max \\|x\\| (f64, dd) |")
    print("|---|---|---|---|---|---|---|")
    for m, n in SHAPES:
        f = ours[("BM_F64Lstsq", m, n)]
        dd = ours[("BM_DdLstsq", m, n)]
        p, fd, ddd = peer[(m, n)]
        print("| %d x %d | %.1f ms | %.1f ms | %.1f ms | %.2f | %.1f | %.1e, %.1e |" %
              (m, n, f * 1e3, dd * 1e3, p * 1e3, f / p, dd / p, fd, ddd))


if __name__ == "__main__":
    main()
