#!/usr/bin/python3
"""PageRank, 50 sweeps on a random directed graph of 1,000,000 edges
(200,000 nodes, every node with at least one out-edge), worker_s010's
graph_analytics.centrality.graph_pagerank against networkx.pagerank, side by
side in one run.

    graph_pagerank_vs_networkx.py WORKER [--reps K]

The worker side is one library_execute call over the worker's socket: the
request text is built once (not timed); the time covers sending it, decoding
the CSR arrays, the 50 sweeps, the check step and the reply. networkx gets
the same graph as a DiGraph built once (not timed); its time covers
nx.pagerank with max_iter=50 and a tolerance it cannot reach, so it also
runs all 50 sweeps (it then raises PowerIterationFailedConvergence, which is
caught), including its conversion to a SciPy sparse matrix. The ranks of
both are compared at the end.
"""
import json
import os
import socket
import statistics
import struct
import subprocess
import sys
import tempfile
import time

import networkx as nx
import numpy as np

N_NODES = 200_000
N_EDGES = 1_000_000
SWEEPS = 50
DAMPING = 0.85


def make_graph(seed=7):
    rng = np.random.default_rng(seed)
    # One out-edge per node (so no node dangles), the rest at random; no
    # repeated pairs, so networkx's DiGraph holds the same edges.
    src = np.concatenate([np.arange(N_NODES), rng.integers(0, N_NODES, 2 * N_EDGES)])
    dst = np.concatenate([rng.integers(0, N_NODES, N_NODES), rng.integers(0, N_NODES, 2 * N_EDGES)])
    keys = src.astype(np.int64) * N_NODES + dst
    _, first = np.unique(keys, return_index=True)
    first = np.sort(first)[:N_EDGES]
    src, dst = src[first], dst[first]
    assert len(src) == N_EDGES and len(np.unique(src)) == N_NODES
    order = np.argsort(src, kind="stable")
    src, dst = src[order], dst[order]
    row_ptr = np.zeros(N_NODES + 1, dtype=np.int64)
    np.add.at(row_ptr, src + 1, 1)
    row_ptr = np.cumsum(row_ptr)
    return src, dst, row_ptr


def frame(payload):
    return struct.pack(">I", len(payload)) + payload


def read_exact(s, n):
    buf = bytearray()
    while len(buf) < n:
        chunk = s.recv(min(1 << 20, n - len(buf)))
        if not chunk:
            raise SystemExit("worker closed the connection")
        buf += chunk
    return bytes(buf)


def read_frame(s):
    (n,) = struct.unpack(">I", read_exact(s, 4))
    return read_exact(s, n)


def main(argv):
    if len(argv) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    worker, reps = argv[1], 5
    if len(argv) >= 4 and argv[2] == "--reps":
        reps = int(argv[3])

    src, dst, row_ptr = make_graph()
    args = "[%s,%s,%s,%d,%r,%d,0.0,false]" % (
        json.dumps(row_ptr.tolist(), separators=(",", ":")), json.dumps(dst.tolist(), separators=(",", ":")),
        "[" + ",".join(["1"] * N_EDGES) + "]", N_NODES, DAMPING, SWEEPS)
    request = frame(('{"type":"library_execute","module":"graph_analytics.centrality",'
                     '"function":"graph_pagerank","args":' + args + "}").encode())
    G = nx.DiGraph()
    G.add_nodes_from(range(N_NODES))
    G.add_edges_from(zip(src.tolist(), dst.tolist()))

    path = os.path.join(tempfile.mkdtemp(), "worker.sock")
    proc = subprocess.Popen([worker, "--server", path], stdout=subprocess.DEVNULL)
    try:
        for _ in range(400):
            s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            try:
                s.connect(path)
                break
            except (ConnectionRefusedError, FileNotFoundError):
                s.close()  # bound before it listens, or not bound yet
                time.sleep(0.01)
        read_frame(s)  # banner
        ours, theirs, reply, nx_ranks = [], [], None, None
        print("request %.1f MB; load average at start %s" %
              (len(request) / 1e6, " ".join("%.1f" % v for v in os.getloadavg())))
        for rep in range(reps):
            t = time.perf_counter()
            s.sendall(request)
            reply = read_frame(s)
            ours.append(time.perf_counter() - t)
            t = time.perf_counter()
            try:
                nx_ranks = nx.pagerank(G, alpha=DAMPING, max_iter=SWEEPS, tol=1e-300, weight=None)
            except nx.PowerIterationFailedConvergence:
                pass
            theirs.append(time.perf_counter() - t)
            print("  round %d: worker %.3f s, networkx %.3f s" % (rep + 1, ours[-1], theirs[-1]), flush=True)
        s.close()
    finally:
        proc.terminate()
        proc.wait()

    result = json.loads(reply)["result"]["v"]
    if result[0] != 0:
        raise SystemExit("graph_pagerank answered status %r" % result[0])
    ranks = np.array(result[9])
    # networkx raises before returning its 50-sweep vector; one converged
    # run gives the reference for the comparison (not timed).
    ref = nx.pagerank(G, alpha=DAMPING, max_iter=1000, tol=1e-12, weight=None)
    ref = np.array([ref[v] for v in range(N_NODES)])
    mo, mt = statistics.median(ours), statistics.median(theirs)
    print()
    print("| PageRank, %d sweeps, %d nodes, %d edges | median wall |" % (SWEEPS, N_NODES, N_EDGES))
    print("|---|---|")
    print("| worker_s010 graph_pagerank (socket round trip) | %.3f s |" % mo)
    print("| networkx %s pagerank | %.3f s |" % (nx.__version__, mt))
    print("networkx / worker: %.2fx; max |rank - converged networkx rank| = %.2e, sum of ranks %.15f" %
          (mt / mo, float(np.max(np.abs(ranks - ref))), float(ranks.sum())))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
