#!/usr/bin/env python3
"""Model of the two k-means of worker_s014 that draw from the process-wide
random state: ml.classifiers.kmeans_cluster (initial centroids drawn with
replacement, stops when no label changes, labels only) and
ml.clustering.kmeans (distinct starts by up to ten probing steps, stops when
the largest centroid shift is below tol, the KMeansResult record).

Both draw index_below(n) = trunc(u * n) (clamped to [0, n)) from one uniform
of simcore's Philox-4x32-10 stream; the stream is checked here against the
Random123 known answer. Run with no arguments: it replays the kmeans_cluster
and kmeans calls of tests/library/s014/ml.classifiers.cases and
ml.clustering.cases suite by suite, each suite on a fresh stream as the case
driver starts a fresh worker, and compares every expectation; the exit
status is 1 on any mismatch. Arguments are read as the worker reads them
(checks.decode_typed): one it refuses (1e999, a string for k) draws nothing.
With --fill it writes the model's answer in place of each lone `?`
expectation (a drafting aid).
"""
import math
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from checks import TESTS_DIR, Checker, Refused, TooLarge, decode_typed, read_cases, too_large  # noqa: E402
from simcore import RandomState, fma, philox4x32_10, split_array  # noqa: E402

CASES = {"ml.classifiers": "library/s014/ml.classifiers.cases", "ml.clustering": "library/s014/ml.clustering.cases"}
DRAWING = {("ml.classifiers", "kmeans_cluster"), ("ml.clustering", "kmeans")}
ALLOC = 2 ** 30
REPLY = 64 * 1024 * 1024


class Generic(Exception):
    """The call fails with vorn_library_execution_failed."""


def ftext(x):
    if not math.isfinite(x):
        raise Generic("non-finite value in a list or record")
    return repr(float(x))


def index_below(rng, n):
    k = math.trunc(rng.uniform() * n)
    if k >= n:
        k = n - 1
    if k < 0:
        k = 0
    return k


def dist(a, b):
    m = min(len(a), len(b))
    if m == 0:
        return 0.0
    acc = 0.0
    for i in range(m):
        d = a[i] - b[i]
        acc = fma(d, d, acc)
    return math.sqrt(acc)


def kmeans_cluster(rng, data, k, max_iter=100):
    n = len(data)
    if n == 0 or k < 1:
        return "[]"
    d = len(data[0])
    if any(len(r) != d for r in data):
        raise Generic("ragged rows")
    if k * 8 > ALLOC or k * d * 8 > ALLOC:
        raise Generic("too many centroids")
    labels = [0] * n
    cent = [list(data[index_below(rng, n)]) for _ in range(k)]
    for _ in range(max(0, max_iter)):
        changed = False
        for i in range(n):
            best, bd = 0, 1e300
            for c in range(k):
                dd = dist(data[i], cent[c])
                if dd < bd:
                    best, bd = c, dd
            if labels[i] != best:
                labels[i] = best
                changed = True
        if not changed:
            break
        cent = [[0.0] * d for _ in range(k)]
        counts = [0] * k
        for i in range(n):
            counts[labels[i]] += 1
            for j in range(d):
                cent[labels[i]][j] += data[i][j]
        for c in range(k):
            if counts[c] == 0:
                cent[c] = list(data[index_below(rng, n)])
            else:
                cent[c] = [v / counts[c] for v in cent[c]]
    return "[" + ",".join(str(v) for v in labels) + "]"


def kmeans(rng, data, k, max_iter=100, tol=1e-6):
    if not math.isfinite(tol):
        raise Generic("non-finite tol")
    n = len(data)
    if n == 0 or k < 1:
        return record([], [], 0.0, 0)
    d = len(data[0])
    if any(len(r) < d for r in data):
        raise Generic("a row shorter than data[0]")
    # The least reply: {"result":{"__corvane_struct":"KMeansResult","v":[ (50 bytes), k rows of d "0.0"
    # with commas and brackets, a comma, n labels "0", and ,0.0,0]} (8 bytes).
    row = 4 * d + 1 if d else 2
    least = 50 + (k * (row + 1) + 1) + 1 + (2 * n + 1) + 8
    if least + 1 > REPLY:
        raise TooLarge(least + 1)
    if k * (d + 4) * 8 > ALLOC:
        raise Generic("too many centroids")
    labels = [0] * n
    chosen = []
    cent = []
    for _ in range(k):
        p = index_below(rng, n)
        steps = 0
        while steps < 10 and p in chosen:
            p = (p + 1) % n
            steps += 1
        chosen.append(p)
        cent.append(list(data[p][:d]))
    n_iter = 0
    for _ in range(max(0, max_iter)):
        for i in range(n):
            best, bd = 0, dist(data[i], cent[0])
            for c in range(1, k):
                dd = dist(data[i], cent[c])
                if dd < bd:
                    best, bd = c, dd
            labels[i] = best
        sums = [[0.0] * d for _ in range(k)]
        counts = [0] * k
        for i in range(n):
            counts[labels[i]] += 1
            for j in range(d):
                sums[labels[i]][j] += data[i][j]
        new = []
        for c in range(k):
            if counts[c] == 0:
                new.append(list(data[index_below(rng, n)][:d]))
            else:
                new.append([v / counts[c] for v in sums[c]])
        shift = 0.0
        for c in range(k):
            s = dist(cent[c], new[c])
            if s > shift:
                shift = s
        cent = new
        n_iter += 1
        if tol > shift:
            break
    acc = 0.0
    for i in range(n):
        dd = dist(data[i], cent[labels[i]])
        acc = fma(dd, dd, acc)
    return record(cent, labels, acc, n_iter)


def record(cent, labels, inertia, n_iter):
    rows = ",".join("[" + ",".join(ftext(v) for v in row) + "]" for row in cent)
    return ('{"__corvane_struct":"KMeansResult","v":[[%s],[%s],%s,%d]}'
            % (rows, ",".join(str(v) for v in labels), ftext(inertia), n_iter))


def answer(rng, module, function, args_text):
    tokens = split_array(args_text)
    # data, k, max_iter (and kmeans' tol), read before anything is drawn
    kinds = "MIIF"
    try:
        if module == "ml.classifiers":
            if len(tokens) not in (2, 3):
                return "arity %d 2 or 3" % len(tokens)
            f = kmeans_cluster
        else:
            if len(tokens) not in (2, 3, 4):
                return "arity %d 2 or 3 or 4" % len(tokens)
            f = kmeans
        out = f(rng, *[decode_typed(k, t) for k, t in zip(kinds, tokens)])
    except (Generic, Refused):
        return "generic"
    except TooLarge as e:
        return too_large(e.size)
    return "ok " + out


def check_stream(c):
    # Random123's known answer for Philox4x32-10 at counter 0, key 0.
    block = philox4x32_10([0, 0, 0, 0], (0, 0))
    c.true("Philox4x32-10 known answer", block == [0x6627E8D5, 0xE169C58D, 0xBC57AC4C, 0x9B00DBD8],
           ["%08x" % w for w in block], "6627e8d5 e169c58d bc57ac4c 9b00dbd8")
    rng = RandomState(0)
    first = [rng.uniform() for _ in range(3)]
    c.true("first uniforms of a fresh stream", first == [0.3990464708489645, 0.7357127844834425, 0.9722412015223156],
           first, "0.3990464708489645, 0.7357127844834425, 0.9722412015223156")


def fill(path, module):
    """Writes the model's answer in place of each lone `?` after a drawing
    call, on a fresh stream per suite (calls are single lines here)."""
    with open(path, encoding="utf-8") as f:
        lines = f.read().split("\n")
    rng, pending = RandomState(0), None
    for i, line in enumerate(lines):
        if line.startswith("== "):
            rng = RandomState(0)
        elif line.startswith("module "):
            module = line[7:].strip()
        elif not line.strip() or line.startswith("#"):
            continue
        elif pending is None:
            pending = line.partition(" ")[::2]
        else:
            function, args = pending
            if (module, function) in DRAWING:
                got = answer(rng, module, function, args)
                if line.strip() == "?":
                    lines[i] = got
            pending = None
    with open(path, "w", encoding="utf-8") as f:
        f.write("\n".join(lines))


def main():
    if "--fill" in sys.argv:
        for module, rel in CASES.items():
            fill(os.path.join(TESTS_DIR, rel), module)
        return
    c = Checker()
    check_stream(c)
    for module, rel in CASES.items():
        for suite, calls in read_cases(os.path.join(TESTS_DIR, rel), module):
            rng = RandomState(0)
            for no, mod, function, args, expectation in calls:
                if (mod, function) not in DRAWING:
                    continue
                got = answer(rng, mod, function, args)
                c.true("%s:%d [%s] %s %s" % (os.path.basename(rel), no, suite, function, args[:60]),
                       got == expectation, got, expectation)
    c.finish()


if __name__ == "__main__":
    main()
