#!/usr/bin/env python3
"""Model of module gbdt (worker_s009): boosted regression trees for squared
error, written from the module's rules in plain Python floats. The fit
grows trees recursively and always sorts a node's rows with the pair heap
sort (never the presorted pass), subsamples with the per-call xorshift64
shuffle, and predicts with the bounded tree walk. Arguments are read as the
library reads them (checks.decode_typed), a model record's fields each as
its type.

Run with no arguments: replays tests/library/s009/gbdt.cases suite by suite
and checks every `ok`, `generic` and `nonfinite` expectation of a gbdt call
(other expectations are written out by hand); exit status 1 on any
mismatch. With --print the derived expectation lines are printed instead.
"""
import math
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from checks import (TESTS_DIR, Checker, Refused, TooLarge, decode_record, decode_typed, expected_of, read_cases,  # noqa: E402
                    too_large)
from simcore import split_array  # noqa: E402

CASES = "library/s009/gbdt.cases"
M64 = (1 << 64) - 1


class Failure(Exception):
    """The call answers the generic failure."""


class NonFinite(Exception):
    """A scalar result that is NaN or infinite."""


def xorshift(s):
    s ^= (s << 13) & M64
    s ^= s >> 7
    s ^= (s << 17) & M64
    return s


def seeded(seed):
    s = (abs(seed) & M64) ^ 0x9E3779B97F4A7C15
    for _ in range(3):
        s = xorshift(s)
    return s


# ---- pair heap sort -------------------------------------------------------

def sift_down(keys, payload, a, e):
    while 2 * a < e:
        c = 2 * a + 1
        if 2 * a + 2 <= e and keys[2 * a + 2] > keys[2 * a + 1]:
            c = 2 * a + 2
        if keys[c] > keys[a]:
            keys[a], keys[c] = keys[c], keys[a]
            payload[a], payload[c] = payload[c], payload[a]
            a = c
        else:
            return


def heap_sort_pairs(keys, payload):
    n = len(keys)
    if n < 2:
        return
    for a in range(n // 2 - 1, -1, -1):
        sift_down(keys, payload, a, n - 1)
    for w in range(n - 1, 0, -1):
        keys[0], keys[w] = keys[w], keys[0]
        payload[0], payload[w] = payload[w], payload[0]
        sift_down(keys, payload, 0, w - 1)


# ---- fitting --------------------------------------------------------------

def best_split(x, nf, resid, rows, leaf):
    n = len(rows)
    if n < 2 or n < 2 * leaf or nf < 1:
        return -1, 0.0, 0.0
    s = 0.0
    for r in rows:
        s += resid[r]
    parent = s * s / n
    best = (-1, 0.0, 0.0)
    for j in range(nf):
        keys = [x[r * nf + j] for r in rows]
        payload = list(rows)
        heap_sort_pairs(keys, payload)
        g = 0.0
        for k in range(1, n):
            g += resid[payload[k - 1]]
            if k < leaf or n - k < leaf:
                continue
            if abs(keys[k] - keys[k - 1]) < 1e-15:
                continue
            gain = g * g / float(k) + (s - g) * (s - g) / float(n - k) - parent
            if gain > best[2]:
                best = (j, (keys[k - 1] + keys[k]) * 0.5, gain)
    return best


def fit(x, y, nf, n_trees, max_depth, lr, min_leaf=1, subsample=1.0, seed=0):
    if nf < 0 or n_trees < 0:
        raise Failure()  # a negative count
    n = len(y)
    base = 0.0
    if n > 0:
        total = 0.0
        for v in y:
            total += v
        base = total / n
    model = {"n_features": 0, "base_score": base, "roots": [], "feature": [], "threshold": [], "left": [],
             "right": [], "value": []}
    if n == 0 or n_trees <= 0 or nf <= 0 or len(x) < n * nf:
        return model
    # This implementation's limits, checked before any work: a reply of at
    # least 12 bytes per tree within 64 MB, and three passes over the rows
    # per tree within 2^32 steps.
    if n_trees * 12 > 64 * 2 ** 20 or n_trees * 3 * n > 2 ** 32:
        raise Failure()
    # Then a model that could not fit one reply, a root and a node per tree
    # at their least: {"result":, the record's 46 bytes of envelope and tag,
    # the feature count, the base score, the roots and five node lists.
    reply = 10 + 46 + 1 + 3 + (2 * n_trees + 1) + 3 * (2 * n_trees + 1) + 2 * (4 * n_trees + 1)
    if reply + 1 > 64 * 2 ** 20:
        raise TooLarge(reply + 1)
    leaf = max(1, min_leaf)
    samples = n
    if 0 < subsample < 1:
        samples = min(n, max(1, int(subsample * n)))
    s = seeded(seed)
    pred = [base] * n

    def append(feature, threshold, value):
        for key, v in (("feature", feature), ("threshold", threshold), ("left", -1), ("right", -1),
                       ("value", value)):
            model[key].append(v)
        return len(model["feature"]) - 1

    def grow(rows, depth, resid):
        cnt = len(rows)
        r = 0.0
        for i in rows:
            r += resid[i]
        w = lr * (r / cnt) if cnt else 0.0
        if cnt >= 2 and depth < max_depth and cnt >= 2 * leaf:
            f, t, gain = best_split(x, nf, resid, rows, leaf)
            if f >= 0 and gain > 1e-12:
                left = [i for i in rows if t >= x[i * nf + f]]
                right = [i for i in rows if not t >= x[i * nf + f]]
                if left and right:
                    k = append(f, t, w)
                    model["left"][k] = grow(left, depth + 1, resid)
                    model["right"][k] = grow(right, depth + 1, resid)
                    return k
        return append(-1, 0.0, w)

    for _ in range(n_trees):
        resid = [y[i] - pred[i] for i in range(n)]
        idx = list(range(n))
        if samples < n:
            for i in range(n - 1, 0, -1):
                s = xorshift(s)
                j = s % (i + 1)
                idx[i], idx[j] = idx[j], idx[i]
            idx = idx[:samples]
        root = grow(idx, 0, resid)
        model["roots"].append(root)
        for i in range(n):
            v = walk(model, root, x[i * nf:(i + 1) * nf])
            if v is not None:
                pred[i] += v
    model["n_features"] = nf
    return model


# ---- prediction -----------------------------------------------------------

def walk(m, root, row):
    """The leaf value reached, or None when the tree contributes nothing."""
    count = len(m["feature"])
    i, seen = root, 0
    while True:
        if i < 0 or i >= count or seen >= count:
            return None
        seen += 1
        f = m["feature"][i]
        if f < 0:
            return m["value"][i] if i < len(m["value"]) else None
        if i >= len(m["threshold"]) or i >= len(m["left"]) or i >= len(m["right"]):
            return None
        go_left = f < len(row) and m["threshold"][i] >= row[f]
        i = m["left"][i] if go_left else m["right"][i]


def check_model(m):
    if m["n_features"] < 0:
        raise Failure()  # a negative feature count is no model


def predict(m, row):
    total = m["base_score"]
    for r in m["roots"]:
        v = walk(m, r, row)
        if v is not None:
            total += v
    return total


def predict_batch(m, x, nf):
    count = len(m["feature"])
    if nf < 1:
        return []
    if any(len(m[k]) < count for k in ("threshold", "left", "right", "value")):
        return []
    if any(f >= nf for f in m["feature"]):
        return []
    rows = len(x) // nf
    return [predict(m, x[k * nf:(k + 1) * nf]) for k in range(rows)]


# ---- wire -----------------------------------------------------------------

FIELDS = ("n_features", "base_score", "roots", "feature", "threshold", "left", "right", "value")


KINDS = ("I", "F", "N", "N", "L", "N", "N", "L")


def decode_model(token):
    """A GBDTModel record: its tag, when written, must name GBDTModel; "v"
    holds the eight fields, each read strictly as its type."""
    return dict(zip(FIELDS, decode_record("GBDTModel", KINDS, token)))


def number(x):
    if isinstance(x, float):
        if not math.isfinite(x):
            raise Failure()
        return repr(x)
    return str(x)


def numbers(values):
    return "[" + ",".join(number(v) for v in values) + "]"


def encode_model(m):
    fields = [str(m["n_features"]), number(m["base_score"])]
    fields += [numbers(m[k]) for k in FIELDS[2:]]
    return '{"__corvane_struct":"GBDTModel","v":[' + ",".join(fields) + "]}"


def floats(token):
    return decode_typed("L", token)


def integer(token):
    return decode_typed("I", token)


def call(function, args):
    """The expectation line a call derives from the argument texts."""
    try:
        if function == "gbdt_fit":
            if not 6 <= len(args) <= 9:
                return None
            x, y = floats(args[0]), floats(args[1])
            ints = [integer(a) for a in args[2:5]]
            rest = [decode_typed("F", args[5])] + [integer(args[6]) if len(args) > 6 else 1]
            rest += [decode_typed("F", args[7]) if len(args) > 7 else 1.0, integer(args[8]) if len(args) > 8 else 0]
            return "ok " + encode_model(fit(x, y, *ints, *rest))
        if function == "gbdt_predict":
            model = decode_model(args[0])
            check_model(model)
            v = predict(model, floats(args[1]))
            if not math.isfinite(v):
                raise NonFinite()
            return "ok " + number(v)
        if function == "gbdt_predict_batch":
            model, x, nf = decode_model(args[0]), floats(args[1]), integer(args[2])
            check_model(model)
            if nf < 0:
                raise Failure()
            return "ok " + numbers(predict_batch(model, x, nf))
        if function == "gbdt_n_nodes":
            model = decode_model(args[0])
            check_model(model)
            return "ok " + str(len(model["feature"]))
    except (Failure, Refused):
        return "generic"
    except TooLarge as e:
        return too_large(e.size)
    except NonFinite:
        return "nonfinite"
    return None


def main():
    path = os.path.join(TESTS_DIR, CASES)
    derived = []
    for _suite, calls in read_cases(path):
        for no, module, function, args, expect in calls:
            if module != "gbdt" or expected_of(expect) is None or expected_of(expect)[0] in ("arity", "unknown"):
                continue
            line = call(function, split_array(args))
            if line is not None:
                derived.append((no, function + " " + args, line, expect))
    if "--print" in sys.argv:
        for _no, c, line, _expect in derived:
            print(c)
            print(line)
        return 0
    c = Checker()
    for no, text, line, expect in derived:
        c.equal("line %d: %s" % (no, text[:70]), line, expect)
    return c.finish()


if __name__ == "__main__":
    sys.exit(main())
