#!/usr/bin/python3
"""Retrieval ranking and rank fusion of worker_s020 against NumPy, end to end.

    retrieval_vs_numpy.py WORKER [--reps K]

Each case is one library_execute request text. Our side sends it to a
worker over its Unix socket and reads the whole reply (parse, rank, encode,
transport). The NumPy side starts from the same request text: json.loads,
arrays, the ranking (np.lexsort, which is stable: descending score, then
ascending key, then position), the reply written with json.dumps. Cases:

  rank     retrieval_rank_order, 4,194,304 scores (ties every few values)
  hybrid   hybrid_rank_flat, 4,194,304 items, weight 0.35, top 100
  rrf      rrf_fuse_flat, 64 lanes x 65,536 ordinals drawn from 1,048,576,
           k 60, top 100 (NumPy: np.unique fusion with bincount sums)

Both answers are checked to agree (positions, ordinals, scores to 1e-12
relative) before timing; medians of K runs are printed side by side.
"""
import os

for var in ("OMP_NUM_THREADS", "OPENBLAS_NUM_THREADS", "MKL_NUM_THREADS"):
    os.environ[var] = "1"

import json  # noqa: E402
import sys  # noqa: E402
import tempfile  # noqa: E402

import numpy as np  # noqa: E402
from peer import Worker, median_time, request  # noqa: E402

N = 1 << 22
LANES, LANE_LEN, DOCS = 64, 1 << 16, 1 << 20
TOP = 100


def numpy_rank(text):
    args = json.loads(text)["args"]
    s, k = np.array(args[0], dtype=np.float64), np.array(args[1], dtype=np.int64)
    order = np.lexsort((k, -s))
    return json.dumps({"result": order.tolist()}, separators=(",", ":"))


def numpy_hybrid(text):
    args = json.loads(text)["args"]
    n, w, top = args[2], args[3], args[4]
    a, b = np.array(args[0][:n], dtype=np.float64), np.array(args[1][:n], dtype=np.float64)
    first, second = w * a, (1 - w) * b
    fused = first + second
    ids = np.argsort(-fused, kind="stable")[:top]
    f, s = first[ids], second[ids]
    s_abs = np.abs(f) + np.abs(s)
    res = np.where(s_abs == 0, 0.0, np.abs(fused[ids] - (f + s)) / np.where(s_abs == 0, 1, s_abs))
    dominant = np.where(f > s, 0, np.where(f < s, 1, -1))
    rec = [200, n, len(ids), w, bool(np.all(a == a[0])), bool(np.all(b == b[0])), float(res.max()), ids.tolist(),
           fused[ids].tolist(), f.tolist(), s.tolist(), dominant.tolist()]
    return json.dumps({"result": {"__corvane_struct": "HybridRanking", "v": rec}}, separators=(",", ":"))


def numpy_rrf(text):
    args = json.loads(text)["args"]
    docs, lens, k, top = np.array(args[0], dtype=np.int64), np.array(args[1], dtype=np.int64), args[3], args[4]
    lane = np.repeat(np.arange(len(lens)), lens)
    starts = np.repeat(np.cumsum(lens) - lens, lens)
    rank = np.arange(len(docs)) - starts + 1
    uniq, inv = np.unique(docs, return_inverse=True)
    scores = np.bincount(inv, weights=1.0 / (k + rank))
    hits = np.bincount(inv)
    by_doc = np.lexsort((lane, rank, inv))  # each document's best rank first, the earlier lane on a tie
    first = by_doc[np.r_[True, inv[by_doc][1:] != inv[by_doc][:-1]]]
    best, best_lane = rank[first], lane[first]
    order = np.lexsort((uniq, -scores))[:top]
    returned = np.zeros(len(uniq), dtype=bool)
    returned[order] = True
    lane_top = np.bincount(lane[returned[inv]], minlength=len(lens))
    rec = [200, len(lens), int(np.sum(lens == 0)), len(uniq), len(order), k, uniq[order].tolist(),
           scores[order].tolist(), hits[order].tolist(), best_lane[order].tolist(), best[order].tolist(), lane_top.tolist()]
    return json.dumps({"result": {"__corvane_struct": "Fusion", "v": rec}}, separators=(",", ":"))


def cases():
    rng = np.random.default_rng(20)
    scores = np.round(rng.random(N), 3).tolist()  # about 1,000 distinct values: many ties
    keys = rng.integers(-1000, 1000, N).tolist()
    a, b = np.round(rng.random(N), 6).tolist(), np.round(rng.random(N), 6).tolist()
    docs = np.concatenate([rng.choice(DOCS, LANE_LEN, replace=False) for _ in range(LANES)]).tolist()
    return [
        ("rank", request("retrieval_rank_order", "retrieval.score", [scores, keys]), numpy_rank),
        ("hybrid", request("hybrid_rank_flat", "retrieval.score", [a, b, N, 0.35, TOP]), numpy_hybrid),
        ("rrf", request("rrf_fuse_flat", "retrieval.fuse", [docs, [LANE_LEN] * LANES, LANES, 60.0, TOP]),
         numpy_rrf),
    ]


def agree(name, ours, peer):
    o, p = json.loads(ours)["result"], json.loads(peer)["result"]
    if name == "rank":
        return o == p
    o, p = o["v"], p["v"]
    ids = 6 if name == "rrf" else 7
    scores = 7 if name == "rrf" else 8
    return o[ids] == p[ids] and np.allclose(o[scores], p[scores], rtol=1e-12, atol=0)


def main():
    if len(sys.argv) < 2:
        print(__doc__)
        sys.exit(2)
    reps = int(sys.argv[sys.argv.index("--reps") + 1]) if "--reps" in sys.argv else 5
    with tempfile.TemporaryDirectory() as d:
        w = Worker(sys.argv[1], os.path.join(d, "s020.sock"))
        try:
            print("numpy %s; load average %s" % (np.__version__, " ".join("%.1f" % v for v in os.getloadavg())))
            print("| case | request MB | worker_s020 s | NumPy s | worker / NumPy |")
            print("|---|---|---|---|---|")
            for name, text, peer in cases():
                ours_reply, peer_reply = w.ask(text), peer(text)
                if not agree(name, ours_reply, peer_reply):
                    sys.exit("%s: the answers differ: %s ... / %s ..." % (name, ours_reply[:200], peer_reply[:200]))
                t_ours = median_time(lambda: w.ask(text), reps)
                t_peer = median_time(lambda: peer(text), reps)
                print("| %s | %.1f | %.3f | %.3f | %.2f |" % (name, len(text) / 1e6, t_ours, t_peer, t_ours / t_peer))
        finally:
            w.close()


if __name__ == "__main__":
    main()
