#!/usr/bin/python3
"""normk's LayerNorm and RMSNorm forward and backward passes at 4096 x 4096
and 65536 x 256 against NumPy float64 vectorised code, side by side in one
run.

    normk_vs_numpy.py BENCH_BINARY [--reps K]

The bench binary writes the inputs and every kernel's outputs as raw files,
having checked that one and eight workers give the same bits; NumPy reads
them (not timed), checks the outputs against its own (relative 1e-13 for the
forward passes, 1e-11 for the backward passes), and times the same passes on
one thread. Then the bench binary runs its Google Benchmark cases and the
medians are printed side by side.
"""
import json
import os
import subprocess
import sys
import tempfile

for var in ("OPENBLAS_NUM_THREADS", "OMP_NUM_THREADS", "MKL_NUM_THREADS"):
    os.environ[var] = "1"

import numpy as np  # noqa: E402
from peer import binary_and_reps, median_time  # noqa: E402

SHAPES = ((4096, 4096), (65536, 256))
EPS = 1e-5


def ln_fwd(x, g, b):
    mean = x.mean(axis=1, keepdims=True)
    d = x - mean
    var = (d * d).mean(axis=1, keepdims=True)
    rstd = 1.0 / np.sqrt(var + EPS)
    return d * rstd * g + b, mean.ravel(), rstd.ravel()


def ln_bwd(dy, x, g, mean, rstd):
    mean, rstd = mean[:, None], rstd[:, None]
    xh = (x - mean) * rstd
    gg = dy * g
    dx = rstd * (gg - gg.mean(axis=1, keepdims=True) - xh * (gg * xh).mean(axis=1, keepdims=True))
    return dx, (dy * xh).sum(axis=0), dy.sum(axis=0)


def rms_fwd(x, g):
    rstd = 1.0 / np.sqrt((x * x).mean(axis=1, keepdims=True) + EPS)
    return x * rstd * g, rstd.ravel()


def rms_bwd(dy, x, g, rstd):
    rstd = rstd[:, None]
    gg = dy * g
    dot = (gg * x).sum(axis=1, keepdims=True)
    return rstd * gg - (rstd ** 3 * dot / x.shape[1]) * x, (dy * x * rstd).sum(axis=0)


def close(ours, ref, rel):
    return all(bool(np.all(np.abs(a - b) <= rel * np.maximum(1.0, np.abs(b)))) for a, b in zip(ours, ref))


def main():
    args = binary_and_reps(5)
    if args is None:
        print(__doc__)
        return 2
    binary, reps = args
    peer = {}
    with tempfile.TemporaryDirectory() as d:
        subprocess.run([binary, "--write", d], check=True)
        for rows, cols in SHAPES:
            tag = "%dx%d" % (rows, cols)
            raw = lambda name: np.fromfile(os.path.join(d, name + tag), dtype=np.float64)  # noqa: E731
            x, dy = raw("x").reshape(rows, cols), raw("dy").reshape(rows, cols)
            g, b = raw("gamma"), raw("beta")
            ours = {k: raw(k) for k in ("ln_y", "ln_mean", "ln_rstd", "ln_dx", "ln_dgamma", "ln_dbeta",
                                        "rms_y", "rms_rstd", "rms_dx", "rms_dgamma")}
            mean, rstd, rms_rstd = ours["ln_mean"], ours["ln_rstd"], ours["rms_rstd"]
            checks = [
                ("layernorm forward", close([ours["ln_y"], mean, rstd], [v.ravel() for v in ln_fwd(x, g, b)], 1e-13)),
                ("layernorm backward", close([ours["ln_dx"], ours["ln_dgamma"], ours["ln_dbeta"]],
                                             [v.ravel() for v in ln_bwd(dy, x, g, mean, rstd)], 1e-11)),
                ("rmsnorm forward", close([ours["rms_y"], rms_rstd], [v.ravel() for v in rms_fwd(x, g)], 1e-13)),
                ("rmsnorm backward", close([ours["rms_dx"], ours["rms_dgamma"]],
                                           [v.ravel() for v in rms_bwd(dy, x, g, rms_rstd)], 1e-11)),
            ]
            for name, ok in checks:
                print("%s %s: close to NumPy's: %s" % (tag, name, ok))
            peer[("LayerNormFwd", tag)] = median_time(lambda: ln_fwd(x, g, b), reps)
            peer[("LayerNormBwd", tag)] = median_time(lambda: ln_bwd(dy, x, g, mean, rstd), reps)
            peer[("RmsNormFwd", tag)] = median_time(lambda: rms_fwd(x, g), reps)
            peer[("RmsNormBwd", tag)] = median_time(lambda: rms_bwd(dy, x, g, rms_rstd), reps)
    ours = subprocess.run([binary, "--benchmark_format=json", "--benchmark_repetitions=%d" % reps,
                           "--benchmark_report_aggregates_only=true"],
                          check=True, capture_output=True, text=True)
    med = {}
    for bm in json.loads(ours.stdout)["benchmarks"]:
        if bm.get("aggregate_name") == "median":
            med[bm["run_name"]] = bm["real_time"] / 1000.0
    ms = lambda t: "%.2f ms" % (t * 1e3)  # noqa: E731
    print("numpy %s, one thread, %d repetitions, medians" % (np.__version__, reps))
    print("| kernel | shape | 1 worker | 8 workers | NumPy | NumPy / 1 worker | NumPy / 8 workers |")
    print("|---|---|---|---|---|---|---|")
    for kernel in ("LayerNormFwd", "LayerNormBwd", "RmsNormFwd", "RmsNormBwd"):
        for rows, cols in SHAPES:
            tag = "%dx%d" % (rows, cols)
            key = "BM_%s/rows:%d/cols:%d/workers:%%d/real_time" % (kernel, rows, cols)
            one, eight, p = med[key % 1], med[key % 8], peer[(kernel, tag)]
            print("| %s | %d x %d | %s | %s | %s | %.2f | %.2f |" % (kernel, rows, cols, ms(one), ms(eight), ms(p),
                                                                    p / one, p / eight))
    return 0


if __name__ == "__main__":
    sys.exit(main())
