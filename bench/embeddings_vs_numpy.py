#!/usr/bin/python3
"""embeddings' cosine_similarity_matrix and k_nearest_neighbors at n = 10^4
vectors of d = 384 against NumPy in float64, side by side in one run.

    embeddings_vs_numpy.py BENCH_BINARY [--reps K]

The matrix: ours is the module's routine in process (norms, the pairwise
kernel over the upper triangle, scaled and mirrored as its tiles finish), on
one core and on eight (the pool's row tiles);
NumPy's is x / norm(x, axis=1) followed by y @ y.T (OpenBLAS, which takes
the symmetric rank-k path for a product with its own transpose) on one
thread and on eight. k-NN: one query against all 10^4 candidates; NumPy's
is the normalised matrix-vector product and a stable argsort of the
negated similarities (the full order; the first k for k = 10).
"""
import json
import subprocess

import numpy as np
from threadpoolctl import threadpool_info, threadpool_limits

from peer import binary_and_reps, median_time

N, D = 10000, 384


def main():
    args = binary_and_reps(3)
    if args is None:
        print(__doc__)
        return 2
    binary, reps = args
    blas = [i for i in threadpool_info() if i.get("user_api") == "blas"]
    print("numpy %s, BLAS: %s" % (np.__version__, ", ".join("%s %s" % (i["internal_api"], i.get("version")) for i in blas)))
    x = np.random.default_rng(42).standard_normal((N, D))

    def matrix():
        y = x / np.linalg.norm(x, axis=1)[:, None]
        return y @ y.T

    q = x[7]

    def knn(k):
        s = (x @ q) / (np.linalg.norm(x, axis=1) * np.linalg.norm(q))
        return np.argsort(-s, kind="stable")[:k]

    peer = {}
    for cores in (1, 8):
        with threadpool_limits(limits=cores, user_api="blas"):
            peer[("matrix", cores)] = median_time(matrix, reps)
    with threadpool_limits(limits=1, user_api="blas"):
        peer[("knn", 10)] = median_time(lambda: knn(10), max(reps, 20))
        peer[("knn", N)] = median_time(lambda: knn(N), max(reps, 20))

    ours = subprocess.run([binary, "--benchmark_format=json", "--benchmark_repetitions=%d" % reps,
                           "--benchmark_report_aggregates_only=true"], check=True, capture_output=True, text=True)
    med = {}
    for bm in json.loads(ours.stdout)["benchmarks"]:
        if bm.get("aggregate_name") == "median":
            med[bm["run_name"].replace("/real_time", "").replace("/min_time:1.000", "")] = bm["real_time"] / 1000.0
    ms = lambda t: "%.1f ms" % (t * 1e3)  # noqa: E731
    print("medians of %d repetitions\n" % reps)
    print("| n = 10^4, d = 384 | ours, 1 core | NumPy, 1 thread | ratio | ours, 8 cores | NumPy, 8 threads | ratio |")
    print("|---|---|---|---|---|---|---|")
    o1, o8 = med["matrix/1"], med["matrix/8"]
    print("| cosine_similarity_matrix | %s | %s | %.2f | %s | %s | %.2f |"
          % (ms(o1), ms(peer[("matrix", 1)]), o1 / peer[("matrix", 1)], ms(o8), ms(peer[("matrix", 8)]),
             o8 / peer[("matrix", 8)]))
    for k, name in ((10, "knn/10"), (N, "knn/0")):
        o = med[name]
        print("| k_nearest_neighbors, k = %d | %s | %s | %.2f | | | |" % (k, ms(o), ms(peer[("knn", k)]), o / peer[("knn", k)]))
    return 0


if __name__ == "__main__":
    raise SystemExit(main())
