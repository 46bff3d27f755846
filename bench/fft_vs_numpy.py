#!/usr/bin/python3
"""fft of module fft against numpy.fft.fft at n = 2^10, 2^12, ..., 2^20 real
samples, side by side in one run.

    fft_vs_numpy.py BENCH_BINARY [--reps K]

The bench binary writes each signal and its spectrum as raw files; NumPy
reads them (not timed) and checks the spectrum is within 1e-13
root-mean-square relative of its own, reporting that error and the largest
difference over the largest magnitude. It then times np.fft.fft on
the signal (median of K runs; the result is a new complex array, as ours is
a new list). The bench binary runs its Google Benchmark cases; medians are
printed side by side with their ratio.
"""
import os

for var in ("OMP_NUM_THREADS", "OPENBLAS_NUM_THREADS", "MKL_NUM_THREADS"):
    os.environ[var] = "1"

import json  # noqa: E402
import math  # noqa: E402
import subprocess  # noqa: E402
import sys  # noqa: E402
import tempfile  # noqa: E402

import numpy as np  # noqa: E402
from peer import binary_and_reps, median_time  # noqa: E402

SIZES = [1 << k for k in range(10, 21, 2)]


def main():
    args = binary_and_reps(7)
    if args is None:
        print(__doc__)
        sys.exit(2)
    binary, reps = args
    peer = {}
    with tempfile.TemporaryDirectory() as d:
        subprocess.run([binary, "--write", d], check=True)
        for n in SIZES:
            x = np.fromfile(os.path.join(d, "signal_%d.f64" % n))
            ours = np.fromfile(os.path.join(d, "spectrum_%d.f64" % n)).view(np.complex128)
            ref = np.fft.fft(x)
            worst = max(np.max(np.abs(ours.real - ref.real)), np.max(np.abs(ours.imag - ref.imag)))
            rms = math.sqrt(np.sum(np.abs(ours - ref) ** 2) / np.sum(np.abs(ref) ** 2))
            if not rms <= 1e-13:
                sys.exit("n=%d: spectrum off numpy by %g root-mean-square relative, beyond 1e-13" % (n, rms))
            peer[n] = (median_time(lambda: np.fft.fft(x), reps), rms, worst / np.max(np.abs(ref)))
    out = subprocess.run([binary, "--benchmark_format=json", "--benchmark_repetitions=%d" % reps,
                          "--benchmark_report_aggregates_only=true"], check=True, capture_output=True, text=True)
    ours = {}
    for b in json.loads(out.stdout)["benchmarks"]:
        if b.get("aggregate_name") == "median":
            ours[int(b["run_name"].split("/")[1])] = b["real_time"] * 1e-6  # microseconds
    print("numpy %s" % np.__version__)
    print("| n | fft | numpy.fft.fft | fft / numpy | rms relative | max diff / max |numpy| |")
    print("|---|---|---|---|---|---|")
    for n in SIZES:
        t, (p, rms, rel) = ours[n], peer[n]
        print("| 2^%d | %.3f ms | %.3f ms | %.2f | %.1e | %.1e |"
              % (int(math.log2(n)), t * 1e3, p * 1e3, t / p, rms, rel))


if __name__ == "__main__":
    main()
