"""Values of tests/library/s013: loss_functions, lora_adapters and
lossk.cross_entropy.

Formulas through the engine's own ln and e^x (simcore's eln/eexp), every
fused multiply-add in exact fractions, so the values agree to the bit. The
cross-entropy model follows the documented order: each logit one fused
chain over ascending m from 0.0, the row log-sum-exp in index order, the
loss sum in row order, gradient entries skipped when their coefficient is 0.
"""
from fractions import Fraction

from checks import Checker
from simcore import eexp, eln, fma

CASES = ["library/s013/loss_functions.cases", "library/s013/lora_adapters.cases",
         "library/s013/lossk.cross_entropy.cases"]
LO, HI = 1e-07, 0.9999999


def rmax(a, b):
    return a if a > b else b


def rmin(a, b):
    return a if a < b else b


def exact_fma(a, b, c):
    return float(Fraction(a) * Fraction(b) + Fraction(c))


# ---------------------------------------------------------------- losses

def bce(t, p):
    p = rmin(HI, rmax(LO, p))
    return -fma(t, eln(p), (1 - t) * eln(1 - p))


def cce(t, p):
    return eln(rmax(p, LO)) * (-t)


def focal(t, p, g, a):
    p = rmin(HI, rmax(p, LO))
    pt, at = (p, a) if t > 0.5 else (1 - p, 1 - a)
    w = eexp(g * eln(1 - pt))
    return eln(pt) * (w * (-at))


def pow_approx(b, e):
    """None where the module refuses (a negative base to a fractional power)."""
    if b > 0:
        return eexp(e * eln(b))
    if b == 0:  # 0^0 = 1; 0 to a negative power is unbounded
        return 1.0 if e == 0 else 0.0 if e > 0 else float("inf")
    # A whole-number power keeps the sign of its base.
    if e != int(e):
        return None
    m = eexp(e * eln(-b))
    return -m if e % 2 != 0 else m


def kl(p, q):
    return 0.0 if p <= LO else p * eln(p / rmax(q, LO))


def label_smoothing(t, p, s, n):
    return eln(rmax(p, LO)) * (-fma(t, 1 - s, s / n))


# ---------------------------------------------------------------- cross-entropy

def logsumexp(row):
    m = row[0]
    for x in row[1:]:
        if x > m:
            m = x
    s = 0.0
    for x in row:
        s += eexp(x - m)
    return m + eln(s)


def logit(hidden, weight, r, u, d):
    acc = 0.0
    for m in range(d):
        acc = fma(hidden[r * d + m], weight[u * d + m], acc)
    return acc


def fused_forward(hidden, weight, targets, n, d, v):
    total = 0.0
    for r in range(n):
        row = [logit(hidden, weight, r, u, d) for u in range(v)]
        total += logsumexp(row) - row[targets[r]]
    return total / n, total


def from_logits(logits, targets, n, v):
    total = 0.0
    for r in range(n):
        row = logits[r * v:(r + 1) * v]
        total += logsumexp(row) - row[targets[r]]
    return total / n, total


def backward(hidden, weight, targets, n, d, v):
    gh, gw = [0.0] * (n * d), [0.0] * (v * d)
    inv = 1.0 / n
    for r in range(n):
        row = [logit(hidden, weight, r, u, d) for u in range(v)]
        lse = logsumexp(row)
        for u in range(v):
            g = inv * (eexp(row[u] - lse) - (1.0 if u == targets[r] else 0.0))
            if g == 0.0:
                continue
            for m in range(d):
                gh[r * d + m] = fma(weight[u * d + m], g, gh[r * d + m])
                gw[u * d + m] = fma(hidden[r * d + m], g, gw[u * d + m])
    return gh, gw


def flist(xs):
    return "[" + ",".join(repr(float(x)) for x in xs) + "]"


# The fused examples of lossk.cross_entropy.cases.
H = [0.5, -1.0, 2.0, 0.25, -0.75, 1.5]
W = [1.0, 0.5, -0.5, 2.0, 0.1, 0.2, 3.0, -1.0]
T = [1, 3, 0]
LOGITS = [1.0, 2.0, 3.0, 0.5, -1.0, 2.0]
LT = [2, 0]
# A larger one for the blocked kernel: 18 rows (two blocks of the backward
# pass, 4-row tiles with a remainder), 9 entries (a panel of 8 and one more).
N2, D2, V2 = 18, 3, 9
H2 = [((i * 7) % 11 - 5) / 4 for i in range(N2 * D2)]
W2 = [((i * 5) % 13 - 6) / 8 for i in range(V2 * D2)]
T2 = [(r * 4) % V2 for r in range(N2)]


def main():
    c = Checker(CASES)
    for name, v, lit in [
            ("binary_cross_entropy(0.3, 0.8)", bce(0.3, 0.8), "1.1935496039133195"),
            ("binary_cross_entropy(1, 1)", bce(1, 1), "1.0000000494736474e-07"),
            ("binary_cross_entropy(0, 0)", bce(0, 0), "1.0000000494736474e-07"),
            ("binary_cross_entropy(1, 0.5)", bce(1, 0.5), "0.6931471805599453"),
            ("binary_cross_entropy(1, -5)", bce(1, -5), "16.11809565098213"),
            ("categorical_cross_entropy(1, 0)", cce(1, 0), "16.11809565098213"),
            ("categorical_cross_entropy(2, 0.5)", cce(2, 0.5), "1.3862943611198906"),
            ("categorical_cross_entropy(1, 4)", cce(1, 4), "-1.3862943611198906"),
            ("label_smoothing_loss(1, 0.9, 0.1, 10)", label_smoothing(1, 0.9, 0.1, 10), "0.09587806926708134"),
            ("label_smoothing_loss(0, 0.2, 0.1, 4)", label_smoothing(0, 0.2, 0.1, 4), "0.040235947806232165"),
            ("focal_loss(1, 1, 2, 0.25)", focal(1, 1, 2, 0.25), "2.5000001209001077e-22"),
            ("focal_loss(0, 0.3, 2, 0.25)", focal(0, 0.3, 2, 0.25), "0.024075558771870384"),
            ("focal_loss(1, 0.7, 0, 0.5)", focal(1, 0.7, 0, 0.5), "0.17833747241265283"),
            ("focal_loss(0.5, 0.7, 0, 0.5)", focal(0.5, 0.7, 0, 0.5), "0.6019864022026074"),
            ("pow_approx(2, 0.5)", pow_approx(2, 0.5), "1.4142135623734946"),
            ("pow_approx(3, 2)", pow_approx(3, 2), "8.99999999852276"),
            ("pow_approx(10, 300)", pow_approx(10, 300), "9.999999220099164e+299"),
            ("kl_divergence(0.5, 0)", kl(0.5, 0), "7.712474235177031"),
            ("kl_divergence(0.3, 0.6)", kl(0.3, 0.6), "-0.2079441541679836")]:
        c.equal(name, repr(v), lit, "ok " + lit)
    c.true("pow_approx(10, 400) overflows", pow_approx(10, 400) == float("inf"), pow_approx(10, 400), "inf")
    c.true("pow_approx(0, -1) is unbounded", pow_approx(0, -1) == float("inf"), pow_approx(0, -1), "inf")
    c.true("pow_approx(-2, 0.5) has no real value", pow_approx(-2, 0.5) is None, pow_approx(-2, 0.5), "refused")
    c.equal("pow_approx(-2, 3)", repr(pow_approx(-2, 3)), "-8.000000000006775", "ok -8.000000000006775")

    big = -(2 ** 54 + 2 ** 28)
    a = 2 ** 27 + 1
    c.equal("lora_merge_weight, one rounding", repr(exact_fma(1.0 * a, a, big)), "1.0", "ok 1.0")
    c.equal("qlora_dequant_forward, one rounding", repr(exact_fma(a - 0.0, a, big)), "1.0", "ok 1.0")
    c.equal("lora_merge_weight(1, 0.2, 0.1, 0.3)", repr(exact_fma(0.1 * 0.2, 0.3, 1.0)), "1.006", "ok 1.006")
    c.equal("qlora_dequant_forward(0.7, 0.1, 0.2, 0.3)", repr(exact_fma(0.7 - 0.2, 0.1, 0.3)), "0.35", "ok 0.35")
    c.equal("lora_forward left to right", repr(((3.0 * 3.0) * (2.0 ** 52 + 1)) * 1.0), "4.053239664633447e+16",
            "ok 4.053239664633447e+16")

    loss, total = from_logits(LOGITS, LT, 2, 3)
    c.equal("ce_from_logits_flat, 2 x 3", "[%r,%r,2,6,580]" % (loss, total), "[%r,%r,2,6,580]" % (loss, total))
    loss, total = fused_forward(H, W, T, 3, 2, 4)
    for peak in (4, 8, 12):
        lit = "[%r,%r,3,%d,580]" % (loss, total, peak)
        c.equal("fused_linear_ce_flat, 3 x 2 x 4, peak %d" % peak, lit, lit)
    gh, gw = backward(H, W, T, 3, 2, 4)
    lit = "[%s,%s,3,2,580]" % (flist(gh), flist(gw))
    c.equal("fused_linear_ce_bwd_flat, 3 x 2 x 4", lit, lit)
    tol = ((abs(total) + 1.0) * 1e-14) * (4 + 1.0)
    lit = "[0.0,%r,true,3,580]" % tol
    c.equal("ce_chunk_invariance_flat, 3 x 2 x 4", lit, lit)
    args = "[%s,%s,[%s],%d,%d,%d" % (flist(H2), flist(W2), ",".join(map(str, T2)), N2, D2, V2)
    c.equal("the larger problem's arguments", args, args)
    loss, total = fused_forward(H2, W2, T2, N2, D2, V2)
    for peak in (45, 162):
        lit = "[%r,%r,%d,%d,580]" % (loss, total, N2, peak)
        c.equal("fused_linear_ce_flat, 18 x 3 x 9, peak %d" % peak, lit, lit)
    gh, gw = backward(H2, W2, T2, N2, D2, V2)
    lit = "[%s,%s,%d,%d,580]" % (flist(gh), flist(gw), N2, D2)
    c.equal("fused_linear_ce_bwd_flat, 18 x 3 x 9", lit, lit)
    c.finish()


if __name__ == "__main__":
    main()
