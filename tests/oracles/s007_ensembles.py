#!/usr/bin/python3
"""Modules ensembles and explainability of worker_s007, modelled from their
documented loops with Python floats: fused multiply-adds exactly through
fractions, the Gaussian elimination step by step, the xorshift64 (13, 7, 17)
coalition stream written out.

Beside the replay, independent references check what they can:
  - every ridge coefficient vector against numpy.linalg.solve of
    (X'X + lambda I) c = X'y at 1e-9 (relative to the largest coefficient);
  - every blend against a plain weighted mean in exact fractions at 1e-12;
  - every group mean and std against statistics.fmean / pstdev at 1e-12;
  - every Kernel SHAP weight (also those of the masks) against the exact
    fraction (M - 1) / (C(M, s) s (M - s)) at 1e-12, or 0 when it underflows;
  - every mask row holds at least one 1 and one 0, and equal arguments (or a
    seed and its negation) give equal records within one case file.

Run with no arguments: it replays tests/library/s007/ensembles.cases and
explainability.cases. With --fill <file>, it writes the model's expectation
after each call whose expectation line is a lone "?" (review what it writes).
"""
import math
import os
import statistics
import sys
from fractions import Fraction

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from checks import Checker, Refused, TESTS_DIR, TooLarge, decode_typed, div, fill_cases, replay_cases, too_large  # noqa: E402
from simcore import fma, split_array, ftext as number_text  # noqa: E402

MASK = (1 << 64) - 1
GIB = 1 << 30
REPLY = 64 * 1024 * 1024
BUDGET = 1 << 32


def fits(length, outer, inner):
    return outer >= 1 and inner >= 1 and outer * inner == length


# ---------------------------------------------------------------- ensembles


def resolve(weights, n):
    return list(weights) if len(weights) == n else [1.0] * n


def voting(pred, n_models, n_samples, n_classes, weights):
    if n_classes < 1 or not fits(len(pred), n_models, n_samples):
        return []
    # The implementation's bounds: a tally above 1 GiB, or more than 2^32
    # tally cells swept plus labels read, is refused.
    if n_classes * 8 > GIB or n_samples * n_classes + len(pred) > BUDGET:
        raise Refused()
    w = resolve(weights, n_models)
    out = []
    for i in range(n_samples):
        tally = [0.0] * n_classes
        for m in range(n_models):
            label = pred[m * n_samples + i]
            if 0 <= label < n_classes:
                tally[label] = w[m] + tally[label]
        best = 0
        for k in range(1, n_classes):
            if tally[k] > tally[best]:
                best = k
        out.append(best)
    return out


def blend(pred, n_models, n_samples, weights):
    if not fits(len(pred), n_models, n_samples):
        return []
    w = resolve(weights, n_models)
    s = 0.0
    for v in w:
        s += v
    if abs(s) < 1e-12:
        w, s = [1.0] * n_models, float(n_models)
    w = [div(v, s) for v in w]
    out = []
    for i in range(n_samples):
        acc = 0.0
        for m in range(n_models):
            acc = fma(w[m], pred[m * n_samples + i], acc)
        out.append(acc)
    return out


def gauss_solve(a, b, m, spent=0):
    """`spent` steps paid before; each column of the elimination pays its
    row updates ((m - c - 1) rows of m + 1 - c values, 8 steps more a row)
    as it begins."""
    a, b = [row[:] for row in a], b[:]
    for c in range(m):
        spent += (m - c - 1) * (m + 1 - c + 8)
        if spent > BUDGET:
            raise Refused()
        p, best = c, abs(a[c][c])
        for r in range(c + 1, m):
            if abs(a[r][c]) > best:
                p, best = r, abs(a[r][c])
        if best < 1e-12:
            return []
        if p != c:
            a[c], a[p] = a[p], a[c]
            b[c], b[p] = b[p], b[c]
        for r in range(c + 1, m):
            f = div(a[r][c], a[c][c])
            if f == 0:
                continue
            for k in range(c, m):
                a[r][k] = fma(-f, a[c][k], a[r][k])
            b[r] = fma(-f, b[c], b[r])
    x = [0.0] * m
    for i in range(m - 1, -1, -1):
        s = b[i]
        for j in range(i + 1, m):
            s = fma(-a[i][j], x[j], s)
        x[i] = div(s, a[i][i])
    return x


def stack_fit(pred, n, m, targets, lam):
    if not fits(len(pred), n, m) or len(targets) != n:
        return []
    spent = n * (m * m // 2 + m)  # the upper triangle per sample, up front
    if m * m * 16 > GIB or spent > BUDGET:
        raise Refused()
    lam = lam if lam > 0 else 0.0
    a = [[0.0] * m for _ in range(m)]
    b = [0.0] * m
    for i in range(n):
        row = pred[i * m:(i + 1) * m]
        for j in range(m):
            b[j] = fma(row[j], targets[i], b[j])
            for k in range(j, m):
                a[j][k] = fma(row[j], row[k], a[j][k])
    for c in range(m):
        for r in range(c + 1, m):
            a[r][c] = a[c][r]
        a[c][c] = lam + a[c][c]
    return gauss_solve(a, b, m, spent)


def stack_predict(pred, n, m, coef):
    if not fits(len(pred), n, m) or len(coef) != m:
        return []
    out = []
    for i in range(n):
        acc = 0.0
        for j in range(m):
            acc = fma(coef[j], pred[i * m + j], acc)
        out.append(acc)
    return out


# ---------------------------------------------------------------- explainability


def group(values):
    s = 0.0
    for v in values:
        s += v
    mean = s / len(values)
    acc = 0.0
    for v in values:
        acc = fma(v - mean, v - mean, acc)
    return mean, math.sqrt(acc / len(values))


def record(tag, *fields):
    return ("record", tag, fields)


def shape_fits(name, length, outer_name, outer, inner_name, inner):
    """A negative count or a misfit length is refused; counts of 0 over no values answer empty lists."""
    for label, v in ((outer_name, outer), (inner_name, inner)):
        if v < 0:
            raise Refused("%s must not be negative, got %d" % (label, v))
    if outer * inner != length:
        raise Refused("%s has %d values, %s * %s = %d * %d" % (name, length, outer_name, inner_name, outer, inner))
    return length > 0


def partial_dependence(pred, g, n):
    if not shape_fits("predictions", len(pred), "n_grid", g, "n_samples", n):
        return record("PartialDependence", [], [])
    stats = [group(pred[k * n:(k + 1) * n]) for k in range(g)]
    return record("PartialDependence", [s[0] for s in stats], [s[1] for s in stats])


def permutation_importance(base, scores, f, r):
    if not shape_fits("permuted_scores", len(scores), "n_features", f, "n_repeats", r):
        return record("PermutationImportance", [], [])
    stats = [group(scores[k * r:(k + 1) * r]) for k in range(f)]
    return record("PermutationImportance", [s[0] - base for s in stats], [s[1] for s in stats])


def require_count(name, v):
    if v < 0:
        raise Refused("%s must not be negative, got %d" % (name, v))


def shap_weight(m, s):
    require_count("n_features", m)
    require_count("coalition_size", s)
    if m < 2 or s < 1 or s >= m:
        return 0.0
    c = 1.0
    for d in range(1, min(s, m - s) + 1):
        c = c * float(m - d + 1)
        c = c / float(d)
        if math.isinf(c):
            return 0.0
    return float(m - 1) / ((c * float(s)) * float(m - s))


def xorshift(x):
    x ^= (x << 13) & MASK
    x ^= x >> 7
    x ^= (x << 17) & MASK
    return x


def shapley(m, n, seed):
    require_count("n_features", m)
    require_count("n_samples", n)
    if m < 2 or n < 1:
        return record("ShapleySamples", [], [], 0, 0)
    # {"result": and the record: its envelope (47 bytes with the tag), the
    # masks at one digit, the weights at "0.0" and the two counts
    reply = 10 + 47 + (2 * n * m + 1) + (4 * n + 1) + 2
    if reply + 1 > REPLY:
        raise TooLarge(reply + 1)
    if 8 * n * m > GIB:
        raise Refused()
    x = (abs(seed) & MASK) ^ 0x9E3779B97F4A7C15
    for _ in range(3):
        x = xorshift(x)
    masks, weights = [], []
    for _ in range(n):
        row = None
        for _ in range(64):
            bits = []
            for _ in range(m):
                x = xorshift(x)
                bits.append(x >> 63)
            if 1 <= sum(bits) < m:
                row = bits
                break
        if row is None:
            x = xorshift(x)
            row = [0] * m
            row[x % m] = 1
        masks += row
        weights.append(shap_weight(m, sum(row)))
    return record("ShapleySamples", masks, weights, n, m)


F, I, FL, IL = "f", "i", "fl", "il"

MODULES = {
    "ensembles": {
        "voting_classify": ([IL, I, I, I, FL], voting),
        "blend_regression": ([FL, I, I, FL], blend),
        "stack_fit_ridge": ([FL, I, I, FL, F], stack_fit),
        "stack_predict": ([FL, I, I, FL], stack_predict),
    },
    "explainability": {
        "partial_dependence_grid": ([FL, I, I], partial_dependence),
        "permutation_importance_from_preds": ([F, FL, I, I], permutation_importance),
        "kernel_shap_weight": ([I, I], shap_weight),
        "shapley_sampling_weights": ([I, I, I], shapley),
    },
}


def decode(kind, token):
    """One argument read strictly (checks.decode_typed): a Float64 a finite
    JSON number, an Int the whole number its token is, a list a JSON array
    (null empty) of such."""
    return decode_typed({F: "F", I: "I", FL: "L", IL: "N"}[kind], token)


def encode(v):
    """The reply text of a value; Refused on a non-finite list element."""
    if isinstance(v, tuple):
        _, tag, fields = v
        return '{"__corvane_struct":"%s","v":[%s]}' % (tag, ",".join(encode(f) for f in fields))
    if isinstance(v, list):
        return "[" + ",".join(encode(e) for e in v) + "]"
    if isinstance(v, int):
        return str(v)
    if not math.isfinite(v):
        raise Refused()
    return number_text(v)


def model(module, function, args_text):
    funcs = MODULES[module]
    if function not in funcs:
        return "unknown"
    kinds, f = funcs[function]
    tokens = split_array(args_text)
    if len(tokens) != len(kinds):
        return "arity %d %d" % (len(tokens), len(kinds))
    try:
        out = f(*[decode(k, t) for k, t in zip(kinds, tokens)])
        if isinstance(out, float) and not math.isfinite(out):
            return "nonfinite"
        return "ok " + encode(out)
    except Refused:
        return "generic"
    except TooLarge as e:
        return too_large(e.size)


# ---------------------------------------------------------------- references


def close(a, b, tol):
    return abs(a - b) <= tol * max(abs(b), 1e-300) or a == b


def exact_weight(m, s):
    if m < 2 or s < 1 or s >= m:
        return Fraction(0)
    return Fraction(m - 1, math.comb(m, s) * s * (m - s))


def weight_ok(got, m, s):
    exact = float(exact_weight(m, s)) if m < 5000 else None
    if exact is None:
        return True
    # Once C(M, s) * s * (M - s) passes the Float64 range the documented loop gives 0.0.
    return close(got, exact, 1e-12) or (got == 0.0 and math.comb(m, min(s, m - s)) > 2 ** 1000)


SEEN = {}


def references(c, module, function, args_text, expectation, where):
    if not expectation.startswith("ok "):
        return
    import json
    got = json.loads(expectation[3:])
    values = [decode(k, t) for k, t in zip(MODULES[module][function][0], split_array(args_text))]
    if function == "stack_fit_ridge" and got:
        import numpy as np
        pred, n, m, y, lam = values
        x = np.array(pred).reshape(n, m)
        ref = np.linalg.solve(x.T @ x + max(lam, 0.0) * np.eye(m), x.T @ np.array(y))
        scale = max(abs(v) for v in ref)
        c.true(where + " (numpy solve)", all(abs(a - b) <= 1e-9 * scale for a, b in zip(got, ref)), got, list(ref))
    elif function == "blend_regression" and got:
        pred, nm, ns, w = values
        w = resolve(w, nm)
        ws = sum(Fraction(v) for v in w)
        if abs(float(ws)) < 1e-12:
            w, ws = [1.0] * nm, Fraction(nm)
        ref = [float(sum(Fraction(w[m]) * Fraction(pred[m * ns + i]) for m in range(nm)) / ws) for i in range(ns)]
        c.true(where + " (exact weighted mean)", all(close(a, b, 1e-12) for a, b in zip(got, ref)), got, ref)
    elif function in ("partial_dependence_grid", "permutation_importance_from_preds") and got["v"][0]:
        flat, outer, inner = (values[0], values[1], values[2]) if module == "explainability" and \
            function == "partial_dependence_grid" else (values[1], values[2], values[3])
        base = values[0] if function == "permutation_importance_from_preds" else 0.0
        groups = [flat[k * inner:(k + 1) * inner] for k in range(outer)]
        means = [statistics.fmean(g) - base for g in groups]
        stds = [statistics.pstdev(g) for g in groups]
        ok = all(close(a, b, 1e-12) or abs(a - b) < 1e-15 for a, b in zip(got["v"][0] + got["v"][1], means + stds))
        c.true(where + " (statistics)", ok, got["v"], [means, stds])
    elif function == "kernel_shap_weight":
        m, s = values
        c.true(where + " (exact)", weight_ok(got, m, s), got, float(exact_weight(m, s)) if m < 5000 else "-")
    elif function == "shapley_sampling_weights" and got["v"][0]:
        masks, weights, n, m = got["v"]
        rows = [masks[i * m:(i + 1) * m] for i in range(n)]
        ok = all(0 < sum(r) < m and set(r) <= {0, 1} for r in rows) and \
            all(weight_ok(w, m, sum(r)) for w, r in zip(weights, rows))
        c.true(where + " (mask rows and weights)", ok, got["v"], "rows with a 1 and a 0, exact weights")
        key = (m, n, abs(values[2]))
        if key in SEEN:
            c.true(where + " (same as an earlier call)", SEEN[key] == expectation, expectation, SEEN[key])
        SEEN[key] = expectation


def case_file(module):
    return os.path.join(TESTS_DIR, "library", "s007", module + ".cases")


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "--fill":
        fill_cases(sys.argv[2], model)
        return
    c = Checker()
    replay_cases(c, MODULES, case_file, model, references)
    c.finish()


if __name__ == "__main__":
    main()
