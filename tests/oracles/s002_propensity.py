#!/usr/bin/python3
"""causal_inference.propensity of worker_s002: weighting, overlap and both
matchers modelled from their documented definitions with Python floats, and
every optimal matching checked against SciPy's linear_sum_assignment (cells
beyond the caliper forbidden) and a brute force over itertools.permutations.
The logistic fit rows are checked by tests/library/s002/propensity_test.cpp.

Run with no arguments: it replays tests/library/s002/causal_inference.propensity.cases
and checks every ok, generic, arity and unknown expectation of the modelled
functions. With --fill <file>, it writes the model's expectation after each
call whose expectation line is a lone "?" (a drafting aid; review it).
"""
import itertools
import json
import math
import os
import sys

import numpy as np
from scipy.optimize import linear_sum_assignment

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from checks import (Checker, Refused, TESTS_DIR, decode_typed, div, expected_of, fill_cases, read_cases,  # noqa: E402
                    split_tokens)
from simcore import fma  # noqa: E402

CASES = os.path.join(TESTS_DIR, "library", "s002", "causal_inference.propensity.cases")


def finite(v):
    return all(math.isfinite(x) for x in v)


def defect(t):
    for v in t:
        if v not in (0, 1):
            return 356
    if 1 not in t:
        return 348
    if 0 not in t:
        return 349
    return 340


def mean(v):
    s = 0.0
    for x in v:
        s += x
    return s / len(v) if v else 0.0


def variance(v):
    if len(v) < 2:
        return 0.0
    m, s = mean(v), 0.0
    for x in v:
        s = fma(x - m, x - m, s)
    return s / (len(v) - 1)


def rec(tag, fields):
    def text(x):
        if isinstance(x, bool):
            return "true" if x else "false"
        if isinstance(x, int):
            return str(x)
        if isinstance(x, float):
            if not math.isfinite(x):
                raise Refused()
            return repr(x)
        return "[" + ",".join(text(v) for v in x) + "]"
    return '{"__corvane_struct":"%s","v":[%s]}' % (tag, ",".join(text(f) for f in fields))


def ipw_default(status, counts=(0, 0, 0, 0, 0, 0)):
    return [status, False, 0.0, 0.0, *counts, -1.0, 0.0, 0.0, -1.0, -1.0]


def units(y, t, e):
    if not y:
        return 354
    if len(e) != len(y) or len(t) != len(y):
        return 342
    if not finite(y) or not finite(e):
        return 343
    return 340


def ipw_ate(y, t, e, trim, thr):
    s = units(y, t, e)
    if s != 340:
        return ipw_default(s)
    if not (0 <= trim < 0.5) or not thr > 0:
        return ipw_default(359)
    d = defect(t)
    if d != 340:
        return ipw_default(d)
    arms = {1: dict(w=0.0, w2=0.0, wy=0.0, es=[]), 0: dict(w=0.0, w2=0.0, wy=0.0, es=[])}
    n_used = n_trim = n_large = 0
    signed, max_w = 0.0, -1.0
    for yi, ti, ei in zip(y, t, e):
        if trim > 0 and (ei < trim or ei > 1 - trim):
            n_trim += 1
            continue
        if (ti == 1 and ei <= 0) or (ti != 1 and ei >= 1):
            return ipw_default(351)
        w = div(1.0, ei) if ti == 1 else div(1.0, 1.0 - ei)
        if not math.isfinite(w):
            return ipw_default(351)
        a = arms[1 if ti == 1 else 0]
        a["w"] += w
        a["w2"] += w * w
        a["wy"] += w * yi
        a["es"].append(ei)
        signed = signed + w * yi if ti == 1 else signed - w * yi
        n_used += 1
        n_large += w > thr
        max_w = max(max_w, w)
    tr, co = arms[1], arms[0]
    counts = (len(y), n_used, len(tr["es"]), len(co["es"]), n_trim, n_large)
    if not tr["es"]:
        return ipw_default(348, counts)
    if not co["es"]:
        return ipw_default(349, counts)
    if max(min(tr["es"]), min(co["es"])) > min(max(tr["es"]), max(co["es"])):
        return ipw_default(350, counts)
    ht = signed / n_used
    hajek = tr["wy"] / tr["w"] - co["wy"] / co["w"]
    ess_t = tr["w"] ** 2 / tr["w2"]
    ess_c = co["w"] ** 2 / co["w2"]
    if not finite([ht, hajek, ess_t, ess_c, max_w]):
        return ipw_default(343)
    return [340, True, ht, hajek, *counts, max_w, tr["w"], co["w"], ess_t, ess_c]


def overlap_default(status):
    return [status, False, 0.0, 0.0, False, 0, 0, 0, 0, -1.0, 0, 0, 0, 0.0, 0.0, 0.0, False]


def overlap_report(e, t, trim):
    if not e:
        return overlap_default(354)
    if len(t) != len(e):
        return overlap_default(342)
    if not finite(e):
        return overlap_default(343)
    if not (0 <= trim < 0.5):
        return overlap_default(359)
    d = defect(t)
    if d != 340:
        return overlap_default(d)
    tr = [x for x, ti in zip(e, t) if ti == 1]
    co = [x for x, ti in zip(e, t) if ti != 1]
    below = sum(x < trim for x in e)
    above = sum(x > 1 - trim for x in e)
    extreme = sum(x <= 0 or x >= 1 for x in e)
    lo, hi = max(min(tr), min(co)), min(max(tr), max(co))
    overlap = hi >= lo
    if overlap:
        t_out = sum(x < lo or x > hi for x in tr)
        c_out = sum(x < lo or x > hi for x in co)
    else:
        t_out, c_out = len(tr), len(co)
    frac = (len(e) - t_out - c_out) / len(e)
    smd, valid = 0.0, False
    if len(tr) >= 2 and len(co) >= 2:
        pooled = (variance(tr) + variance(co)) * 0.5
        if pooled > 0 and math.isfinite(math.sqrt(pooled)):
            v = (mean(tr) - mean(co)) / math.sqrt(pooled)
            if math.isfinite(v):
                smd, valid = v, True
    return [340, True, lo, hi, overlap, len(tr), len(co), t_out, c_out, frac, below, above, extreme,
            mean(tr), mean(co), smd, valid]


def match_default(status):
    return [status, False, 0.0, [], [], 0, 0, 0, 0, -1.0, False, -1.0, -1.0, -1.0, False, 0]


def match_checks(y, t, e, caliper):
    s = units(y, t, e)
    if s == 340 and not caliper >= 0:
        s = 359
    return s if s != 340 else defect(t)


def finish(y, e, pairs, n_t, n_c, unmatched, replacement, used):
    if not pairs:
        return match_default(355)
    dsum, dmax, eff = 0.0, 0.0, 0.0
    for ti, ci in pairs:
        d = abs(e[ti] - e[ci])
        dsum += d
        dmax = max(dmax, d)
        eff += y[ti] - y[ci]
    att = eff / len(pairs)
    if not finite([att, dsum]):
        return match_default(343)
    m = len(pairs)
    return [340, True, att, [p[0] for p in pairs], [p[1] for p in pairs], n_t, n_c, m, unmatched, m / n_t,
            unmatched == 0, dsum, dsum / m, dmax, replacement, used]


def match_nearest(y, t, e, caliper, replace):
    s = match_checks(y, t, e, caliper)
    if s != 340:
        return match_default(s)
    tr = [i for i, v in enumerate(t) if v == 1]
    co = [i for i, v in enumerate(t) if v == 0]
    if len(tr) > (1 << 24) // len(co):
        return match_default(357)
    used, pairs, unmatched = set(), [], 0
    for ti in tr:
        best = None
        for ci in co:
            if not replace and ci in used:
                continue
            d = abs(e[ti] - e[ci])
            if best is None or d < best[0]:
                best = (d, ci)
        if best is not None and best[0] <= caliper:
            used.add(best[1])
            pairs.append((ti, best[1]))
        else:
            unmatched += 1
    return finish(y, e, pairs, len(tr), len(co), unmatched, replace, len(used))


def optimal_pairs(e, tr, co, caliper):
    """The minimal total over complete matchings within the caliper (brute
    force), or None; SciPy's optimum must agree."""
    best = None
    for chosen in itertools.permutations(co, len(tr)):
        ds = [abs(e[ti] - e[ci]) for ti, ci in zip(tr, chosen)]
        if all(d <= caliper for d in ds) and (best is None or sum(ds) < best[0]):
            best = (sum(ds), chosen)
    return best


def match_optimal(y, t, e, caliper):
    s = match_checks(y, t, e, caliper)
    if s != 340:
        return match_default(s)
    tr = [i for i, v in enumerate(t) if v == 1]
    co = [i for i, v in enumerate(t) if v == 0]
    if len(co) < len(tr):
        return match_default(354)
    if len(co) > 262144 // len(tr):
        return match_default(357)
    best = optimal_pairs(e, tr, co, caliper)
    if best is None:
        return match_default(355)
    pairs = sorted(zip(tr, best[1]), key=lambda p: p[1])
    return finish(y, e, pairs, len(tr), len(co), 0, False, len(pairs))


FL, IL, F, B = "FL", "IL", "F", "B"
TABLE = {
    "ipw_ate": ([FL, IL, FL, F, F], "IpwEstimate", ipw_ate),
    "overlap_report": ([FL, IL, F], "OverlapReport", overlap_report),
    "match_nearest": ([FL, IL, FL, F, B], "MatchReport", match_nearest),
    "match_optimal": ([FL, IL, FL, F], "MatchReport", match_optimal),
    "propensity_fit": ([FL, "I", "I", IL, F, "I", F], "PropensityFit", None),
}


def decode(kind, token):
    """An argument read as the library reads its type."""
    return decode_typed({FL: "L", IL: "N"}.get(kind, kind), token)


def model(module, function, args_text):
    if function not in TABLE:
        return "unknown"
    kinds, tag, f = TABLE[function]
    tokens = split_tokens(args_text)
    if len(tokens) != len(kinds):
        return "arity %d %d" % (len(tokens), len(kinds))
    try:
        values = [decode(k, tk) for k, tk in zip(kinds, tokens)]
        if f is None:
            return None
        return "ok " + rec(tag, f(*values))
    except Refused:
        return "generic"


def scipy_checks(c):
    """Each optimal matching row: its distance sum is SciPy's optimum."""
    for suite, calls in read_cases(CASES, "causal_inference.propensity"):
        for no, _, function, args, expectation in calls:
            e = expected_of(expectation)
            if function != "match_optimal" or not e or e[0] != "ok":
                continue
            rec_v = json.loads(e[1])["v"]
            if rec_v[0] != 340:
                continue
            y, t, p, caliper = [decode(k, tk) for k, tk in zip(TABLE[function][0], split_tokens(args))]
            tr = [i for i, v in enumerate(t) if v == 1]
            co = [i for i, v in enumerate(t) if v == 0]
            big = 1e6
            m = np.array([[abs(p[ti] - p[ci]) if abs(p[ti] - p[ci]) <= caliper else big for ci in co] for ti in tr])
            r, cidx = linear_sum_assignment(m)
            total = float(m[r, cidx].sum())
            c.true("line %d match_optimal total vs scipy" % no, abs(total - rec_v[11]) <= 1e-12, rec_v[11], total)


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "--fill":
        fill_cases(sys.argv[2], lambda m, f, a: model(m, f, a) or "?")
        return
    c = Checker()
    for suite, calls in read_cases(CASES, "causal_inference.propensity"):
        for no, mod, function, args, expectation in calls:
            if function == "raw" or expectation.split(" ")[0] not in ("ok", "generic", "arity", "unknown"):
                continue
            got = model(mod, function, args)
            if got is None:
                continue
            c.true("line %d %s %s" % (no, function, args), got == expectation, got, expectation)
    scipy_checks(c)
    c.finish()


if __name__ == "__main__":
    main()
