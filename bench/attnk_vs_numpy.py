#!/usr/bin/python3
"""attnk.tiled's attn_forward_tiled at B = 1, Hq / Hkv = 32 / 8, S = 2048,
D = 128, scale 1/sqrt(D), causal and not, against NumPy float64: per key/value
head, S = scale * Q @ K.T for its four query heads (OpenBLAS on every core),
the causal mask added, the row maximum subtracted, exp, row sums, and
P @ V / sums; side by side in one run.

    attnk_vs_numpy.py BENCH_BINARY [--reps K]

The bench binary writes q, k, v and its two outputs as raw files; NumPy reads
them (not timed), checks the outputs against its own within
(1e-9 + 8 (S + D) 2^-52) * max|v| (the runtime's exp is within about 3e-10 of
e^x), and times its own forward pass. Then the bench binary runs its Google
Benchmark cases; medians are printed side by side.
"""
import json
import os
import subprocess
import sys
import tempfile

import numpy as np
from peer import binary_and_reps, median_time

B, HQ, HKV, S, D = 1, 32, 8, 2048, 128
SCALE = 1.0 / np.sqrt(D)


def numpy_attention(q, k, v, causal):
    g = HQ // HKV
    out = np.empty((HKV, g, S, D))
    mask = np.triu(np.full((S, S), -np.inf), k=1) if causal else None
    for c in range(HKV):
        s = np.matmul(q[c * g:(c + 1) * g], k[c].T) * SCALE
        if causal:
            s += mask
        s -= s.max(axis=2, keepdims=True)
        np.exp(s, out=s)
        out[c] = np.matmul(s, v[c]) / s.sum(axis=2, keepdims=True)
    return out.reshape(HQ, S, D)


def main():
    args = binary_and_reps(5)
    if args is None:
        print(__doc__)
        return 2
    binary, reps = args
    peer = {}
    with tempfile.TemporaryDirectory() as d:
        subprocess.run([binary, "--write", d], check=True)
        raw = lambda name: np.fromfile(os.path.join(d, name), dtype=np.float64)  # noqa: E731
        q = raw("q").reshape(HQ, S, D)
        k, v = raw("k").reshape(HKV, S, D), raw("v").reshape(HKV, S, D)
        tol = (1e-9 + 8 * (S + D) * 2.0**-52) * np.abs(v).max()
        for causal, name in ((False, "out"), (True, "out_causal")):
            ref = numpy_attention(q, k, v, causal)
            err = np.abs(raw(name).reshape(HQ, S, D) - ref).max()
            print("causal %s: max |tiled - numpy| = %.3g, within %.3g: %s" % (causal, err, tol, bool(err <= tol)))
            peer[causal] = median_time(lambda: numpy_attention(q, k, v, causal), reps)
    ours = subprocess.run([binary, "--benchmark_format=json", "--benchmark_repetitions=%d" % reps,
                           "--benchmark_report_aggregates_only=true"],
                          check=True, capture_output=True, text=True)
    med, cores = {}, 0
    for b in json.loads(ours.stdout)["benchmarks"]:
        if b.get("aggregate_name") == "median":
            med[b["run_name"]] = b["real_time"] / 1000.0
            cores = int(b.get("cores", cores))
    print("numpy %s (OpenBLAS, every core), %d physical cores, %d repetitions, medians" % (np.__version__, cores, reps))
    print("| path | tiles | not causal | NumPy | ratio | causal | NumPy | ratio |")
    print("|---|---|---|---|---|---|---|---|")
    for tq, tk in ((32, 128), (32, 256), (64, 128), (64, 256)):
        a = med.get("BM_Tiled/causal:0/tq:%d/tk:%d/real_time" % (tq, tk))
        c = med.get("BM_Tiled/causal:1/tq:%d/tk:%d/real_time" % (tq, tk))
        print("| tiled | %d x %d | %.0f ms | %.0f ms | %.2f | %.0f ms | %.0f ms | %.2f |" % (
            tq, tk, a * 1e3, peer[False] * 1e3, a / peer[False], c * 1e3, peer[True] * 1e3, c / peer[True]))
    a, c = med.get("BM_Direct/causal:0/real_time"), med.get("BM_Direct/causal:1/real_time")
    print("| direct | - | %.0f ms | %.0f ms | %.2f | %.0f ms | %.0f ms | %.2f |" % (
        a * 1e3, peer[False] * 1e3, a / peer[False], c * 1e3, peer[True] * 1e3, c / peer[True]))
    return 0


if __name__ == "__main__":
    sys.exit(main())
