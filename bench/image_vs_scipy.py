#!/usr/bin/python3
"""Image kernels of worker_s011 against scipy.ndimage on the same 2048 x 2048
images, and rank_data against scipy.stats.rankdata, side by side in one run.

    image_vs_scipy.py BENCH_BINARY [--reps K] [--cpu]

The bench binary writes its images and kernels as raw files; scipy reads
them (conversion not timed) and times, single threaded:
    ndimage.correlate(grey, k) over the valid region   against convolve_2d
                                                       3 x 3 and 7 x 7
    ndimage.binary_dilation(blobs >= 128, 3 x 3)       against binary_dilate_flat
    ndimage.label(blobs >= 128)                        against connected_components_4_flat
    ndimage.distance_transform_cdt(blobs >= 128,
                                   metric='taxicab')   against distance_transform_cityblock_flat
    stats.rankdata(values)                             against hypothesis.rank_data
                                                       (10^6 values, ~10 ties each)
Vorn's calls start from the grey image and a threshold and return fresh
lists (Float64 0/255 for dilation, Int for labels and distances); scipy's
thresholding is timed with its call. Agreement of the results is what the
tests check (tests/oracles/s011_morphology.py), not this script.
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
from scipy import ndimage, stats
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

SIDE = 2048


def main():
    args = binary_and_reps(7)
    if args is None:
        print(__doc__)
        return 2
    binary, reps = args
    with tempfile.TemporaryDirectory() as d:
        subprocess.run([binary, "--write", d], check=True)
        grey = np.fromfile(os.path.join(d, "grey.f64"), dtype=np.float64).reshape(SIDE, SIDE)
        blobs = np.fromfile(os.path.join(d, "blobs.f64"), dtype=np.float64).reshape(SIDE, SIDE)
        kernels = np.fromfile(os.path.join(d, "kernels.f64"), dtype=np.float64)
        values = np.fromfile(os.path.join(d, "values.f64"), dtype=np.float64)
    k3, k7 = kernels[:9].reshape(3, 3), kernels[9:].reshape(7, 7)
    square = np.ones((3, 3), dtype=bool)

    def correlate_valid(k):
        h = k.shape[0] // 2
        return ndimage.correlate(grey, k, mode="constant")[h:SIDE - h, h:SIDE - h]

    fg = blobs >= 128.0
    print("foreground share %.3f, %d components" % (fg.mean(), ndimage.label(fg)[1]))
    ours = subprocess.run([binary, "--benchmark_format=json", "--benchmark_repetitions=%d" % reps,
                           "--benchmark_report_aggregates_only=true"],
                          check=True, capture_output=True, text=True)
    medians = {}
    for b in json.loads(ours.stdout)["benchmarks"]:
        if b.get("aggregate_name") == "median":
            medians[b["run_name"]] = b["cpu_time" if CPU else "real_time"] / 1000.0  # ms -> s
    peer = {
        "c3": median_time(lambda: correlate_valid(k3), reps),
        "c7": median_time(lambda: correlate_valid(k7), reps),
        "dilate": median_time(lambda: ndimage.binary_dilation(blobs >= 128.0, structure=square), reps),
        "label": median_time(lambda: ndimage.label(blobs >= 128.0), reps),
        "cdt": median_time(lambda: ndimage.distance_transform_cdt(blobs >= 128.0, metric="taxicab"), reps),
        "rank": median_time(lambda: stats.rankdata(values), reps),
    }
    rows = [
        ("convolve_2d 3x3 (valid)", medians["BM_Convolve3"], "ndimage.correlate", peer["c3"]),
        ("convolve_2d 7x7 (valid)", medians["BM_Convolve7"], "ndimage.correlate", peer["c7"]),
        ("binary_dilate_flat 3x3", medians["BM_Dilate3"], "ndimage.binary_dilation", peer["dilate"]),
        ("connected_components_4_flat", medians["BM_Label4"], "ndimage.label", peer["label"]),
        ("distance_transform_cityblock_flat", medians["BM_DistanceCityblock"],
         "ndimage.distance_transform_cdt", peer["cdt"]),
        ("rank_data (10^6 values)", medians["BM_RankData"], "stats.rankdata", peer["rank"]),
    ]
    print("scipy %s, numpy %s, %d repetitions, medians" % (scipy.__version__, np.__version__, reps))
    print("a fresh zeroed 2048^2 Float64 list alone: %.1f ms" % (medians["BM_ResultListAlone"] * 1e3))
    print("| operation (images 2048 x 2048) | Vorn | scipy | scipy call | Vorn / scipy |")
    print("|---|---|---|---|---|")
    for name, t, call, s in rows:
        print("| %s | %.1f ms | %.1f ms | `%s` | %.2f |" % (name, t * 1e3, s * 1e3, call, t / s))
    return 0


if __name__ == "__main__":
    sys.exit(main())
