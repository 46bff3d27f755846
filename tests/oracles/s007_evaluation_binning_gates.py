#!/usr/bin/python3
"""Modules evaluation.binning, evaluation.gates and evaluation_feedback of
worker_s007, modelled from their documented rules with Python floats: fused
multiply-adds exactly through fractions, the runtime's ln from simcore.

Run with no arguments: it replays tests/library/s007/evaluation.binning.cases,
evaluation.gates.cases and evaluation_feedback.cases and checks every ok,
nonfinite, generic, arity and unknown expectation against the model; checks
the documented examples; checks the equal-width edges of every bin count up to
4,096 against a bisection over the bit patterns (the smallest double whose bin
reaches the index, found without the unit-step search); checks the model's
bins against numpy (searchsorted for the cut-point rule, bincount for the
width rule) and its Brier and log-loss sums against scikit-learn; and every
row that passes through ln also against the C library's log at 1e-9.
With --fill <file> it writes the model's expectation after each call whose
expectation line is a lone "?" (a drafting aid; review what it writes).
"""
import json
import math
import os
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from checks import Checker, Refused, TESTS_DIR, div, fill_cases, replay_cases, split_tokens, typed_reader  # noqa: E402
from simcore import eln, fma  # noqa: E402


# ---------------------------------------------------------------- wire forms


def ftext(x):
    if not math.isfinite(x):
        raise Refused()
    return repr(float(x))


def enc(v):
    if isinstance(v, bool):
        return "true" if v else "false"
    if isinstance(v, int):
        return str(v)
    if isinstance(v, float):
        return ftext(v)
    if isinstance(v, Rec):
        return '{"__corvane_struct":"%s","v":[%s]}' % (v.tag, ",".join(enc(f) for f in v.fields))
    if isinstance(v, list):
        return "[" + ",".join(enc(e) for e in v) + "]"
    raise TypeError(v)


class Rec:
    def __init__(self, tag, *fields):
        self.tag, self.fields = tag, list(fields)


# The arguments as the binder reads them (checks.decode_typed): a Float64 a
# finite JSON number, an Int the whole number its token is (a fraction cut
# toward zero) within Int64, a list a JSON array (null empty) of finite
# numbers, a Bool exactly true or false; anything else is refused.
a_float = typed_reader("F")
a_int = typed_reader("I")
a_list = typed_reader("L")
a_bool = typed_reader("B")


# ---------------------------------------------------------------- contract

OK, EMPTY, CNT_PRED, CNT_LAB, NONFINITE, RANGE, NOT_BINARY = 360, 361, 362, 363, 364, 365, 366
BAD_K, BAD_POLICY, BAD_METRIC, TOO_LARGE, BAD_TOL, PSI_PART, BAD_THRESHOLD = 367, 368, 369, 374, 375, 376, 379
MAX_N = 1 << 24


def count_status(n, preds):
    if n == 0:
        return EMPTY
    if n < 0:
        return CNT_PRED
    if n > MAX_N:
        return TOO_LARGE
    if n > len(preds):
        return CNT_PRED
    return OK


def pairs_status(preds, labels, n):
    s = count_status(n, preds)
    if s != OK:
        return s
    if n > len(labels):
        return CNT_LAB
    for p, y in zip(preds[:n], labels[:n]):
        if not math.isfinite(p):
            return NONFINITE
        if p < 0 or p > 1:
            return RANGE
        if not math.isfinite(y):
            return NONFINITE
        if y != 0.0 and y != 1.0:
            return NOT_BINARY
    return OK


def scores_status(preds, n):
    s = count_status(n, preds)
    if s != OK:
        return s
    for p in preds[:n]:
        if not math.isfinite(p):
            return NONFINITE
        if p < 0 or p > 1:
            return RANGE
    return OK


def bins_status(k, policy):
    if not 1 <= k <= 4096:
        return BAD_K
    if policy not in (0, 1):
        return BAD_POLICY
    return OK


# ---------------------------------------------------------------- binning


def width_bin(p, k):
    c = p if p > 0.0 else 0.0
    c = c if c < 1.0 else 1.0
    b = int(c * k)
    return min(max(b, 0), k - 1)


def next_up(x):
    return math.nextafter(x, math.inf)


def width_edges(k):
    """The smallest double whose bin is at least i, found by bisection over
    the ordered bit patterns of [0, 1]."""
    def bits(x):
        return struct.unpack("<q", struct.pack("<d", x))[0]

    def val(b):
        return struct.unpack("<d", struct.pack("<q", b))[0]

    out = [0.0]
    for i in range(1, k):
        lo, hi = bits(0.0), bits(1.0)  # bin(1.0) = k - 1 >= i
        while lo < hi:
            mid = (lo + hi) // 2
            if width_bin(val(mid), k) >= i:
                hi = mid
            else:
                lo = mid + 1
        out.append(val(lo))
    out.append(1.0)
    return out


def heapsort(values):
    """Max-heap by sift-down (a child replaces its parent only when strictly
    greater, the right child only when strictly greater than the candidate)."""
    a = list(values)

    def sift(start, end):
        root = start
        while 2 * root + 1 <= end:
            child = 2 * root + 1
            swap = root
            if a[swap] < a[child]:
                swap = child
            if child + 1 <= end and a[swap] < a[child + 1]:
                swap = child + 1
            if swap == root:
                return
            a[root], a[swap] = a[swap], a[root]
            root = swap

    n = len(a)
    if n < 2:
        return a
    for start in range((n - 2) // 2, -1, -1):
        sift(start, n - 1)
    for end in range(n - 1, 0, -1):
        a[0], a[end] = a[end], a[0]
        sift(0, end - 1)
    return a


def cuts_of(preds, n, k):
    s = heapsort(preds[:n])
    return [s[j * n // k] for j in range(1, k)]


def cut_bin(cuts, p):
    return sum(1 for c in cuts if c <= p)


def bins(preds, n, k, policy):
    """(lo, hi, index per value)."""
    if policy == 0:
        e = width_edges(k)
        return e[:-1], e[1:], [width_bin(p, k) for p in preds[:n]]
    cuts = cuts_of(preds, n, k)
    e = [0.0] + cuts + [1.0]
    return e[:-1], e[1:], [cut_bin(cuts, p) for p in preds[:n]]


def fail_record(tag, status, n, k, policy, lists):
    return Rec(tag, status, n, k, policy, 0, *([[]] * lists))


def checked(input_status, n, k, policy):
    if input_status != OK:
        return input_status, 0
    return bins_status(k, policy), n


def eval_bins_build(preds, labels, n, k, policy):
    s, nr = checked(pairs_status(preds, labels, n), n, k, policy)
    if s != OK:
        return fail_record("EvalBins", s, nr, k, policy, 5)
    lo, hi, idx = bins(preds, n, k, policy)
    counts, ps, ys = [0] * k, [0.0] * k, [0.0] * k
    for b, p, y in zip(idx, preds, labels):
        counts[b] += 1
        ps[b] += p
        ys[b] += y
    mp = [ps[j] / counts[j] if counts[j] else 0.0 for j in range(k)]
    orate = [ys[j] / counts[j] if counts[j] else 0.0 for j in range(k)]
    occ = sum(1 for c in counts if c)
    return Rec("EvalBins", OK, n, k, policy, occ, lo, hi, counts, mp, orate)


def eval_bin_counts_flat(preds, n, k, policy):
    s, nr = checked(scores_status(preds, n), n, k, policy)
    if s != OK:
        return fail_record("BinCounts", s, nr, k, policy, 3)
    lo, hi, idx = bins(preds, n, k, policy)
    counts = [idx.count(j) for j in range(k)]
    return Rec("BinCounts", OK, n, k, policy, sum(1 for c in counts if c), lo, hi, counts)


def eval_bin_assign_flat(preds, n, k, policy):
    s, nr = checked(scores_status(preds, n), n, k, policy)
    if s != OK:
        return fail_record("BinAssignment", s, nr, k, policy, 1)
    _, _, idx = bins(preds, n, k, policy)
    return Rec("BinAssignment", OK, n, k, policy, len(set(idx)), idx)


def eval_bin_edges_flat(preds, n, k, policy):
    s, _ = checked(scores_status(preds, n), n, k, policy)
    if s != OK:
        return []
    lo, hi, _ = bins(preds, n, k, policy)
    return lo + [hi[-1]]


# ---------------------------------------------------------------- scores used by the gate


def metric_value(preds, labels, n, metric, k, policy):
    """(status, value, bin_count, policy)."""
    if not 0 <= metric <= 4:
        return BAD_METRIC, 0.0, 0, -1
    s = pairs_status(preds, labels, n)
    if s == OK:
        s = bins_status(k, policy)
    if s != OK:
        return s, 0.0, 0, -1
    p, y = preds[:n], labels[:n]
    if metric == 0:
        acc = 0.0
        for a, b in zip(p, y):
            acc = fma(a - b, a - b, acc)
        return OK, acc / n, 0, -1
    if metric == 1:
        acc = 0.0
        for a, b in zip(p, y):
            q = min(max(a, 1e-7), 1 - 1e-7)
            acc = acc - fma(b, eln(q), (1 - b) * eln(1 - q))
        return OK, acc / n, 0, -1
    if metric == 2:
        return OK, sum(1 for a, b in zip(p, y) if (a >= 0.5) == (b == 1.0)) / n, 0, -1
    if metric == 3:
        return OK, sum(y) / n, 0, -1
    eb = eval_bins_build(preds, labels, n, k, policy).fields
    counts, mp, orate = eb[7], eb[8], eb[9]
    ece = 0.0
    for c, m, o in zip(counts, mp, orate):
        ece += abs(o - m) * c / n
    return OK, ece, k, policy


# ---------------------------------------------------------------- gates


def gate_record(status, metric, vals=None, k=0, policy=-1):
    if status != OK:
        return Rec("EvaluationGateResult", status, False, False, 0.0, 0.0, 0.0, 0.0, 0.0, False, metric, 0, -1)
    b, c, d, m, t, passed, hib = vals
    return Rec("EvaluationGateResult", OK, True, passed, b, c, d, m, t, hib, metric, k, policy)


def decide(b, c, t, hib):
    if not (math.isfinite(b) and math.isfinite(c)):
        return NONFINITE, None
    if not math.isfinite(t) or t < 0:
        return BAD_TOL, None
    d = c - b
    if not math.isfinite(d):
        return NONFINITE, None
    deg = -d if hib else d
    m = t - deg
    if not math.isfinite(m):
        return NONFINITE, None
    return OK, (b, c, d, m, t, fma(abs(d), 2.0 ** -52, t) >= deg, hib)


def metric_gate(b, c, t, hib):
    s, vals = decide(b, c, t, hib)
    return gate_record(s, -1, vals)


def metric_regression_gate_flat(bp, bl, bn, cp, cl, cn, metric, k, policy, t):
    if metric == 3 or not 0 <= metric <= 4:
        return gate_record(BAD_METRIC, metric)
    sb, vb, kb, pb = metric_value(bp, bl, bn, metric, k, policy)
    if sb != OK:
        return gate_record(sb, metric)
    sc, vc, _, _ = metric_value(cp, cl, cn, metric, k, policy)
    if sc != OK:
        return gate_record(sc, metric)
    s, vals = decide(vb, vc, t, metric == 2)
    return gate_record(s, metric, vals, kb, pb)


def psi_terms(ref, rn, cur, cn, k, log):
    rc = [0] * k
    cc = [0] * k
    for p in ref[:rn]:
        rc[width_bin(p, k)] += 1
    for p in cur[:cn]:
        cc[width_bin(p, k)] += 1
    s, compared, one_sided = 0.0, 0, 0
    for j in range(k):
        r, c = rc[j] / rn, cc[j] / cn
        if r <= 0 and c <= 0:
            continue
        if r <= 0 or c <= 0:
            one_sided += 1
            continue
        compared += 1
        s = fma(log(c / r), c - r, s)
    return s, compared, one_sided


def psi_drift_gate_flat(ref, rn, cur, cn, k, threshold, log=eln):
    s = scores_status(ref, rn)
    if s == OK:
        s = scores_status(cur, cn)
    if s == OK:
        s = bins_status(k, 0)
    if s == OK and (not math.isfinite(threshold) or threshold < 0):
        s = BAD_THRESHOLD
    if s != OK:
        return Rec("DriftResult", s, False, 0.0, 0.0, 0.0, False, False, rn, cn, k, 0, 0, 0)
    total, compared, one_sided = psi_terms(ref, rn, cur, cn, k, log)
    drift = total > threshold
    if one_sided == 0:
        return Rec("DriftResult", OK, True, total, total, threshold, True, drift, rn, cn, k, compared, 0, 0)
    return Rec("DriftResult", PSI_PART, False, 0.0, total, threshold, drift, drift, rn, cn, k, compared,
               one_sided, 0)


# ---------------------------------------------------------------- feedback


def psi_term(a, e, log=eln):
    if a < 0 or e < 0 or a > 1 or e > 1:
        raise Refused()
    if a == 0 and e == 0:
        return 0.0
    if a == 0 or e == 0:
        return math.inf  # the term's limit: refused as non-finite
    return (a - e) * log(a / e)


def shift(c, r, s):
    if s < 0:
        raise Refused()
    return div(abs(c - r), s)


def label_noise(agree, classes):
    if classes <= 1:
        raise Refused()  # no chance level to correct for
    t = 1 / classes
    v = 1 - (agree - t) / (1 - t)
    return 0.0 if v < 0 else 1.0 if v > 1 else v


def auc_update(auc, obs, exp, count):
    if count <= 0 or exp <= 0:
        raise Refused()
    den = exp * count
    if den == 0:
        return math.inf if obs - exp != 0 else math.nan
    return auc + (obs - exp) / den


FEEDBACK = {
    "accuracy_rolling_update": lambda r, o, a: fma(a, o, (1 - a) * r),
    "model_drift_ks_stat": lambda r, c: abs(r - c),
    "population_stability_index": psi_term,
    "prediction_shift_score": lambda c, r, s: shift(c, r, s),
    "feedback_reward_signal": lambda o, b, w: (o - b) * w,
    "label_noise_rate_estimate": label_noise,
    "online_auc_update": auc_update,
    "calibration_drift_score": lambda c, r: c - r,
    "shadow_model_divergence": lambda p, s: abs(p - s),
    "evaluation_sample_efficiency": lambda e, s: div(s, e) * div(s, e),
}

L, I, F, B = a_list, a_int, a_float, a_bool
MODULES = {
    "evaluation.binning": {
        "eval_bins_build": ([L, L, I, I, I], eval_bins_build),
        "eval_bin_counts_flat": ([L, I, I, I], eval_bin_counts_flat),
        "eval_bin_assign_flat": ([L, I, I, I], eval_bin_assign_flat),
        "eval_bin_edges_flat": ([L, I, I, I], eval_bin_edges_flat),
    },
    "evaluation.gates": {
        "metric_gate": ([F, F, F, B], metric_gate),
        "metric_regression_gate_flat": ([L, L, I, L, L, I, I, I, I, F], metric_regression_gate_flat),
        "psi_drift_gate_flat": ([L, I, L, I, I, F], psi_drift_gate_flat),
    },
    "evaluation_feedback": {name: ([F] * f.__code__.co_argcount if name != "population_stability_index"
                                   else [F, F], f) for name, f in FEEDBACK.items()},
}


def model(module, function, args_text):
    table = MODULES[module]
    if function not in table:
        return "unknown"
    kinds, f = table[function]
    tokens = split_tokens(args_text)
    if len(tokens) != len(kinds):
        return "arity %d %d" % (len(tokens), len(kinds))
    try:
        values = [k(t) for k, t in zip(kinds, tokens)]
        out = f(*values)
        if isinstance(out, float):
            return "ok " + ftext(out) if math.isfinite(out) else "nonfinite"
        return "ok " + enc(out)
    except Refused:
        return "generic"


def case_file(module):
    return os.path.join(TESTS_DIR, "library", "s007", module + ".cases")


def libm_check(c, mod, function, args, expectation, where):
    """Rows through ln agree with the C library's log at 1e-9 relative."""
    if not expectation.startswith("ok ") or function not in ("population_stability_index", "psi_drift_gate_flat"):
        return
    vals = [k(t) for k, t in zip(MODULES[mod][function][0], split_tokens(args))]
    if function == "population_stability_index":
        want, got = float(expectation[3:]), psi_term(*vals, log=math.log)
    else:
        v = json.loads(expectation[3:])["v"]
        want, got = v[3], psi_drift_gate_flat(*vals, log=math.log).fields[3]
    c.true(where + " (C library log)", abs(got - want) <= 1e-9 * abs(want), got, want)


def stated(c):
    """The documented examples, function by function."""
    c.true("edges k=10 e9", width_edges(10)[9] == 0.8999999999999999, width_edges(10)[9], 0.8999999999999999)
    c.true("edges k=22 e15", width_edges(22)[15] == 0.6818181818181819 and width_bin(15 / 22, 22) == 14,
           width_edges(22)[15], 0.6818181818181819)
    c.true("edges k=4", width_edges(4) == [0.0, 0.25, 0.5, 0.75, 1.0], width_edges(4), "quarters")
    g = metric_gate(0.1, 0.4, 0.3, False).fields
    c.true("gate one rounding step", g[2] and g[6] == -5.551115123125783e-17, g, "passed, -5.55e-17")
    d = psi_drift_gate_flat([0.1, 0.1, 0.9, 0.9], 4, [0.1, 0.9, 0.9, 0.9], 4, 2, 0.25).fields
    c.true("psi example", abs(d[2] - 0.27465307214640433) <= 1e-9 * d[2], d[2], 0.27465307214640433)
    d = psi_drift_gate_flat([0.1, 0.1], 2, [0.1, 0.9], 2, 2, 0.2).fields
    c.true("psi lower bound example", abs(d[3] - 0.34657359027997264) <= 1e-9 * d[3], d[3], 0.34657359027997264)
    for args, want in [((0.5, 0.25), 0.17328679513998632), ((0.25, 0.5), 0.17328679513998632),
                       ((0.3, 0.2), 0.040546510802567166)]:
        got = psi_term(*args)
        c.true("psi term %r" % (args,), abs(got - want) <= 1e-9 * want, got, want)


def every_edge(c):
    """The unit-step search of the description ends on the smallest double of
    each bin for every k up to 4,096 (vectorised over i with numpy, whose
    products and quotients are the same IEEE operations)."""
    import numpy as np
    bad = []
    for k in range(2, 4097):
        i = np.arange(1, k, dtype=np.int64)

        def b(x):
            return np.minimum((np.clip(x, 0.0, 1.0) * k).astype(np.int64), k - 1)

        q = i / k
        down = b(q) >= i
        moving = down.copy()
        for _ in range(4):
            lower = np.nextafter(q, -np.inf)
            step = moving & (b(lower) >= i)
            q = np.where(step, lower, q)
            moving = step
        up = q.copy()
        done = down.copy()
        for _ in range(3):
            up = np.where(done, up, np.nextafter(up, np.inf))
            done = done | (b(up) >= i)
        up = np.where(done, up, np.nextafter(up, np.inf))
        q = np.where(down, q, up)
        ok = (b(q) >= i) & (b(np.nextafter(q, -np.inf)) < i)
        if not ok.all():
            bad.append((k, int(i[~ok][0])))
    c.true("unit-step edges are the smallest doubles for every k <= 4096", not bad, bad[:5], [])


def against_libraries(c):
    import numpy as np
    from sklearn.metrics import brier_score_loss, log_loss
    rng = np.random.default_rng(7)
    p = [float(x) for x in rng.random(500)] + [0.0, 1.0, 0.5]
    y = [float(x) for x in (rng.random(len(p)) < 0.4)]
    for k in (1, 7, 10, 64):
        cuts = cuts_of(p, len(p), k)
        got = eval_bin_assign_flat(p, len(p), k, 1).fields[5]
        want = list(np.searchsorted(np.array(cuts), np.array(p), side="right"))
        c.true("cut-point bins k=%d vs searchsorted" % k, got == [int(v) for v in want], got[:8], want[:8])
        e = eval_bins_build(p, y, len(p), k, 0).fields
        idx = np.minimum((np.clip(p, 0, 1) * k).astype(np.int64), k - 1)
        cnt = np.bincount(idx, minlength=k)
        rate = np.bincount(idx, weights=y, minlength=k) / np.maximum(cnt, 1)
        c.true("width bins k=%d vs bincount" % k, e[7] == [int(v) for v in cnt] and e[9] == list(rate), e[7], cnt)
    got = metric_value(p, y, len(p), 0, 1, 0)[1]
    want = brier_score_loss(y, p)
    c.true("brier vs sklearn", abs(got - want) <= 1e-12, got, want)
    got = metric_value(p, y, len(p), 1, 1, 0)[1]
    want = log_loss(y, np.clip(p, 1e-7, 1 - 1e-7))
    c.true("log loss vs sklearn (1e-9)", abs(got - want) <= 1e-9 * want, got, want)


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "--fill":
        fill_cases(sys.argv[2], model)
        return
    c = Checker()
    replay_cases(c, MODULES, case_file, model, libm_check)
    stated(c)
    against_libraries(c)
    if "--quick" not in sys.argv:
        every_edge(c)
    c.finish()


if __name__ == "__main__":
    main()
