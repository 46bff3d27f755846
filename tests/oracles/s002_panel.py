"""Model of causal_inference.panel of worker_s002: the two-group difference
in differences with its pre-trend line, and the synthetic control fitted by
Frank-Wolfe steps on the simplex, written from the rules in Python floats
(fused multiply-adds exact through fractions). Anchored on numpy (group
means), scipy.stats.linregress (the pre-trend line) and scipy's SLSQP (the
simplex least-squares optimum the synthetic control approaches); then every
row of the case file is replayed through the model, its arguments read as
the library reads them."""
import math
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from checks import Checker, Refused, TESTS_DIR, decode_typed, replay_cases, split_tokens  # noqa: E402
from simcore import fma  # noqa: E402
from checks import wire_text as text  # noqa: E402

CASES = os.path.join(TESTS_DIR, "library", "s002", "causal_inference.panel.cases")
fin = math.isfinite


def mean(v):
    s = 0.0
    for x in v:
        s += x
    return s / len(v) if v else 0.0


def panel_fits(u, t, length):
    if u > 1 << 20 or t > 1 << 26 or t < 0 or u < 0 or length < 0:
        return False
    if u >= 1 and t >= 1 and u > (1 << 22) // t:
        return False
    if u == 0 or t == 0:
        return length == 0
    return u * t == length


def ols_line(x, y):
    n = len(x)
    mx, my = mean(x), mean(y)
    sxx = sxy = 0.0
    for a, b in zip(x, y):
        sxy = fma(a - mx, b - my, sxy)
        sxx = fma(a - mx, a - mx, sxx)
    slope = sxy / sxx if abs(sxx) > 1e-15 else 0.0
    icpt = fma(-slope, mx, my)
    ss_res = ss_tot = 0.0
    for a, b in zip(x, y):
        r = b - fma(a, slope, icpt)
        ss_res = fma(r, r, ss_res)
        ss_tot = fma(b - my, b - my, ss_tot)
    if ss_tot < 1e-15:
        r2 = 1.0 if ss_res < 1e-15 else 0.0
    else:
        r2 = 1.0 - ss_res / ss_tot
    return slope, r2, n


DID_FAIL = lambda s: [s, False, 0.0, 0.0, 0.0, 0.0, 0.0, 0, 0, 0, 0, False, 0.0, -1.0, -1.0, 0.0, 0.0, [], [], []]  # noqa


def did_panel(y, U, T, flags, S):
    if U < 1 or T < 2 or not panel_fits(U, T, len(y)):
        return DID_FAIL(341)
    if len(flags) != U:
        return DID_FAIL(342)
    if not all(fin(v) for v in y):
        return DID_FAIL(343)
    if S < 1 or S > T - 1:
        return DID_FAIL(359)
    for f in flags:
        if f not in (0, 1):
            return DID_FAIL(356)
    if 1 not in flags:
        return DID_FAIL(348)
    if 0 not in flags:
        return DID_FAIL(349)
    n1 = flags.count(1)
    n0 = U - n1
    m1s, m0s, gaps = [], [], []
    for t in range(T):
        s1 = s0 = 0.0
        for u in range(U):
            if flags[u] == 1:
                s1 += y[u * T + t]
            else:
                s0 += y[u * T + t]
        m1, m0 = s1 / n1, s0 / n0
        g = m1 - m0
        if not (fin(m1) and fin(m0) and fin(g)):
            return DID_FAIL(343)
        m1s.append(m1)
        m0s.append(m0)
        gaps.append(g)
    tp, tq, cp, cq = mean(m1s[:S]), mean(m1s[S:]), mean(m0s[:S]), mean(m0s[S:])
    est = (tq - tp) - (cq - cp)
    if not fin(est):
        return DID_FAIL(343)
    tested, slope, r2, jump = False, 0.0, -1.0, -1.0
    if S >= 2:
        jump = 0.0
        for t in range(1, S):
            d = abs(gaps[t] - gaps[t - 1])
            if not fin(d):
                return DID_FAIL(343)
            jump = max(jump, d)
        sl, rr, _ = ols_line([float(t) for t in range(S)], gaps[:S])
        if fin(sl):
            tested, slope, r2 = True, sl, rr if fin(rr) else -1.0
    return [340, True, est, tp, tq, cp, cq, n1, n0, S, T - S, tested, slope, r2, jump, gaps[0], gaps[S - 1],
            m1s, m0s, gaps]


SYN_FAIL = lambda s: [s, False, 0.0, [], [], 0.0, 0, -1.0, False, -1.0, 0, False, 0, 0, 0, [], []]  # noqa: E731


def synthetic_control(y, U, T, k, S, cap, tol, weights_out=None):
    if U < 2 or T < 2 or not panel_fits(U, T, len(y)):
        return SYN_FAIL(341)
    if not all(fin(v) for v in y):
        return SYN_FAIL(343)
    if k < 0 or k >= U or S < 1 or S > T - 1:
        return SYN_FAIL(359)
    if cap < 1 or cap > 1 << 20 or tol < 0:
        return SYN_FAIL(359)
    donors = [u for u in range(U) if u != k]
    J = len(donors)
    B = 1 << 28
    if cap > B // S or cap * S > B // J:
        return SYN_FAIL(357)
    at = lambda u, t: y[u * T + t]  # noqa: E731

    def synth(w, t):
        acc = 0.0
        for j, d in enumerate(donors):
            acc = fma(w[j], at(d, t), acc)
        return acc

    w = [1.0 / J] * J
    r = [at(k, t) - synth(w, t) for t in range(S)]
    it = 0
    while True:
        it += 1
        best, s = None, 0
        for j, dnr in enumerate(donors):
            sc = 0.0
            for t in range(S):
                sc += at(dnr, t) * r[t]
            if best is None or sc > best:
                best, s = sc, j
        d = [at(donors[s], t) - (at(k, t) - r[t]) for t in range(S)]
        dr = dd = adr = 0.0
        for t in range(S):
            dr += d[t] * r[t]
            dd += d[t] * d[t]
            adr += abs(d[t] * r[t])
        gap = 2.0 * dr
        a = 2.0 * adr
        thr = max(a * tol, 0.0) + abs(a) * 2.0 ** -42
        if thr >= gap or dd <= 0:
            break
        g = min(max(dr / dd, 0.0), 1.0)
        if g == 0:
            break
        w = [(1.0 - g) * v for v in w]
        w[s] = w[s] + g
        r = [r[t] - g * d[t] for t in range(S)]
        if it == cap:
            out = SYN_FAIL(352)
            out[9], out[10], out[12], out[13], out[14] = gap, cap, J, S, T - S
            return out
    ss = 0.0
    for v in r:
        ss += v * v
    rmse = math.sqrt(ss / S)
    syn = [synth(w, t) for t in range(T)]
    gaps = [at(k, t) - syn[t] for t in range(T)]
    post = 0.0
    for t in range(S, T):
        post += gaps[t]
    wsum = 0.0
    for v in w:
        wsum += v
    if weights_out is not None:
        weights_out.extend(w)
    return [340, True, post / (T - S), w, donors, wsum, sum(1 for v in w if v > 0), rmse, True, gap, it, True,
            J, S, T - S, gaps, syn]


# function -> (record tag, body, argument kinds as checks.decode_typed reads them)
FUNCS = {"did_panel": ("DidReport", did_panel, "LIINI"),
         "synthetic_control": ("SynthResult", synthetic_control, "LIIIIIF")}


def model(module, function, args):
    if function not in FUNCS:
        return "unknown"
    tag, f, kinds = FUNCS[function]
    toks = split_tokens(args)
    if len(toks) != len(kinds):
        return "arity %d %d" % (len(toks), len(kinds))
    try:
        vals = [decode_typed(k, t) for k, t in zip(kinds, toks)]
    except Refused:
        return "generic"
    return 'ok {"__corvane_struct":"%s","v":%s}' % (tag, text(f(*vals)))


def anchors(c):
    import numpy as np
    from scipy.optimize import minimize
    from scipy.stats import linregress
    rng = np.random.default_rng(2002)
    U, T, S = 5, 7, 4
    y = [float(v) for v in rng.normal(10, 3, U * T).round(3)]
    flags = [1, 0, 1, 0, 0]
    got = did_panel(y, U, T, flags, S)
    Y = np.array(y).reshape(U, T)
    m1, m0 = Y[[0, 2]].mean(axis=0), Y[[1, 3, 4]].mean(axis=0)
    want = (m1[S:].mean() - m1[:S].mean()) - (m0[S:].mean() - m0[:S].mean())
    c.true("did estimate vs numpy", abs(got[2] - want) <= 1e-12, got[2], want)
    lr = linregress(np.arange(S), (m1 - m0)[:S])
    c.true("pre-trend slope vs linregress", abs(got[12] - lr.slope) <= 1e-12, got[12], lr.slope)
    c.true("pre-trend r2 vs linregress", abs(got[13] - lr.rvalue ** 2) <= 1e-12, got[13], lr.rvalue ** 2)
    # Synthetic control: the pre-period fit approaches the simplex optimum.
    U, T, S = 6, 12, 9
    Y = rng.normal(0, 1, (U, T)).cumsum(axis=1).round(3)
    y = [float(v) for v in Y.ravel()]
    res = synthetic_control(y, U, T, 0, S, 1 << 20, 1e-3)
    X, target = Y[1:, :S].T, Y[0, :S]
    obj = lambda w: float(np.sum((target - X @ w) ** 2))  # noqa: E731
    best = minimize(obj, np.full(U - 1, 1.0 / (U - 1)), method="SLSQP", bounds=[(0, 1)] * (U - 1),
                    constraints=[{"type": "eq", "fun": lambda w: w.sum() - 1}], options={"ftol": 1e-15,
                                                                                        "maxiter": 1000})
    fw = res[7] ** 2 * S
    c.true("synthetic control status", res[0] == 340, res[0], 340)
    # The duality gap of the last step bounds the distance to the optimum.
    c.true("Frank-Wolfe objective vs SLSQP", -1e-9 <= fw - best.fun <= res[9] + 1e-9, fw - best.fun, res[9])


def main():
    c = Checker()
    anchors(c)
    replay_cases(c, ["causal_inference.panel"], lambda m: CASES, model)
    c.finish()


if __name__ == "__main__":
    main()
