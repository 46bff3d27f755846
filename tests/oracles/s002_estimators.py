"""Model of causal_inference.estimators of worker_s002 (difference in means,
outcome regression with one elastic-net fit per arm, AIPW with its normal
interval, post-stratification and the AIPW percentile bootstrap), written
from the rules in Python floats (fused multiply-adds exact through
fractions). The bootstrap draws come from the keyed Philox4x64-10 word of
s011_resampling.py, checked here against Random123's published answer for
the zero key and counter; its interval interpolates between order statistics (anchored on
numpy.percentile). The
per-arm fits are anchored on scikit-learn's ElasticNet, the arm contrast on
Python's statistics module; then every row of the case file is replayed
through the model, its arguments read as the library reads them."""
import math
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from checks import Checker, Refused, TESTS_DIR, decode_typed, replay_cases, split_tokens  # noqa: E402
from simcore import fma  # noqa: E402
from checks import wire_text as text  # noqa: E402
from s011_resampling import philox4x64_10, keyed_word  # noqa: E402

CASES = os.path.join(TESTS_DIR, "library", "s002", "causal_inference.estimators.cases")
fin = math.isfinite


def mean(v):
    s = 0.0
    for x in v:
        s += x
    return s / len(v) if v else 0.0


def svar(v):
    if len(v) < 2:
        return 0.0
    m = mean(v)
    s = 0.0
    for x in v:
        s = fma(x - m, x - m, s)
    return s / (len(v) - 1)


def defect(t):
    for f in t:
        if f not in (0, 1):
            return 356
    if 1 not in t:
        return 348
    if 0 not in t:
        return 349
    return 340


ARM_FAIL = lambda s: [s, False, 0.0, 0.0, 0.0, -1.0, -1.0, 0, 0, -1.0, False]  # noqa: E731


def naive_ate(y, t):
    if not y:
        return ARM_FAIL(354)
    if len(t) != len(y):
        return ARM_FAIL(342)
    if not all(fin(v) for v in y):
        return ARM_FAIL(343)
    if defect(t) != 340:
        return ARM_FAIL(defect(t))
    yt = [v for v, f in zip(y, t) if f == 1]
    yc = [v for v, f in zip(y, t) if f != 1]
    mt, mc = mean(yt), mean(yc)
    ate = mt - mc
    if not fin(ate):
        return ARM_FAIL(343)
    out = [340, True, ate, mt, mc, -1.0, -1.0, len(yt), len(yc), -1.0, False]
    if len(yt) < 2 or len(yc) < 2:
        return out
    vt, vc = svar(yt), svar(yc)
    k = vt / len(yt) + vc / len(yc)
    out[5], out[6] = vt, vc
    if k >= 0 and fin(math.sqrt(k)):
        out[9], out[10] = math.sqrt(k), True
    return out


def elasticnet(x, y, l1, l2, max_iter, tol):
    n = len(y)
    p = len(x) // n
    l1, l2 = max(l1, 0.0), max(l2, 0.0)
    w = [0.0] * p
    r = list(y)
    b = 0.0
    ms = []
    for j in range(p):
        s = 0.0
        for i in range(n):
            s = fma(x[i * p + j], x[i * p + j], s)
        ms.append(s / n)
    it = 0
    while it < max_iter:
        it += 1
        d = mean(r)
        r = [v - d for v in r]
        b += d
        change = abs(d)
        for j in range(p):
            if not ms[j] > 0:
                new = 0.0
            else:
                dot = 0.0
                for i in range(n):
                    dot = fma(x[i * p + j], r[i], dot)
                rho = fma(ms[j], w[j], dot / n)
                st = rho - l1 if rho > l1 else rho + l1 if rho < -l1 else 0.0
                new = st / (ms[j] + l2)
            delta = new - w[j]
            if delta != 0:
                for i in range(n):
                    r[i] = fma(-x[i * p + j], delta, r[i])
            change = max(change, abs(delta))
            w[j] = new
        if change < tol:
            return w, b, True, it
    return w, b, False, it


OM_FAIL = lambda s: [s, False, 0.0, [], [], [], [], 0.0, 0.0, False, False, 0, 0, 0, 0]  # noqa: E731


def outcome_regression_ate(x, n, p, t, y, l1, l2, max_iter, tol):
    if n < 1 or p < 1 or n > 1 << 20 or p > 128 or n > (1 << 22) // p or len(x) != n * p:
        return OM_FAIL(341)
    if len(t) != n or len(y) != n:
        return OM_FAIL(342)
    if not all(fin(v) for v in x + y):
        return OM_FAIL(343)
    if l2 < 0 or l1 < 0 or not tol > 0 or not 1 <= max_iter <= 1 << 20:
        return OM_FAIL(359)
    if defect(t) != 340:
        return OM_FAIL(defect(t))
    if max_iter > (1 << 30) // (n * p):
        return OM_FAIL(357)
    rows = [x[i * p:(i + 1) * p] for i in range(n)]
    xt = [v for i in range(n) if t[i] == 1 for v in rows[i]]
    xc = [v for i in range(n) if t[i] != 1 for v in rows[i]]
    yt = [y[i] for i in range(n) if t[i] == 1]
    yc = [y[i] for i in range(n) if t[i] != 1]
    if len(yt) < p + 1 or len(yc) < p + 1:
        return OM_FAIL(354)
    wt, bt, ct, it_t = elasticnet(xt, yt, l1, l2, max_iter, tol)
    wc, bc, cc, it_c = elasticnet(xc, yc, l1, l2, max_iter, tol)
    if not (ct and cc):
        out = OM_FAIL(352)
        out[9:15] = [ct, cc, it_t, it_c, len(yt), len(yc)]
        return out

    def pred(w, b):
        out = []
        for row in rows:
            acc = b
            for j in range(p):
                acc = fma(row[j], w[j], acc)
            out.append(acc)
        return out
    mu1, mu0 = pred(wt, bt), pred(wc, bc)
    s = 0.0
    for a, c in zip(mu1, mu0):
        s += a - c
    return [340, True, s / n, mu0, mu1, wt, wc, bt, bc, ct, cc, it_t, it_c, len(yt), len(yc)]


DR_FAIL = lambda s: [s, False, 0.0, 0.0, 0.0, 0.0, -1.0, False, 0.0, 0.0, False, 0, 0, 0, 0, -1.0, -1.0, -1.0]  # noqa


def aipw_core(y, t, e, mu0, mu1, trim, ew):
    ws, wq, used, ntr, next_, mw, ds, rs, psi = [0.0, 0.0], [0.0, 0.0], [0, 0], 0, 0, 0.0, 0.0, 0.0, []
    for i in range(len(y)):
        if trim > 0 and (e[i] < trim or e[i] > 1 - trim):
            ntr += 1
            continue
        if t[i] == 1:
            if e[i] <= 0:
                return DR_FAIL(351)
            w = 1.0 / e[i]
            r = w * (y[i] - mu1[i])
        else:
            if e[i] >= 1:
                return DR_FAIL(351)
            w = 1.0 / (1.0 - e[i])
            r = w * (-(y[i] - mu0[i]))
        a = 1 if t[i] == 1 else 0
        ws[a] += w
        wq[a] = fma(w, w, wq[a])
        next_ += w > ew
        mw = max(mw, w)
        psi.append(r + (mu1[i] - mu0[i]))
        ds += mu1[i] - mu0[i]
        rs += r
        used[a] += 1
    if not used[1] or not used[0]:
        out = DR_FAIL(348 if not used[1] else 349)
        out[11:15] = [len(y), len(psi), ntr, next_]
        return out
    est, omm, icm = mean(psi), ds / len(psi), rs / len(psi)
    ess = [ws[a] * ws[a] / wq[a] if wq[a] > 0 else -1.0 for a in (1, 0)]
    se, ok = -1.0, False
    if len(psi) >= 2:
        v = svar(psi)
        if v >= 0 and fin(v):
            se, ok = math.sqrt(v / len(psi)), True
    return [340, True, est, omm, icm, (est - omm) - icm, se, ok, 0.0, 0.0, False, len(y), len(psi), ntr, next_, mw,
            ess[0], ess[1]]


def aipw_defect(y, t, e, mu0, mu1):
    n = len(y)
    if n == 0:
        return 354
    if not len(t) == len(e) == len(mu0) == len(mu1) == n:
        return 342
    if not all(fin(v) for v in y + e + mu0 + mu1):
        return 343
    return 340


def aipw_ate(y, t, e, mu0, mu1, trim, ew, z):
    s = aipw_defect(y, t, e, mu0, mu1)
    if s != 340:
        return DR_FAIL(s)
    if trim < 0 or trim >= 0.5 or not ew > 0:
        return DR_FAIL(359)
    if defect(t) != 340:
        return DR_FAIL(defect(t))
    d = aipw_core(y, t, e, mu0, mu1, trim, ew)
    if d[1] and d[7] and z > 0:
        d[8:11] = [d[2] - z * d[6], d[2] + z * d[6], True]
    return d


def strata_ate(y, t, strata, S):
    fail = lambda s: [s, False, 0.0, 0.0, 0, 0, 0, 0, -1.0, False, [], [], [], []]  # noqa: E731
    n = len(y)
    if n == 0:
        return fail(354)
    if len(t) != n or len(strata) != n:
        return fail(342)
    if S < 1 or S > 1 << 20 or S > n:
        return fail(341)
    if not all(fin(v) for v in y):
        return fail(343)
    if defect(t) != 340:
        return fail(defect(t))
    if any(not 0 <= s < S for s in strata):
        return fail(346)
    ts, cs, tc, cc = [0.0] * S, [0.0] * S, [0] * S, [0] * S
    for v, f, s in zip(y, t, strata):
        if f == 1:
            ts[s] += v
            tc[s] += 1
        else:
            cs[s] += v
            cc[s] += 1
    eff, usable, size, acc, used, k = [], [], [], 0.0, 0, 0
    for s in range(S):
        size.append(tc[s] + cc[s])
        if tc[s] and cc[s]:
            w = ts[s] / tc[s] - cs[s] / cc[s]
            eff.append(w)
            usable.append(True)
            acc = fma(w, float(size[-1]), acc)
            used += size[-1]
            k += 1
        else:
            eff.append(0.0)
            usable.append(False)
    if k == 0:
        return [354, False, 0.0, 0.0, S, 0, n, 0, -1.0, False, eff, usable, size, tc]
    return [340, True, acc / used, acc / n, S, k, n, used, used / n, used == n, eff, usable, size, tc]


STREAM = 31130


def stream_id(name):
    """FNV-1a 64 over the eight zero bytes of seed 0 and the name, mod 65527, + 8."""
    h = 0xCBF29CE484222325
    for byte in bytes(8) + name.encode():
        h = ((h ^ byte) * 0x100000001B3) & 0xFFFFFFFFFFFFFFFF
    return h % 65527 + 8


def quantile(values, q):
    """Linear interpolation between order statistics: s[i] + (h - i)(s[i+1] - s[i])."""
    s = sorted(v for v in values if fin(v))
    if not s:
        return 0.0
    h = min(max(q, 0.0), 1.0) * (len(s) - 1)
    i = int(h)
    if i >= len(s) - 1:
        return s[-1]
    return s[i] + (h - i) * (s[i + 1] - s[i])


def bootstrap(y, t, e, mu0, mu1, n_boot, seed, alpha, replicates_out=None):
    import numpy as np
    fail = lambda s: [s, False, 0.0, 0.0, 0.0, -1.0, False, 0, 0, 0, 0]  # noqa: E731
    s = aipw_defect(y, t, e, mu0, mu1)
    if s != 340:
        return fail(s)
    if not 2 <= n_boot <= 1 << 20 or not 0 < alpha < 1 or seed < 0:
        return fail(359)
    if defect(t) != 340:
        return fail(defect(t))
    n = len(y)
    if n_boot > (1 << 24) // n:
        return fail(357)
    if any((f == 1 and p <= 0) or (f == 0 and p >= 1) for f, p in zip(t, e)):
        return fail(351)
    full = aipw_core(y, t, e, mu0, mu1, 0.0, 1e300)
    if not full[1]:
        return fail(full[0])
    reps, failed = [], 0
    for r in range(n_boot):
        idx = []
        for k in range(n):
            if n == 1:
                idx.append(0)
                continue
            u = (keyed_word(seed, STREAM, r * n + k) >> 11) * 2.0 ** -53
            idx.append(min(int(u * n), n - 1))
        d = aipw_core(*[[lst[j] for j in idx] for lst in (y, t, e, mu0, mu1)], 0.0, 1e300)
        if d[1]:
            reps.append(d[2])
        else:
            failed += 1
    if replicates_out is not None:
        replicates_out.extend(reps)
    if len(reps) <= 1:
        return [354, False, 0.0, 0.0, 0.0, -1.0, False, n_boot, len(reps), failed, seed]
    lo, hi = quantile(reps, alpha / 2), quantile(reps, 1 - alpha / 2)
    v = svar(reps)
    return [340, True, full[2], lo, hi, math.sqrt(v), True, n_boot, len(reps), failed, seed]


# function -> (record tag, body, argument kinds as checks.decode_typed reads them)
FUNCS = {
    "naive_ate": ("ArmContrast", naive_ate, "LN"),
    "outcome_regression_ate": ("OutcomeModel", outcome_regression_ate, "LIINLFFIF"),
    "aipw_ate": ("DrEstimate", aipw_ate, "LNLLLFFF"),
    "strata_ate": ("StrataAte", strata_ate, "LNNI"),
    "aipw_bootstrap_ci": ("BootCI", bootstrap, "LNLLLIIF"),
}


def model(module, function, args):
    if function not in FUNCS:
        return "unknown"
    tag, f, kinds = FUNCS[function]
    toks = split_tokens(args)
    if len(toks) != len(kinds):
        return "arity %d %d" % (len(toks), len(kinds))
    try:
        vals = [decode_typed(k, x) for k, x in zip(kinds, toks)]
    except Refused:
        return "generic"
    out = f(*vals)
    flat = []
    for v in out:
        flat.extend(v if isinstance(v, list) else [v])
    if any(isinstance(v, float) and not fin(v) for v in flat):
        return "generic"
    return 'ok {"__corvane_struct":"%s","v":%s}' % (tag, text(out))


def anchors(c):
    import statistics
    import warnings
    import numpy as np
    from sklearn.linear_model import ElasticNet
    warnings.simplefilter("ignore")  # sklearn's duality-gap notice for a pure L2 penalty
    reps = [float(v) for v in np.random.default_rng(25132).normal(size=37).round(4)]
    for q in (0.025, 0.25, 0.5, 0.9, 0.975):
        want = float(np.percentile(reps, 100 * q, method="linear"))
        c.true("quantile %r vs numpy.percentile" % q, abs(quantile(reps, q) - want) <= 1e-12, quantile(reps, q), want)
    want = [0x16554D9ECA36314C, 0xDB20FE9D672D0FDC, 0xD7E772CEE186176B, 0x7E68B68AEC7BA23B]
    got = philox4x64_10([0, 0, 0, 0], [0, 0])
    c.true("Philox4x64-10 zero key and counter (Random123)", got == want, [hex(v) for v in got],
           [hex(v) for v in want])
    c.true("bootstrap stream id", stream_id("causal_inference.aipw_bootstrap") == STREAM,
           stream_id("causal_inference.aipw_bootstrap"), STREAM)
    y, t = [1.0, 2.0, 3.0, 10.0, 4.5, 7.25], [0, 0, 1, 1, 0, 1]
    res = naive_ate(y, t)
    yt, yc = [v for v, f in zip(y, t) if f], [v for v, f in zip(y, t) if not f]
    for name, got, want in [("var treated", res[5], statistics.variance(yt)),
                            ("var control", res[6], statistics.variance(yc)),
                            ("ate", res[2], statistics.fmean(yt) - statistics.fmean(yc))]:
        c.true("naive_ate %s vs statistics" % name, abs(got - want) <= 1e-12 * max(1.0, abs(want)), got, want)
    rng = np.random.default_rng(25130)
    n, p = 40, 3
    X = rng.normal(size=(n, p)).round(3)
    Y = (X @ np.array([1.5, -2.0, 0.5]) + 3 + rng.normal(scale=0.3, size=n)).round(3)
    for l1, l2 in [(0.05, 0.1), (0.0, 0.2), (0.1, 0.0)]:
        w, b, conv, _ = elasticnet([float(v) for v in X.ravel()], [float(v) for v in Y], l1, l2, 10000, 1e-12)
        sk = ElasticNet(alpha=l1 + l2, l1_ratio=l1 / (l1 + l2), tol=1e-14, max_iter=100000).fit(X, Y)
        err = max(abs(a - b_) for a, b_ in zip(w + [b], list(sk.coef_) + [sk.intercept_]))
        c.true("elastic net (%r, %r) vs sklearn" % (l1, l2), conv and err <= 1e-8, w + [b],
               list(sk.coef_) + [float(sk.intercept_)])


def main():
    c = Checker()
    anchors(c)
    replay_cases(c, ["causal_inference.estimators"], lambda m: CASES, model)
    c.finish()


if __name__ == "__main__":
    main()
