#!/usr/bin/env python3
"""The worst shapes of svm_solver's RBF calls and of the bootstrap engine, in
turns: each round runs the yardstick and then each shape on a fresh worker of
every build directory given, and the summary gives each shape's median CPU
and median ratio to the yardstick of its round. Refused by steps a shape
should take 0.5-1.5x the yardstick; answering, at most 1.5x. Where two
directories are given (an older tree first), the replies of each shape must
match unless one of them is a budget refusal.

    /usr/bin/python3 bench/svm_bootstrap_worst_shapes.py [--rounds N] BUILD_DIR [BUILD_DIR] [SHAPE ...]

BUILD_DIR holds worker_s003, worker_s021 and worker_s023 (a Release tree);
shapes are the keys of SHAPES, all of them when none is named."""
import hashlib
import math
import os
import statistics
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from request_kinds_rows import Worker, lib, short, yardstick  # noqa: E402


def floats(values):
    return "[" + ",".join(repr(float(v)) for v in values) + "]"


def labels(n):
    return floats(1 if i % 2 else -1 for i in range(n))


def fit(X, n, passes, gamma):
    return "s023", lib("svm_solver", "svm_fit_rbf", "%s,%s,1,1.0,0.001,%d,%r,1" % (floats(X), labels(n), passes, gamma))


def far_fit(n, passes):
    # n points 1,000 apart at gamma 1: every pair's kernel is the clamped exp, a subnormal value
    return fit([1000.0 * i for i in range(n)], n, passes, 1.0)


def band_fit():
    # two clusters at gamma r^2 = 709: every pair across them is subnormal without reaching the clamp
    return fit([0.0] * 10_000 + [math.sqrt(709.0)] * 10_000, 20_000, 1000, 1.0)


def far_predictions(rows):
    count = 512
    model = '{"v":[1,1,[],0.0,[],1.0,%s,%s,%d]}' % (floats(range(count)), floats([1.0] * count), count)
    return "s023", lib("svm_solver", "svm_predict_batch", "%s,%s" % (model, floats(range(1000 + count, 1000 + count + rows))))


def bootstrap(n, runs, statistic="mean"):
    values = ",".join(str(i % 1000 + 1) for i in range(n))
    return "s021", ('{"engine_type":"bootstrap","runs":%d,"seed":1,"bootstrap_config":{"statistic":"%s",'
                    '"historical_data":[%s]}}' % (runs, statistic, values))


SHAPES = {
    "svm_far_20000": lambda: far_fit(20_000, 1000),
    "svm_far_5000": lambda: far_fit(5_000, 1),
    "svm_band_20000": band_fit,
    "svm_predict_far": lambda: far_predictions(400_000),
    "boot_10M_x10": lambda: bootstrap(10_000_000, 10),
    "boot_10M_x19": lambda: bootstrap(10_000_000, 19, "sum"),
    "boot_5M_x20": lambda: bootstrap(5_000_000, 20),
    "boot_1M_x10": lambda: bootstrap(1_000_000, 10),
}


def main(argv):
    rounds = 3
    if argv[:1] == ["--rounds"]:
        rounds, argv = int(argv[1]), argv[2:]
    dirs = [a for a in argv if os.path.isdir(a)]
    names = [a for a in argv if not os.path.isdir(a)] or list(SHAPES)
    texts = {name: SHAPES[name]() for name in names}
    cpu = {(d, name): [] for d in dirs for name in names}
    ratio = {(d, name): [] for d in dirs for name in names}
    replies = {}
    for r in range(rounds):
        for d in dirs:
            yard = yardstick(d)
            for name in names:
                build, text = texts[name]
                w = Worker(d, build)
                try:
                    reply, c, _, _ = w.measured(text)
                finally:
                    w.close()
                cpu[d, name].append(c)
                ratio[d, name].append(c / yard)
                replies[d, name] = reply
                print("round %d %-16s %-28s CPU %6.2fs %5.2fx (yardstick %.2fs)  %s"
                      % (r, name, d, c, c / yard, yard, short(reply)[:70]), flush=True)
    for name in names:
        for d in dirs:
            print("%-16s %-28s median CPU %6.2fs  median %5.2fx  %s" % (
                name, d, statistics.median(cpu[d, name]), statistics.median(ratio[d, name]),
                hashlib.sha256(replies[d, name].encode()).hexdigest()[:16]))
        if len(dirs) == 2:
            a, b = (replies[d, name] for d in dirs)
            refused = any('"error"' in x[:20] for x in (a, b))
            print("%-16s replies %s" % (name, "equal" if a == b else "differ (a budget refusal)" if refused
                                        else "DIFFER"))


if __name__ == "__main__":
    main(sys.argv[1:])
