#!/usr/bin/env python3
"""Model of the two k-means of worker_s014: ml.classifiers.kmeans_cluster
(stops when no label changes, labels only) and ml.clustering.kmeans (stops
when the largest centroid shift is below tol, the KMeansResult record).

Both run 10 starts, each on a keyed Philox-4x64-10 stream of its own (key
(0x6B6D65616E73, 0), counter (0, start, p >> 2, 0), lane p & 3), seeded by
greedy k-means++ (2 + trunc(ln k) candidates a centre, the one of least
potential), an emptied cluster refilled by index_below(n) on the same
stream; the start of least inertia is answered (ties: the first), its
clusters renamed in the order their first row comes. The Philox-4x64-10
rounds are checked here against the Random123 known answer. Run with no
arguments: it replays the kmeans_cluster and kmeans calls of
tests/library/s014/ml.classifiers.cases and ml.clustering.cases and compares
every expectation; the exit status is 1 on any mismatch. Arguments are read
as the worker reads them (checks.decode_typed). With --fill it writes the
model's answer in place of each lone `?` expectation (a drafting aid).
"""
import math
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from checks import TESTS_DIR, Checker, Refused, TooLarge, decode_typed, read_cases, too_large  # noqa: E402
from simcore import fma, philox4x64_10, split_array  # noqa: E402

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


SEED = 0x6B6D65616E73
STARTS = 10


class Stream:
    """The words of one start, in order."""

    def __init__(self, start):
        self.start, self.p = start, 0

    def unit(self):
        w = philox4x64_10([0, self.start, self.p >> 2, 0], [SEED, 0])[self.p & 3]
        self.p += 1
        return (w >> 11) * 2.0 ** -53

    def index_below(self, n):
        i = math.trunc(self.unit() * n)
        return i if i < n else n - 1


def sq(a, b, d):
    acc = 0.0
    for j in range(d):
        diff = a[j] - b[j]
        acc = fma(diff, diff, acc)
    return acc


def cluster_sums(data, labels, n, d, k):
    """Each cluster's coordinate sums and row count, rows in order."""
    sums = [[0.0] * d for _ in range(k)]
    counts = [0] * k
    for i in range(n):
        counts[labels[i]] += 1
        for j in range(d):
            sums[labels[i]][j] += data[i][j]
    return sums, counts


def total(values):
    # In index order, one rounding a term (not Python's compensated sum).
    acc = 0.0
    for v in values:
        acc += v
    return acc


def seed_starts(rows, d, k, st):
    """Greedy k-means++: the chosen row indices, in order."""
    n = len(rows)
    centres = [st.index_below(n)]
    closest = [sq(r, rows[centres[0]], d) for r in rows]
    pot = total(closest)
    tries = 2 + int(math.log(k))
    while len(centres) < k:
        chosen, chosen_pot, chosen_d = None, 0.0, None
        for t in range(tries):
            u = st.unit()
            if pot > 0:
                target, running, last, cand = u * pot, 0.0, 0, None
                for i in range(n):
                    if closest[i] > 0:
                        last = i
                    running += closest[i]
                    if running > target:
                        cand = i
                        break
                if cand is None:
                    cand = last
            else:
                i = math.trunc(u * n)
                cand = i if i < n else n - 1
            trial = []
            for i in range(n):
                dd = sq(rows[i], rows[cand], d)
                trial.append(dd if dd < closest[i] else closest[i])
            p = total(trial)
            if t == 0 or p < chosen_pot:
                chosen, chosen_pot, chosen_d = cand, p, trial
        centres.append(chosen)
        closest, pot = chosen_d, chosen_pot
    return centres


def first_seen(labels, k):
    rename, nxt = [None] * k, 0
    for lab in labels:
        if rename[lab] is None:
            rename[lab], nxt = nxt, nxt + 1
    for c in range(k):
        if rename[c] is None:
            rename[c], nxt = nxt, nxt + 1
    return rename


def dist(a, b):
    m = min(len(a), len(b))
    if m == 0:
        return 0.0
    acc = 0.0
    for i in range(m):
        d = a[i] - b[i]
        acc = fma(d, d, acc)
    return math.sqrt(acc)


def kmeans_cluster(data, k, max_iter=100):
    n = len(data)
    if k < 1:
        raise Generic("no cluster to name")
    if n == 0:
        return "[]"
    d = len(data[0])
    if any(len(r) != d for r in data):
        raise Generic("ragged rows")
    if k * 8 > ALLOC or k * d * 8 > ALLOC:
        raise Generic("too many centroids")
    best, best_inertia = None, 0.0
    for s in range(STARTS):
        st = Stream(s)
        cent = [list(data[p]) for p in seed_starts(data, d, k, st)]
        labels = [0] * n
        for _ in range(max(0, max_iter)):
            changed = False
            for i in range(n):
                nearest, bd = 0, 1e300
                for c in range(k):
                    dd = dist(data[i], cent[c])
                    if dd < bd:
                        nearest, bd = c, dd
                if labels[i] != nearest:
                    labels[i] = nearest
                    changed = True
            if not changed:
                break
            sums, counts = cluster_sums(data, labels, n, d, k)
            for c in range(k):
                if counts[c] == 0:
                    cent[c] = list(data[st.index_below(n)])
                else:
                    cent[c] = [v / counts[c] for v in sums[c]]
        inertia = 0.0
        for i in range(n):
            for j in range(d):
                diff = data[i][j] - cent[labels[i]][j]
                inertia = fma(diff, diff, inertia)
        if s == 0 or inertia < best_inertia:
            best, best_inertia = labels, inertia
    rename = first_seen(best, k)
    return "[" + ",".join(str(rename[v]) for v in best) + "]"


def kmeans(data, k, max_iter=100, tol=1e-6):
    if not math.isfinite(tol):
        raise Generic("non-finite tol")
    n = len(data)
    if k < 1:
        raise Generic("no cluster to name")
    if n == 0:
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
    if k * (2 * d + 4) * 8 > ALLOC:
        raise Generic("too many centroids")
    best = None
    for s in range(STARTS):
        st = Stream(s)
        cent = [list(data[p][:d]) for p in seed_starts(data, d, k, st)]
        labels = [0] * n
        n_iter = 0
        for _ in range(max(0, max_iter)):
            for i in range(n):
                nearest, bd = 0, dist(data[i], cent[0])
                for c in range(1, k):
                    dd = dist(data[i], cent[c])
                    if dd < bd:
                        nearest, bd = c, dd
                labels[i] = nearest
            sums, counts = cluster_sums(data, labels, n, d, k)
            new = []
            for c in range(k):
                if counts[c] == 0:
                    new.append(list(data[st.index_below(n)][:d]))
                else:
                    new.append([v / counts[c] for v in sums[c]])
            shift = 0.0
            for c in range(k):
                sh = dist(cent[c], new[c])
                if sh > shift:
                    shift = sh
            cent = new
            n_iter += 1
            if tol > shift:
                break
        acc = 0.0
        for i in range(n):
            dd = dist(data[i], cent[labels[i]])
            acc = fma(dd, dd, acc)
        if s == 0 or acc < best[2]:
            best = (cent, labels, acc, n_iter)
    cent, labels, acc, n_iter = best
    rename = first_seen(labels, k)
    named = [None] * k
    for c in range(k):
        named[rename[c]] = cent[c]
    return record(named, [rename[v] for v in labels], acc, n_iter)


def record(cent, labels, inertia, n_iter):
    rows = ",".join("[" + ",".join(ftext(v) for v in row) + "]" for row in cent)
    return ('{"__corvane_struct":"KMeansResult","v":[[%s],[%s],%s,%d]}'
            % (rows, ",".join(str(v) for v in labels), ftext(inertia), n_iter))


def answer(module, function, args_text):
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
        out = f(*[decode_typed(k, t) for k, t in zip(kinds, tokens)])
    except (Generic, Refused):
        return "generic"
    except TooLarge as e:
        return too_large(e.size)
    return "ok " + out


def check_stream(c):
    # Random123's known answers for Philox4x64-10: counter and key 0, and counter pi, key e.
    zero = philox4x64_10([0, 0, 0, 0], [0, 0])
    c.true("Philox4x64-10 known answer (0)", zero == [0x16554D9ECA36314C, 0xDB20FE9D672D0FDC,
                                                      0xD7E772CEE186176B, 0x7E68B68AEC7BA23B],
           ["%016x" % w for w in zero], "16554d9eca36314c db20fe9d672d0fdc d7e772cee186176b 7e68b68aec7ba23b")
    pi = philox4x64_10([0x243F6A8885A308D3, 0x13198A2E03707344, 0xA4093822299F31D0, 0x082EFA98EC4E6C89],
                       [0x452821E638D01377, 0xBE5466CF34E90C6C])
    c.true("Philox4x64-10 known answer (pi)", pi == [0xA528F45403E61D95, 0x38C72DBD566E9788,
                                                     0xA5A1610E72FD18B5, 0x57BD43B5E52B7FE6],
           ["%016x" % w for w in pi], "a528f45403e61d95 38c72dbd566e9788 a5a1610e72fd18b5 57bd43b5e52b7fe6")


def fill(path, module):
    """Writes the model's answer in place of each lone `?` after a drawing
    call, on a fresh stream per suite (calls are single lines here)."""
    with open(path, encoding="utf-8") as f:
        lines = f.read().split("\n")
    pending = None
    for i, line in enumerate(lines):
        if line.startswith("module "):
            module = line[7:].strip()
        elif not line.strip() or line.startswith("#"):
            continue
        elif pending is None:
            pending = line.partition(" ")[::2]
        else:
            function, args = pending
            if (module, function) in DRAWING:
                got = answer(module, function, args)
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
            for no, mod, function, args, expectation in calls:
                if (mod, function) not in DRAWING:
                    continue
                got = answer(mod, function, args)
                c.true("%s:%d [%s] %s %s" % (os.path.basename(rel), no, suite, function, args[:60]),
                       got == expectation, got, expectation)
    c.finish()


if __name__ == "__main__":
    main()
