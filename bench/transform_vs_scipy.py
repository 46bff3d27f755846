#!/usr/bin/python3
"""transform's rank_transform and quantile_transform at n = 10^6 against
scipy.stats.rankdata(method="average") on the same data, side by side in
one run, with the worker_s025 round trip of the same call beside them.

    transform_vs_scipy.py BENCH_BINARY WORKER_BINARY [--reps K]

The data: 10^6 values on a grid of 10^5 levels (so ties are common), the
same LCG stream as transform_bench. Ours in process is the module routine
(one sort of (value, index) pairs, then a pass over groups of equal values);
the quantile peer is (rankdata(x) - 1) / (n - 1). The round trip is one
library_execute request with the list as JSON text, the reply included.
"""
import json
import os
import subprocess
import sys
import tempfile

import numpy as np
import scipy
from scipy.stats import rankdata

from peer import Worker, median_time, request

N = 1000000


def data():
    out = np.empty(N)
    s = 42
    for i in range(N):
        s = (s * 6364136223846793005 + 1442695040888963407) % (1 << 64)
        out[i] = ((s >> 33) % 100000) * 0.5
    return out


def main():
    if len(sys.argv) < 3:
        print(__doc__)
        return 2
    binary, worker = sys.argv[1], sys.argv[2]
    reps = int(sys.argv[sys.argv.index("--reps") + 1]) if "--reps" in sys.argv else 5
    x = data()
    peer = {
        "rank_transform": median_time(lambda: rankdata(x, method="average"), reps),
        "quantile_transform": median_time(lambda: (rankdata(x, method="average") - 1) / (N - 1), reps),
    }
    ours = subprocess.run([binary, "--benchmark_format=json", "--benchmark_repetitions=%d" % reps,
                           "--benchmark_report_aggregates_only=true"], check=True, capture_output=True, text=True)
    med = {}
    for bm in json.loads(ours.stdout)["benchmarks"]:
        if bm.get("aggregate_name") == "median":
            med[bm["run_name"].replace("BM_", "").replace("/real_time", "")] = bm["real_time"] / 1000.0
    trip = {}
    with tempfile.TemporaryDirectory() as d:
        w = Worker(worker, os.path.join(d, "s025.sock"))
        try:
            xs = x.tolist()
            for fn in peer:
                text = request(fn, "transform", [xs])
                reply = json.loads(w.ask(text))["result"]
                ref = rankdata(x) if fn == "rank_transform" else (rankdata(x) - 1) / (N - 1)
                assert np.array_equal(np.array(reply), ref), fn
                trip[fn] = median_time(lambda: w.ask(text), max(3, reps // 2))
        finally:
            w.close()
    print("numpy %s, scipy %s, n = %d" % (np.__version__, scipy.__version__, N))
    print("| function | ours in process | scipy.stats.rankdata | ours / scipy | worker round trip |")
    print("|---|---|---|---|---|")
    for fn in peer:
        print("| %s | %.1f ms | %.1f ms | %.2f | %.0f ms |" % (fn, med[fn] * 1e3, peer[fn] * 1e3, med[fn] / peer[fn],
                                                          trip[fn] * 1e3))
    return 0


if __name__ == "__main__":
    sys.exit(main())
