#!/usr/bin/python3
"""Dijkstra from one source and weak components of the shared graph core
against networkx on the same random graph (200,000 nodes, 1,000,000 edges),
side by side in one run.

    graph_core_vs_networkx.py BENCH_BINARY [--reps K]

The bench binary writes its edges as raw files; networkx builds a DiGraph
from them (not timed; parallel edges keep their lightest weight, which is
the one a shortest path uses) and times:
    single_source_dijkstra_path_length(G, 0)     against dijkstra
    list(weakly_connected_components(G))         against weak_components
Then the bench binary runs its Google Benchmark cases; medians are printed
side by side.
"""
import json
import os
import subprocess
import sys
import tempfile

import networkx as nx
import numpy as np
from peer import binary_and_reps, median_time

N = 200_000


def main():
    args = binary_and_reps(5)
    if args is None:
        print(__doc__)
        return 2
    binary, reps = args
    with tempfile.TemporaryDirectory() as d:
        subprocess.run([binary, "--write", d], check=True)
        src = np.fromfile(os.path.join(d, "src"), dtype=np.int64)
        dst = np.fromfile(os.path.join(d, "dst"), dtype=np.int64)
        w = np.fromfile(os.path.join(d, "weight"), dtype=np.float64)
    lightest = {}
    for u, v, x in zip(src.tolist(), dst.tolist(), w.tolist()):
        if (u, v) not in lightest or x < lightest[(u, v)]:
            lightest[(u, v)] = x
    g = nx.DiGraph()
    g.add_nodes_from(range(N))
    g.add_weighted_edges_from((u, v, x) for (u, v), x in lightest.items())
    peer = {
        "dijkstra": median_time(lambda: nx.single_source_dijkstra_path_length(g, 0), reps),
        "weak_components": median_time(lambda: list(nx.weakly_connected_components(g)), reps),
    }
    ours = subprocess.run([binary, "--benchmark_format=json", "--benchmark_repetitions=%d" % reps,
                           "--benchmark_report_aggregates_only=true"],
                          check=True, capture_output=True, text=True)
    medians = {}
    for b in json.loads(ours.stdout)["benchmarks"]:
        if b.get("aggregate_name") == "median":
            medians[b["run_name"]] = b["real_time"] / 1000.0  # ms -> s
    rows = [
        ("dijkstra (lazy heap)", medians["BM_dijkstra/lazy_heap"], peer["dijkstra"]),
        ("dijkstra (latest push)", medians["BM_dijkstra/latest_push"], peer["dijkstra"]),
        ("weak components", medians["BM_weak_components"], peer["weak_components"]),
    ]
    print("networkx %s; %d edges, %d distinct pairs" % (nx.__version__, len(src), len(lightest)))
    print("| operation | Vorn | networkx | Vorn / networkx |")
    print("|---|---|---|---|")
    for name, a, b in rows:
        print("| %s | %.1f ms | %.1f ms | %.3f |" % (name, a * 1e3, b * 1e3, a / b))
    return 0


if __name__ == "__main__":
    sys.exit(main())
