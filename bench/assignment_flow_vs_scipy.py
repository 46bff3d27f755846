#!/usr/bin/python3
"""assignment_solve and max_flow_dinic against SciPy on the same inputs, side
by side in one run.

    assignment_flow_vs_scipy.py BENCH_BINARY [--reps K]

The bench binary writes its matrices and networks as raw files; SciPy reads
them (conversion not timed) and times, single threaded:
    linear_sum_assignment(C)              against assignment_solve
    maximum_flow(G, 0, n - 1) (dinic)     against max_flow_dinic
Each Google Benchmark case of the bench binary runs right before SciPy's
timing of the same input; medians are printed side by side with SciPy's
optimal total and flow value.
"""
import json
import os
import subprocess
import sys
import tempfile

import numpy as np
import scipy
import scipy.sparse as sp
from scipy.optimize import linear_sum_assignment
from scipy.sparse.csgraph import maximum_flow
from peer import binary_and_reps, median_time

SHAPES = [(500, 500), (1000, 1000), (2000, 2000), (4000, 1000)]
NODES = 100_000


def main():
    args = binary_and_reps(5)
    if args is None:
        print(__doc__)
        return 2
    binary, reps = args
    with tempfile.TemporaryDirectory() as d:
        subprocess.run([binary, "--write", d], check=True)
        mats = [np.fromfile(os.path.join(d, "cost%d" % k)).reshape(shape) for k, shape in enumerate(SHAPES)]
        nets = []
        for fan in range(2):
            base = os.path.join(d, "net%d" % fan)
            tail = np.fromfile(base + ".tail", dtype=np.int64)
            head = np.fromfile(base + ".head", dtype=np.int64)
            cap = np.fromfile(base + ".capacity").astype(np.int32)
            # Parallel edges are summed by the conversion, as a max flow allows.
            nets.append(sp.coo_matrix((cap, (tail, head)), shape=(NODES, NODES)).tocsr())

    def ours(name):
        # One case at a time, right before SciPy's, so that both meet the
        # same load on a shared machine.
        run = subprocess.run([binary, "--benchmark_filter=^%s$" % name, "--benchmark_format=json",
                              "--benchmark_repetitions=%d" % reps, "--benchmark_report_aggregates_only=true"],
                             check=True, capture_output=True, text=True)
        for b in json.loads(run.stdout)["benchmarks"]:
            if b.get("aggregate_name") == "median":
                return b["real_time"] / 1000.0  # ms -> s
        raise RuntimeError("no median for " + name)

    rows = []
    for k, (m, shape) in enumerate(zip(mats, SHAPES)):
        r, c = linear_sum_assignment(m)
        mine = ours("BM_AssignmentSolve/%d" % k)
        t = median_time(lambda: linear_sum_assignment(m), reps)
        rows.append(("assignment_solve %d x %d (optimum %.6f)" % (shape + (m[r, c].sum(),)), mine,
                     "linear_sum_assignment", t))
    for fan, g in enumerate(nets):
        value = maximum_flow(g, 0, NODES - 1).flow_value
        mine = ours("BM_MaxFlowDinic/%d" % fan)
        t = median_time(lambda: maximum_flow(g, 0, NODES - 1), reps)
        rows.append(("max_flow_dinic %s, 10^5 nodes, 10^6 edges (flow %d)" % (["uniform", "fan"][fan], value),
                     mine, "csgraph.maximum_flow", t))
    print("scipy %s, numpy %s, %d repetitions, medians" % (scipy.__version__, np.__version__, reps))
    print("| operation | Vorn | SciPy | SciPy call | Vorn / SciPy |")
    print("|---|---|---|---|---|")
    for name, ours_t, call, peer_t in rows:
        print("| %s | %.1f ms | %.1f ms | `%s` | %.2f |" % (name, ours_t * 1e3, peer_t * 1e3, call, ours_t / peer_t))
    return 0


if __name__ == "__main__":
    sys.exit(main())
