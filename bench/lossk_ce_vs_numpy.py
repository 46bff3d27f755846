#!/usr/bin/python3
"""fused_linear_ce_flat and fused_linear_ce_bwd_flat against NumPy float64
(one thread) at n = 512, d = 256, V = 32768, side by side in one run.

    lossk_ce_vs_numpy.py BENCH_BINARY [--reps K]

The bench binary writes its inputs, its mean loss and its gradients as raw
files; NumPy reads them (not timed), checks the values agree (relative
1e-9, the accuracy of the runtime's exp and ln) and times, on one thread:
    forward:  Z = H @ W.T; logsumexp(Z, axis=1) - Z[rows, t]; mean
    backward: Z, softmax(Z) minus the one-hot targets, / n;
              G @ W and G.T @ H
Then the bench binary runs its Google Benchmark cases; medians are printed
side by side.
"""
import os

for var in ("OMP_NUM_THREADS", "OPENBLAS_NUM_THREADS", "MKL_NUM_THREADS", "BLIS_NUM_THREADS"):
    os.environ[var] = "1"

import json  # noqa: E402
import subprocess  # noqa: E402
import sys  # noqa: E402
import tempfile  # noqa: E402

import numpy as np  # noqa: E402
import scipy  # noqa: E402
from scipy.special import logsumexp, softmax  # noqa: E402
from peer import binary_and_reps, median_time  # noqa: E402

N, D, V = 512, 256, 32768


def forward(h, w, t):
    z = h @ w.T
    return float(np.mean(logsumexp(z, axis=1) - z[np.arange(N), t]))


def backward(h, w, t):
    z = h @ w.T
    g = softmax(z, axis=1)
    g[np.arange(N), t] -= 1.0
    g /= N
    return g @ w, g.T @ h


def main():
    args = binary_and_reps(5)
    if args is None:
        print(__doc__)
        return 2
    binary, reps = args
    with tempfile.TemporaryDirectory() as d:
        subprocess.run([binary, "--write", d], check=True)
        h = np.fromfile(os.path.join(d, "hidden"), dtype=np.float64).reshape(N, D)
        w = np.fromfile(os.path.join(d, "weight"), dtype=np.float64).reshape(V, D)
        t = np.fromfile(os.path.join(d, "targets"), dtype=np.int64)
        gh = np.fromfile(os.path.join(d, "grad_hidden"), dtype=np.float64).reshape(N, D)
        gw = np.fromfile(os.path.join(d, "grad_weight"), dtype=np.float64).reshape(V, D)
        with open(os.path.join(d, "loss.txt")) as f:
            loss_text, status = f.read().split()
    loss = float(loss_text)
    ref = forward(h, w, t)
    rh, rw = backward(h, w, t)
    scale = max(np.abs(rh).max(), np.abs(rw).max())
    agree = (status == "580" and abs(loss - ref) <= 1e-9 * abs(ref) and np.abs(gh - rh).max() <= 1e-9 * scale
             and np.abs(gw - rw).max() <= 1e-9 * scale)
    print("loss %.17g (NumPy %.17g); gradients within 1e-9 of the largest entry: %s" % (loss, ref, agree))
    ours = subprocess.run([binary, "--benchmark_format=json", "--benchmark_repetitions=%d" % reps,
                           "--benchmark_report_aggregates_only=true"],
                          check=True, capture_output=True, text=True)
    medians = {}
    for b in json.loads(ours.stdout)["benchmarks"]:
        if b.get("aggregate_name") == "median":
            medians[b["run_name"]] = b["real_time"] / 1000.0  # ms -> s
    peer = {"forward": median_time(lambda: forward(h, w, t), reps),
            "backward": median_time(lambda: backward(h, w, t), reps)}
    print("numpy %s, scipy %s, one thread, %d repetitions, medians" % (np.__version__, scipy.__version__, reps))
    print("| pass | Vorn | NumPy + SciPy | Vorn / NumPy |")
    print("|---|---|---|---|")
    for name, key, bm in (("forward (64-row chunks)", "forward", "BM_FusedForward"),
                          ("backward", "backward", "BM_FusedBackward")):
        print("| %s | %.1f ms | %.1f ms | %.2f |" % (name, medians[bm] * 1e3, peer[key] * 1e3, medians[bm] / peer[key]))
    return 0 if agree else 1


if __name__ == "__main__":
    sys.exit(main())
