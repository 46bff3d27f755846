#!/usr/bin/python3
"""Motion boxes of worker_s026 on one 3840 x 2160 frame pair against
scipy.ndimage on the same mask, side by side in one run.

    video_regions_vs_scipy.py BENCH_BINARY [--reps K]

The bench binary writes the pair's motion mask (255.0 / 0.0) as a raw file;
scipy reads it (not timed) and times, single threaded,
    ndimage.label(mask >= 128, 4-connectivity) + ndimage.find_objects
against video::component_boxes (labels, areas and boxes, sorted largest
first), and the whole motion_boxes_between_frames call for reference. The
tests check that the boxes agree (tests/library/s026/video_test.cpp).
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

W, H = 3840, 2160
CROSS = [[0, 1, 0], [1, 1, 1], [0, 1, 0]]


def main():
    args = binary_and_reps(7)
    if args is None:
        print(__doc__)
        return 2
    binary, reps = args
    with tempfile.TemporaryDirectory() as d:
        subprocess.run([binary, "--write", d], check=True)
        mask = np.fromfile(os.path.join(d, "mask.f64"), dtype=np.float64).reshape(H, W)
    fg = mask >= 128.0
    lab, n = ndimage.label(fg, structure=CROSS)
    print("moving share %.3f, %d regions" % (fg.mean(), n))

    def peer_from_mask():
        lab, _ = ndimage.label(mask >= 128.0, structure=CROSS)
        return ndimage.find_objects(lab)

    def peer_from_bools():
        lab, _ = ndimage.label(fg, structure=CROSS)
        return ndimage.find_objects(lab)

    ours = subprocess.run([binary, "--benchmark_format=json", "--benchmark_repetitions=%d" % reps,
                           "--benchmark_report_aggregates_only=true"],
                          check=True, capture_output=True, text=True)
    medians = {}
    for b in json.loads(ours.stdout)["benchmarks"]:
        if b.get("aggregate_name") == "median":
            medians[b["run_name"]] = b["real_time"] / 1000.0  # ms -> s
    from_mask = median_time(peer_from_mask, reps)
    from_bools = median_time(peer_from_bools, reps)
    print("scipy %s, numpy %s, %d repetitions, medians" % (scipy.__version__, np.__version__, reps))
    print("| operation (3840 x 2160) | Vorn | scipy | Vorn / scipy |")
    print("|---|---|---|---|")
    for name, key in (("component_boxes, all boxes", "BM_ComponentBoxesAll"),
                      ("component_boxes, 16 boxes", "BM_ComponentBoxes16")):
        t = medians[key]
        print("| %s | %.1f ms | %.1f ms | %.2f |" % (name, t * 1e3, from_mask * 1e3, t / from_mask))
    print("scipy label + find_objects on a ready bool mask: %.1f ms" % (from_bools * 1e3))
    print("whole motion_boxes_between_frames (RGB pair, 16 boxes): %.1f ms"
          % (medians["BM_MotionBoxesBetweenFrames"] * 1e3))
    return 0


if __name__ == "__main__":
    sys.exit(main())
