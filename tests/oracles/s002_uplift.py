"""Model of causal_inference.uplift of worker_s002 (uplift by score bin and
the Qini curve), written from the rules in Python floats (Python's stable
sort for the ranking, fused multiply-adds exact through fractions). The
bin means are anchored on numpy and the Qini areas on numpy.trapz over the
same cut points; then every row of the case file is replayed through the
model, its arguments read as the library reads them."""
import math
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from checks import Checker, Refused, TESTS_DIR, decode_typed, replay_cases, split_tokens  # noqa: E402
from simcore import fma  # noqa: E402
from checks import wire_text as text  # noqa: E402

CASES = os.path.join(TESTS_DIR, "library", "s002", "causal_inference.uplift.cases")
fin = math.isfinite


def defect(scores, t, y, b):
    n = len(scores)
    if n == 0:
        return 354
    if len(t) != n or len(y) != n:
        return 342
    if not all(fin(s) for s in scores) or not all(fin(v) for v in y):
        return 343
    if b < 1 or b > n:
        return 341
    for f in t:
        if f not in (0, 1):
            return 356
    if 1 not in t:
        return 348
    if 0 not in t:
        return 349
    return 340


def ranking(scores):
    return sorted(range(len(scores)), key=lambda i: -scores[i])


def uplift_by_bin(scores, t, y, B):
    s = defect(scores, t, y, B)
    if s != 340:
        return [s, False, 0, 0, 0, 0, [], [], [], [], [], [], [], [], []]
    n = len(scores)
    cnt, tr, co, ts, cs, top, bot = [0] * B, [0] * B, [0] * B, [0.0] * B, [0.0] * B, [0.0] * B, [0.0] * B
    for r, u in enumerate(ranking(scores)):
        b = min(r * B // n, B - 1)
        if cnt[b] == 0:
            top[b] = scores[u]
        bot[b] = scores[u]
        cnt[b] += 1
        if t[u] == 1:
            tr[b] += 1
            ts[b] += y[u]
        else:
            co[b] += 1
            cs[b] += y[u]
    mt, mc, up, usable, bad, viol, prev = [], [], [], [], 0, 0, None
    for b in range(B):
        if tr[b] and co[b]:
            a, c = ts[b] / tr[b], cs[b] / co[b]
            mt.append(a)
            mc.append(c)
            up.append(a - c)
            usable.append(True)
            if prev is not None and a - c > prev:
                viol += 1
            prev = a - c
        else:
            mt.append(0.0)
            mc.append(0.0)
            up.append(0.0)
            usable.append(False)
            bad += 1
    ok = prev is not None
    return [340 if ok else 354, ok, B, n, bad, viol, cnt, tr, co, mt, mc, up, usable, top, bot]


def qini_curve(scores, t, y, B):
    s = defect(scores, t, y, B)
    if s != 340:
        return [s, False, 0, 0, 0, [], [], [], [], 0.0, False, -1.0, -1.0, 0.0, False, 0.0, False]
    n = len(scores)
    nt, nc, yt, yc = [0], [0], [0.0], [0.0]
    for u in ranking(scores):
        tr = t[u] == 1
        nt.append(nt[-1] + tr)
        nc.append(nc[-1] + (not tr))
        yt.append(yt[-1] + y[u] if tr else yt[-1])
        yc.append(yc[-1] if tr else yc[-1] + y[u])
    gain = lambda p: yt[p] - (nt[p] * yc[p]) / nc[p]  # noqa: E731
    frac, q, defined, pos, undef = [], [], [], [], 0
    for k in range(1, B + 1):
        p = max(min(k * n // B, n), 1)
        pos.append(p)
        frac.append(p / n)
        if nc[p] == 0:
            q.append(0.0)
            defined.append(False)
            undef += 1
        else:
            q.append(gain(p))
            defined.append(True)
    total = gain(n)
    out = [340, True, B, n, undef, frac, q, defined, pos, total, True, -1.0, -1.0, 0.0, False, 0.0, False]
    if undef:
        return out
    aq = ar = xp = qp = rp = 0.0
    for x, v in zip(frac, q):
        rk = total * x
        dx = x - xp
        aq = fma((qp + v) * 0.5, dx, aq)
        ar = fma((rp + rk) * 0.5, dx, ar)
        xp, qp, rp = x, v, rk
    coef = aq - ar
    out[11:15] = [aq, ar, coef, True]
    if ar != 0 and fin(coef / ar):
        out[15:17] = [coef / ar, True]
    return out


FUNCS = {"uplift_by_bin": ("UpliftCurve", uplift_by_bin), "qini_curve": ("QiniResult", qini_curve)}


def model(module, function, args):
    if function not in FUNCS:
        return "unknown"
    toks = split_tokens(args)
    if len(toks) != 4:
        return "arity %d 4" % len(toks)
    try:
        sc, t, y, b = [decode_typed(k, x) for k, x in zip(("L", "N", "L", "I"), toks)]
    except Refused:
        return "generic"
    tag, f = FUNCS[function]
    return 'ok {"__corvane_struct":"%s","v":%s}' % (tag, text(f(sc, t, y, b)))


def anchors(c):
    import numpy as np
    rng = np.random.default_rng(131)
    n = 200
    scores = [float(v) for v in rng.normal(size=n).round(2)]
    t = [int(v) for v in rng.integers(0, 2, n)]
    y = [float(v) for v in rng.normal(size=n).round(3)]
    order = np.argsort(-np.array(scores), kind="stable")
    Y, T = np.array(y)[order], np.array(t)[order]
    B = 7
    res = uplift_by_bin(scores, t, y, B)
    bins = np.arange(n) * B // n
    for b in range(B):
        part = bins == b
        want = Y[part][T[part] == 1].mean() - Y[part][T[part] == 0].mean()
        c.true("bin %d uplift vs numpy" % b, abs(res[11][b] - want) <= 1e-12, res[11][b], want)
    q = qini_curve(scores, t, y, 10)
    xs = [0.0] + q[5]
    qs = [0.0] + q[6]
    c.true("area_qini vs numpy.trapz", abs(q[11] - np.trapz(qs, xs)) <= 1e-12, q[11], np.trapz(qs, xs))
    rs = [q[9] * x for x in xs]
    c.true("area_random vs numpy.trapz", abs(q[12] - np.trapz(rs, xs)) <= 1e-12, q[12], np.trapz(rs, xs))
    top = int(n * 0.3)
    want = Y[:top][T[:top] == 1].sum() - Y[:top][T[:top] == 0].sum() * (T[:top] == 1).sum() / (T[:top] == 0).sum()
    c.true("qini at 30% vs numpy", abs(q[6][2] - want) <= 1e-12, q[6][2], want)


def main():
    c = Checker()
    anchors(c)
    replay_cases(c, ["causal_inference.uplift"], lambda m: CASES, model)
    c.finish()


if __name__ == "__main__":
    main()
