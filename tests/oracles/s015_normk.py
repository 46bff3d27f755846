#!/usr/bin/python3
"""The normk kernels of worker_s015 in Python floats, step by step in the
stated orders: four-lane sums, fused multiply-adds exact through fractions,
the agreement reduction (a NaN difference is a disagreement) and the
finite-difference gradient check as 2N full forward passes. Inside the
kernels' blocks subnormal inputs read as zero and subnormal results become
zero (modelled on the inputs and on each result stored; the cases have no
subnormal intermediate). Arguments are read strictly, as the worker reads
them (checks.decode_typed). Replays every `ok` and `generic` row of
tests/library/s015/normk.layernorm.cases and normk.rmsnorm.cases.

    s015_normk.py           check the case files
    s015_normk.py --fill    also write the model's reply into `ok ?` rows
"""
import math
import os
import sys
from fractions import Fraction as F

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from checks import Refused, decode_typed, expectation_read  # noqa: E402
from simcore import split_array  # noqa: E402
CASES = os.path.join(HERE, "..", "library", "s015")
TINY = 2.2250738585072014e-308


def fma(a, b, c):
    if not all(math.isfinite(v) for v in (a, b, c)):
        return a * b + c
    ab = F(a) * F(b)
    p = ab + F(c)
    if p == 0:
        # An exact zero sum is -0.0 only when both addends are zeros of that sign.
        ab_negative = math.copysign(1, a) * math.copysign(1, b) < 0
        return -0.0 if ab == 0 and c == 0 and ab_negative and math.copysign(1, c) < 0 else 0.0
    try:
        return float(p)
    except OverflowError:
        return math.inf if p > 0 else -math.inf


def flush(v):
    return math.copysign(0.0, v) if v != 0 and abs(v) < TINY else v


def lane_sum(xs, center=None):
    s = [0.0] * 4
    n = len(xs)
    k = 0

    def term(i, t):
        if center is None:
            s[i] = s[i] + t
        else:
            d = t - center
            s[i] = fma(d, d, s[i])
    while k + 4 <= n:
        for i in range(4):
            term(i, xs[k + i])
        k += 4
    for j in range(k, n):
        term(0, xs[j])
    return ((s[0] + s[1]) + s[2]) + s[3]


def div(a, b):
    if b == 0:
        if a == 0 or math.isnan(a):
            return math.nan
        return math.copysign(math.inf, a) * math.copysign(1, b)
    if math.isinf(a) and math.isinf(b):
        return math.nan
    return a / b


def sqrt(v):
    return math.sqrt(v) if v >= 0 else math.nan


def tol_for(scale, n):
    m = n + 1.0 if n >= 1 else 2.0
    return ((abs(scale) + 1.0) * 1e-14) * m


def reduce(pairs, fallback):
    mx, at, nan = 0.0, 0.0, False
    for d, t in pairs:
        if math.isnan(d):
            nan = True
            continue
        if mx < d:
            at, mx = t, d
    tol = fallback if at == 0.0 else at
    return [mx, tol, (not nan) and mx <= tol]


# LayerNorm


def ln_fwd(x, g, b, rows, cols, eps):
    x, g, b = [flush(v) for v in x], [flush(v) for v in g], [flush(v) for v in b]
    inv = 1.0 / cols
    y, mean, rstd = [], [], []
    for r in range(rows):
        row = x[r * cols:(r + 1) * cols]
        m = lane_sum(row) * inv
        var = inv * lane_sum(row, m)
        den = sqrt(var + eps)
        mean.append(m)
        rstd.append(div(1.0, den))
        y += [flush(fma(div(row[j] - m, den), g[j], b[j])) for j in range(cols)]
    return y, mean, rstd


def ln_bwd(dy, x, g, mean, rstd, rows, cols):
    dy, x, g = [flush(v) for v in dy], [flush(v) for v in x], [flush(v) for v in g]
    mean, rstd = [flush(v) for v in mean], [flush(v) for v in rstd]
    inv = 1.0 / cols
    dx = []
    for r in range(rows):
        mu, rho = mean[r], rstd[r]
        sg, sgx = 0.0, 0.0
        for j in range(cols):
            gg = dy[r * cols + j] * g[j]
            xh = rho * (x[r * cols + j] - mu)
            sg = sg + gg
            sgx = fma(gg, xh, sgx)
        mg, mgx = sg * inv, sgx * inv
        for j in range(cols):
            xh = rho * (x[r * cols + j] - mu)
            t = fma(dy[r * cols + j], g[j], -mg)
            t = fma(-mgx, xh, t)
            dx.append(flush(rho * t))
    dg, db = [0.0] * cols, [0.0] * cols
    for j in range(cols):
        for i in range(rows):
            dg[j] = fma(dy[i * cols + j] * (x[i * cols + j] - mean[i]), rstd[i], dg[j])
            db[j] = db[j] + dy[i * cols + j]
    return dx, [flush(v) for v in dg], [flush(v) for v in db]


def ln_variance(x, rows, cols):
    inv = 1.0 / cols
    pairs = []
    for r in range(rows):
        row = x[r * cols:(r + 1) * cols]
        s, q = 0.0, 0.0
        for v in row:
            s = s + v
            q = fma(v, v, q)
        m = s * inv
        one = fma(q, inv, -(m * m))
        ss = 0.0
        for v in row:
            ss = fma(v - m, v - m, ss)
        two = ss * inv
        pairs.append((abs(one - two), tol_for(two, cols)))
    return reduce(pairs, tol_for(0.0, cols)) + [rows, 380]


def gradcheck(forward, backward, x, rows, cols, step):
    n = rows * cols
    dx = backward(x)
    h2, two = step * step, step + step
    xp = list(x[:n])
    pairs = []

    def loss(v):
        acc = 0.0
        for t in forward(v):
            acc = acc + t
        return acc
    for e in range(n):
        v = xp[e]
        xp[e] = v + step
        up = loss(xp)
        xp[e] = v - step
        down = loss(xp)
        xp[e] = v
        fd = (up - down) / two
        a = abs(fd) + 1.0
        pairs.append((abs(dx[e] - fd), fma(a, h2, a * 1e-9)))
    return reduce(pairs, 1e-9) + [n, 380]


# RMSNorm


def rms_fwd(x, g, rows, cols, eps):
    x, g = [flush(v) for v in x], [flush(v) for v in g]
    y, rstd = [], []
    for r in range(rows):
        row = x[r * cols:(r + 1) * cols]
        ms = lane_sum(row, 0.0) / cols
        rstd.append(div(1.0, sqrt(ms + eps)))
        root = sqrt(ms)
        den = sqrt(root * root + eps)
        y += [flush(div(row[j], den) * g[j]) for j in range(cols)]
    return y, rstd


def rms_bwd(dy, x, g, rstd, rows, cols):
    dy, x, g, rstd = [flush(v) for v in dy], [flush(v) for v in x], [flush(v) for v in g], [flush(v) for v in rstd]
    inv = 1.0 / cols
    dx = []
    for r in range(rows):
        rho = rstd[r]
        dot = 0.0
        for j in range(cols):
            dot = fma(dy[r * cols + j] * g[j], x[r * cols + j], dot)
        c = (((rho * dot) * rho) * rho) * inv
        for j in range(cols):
            dx.append(flush(fma(rho * g[j], dy[r * cols + j], -(c * x[r * cols + j]))))
    dg = [0.0] * cols
    for j in range(cols):
        for i in range(rows):
            dg[j] = fma(dy[i * cols + j] * x[i * cols + j], rstd[i], dg[j])
    return dx, [flush(v) for v in dg]


def rms_frozen(x, g, rows, cols, eps):
    y, _ = rms_fwd(x, g, rows, cols, eps)
    pairs = []
    for r in range(rows):
        row = x[r * cols:(r + 1) * cols]
        ss = 0.0
        for v in row:
            ss = fma(v, v, ss)
        s = sqrt(ss / cols)
        den = sqrt(fma(s, s, eps))
        for j in range(cols):
            ref = div(row[j], den) * g[j]
            pairs.append((abs(y[r * cols + j] - ref), tol_for(ref, cols)))
    return reduce(pairs, tol_for(0.0, cols)) + [rows * cols, 380]


# The modules: the statuses in their order, then the work.

MAX_ROWS, MAX_COLS, BUDGET = 1 << 24, 1 << 20, 1 << 34


def shape(rows, cols, eps=None):
    if rows <= 0 or cols <= 0:
        return 381
    if rows > MAX_ROWS or cols > MAX_COLS:
        return 383
    if eps is not None and not (math.isfinite(eps) and eps >= 0):
        return 386
    if cols > BUDGET // rows:
        return 384
    return 380


def lengths(status, pairs):
    if status != 380:
        return status
    return 382 if any(len(v) < n for v, n in pairs) else 380


def ln_call(fn, a):
    if fn == "layernorm_fwd_flat":
        x, g, b, rows, cols, eps = a
        s = lengths(shape(rows, cols, eps), [(x, rows * cols), (g, cols), (b, cols)])
        if s != 380:
            return ("LayerNormOut", [[], [], [], 0, 0, s])
        return ("LayerNormOut", list(ln_fwd(x, g, b, rows, cols, eps)) + [rows, cols, 380])
    if fn == "layernorm_bwd_flat":
        dy, x, g, mean, rstd, rows, cols = a
        n = rows * cols
        s = lengths(shape(rows, cols), [(g, cols), (dy, n), (x, n), (mean, rows), (rstd, rows)])
        if s != 380:
            return ("LayerNormGrad", [[], [], [], 0, 0, s])
        return ("LayerNormGrad", list(ln_bwd(dy, x, g, mean, rstd, rows, cols)) + [rows, cols, 380])
    if fn == "layernorm_variance_agrees_flat":
        x, rows, cols = a
        s = lengths(shape(rows, cols), [(x, rows * cols)])
        if s != 380:
            return ("LayerNormAgreement", [0.0, 0.0, False, 0, s])
        return ("LayerNormAgreement", ln_variance(x, rows, cols))
    if fn == "layernorm_gradcheck_flat":
        x, g, b, rows, cols, eps, step = a
        s = lengths(shape(rows, cols, eps), [(x, rows * cols), (g, cols), (b, cols)])
        if s == 380 and not step > 0:
            s = 382
        if s != 380:
            return ("LayerNormAgreement", [0.0, 0.0, False, 0, s])

        def backward(v):
            _, mean, rstd = ln_fwd(v, g, b, rows, cols, eps)
            return ln_bwd([1.0] * (rows * cols), v, g, mean, rstd, rows, cols)[0]
        return ("LayerNormAgreement",
                gradcheck(lambda v: ln_fwd(v, g, b, rows, cols, eps)[0], backward, x, rows, cols, step))
    return None


def rms_call(fn, a):
    if fn == "rmsnorm_fwd_flat":
        x, g, rows, cols, eps = a
        s = lengths(shape(rows, cols, eps), [(x, rows * cols), (g, cols)])
        if s != 380:
            return ("NormOut", [[], [], 0, 0, s])
        return ("NormOut", list(rms_fwd(x, g, rows, cols, eps)) + [rows, cols, 380])
    if fn == "rmsnorm_bwd_flat":
        dy, x, g, rstd, rows, cols = a
        n = rows * cols
        s = lengths(shape(rows, cols), [(dy, n), (x, n), (g, cols), (rstd, rows)])
        if s != 380:
            return ("NormGrad", [[], [], 0, 0, s])
        return ("NormGrad", list(rms_bwd(dy, x, g, rstd, rows, cols)) + [rows, cols, 380])
    if fn == "rmsnorm_agrees_with_frozen_flat":
        x, g, rows, cols, eps = a
        s = lengths(shape(rows, cols, eps), [(x, rows * cols), (g, cols)])
        if s != 380:
            return ("NormAgreement", [0.0, 0.0, False, 0, s])
        return ("NormAgreement", rms_frozen(x, g, rows, cols, eps))
    if fn == "rmsnorm_gradcheck_flat":
        x, g, rows, cols, eps, step = a
        s = lengths(shape(rows, cols, eps), [(x, rows * cols), (g, cols)])
        if s == 380 and not step > 0:
            s = 382
        if s != 380:
            return ("NormAgreement", [0.0, 0.0, False, 0, s])

        def backward(v):
            _, rstd = rms_fwd(v, g, rows, cols, eps)
            return rms_bwd([1.0] * (rows * cols), v, g, rstd, rows, cols)[0]
        return ("NormAgreement", gradcheck(lambda v: rms_fwd(v, g, rows, cols, eps)[0], backward, x, rows, cols, step))
    return None


MODULES = {"normk.layernorm": ln_call, "normk.rmsnorm": rms_call}


def text(v):
    if isinstance(v, bool):
        return "true" if v else "false"
    if isinstance(v, int):
        return str(v)
    if isinstance(v, float):
        return None if not math.isfinite(v) else repr(v)
    parts = [text(e) for e in v]
    return None if any(p is None for p in parts) else "[" + ",".join(parts) + "]"


# The parameters, read strictly as the worker reads them (checks.decode_typed).
KINDS = {"layernorm_fwd_flat": "LLLIIF", "layernorm_bwd_flat": "LLLLLII", "layernorm_variance_agrees_flat": "LII",
         "layernorm_gradcheck_flat": "LLLIIFF", "rmsnorm_fwd_flat": "LLIIF", "rmsnorm_bwd_flat": "LLLLII",
         "rmsnorm_agrees_with_frozen_flat": "LLIIF", "rmsnorm_gradcheck_flat": "LLIIFF"}


def reply(module, fn, args_text):
    """The model's `ok` text, "generic", or None when it does not model the row."""
    tokens = split_array(args_text)
    if fn not in KINDS or len(tokens) != len(KINDS[fn]):
        return None
    try:
        a = [decode_typed(k, t) for k, t in zip(KINDS[fn], tokens)]
    except Refused:
        return "generic"
    out = MODULES[module](fn, a)
    if out is None:
        return None
    body = text(out[1])
    return "generic" if body is None else '{"__corvane_struct":"%s","v":%s}' % (out[0], body)


def main():
    fill = "--fill" in sys.argv[1:]
    bad = checked = 0
    for name in ("normk.layernorm.cases", "normk.rmsnorm.cases"):
        path = os.path.join(CASES, name)
        lines = open(path).read().split("\n")
        module, call = None, None
        for i, line in enumerate(lines):
            if line.startswith("module "):
                module = line.split()[1]
            elif line.startswith("ok ") or expectation_read(line) == "generic":
                if call is None:
                    continue
                want = reply(module, call[0], call[1])
                if want is None:
                    continue
                got = line[3:] if line.startswith("ok ") else "generic"
                if fill and got == "?":
                    lines[i] = want if want == "generic" else "ok " + want
                    continue
                checked += 1
                if got != want:
                    bad += 1
                    print("%s:%d %s %s\n  model %s\n  case  %s" % (name, i + 1, call[0], call[1][:80], want, got))
                call = None
            elif line and not line.startswith(("#", "==", "raw ", "arity", "unknown", "error", "nonfinite")):
                fn, _, rest = line.partition(" ")
                call = (fn, rest)
            else:
                call = None
        if fill:
            open(path, "w").write("\n".join(lines))
    print("%d rows checked, %d differ" % (checked, bad))
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
