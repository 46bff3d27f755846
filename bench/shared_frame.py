#!/usr/bin/env python3
"""A pandas frame handed to worker_s021 through its shared folder, beside
NumPy's own write and read of the same columns and beside JSON.

Not run in CI. In turns, --reps times (medians):
  numpy     np.save of each column into the folder, then np.load of each
  files in  the example client's open_frame through the folder (each column
            saved, dataset_open of the files, the files removed)
  files out query_frame of every row of that dataset through the folder
            (result_files, np.load of each, the files removed)
  json in   open_frame as JSON rows, on a frame of --json-rows rows (a
            10,000,000 x 4 frame's text is past the worker's resident bound);
            its time a row scaled to the frame's rows for the ratio

    bench/shared_frame.py --build-dir build [--rows 10000000] [--reps 5] [--cpus 0-2]
"""
import argparse
import os
import shutil
import statistics
import sys
import tempfile
import time

import numpy as np
import pandas as pd

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "examples"))
from vorn_client import Pool  # noqa: E402

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from peer import parse_cores  # noqa: E402


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build-dir", required=True)
    ap.add_argument("--rows", type=int, default=10_000_000)
    ap.add_argument("--json-rows", type=int, default=1_000_000)
    ap.add_argument("--reps", type=int, default=5)
    ap.add_argument("--cpus", default=None, help="the CPUs of this process and its workers, as 0-2 or 4")
    args = ap.parse_args()
    if args.cpus:
        os.sched_setaffinity(0, parse_cores(args.cpus))
    folder = tempfile.mkdtemp(prefix="vorn-frame-", dir="/dev/shm" if os.path.isdir("/dev/shm") else None)
    rng = np.random.default_rng(20270104)
    frame = pd.DataFrame({"c%d" % k: rng.normal(size=args.rows) for k in range(4)})
    small = frame.head(args.json_rows).copy()
    times = {"numpy": [], "files in": [], "files out": [], "json in": []}
    with Pool(args.build_dir, shared_dir=folder, timeout=600) as shared, Pool(args.build_dir, timeout=600) as plain:
        shared.request({"type": "ping"}, build="s021")
        plain.request({"type": "ping"}, build="s021")
        for _ in range(args.reps):
            t = time.perf_counter()
            for k, name in enumerate(frame.columns):
                np.save(os.path.join(folder, "n%d.npy" % k), frame[name].to_numpy())
            back = [np.load(os.path.join(folder, "n%d.npy" % k)) for k in range(4)]
            times["numpy"].append(time.perf_counter() - t)
            for k in range(4):
                os.remove(os.path.join(folder, "n%d.npy" % k))
            del back
            t = time.perf_counter()
            handle = shared.open_frame("f", frame)
            times["files in"].append(time.perf_counter() - t)
            t = time.perf_counter()
            out = shared.query_frame([{"op": "limit", "count": args.rows}], dataset=handle)
            times["files out"].append(time.perf_counter() - t)
            if not out.equals(frame):
                raise SystemExit("the frame read back differs from the frame sent")
            del out
            shared.request({"type": "dataset_close", "handle": handle}, build="s021")
            t = time.perf_counter()
            handle = plain.open_frame("f", small)
            times["json in"].append((time.perf_counter() - t) * args.rows / args.json_rows)
            plain.request({"type": "dataset_close", "handle": handle}, build="s021")
    shutil.rmtree(folder, ignore_errors=True)
    med = {k: statistics.median(v) * 1e3 for k, v in times.items()}
    if os.environ.get("SHARED_FRAME_EACH"):
        print({k: [round(x * 1e3) for x in v] for k, v in times.items()})
    where = "cpus %s" % args.cpus if args.cpus else "all cpus"
    print("%d x 4 float64, %s, medians of %d" % (args.rows, where, args.reps))
    print("  numpy write + read       %8.1f ms" % med["numpy"])
    print("  files in (open_frame)    %8.1f ms  %.2fx numpy" % (med["files in"], med["files in"] / med["numpy"]))
    print("  files out (query_frame)  %8.1f ms  %.2fx numpy" % (med["files out"], med["files out"] / med["numpy"]))
    print("  json in, scaled          %8.1f ms  files in %.1fx faster" % (med["json in"],
                                                                        med["json in"] / med["files in"]))


if __name__ == "__main__":
    main()
