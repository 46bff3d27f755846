#!/usr/bin/python3
"""median_filter and convolve of worker_s021 against scipy.ndimage.median_filter
and numpy.convolve on the same signals, side by side in one run.

    signal_vs_scipy.py BENCH_BINARY [--reps K]

The bench binary writes its signals as raw files; the peers read them
(conversion not timed) and time, single threaded:
    ndimage.median_filter(x, size=101)   against median_filter(x, 101)
                                         (10^5 whole numbers below 1,000,
                                         and 10^5 uniform values)
    np.convolve(x, k)                    against convolve(x, k)
                                         (10^5 and 10^3 uniform values)
scipy's median pads the ends by reflection where median_filter shrinks its
window, so only the interior outputs are the same. Agreement is what the
tests check (tests/library/s021/signal_test.cpp), not this script.
"""
import json
import os
import subprocess
import sys
import tempfile

import numpy as np
import scipy
from scipy import ndimage
from peer import binary_and_reps, median_time

W = 101


def main():
    args = binary_and_reps(7)
    if args is None:
        print(__doc__)
        return 2
    binary, reps = args
    with tempfile.TemporaryDirectory() as d:
        subprocess.run([binary, "--write", d], check=True)
        tied = np.fromfile(os.path.join(d, "tied.f64"), dtype=np.float64)
        smooth = np.fromfile(os.path.join(d, "smooth.f64"), dtype=np.float64)
        kernel = np.fromfile(os.path.join(d, "kernel.f64"), dtype=np.float64)
    ours = subprocess.run([binary, "--benchmark_format=json", "--benchmark_repetitions=%d" % reps,
                           "--benchmark_report_aggregates_only=true"],
                          check=True, capture_output=True, text=True)
    medians = {}
    for b in json.loads(ours.stdout)["benchmarks"]:
        if b.get("aggregate_name") == "median":
            medians[b["run_name"]] = b["real_time"] / 1000.0  # ms -> s
    peer = {
        "tied": median_time(lambda: ndimage.median_filter(tied, size=W), reps),
        "smooth": median_time(lambda: ndimage.median_filter(smooth, size=W), reps),
        "conv": median_time(lambda: np.convolve(smooth, kernel), reps),
    }
    rows = [
        ("median_filter, 10^5 whole numbers, w = 101", medians["BM_MedianTied"], "ndimage.median_filter",
         peer["tied"]),
        ("median_filter, 10^5 uniform values, w = 101", medians["BM_MedianSmooth"], "ndimage.median_filter",
         peer["smooth"]),
        ("convolve, 10^5 x 10^3", medians["BM_Convolve"], "numpy.convolve", peer["conv"]),
    ]
    print("scipy %s, numpy %s, %d repetitions, medians" % (scipy.__version__, np.__version__, reps))
    print("| operation | Vorn | peer | peer call | Vorn / peer |")
    print("|---|---|---|---|---|")
    for name, t, call, s in rows:
        print("| %s | %.2f ms | %.2f ms | `%s` | %.2f |" % (name, t * 1e3, s * 1e3, call, t / s))
    return 0


if __name__ == "__main__":
    sys.exit(main())
