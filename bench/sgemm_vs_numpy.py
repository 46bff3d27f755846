#!/usr/bin/python3
"""gemm.blocked's product kernel against numpy.matmul in float64 at
m = n = k in {256, 512, 1024, 2048}, side by side in one run.

    sgemm_vs_numpy.py BENCH_BINARY [--reps K]

The bench binary writes A, B and its C for each size as raw files, having
checked that one core and every core give the same bits; NumPy reads them
(not timed), checks C against A @ B within k * 2^-52 * (|A| @ |B|) and
times numpy.matmul (the BLAS it links is printed). Then the bench binary
runs its Google Benchmark cases (kernel on one core and on all, and
sgemm_flat end to end), in rounds alternating with NumPy's; medians are
printed side by side.
"""
import io
import os
import subprocess
import sys
import tempfile
from contextlib import redirect_stdout

import numpy as np
from peer import alternate, binary_and_reps, median_time

SIZES = (256, 512, 1024, 2048)


def blas_name():
    try:
        from threadpoolctl import threadpool_info
        blas = [i for i in threadpool_info() if i.get("user_api") == "blas"]
        if blas:
            return ", ".join("%s %s" % (i["internal_api"], i.get("version")) for i in blas)
    except ImportError:
        pass
    buf = io.StringIO()
    with redirect_stdout(buf):
        np.show_config()
    text = buf.getvalue()
    for name in ("openblas", "mkl", "blis", "atlas"):
        if name + "_info" in text and "NOT AVAILABLE" not in text.split(name + "_info")[1].split("\n")[1]:
            return name
    return "reference BLAS (" + os.path.realpath("/usr/lib/x86_64-linux-gnu/libblas.so.3") + ")"


def main():
    args = binary_and_reps(5)
    if args is None:
        print(__doc__)
        return 2
    binary, reps = args
    ops = {}
    with tempfile.TemporaryDirectory() as d:
        subprocess.run([binary, "--write", d], check=True)
        for n in SIZES:
            a = np.fromfile(os.path.join(d, "a%d" % n), dtype=np.float64).reshape(n, n)
            b = np.fromfile(os.path.join(d, "b%d" % n), dtype=np.float64).reshape(n, n)
            c = np.fromfile(os.path.join(d, "c%d" % n), dtype=np.float64).reshape(n, n)
            bound = n * 2.0**-52 * (np.abs(a) @ np.abs(b))
            ok = bool(np.all(np.abs(c - a @ b) <= bound))
            print("n = %d: C within k * 2^-52 * |A||B| of numpy.matmul: %s" % (n, ok))
            ops[n] = (a, b)

    def peer_round():
        return {n: median_time(lambda: np.matmul(a, b), 1) for n, (a, b) in ops.items()}

    def key_of(run_name):
        # "BM_Kernel/n:N/cores:C/real_time" (C = 0: all cores) or "BM_EndToEnd/n:N/real_time"
        parts = dict(p.split(":") for p in run_name.split("/") if ":" in p)
        return (run_name.split("/")[0], int(parts["n"]), int(parts.get("cores", -1)))

    res = alternate(binary, reps, peer_round, key_of, peer_key=lambda k: k[1] if isinstance(k, tuple) else k)
    cores = os.cpu_count()
    print("numpy %s linked to %s, %d alternating rounds (NumPy, then ours), medians; ratios: the median of the "
          "rounds' own ratios" % (np.__version__, blas_name(), reps))
    print("| n | kernel, 1 core | kernel, all cores | numpy.matmul | 1 core / NumPy | all / NumPy | end to end |")
    print("|---|---|---|---|---|---|---|")
    for n in SIZES:
        k1, p, r1 = res[("BM_Kernel", n, 1)]
        ka, _, ra = res[("BM_Kernel", n, 0)]
        e2e = res.get(("BM_EndToEnd", n, -1), (None,))[0]
        gf = lambda t: 2.0 * n**3 / t / 1e9
        print("| %d | %.1f ms (%.1f GFLOP/s) | %.1f ms (%.1f GFLOP/s) | %.1f ms (%.1f GFLOP/s) | %.2f | %.2f | %s |" % (
            n, k1 * 1e3, gf(k1), ka * 1e3, gf(ka), p * 1e3, gf(p), r1, ra,
            "%.1f ms" % (e2e * 1e3) if e2e else "-"))
    print("(%d logical CPUs)" % cores)
    return 0


if __name__ == "__main__":
    sys.exit(main())
