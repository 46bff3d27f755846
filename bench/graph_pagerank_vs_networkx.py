#!/usr/bin/python3
"""PageRank, worker_s010's graph_analytics.centrality.graph_pagerank against
networkx.pagerank (weight=None), side by side in one run, on three random
directed graphs:

  leaky   200,000 nodes, 1,000,000 edges, every node with an out-edge,
          50 sweeps, dangling_uniform false (no node dangles, so both
          define the same ranks);
  spread  20,000 nodes, 1,551 of them dangling, 5 edges a node with
          out-edges on average, 50 sweeps, dangling_uniform true;
  spread  1,000,000 nodes, 77,550 dangling, 4,600,000 edges, 40 sweeps
          (40 (n + m) stays inside the function's work limit of 2^28).

    graph_pagerank_vs_networkx.py WORKER [--reps K] [--only leaky,spread20k,spread1m] [--hashes]

The worker side is one library_execute call over the worker's socket: the
request text is built once (not timed); the time covers sending it, decoding
the CSR arrays, the sweeps, the check step and the reply. networkx gets the
same graph as a DiGraph built once (not timed); its time covers nx.pagerank
with max_iter set to the sweeps and a tolerance it cannot reach, so it runs
them all (it then raises PowerIterationFailedConvergence, which is caught),
including its conversion to a SciPy sparse matrix. Rounds interleave the two
sides. At the end our ranks are compared, every node relative to the
largest, with networkx's run until a sweep moves the ranks by less than
1e-14 in all (not timed). --hashes prints the SHA-256 of each reply.
"""
import hashlib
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

DAMPING = 0.85
GRAPHS = {
    # name: (nodes, dangling, edges, sweeps, dangling_uniform)
    "leaky": (200_000, 0, 1_000_000, 50, False),
    "spread20k": (20_000, 1_551, 100_000, 50, True),
    "spread1m": (1_000_000, 77_550, 4_600_000, 40, True),
}


def make_graph(n, dangling, m, seed=7):
    rng = np.random.default_rng(seed)
    # The nodes with out-edges get one each, the rest at random among them;
    # no repeated pairs, so networkx's DiGraph holds the same edges. With
    # dangling nodes the targets lean toward low numbers.
    if dangling:
        live = np.sort(rng.permutation(n)[dangling:])
        src = np.concatenate([live, rng.choice(live, 2 * m)])
        dst = (rng.random(len(src)) ** 2 * n).astype(np.int64)
    else:
        src = np.concatenate([np.arange(n), rng.integers(0, n, 2 * m)])
        dst = np.concatenate([rng.integers(0, n, n), rng.integers(0, n, 2 * m)])
    keys = src.astype(np.int64) * n + dst
    _, first = np.unique(keys, return_index=True)
    first = np.sort(first)[:m]
    src, dst = src[first], dst[first]
    assert len(src) == m and len(np.unique(src)) == n - dangling
    order = np.argsort(src, kind="stable")
    src, dst = src[order], dst[order]
    row_ptr = np.zeros(n + 1, dtype=np.int64)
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


def run_graph(s, name, reps, hashes):
    n, dangling, m, sweeps, uniform = GRAPHS[name]
    src, dst, row_ptr = make_graph(n, dangling, m)
    args = "[%s,%s,%s,%d,%r,%d,0.0,%s]" % (
        json.dumps(row_ptr.tolist(), separators=(",", ":")), json.dumps(dst.tolist(), separators=(",", ":")),
        "[" + ",".join(["1"] * m) + "]", n, DAMPING, sweeps, "true" if uniform else "false")
    request = frame(('{"type":"library_execute","module":"graph_analytics.centrality",'
                     '"function":"graph_pagerank","args":' + args + "}").encode())
    G = nx.DiGraph()
    G.add_nodes_from(range(n))
    G.add_edges_from(zip(src.tolist(), dst.tolist()))
    print("%s: %d nodes (%d dangling), %d edges, %d sweeps; request %.1f MB; load average %s" %
          (name, n, dangling, m, sweeps, len(request) / 1e6, " ".join("%.1f" % v for v in os.getloadavg())))
    ours, theirs, reply = [], [], None
    for rep in range(reps + 1):  # round 0 warms both sides, not counted
        t = time.perf_counter()
        s.sendall(request)
        reply = read_frame(s)
        t_ours = time.perf_counter() - t
        t = time.perf_counter()
        try:
            nx.pagerank(G, alpha=DAMPING, max_iter=sweeps, tol=1e-300, weight=None)
        except nx.PowerIterationFailedConvergence:
            pass
        t_theirs = time.perf_counter() - t
        if rep:
            ours.append(t_ours)
            theirs.append(t_theirs)
        print("  round %d: worker %.3f s, networkx %.3f s%s" %
              (rep, t_ours, t_theirs, "" if rep else " (warm-up)"), flush=True)
    result = json.loads(reply)["result"]["v"]
    if result[0] != 0:
        raise SystemExit("graph_pagerank answered status %r" % result[0])
    ranks = np.array(result[9])
    ref = nx.pagerank(G, alpha=DAMPING, max_iter=10000, tol=1e-14 / n, weight=None)
    ref = np.array([ref[v] for v in range(n)])
    worst = float(np.max(np.abs(ranks - ref)) / np.max(ref))
    mo, mt = statistics.median(ours), statistics.median(theirs)
    ratio = statistics.median(b / a for a, b in zip(ours, theirs))
    print("| %s | %d | %d | %d | %d | %.3f s | %.3f s | %.2f | %.1e |" %
          (name, n, dangling, m, sweeps, mo, mt, ratio, worst))
    if hashes:
        print("  reply sha256 %s" % hashlib.sha256(reply).hexdigest())


def main(argv):
    if len(argv) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    worker, reps, only, hashes = argv[1], 5, list(GRAPHS), False
    rest = argv[2:]
    while rest:
        if rest[0] == "--reps":
            reps, rest = int(rest[1]), rest[2:]
        elif rest[0] == "--only":
            only, rest = rest[1].split(","), rest[2:]
        elif rest[0] == "--hashes":
            hashes, rest = True, rest[1:]
        else:
            raise SystemExit("unknown option %s" % rest[0])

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
        print("cores %d (affinity), networkx %s" % (len(os.sched_getaffinity(0)), nx.__version__))
        for name in only:
            run_graph(s, name, reps, hashes)
        s.close()
    finally:
        proc.terminate()
        proc.wait()
    print()
    print("columns: graph | nodes | dangling | edges | sweeps | worker median | networkx median | "
          "networkx / worker (median of rounds) | max |rank - converged networkx rank| / max rank")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
