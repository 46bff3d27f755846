#!/usr/bin/python3
"""Monte Carlo engine against the same simulation written in NumPy.

Driver (run by monte_carlo_vs_numpy.sh):
    monte_carlo_vs_numpy.py WORKER [--runs N] [--reps K]
Peer child (started by the driver, one process per timed run):
    monte_carlo_vs_numpy.py --numpy-child N SEED

Every timed run is a fresh process that reads the request (or its
arguments), simulates, summarises and prints one JSON reply, so both sides
pay process start, the 10M-sample arrays and the summary. Process start is
measured separately with 1-run requests and subtracted (both raw and
adjusted figures are printed).
"""
import hashlib
import json
import math
import os
import statistics
import subprocess
import sys
import time

SEED = 42

# One simulation, shared by every variant: a profit model over five
# distributions with a formula objective.
VARIABLES = [
    {"name": "units", "distribution": "normal", "params": {"mean": 10000, "std": 1500}},
    {"name": "price", "distribution": "triangular", "params": {"low": 8, "mode": 10, "high": 14}},
    {"name": "unit_cost", "distribution": "lognormal", "params": {"mean": 1.6, "std": 0.15}},
    {"name": "fixed", "distribution": "uniform", "params": {"low": 20000, "high": 30000}},
    {"name": "churn", "distribution": "beta", "params": {"alpha": 2, "beta": 8}},
]
OBJECTIVE = "units * (1 - churn) * (price - unit_cost) - fixed"

# The engine sends a request with a discrete variable to its serial loop
# whatever the run count; this one has a single value and is not used by
# the objective, so the simulated quantity is unchanged.
SERIAL_SELECTOR = {"name": "path", "distribution": "discrete",
                   "params": {"values": [1], "probabilities": [1]}}


def request(runs, serial, workers=None):
    r = {"engine_type": "monte_carlo", "runs": runs, "seed": SEED,
         "variables": VARIABLES + ([SERIAL_SELECTOR] if serial else []),
         "objective_function": OBJECTIVE}
    if workers is not None:
        r["workers"] = workers
    return json.dumps(r, separators=(",", ":"))


# ---------------------------------------------------------------- peer child

def numpy_child(n, seed):
    t_import = time.perf_counter()
    import numpy as np
    t0 = time.perf_counter()
    rng = np.random.default_rng(seed)
    units = rng.normal(10000.0, 1500.0, n)
    price = rng.triangular(8.0, 10.0, 14.0, n)
    unit_cost = rng.lognormal(1.6, 0.15, n)
    fixed = rng.uniform(20000.0, 30000.0, n)
    churn = rng.beta(2.0, 8.0, n)
    x = units * (1.0 - churn) * (price - unit_cost) - fixed
    del units, price, unit_cost, fixed, churn

    # The engine's summary: sort, mean, sample variance, order-statistic
    # percentiles, loss share, score, 50-bin histogram, sampled CDF, hash.
    x.sort()
    mean = float(x.mean())
    variance = float(x.var(ddof=1)) if n >= 2 else 0.0
    std = math.sqrt(variance) if variance > 0 else 0.0

    def pct(p):
        return float(x[min(max((p * (n - 1)) // 100, 0), n - 1)])

    loss = float(np.count_nonzero(x < 0.0)) / n
    s = 0.5 if mean == 0.0 else min(max((mean + abs(mean)) / (2 * abs(mean)), 0.0), 1.0)
    score = (1.0 - loss) * 0.4 + s * 0.6
    lo, hi = float(x[0]), float(x[-1])
    width = ((lo + 1.0 if lo == hi else hi) - lo) / 50.0
    if width <= 0:
        width = 1.0
    b = np.clip(((x - lo) / width).astype(np.int64), 0, 49)
    counts = np.bincount(b, minlength=50)
    step = n // 100 if n // 100 >= 2 else 1
    idx = np.arange(0, n, step)
    cdf = [{"x": float(v), "cdf": (int(i) + 1) / n} for v, i in zip(x[idx], idx)]
    if cdf[-1]["x"] != hi:
        cdf.append({"x": hi, "cdf": 1.0})
    reply = {
        "engine_version": "numpy-" + np.__version__, "scenarios_run": n,
        "summary": {"mean": mean, "median": pct(50), "std": std, "variance": variance},
        "percentiles": {"p%d" % p: pct(p) for p in (5, 10, 25, 50, 75, 90, 95, 99)},
        "risk": {"probability_of_loss": loss, "var_95": pct(5), "cvar_95": float(x[x <= pct(5)].mean())},
        "score": score,
        "histogram_data": {"n_bins": 50, "bins": [{"bin_lo": k * width + lo, "count": int(c)}
                                                  for k, c in enumerate(counts)]},
        "cdf_data": {"n_points": len(cdf), "points": cdf},
    }
    digest = "|".join(["numpy", "monte_carlo", str(n)] + [repr(v) for v in (mean, std, loss, score)])
    reply["result_hash"] = hashlib.sha256(digest.encode()).hexdigest()
    t1 = time.perf_counter()
    reply["_inner_seconds"] = t1 - t0
    reply["_import_seconds"] = t0 - t_import
    sys.stdout.write(json.dumps(reply, separators=(",", ":")) + "\n")


# -------------------------------------------------------------------- driver

def timed(cmd, stdin_text):
    before = os.times()
    t0 = time.perf_counter()
    p = subprocess.run(cmd, input=stdin_text.encode(), stdout=subprocess.PIPE, check=True)
    wall = time.perf_counter() - t0
    after = os.times()
    cpu = (after.children_user - before.children_user) + (after.children_system - before.children_system)
    return wall, cpu, p.stdout.decode()


def main(argv):
    if len(argv) >= 2 and argv[1] == "--numpy-child":
        numpy_child(int(argv[2]), int(argv[3]))
        return 0
    if len(argv) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    worker = argv[1]
    runs, reps = 10_000_000, 7
    args = argv[2:]
    while args:
        if args[0] == "--runs":
            runs = int(args[1])
        elif args[0] == "--reps":
            reps = int(args[1])
        else:
            print("unknown option " + args[0], file=sys.stderr)
            return 2
        args = args[2:]

    py = sys.executable
    me = os.path.abspath(__file__)
    variants = [
        # name, command, stdin, expected engine_version (None for the peer)
        ("serial", [worker], request(runs, True) + "\n", "0.7.0-vorn-universal"),
        ("parallel", [worker], request(runs, False) + "\n", "0.7.0-vorn-parallel"),
        ("parallel_w1", [worker], request(runs, False, workers=1) + "\n", "0.7.0-vorn-parallel"),
        ("numpy", [py, me, "--numpy-child", str(runs), str(SEED)], "", None),
        ("worker_start", [worker], request(1, True) + "\n", "0.7.0-vorn-universal"),
        ("numpy_start", [py, me, "--numpy-child", "1", str(SEED)], "", None),
    ]
    print("runs %d, %d repetitions, rotating order; load average at start %s" %
          (runs, reps, " ".join("%.1f" % v for v in os.getloadavg())))
    wall = {v[0]: [] for v in variants}
    cpu = {v[0]: [] for v in variants}
    inner = []
    replies = {}
    reply_sha = {}
    for rep in range(reps):
        order = variants[rep % len(variants):] + variants[:rep % len(variants)]
        for name, cmd, stdin_text, version in order:
            w, c, out = timed(cmd, stdin_text)
            reply = json.loads(out)
            if version is not None and reply.get("engine_version") != version:
                raise SystemExit("%s: expected %s, got %r" % (name, version, out[:300]))
            if name == "numpy":
                inner.append(reply["_inner_seconds"])
            if version is not None:
                digest = hashlib.sha256(out.encode()).hexdigest()
                if reply_sha.setdefault(name, digest) != digest:
                    raise SystemExit("%s: reply bytes differ between repetitions" % name)
            if name in ("serial", "parallel", "numpy"):
                prev = replies.get(name)
                if prev is not None and prev["result_hash"] != reply["result_hash"]:
                    raise SystemExit("%s: reply differs between repetitions" % name)
                replies[name] = reply
            wall[name].append(w)
            cpu[name].append(c)
        print("  round %d: %s" % (rep + 1, "  ".join("%s %.2fs" % (n, wall[n][-1]) for n, *_ in variants)),
              flush=True)
    print("load average at end %s" % " ".join("%.1f" % v for v in os.getloadavg()))

    med = {k: statistics.median(v) for k, v in wall.items()}
    medcpu = {k: statistics.median(v) for k, v in cpu.items()}
    adj = {
        "serial": med["serial"] - med["worker_start"],
        "parallel": med["parallel"] - med["worker_start"],
        "parallel_w1": med["parallel_w1"] - med["worker_start"],
        "numpy": med["numpy"] - med["numpy_start"],
    }
    print()
    print("| path | median wall, raw | median wall, start subtracted | median CPU (user+sys) | NumPy / path (adjusted) |")
    print("|---|---|---|---|---|")
    for k, label in (("serial", "Vorn serial loop"), ("parallel", "Vorn parallel kernel (default workers)"),
                     ("parallel_w1", "Vorn parallel kernel, workers 1"), ("numpy", "NumPy")):
        print("| %s | %.3f s | %.3f s | %.3f s | %.2fx |" % (label, med[k], adj[k], medcpu[k], adj["numpy"] / adj[k]))
    print("| process start: worker, 1 run | %.3f s | | %.3f s | |" % (med["worker_start"], medcpu["worker_start"]))
    print("| process start: python3 + numpy import, 1 run | %.3f s | | %.3f s | |" %
          (med["numpy_start"], medcpu["numpy_start"]))
    print()
    print("NumPy in-process time (median, measured inside the child, import excluded): %.3f s" %
          statistics.median(inner))
    print("Raw ratios: NumPy / serial %.2fx, NumPy / parallel %.2fx" %
          (med["numpy"] / med["serial"], med["numpy"] / med["parallel"]))
    print("Adjusted ratios: NumPy / serial %.2fx, NumPy / parallel %.2fx (goal: parallel >= 4x)" %
          (adj["numpy"] / adj["serial"], adj["numpy"] / adj["parallel"]))
    print()
    print("Same simulation, different generators (figures agree statistically, not bit for bit):")
    print("| figure | serial | parallel | numpy |")
    print("|---|---|---|---|")
    for key, get in (("mean", lambda r: r["summary"]["mean"]), ("std", lambda r: r["summary"]["std"]),
                     ("p5", lambda r: r["percentiles"]["p5"]), ("p50", lambda r: r["percentiles"]["p50"]),
                     ("p95", lambda r: r["percentiles"]["p95"]),
                     ("probability_of_loss", lambda r: r["risk"]["probability_of_loss"])):
        print("| %s | %.6g | %.6g | %.6g |" % (key, get(replies["serial"]), get(replies["parallel"]),
                                            get(replies["numpy"])))
    print()
    print("parallel workers: %s; parallel result_hash %s" %
          (replies["parallel"].get("workers"), replies["parallel"]["result_hash"]))
    print("serial result_hash %s" % replies["serial"]["result_hash"])
    print("SHA-256 of each whole reply (the same in every round):")
    for name in ("serial", "parallel", "parallel_w1", "worker_start"):
        print("  %-12s %s" % (name, reply_sha[name]))
    print("request (parallel): " + request(runs, False))
    print("request (serial):   " + request(runs, True))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
