#!/usr/bin/python3
"""seq_nn of worker_s020 as a model: the cells' steps written out from their
documented operation order on Python floats, every fused multiply-add exact
through fractions (signed zeros as IEEE gives them), exp and expm1 from the C
library through math, the Xavier stream as a port of the xorshift64 generator
on Python integers.

Run with no arguments: it replays tests/library/s020/seq_nn.cases and checks
every ok, nonfinite, generic, arity and unknown expectation against the model.
With --fill <file>, it writes the model's expectation after each call whose
expectation line is a lone "?" (a drafting aid; review what it writes).
"""
import math
import os
import sys
from fractions import Fraction

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import checks  # noqa: E402
from checks import Checker, TESTS_DIR, decode_record, fill_cases, replay_cases, split_tokens, typed_reader  # noqa: E402

MASK = (1 << 64) - 1
MODULE = "seq_nn"


def fma(a, b, c):
    """a*b + c rounded once; an exact zero keeps the sign IEEE gives it."""
    a, b, c = float(a), float(b), float(c)
    if not all(math.isfinite(v) for v in (a, b, c)):
        return a * b + c
    exact = Fraction(a) * Fraction(b) + Fraction(c)
    if exact == 0:
        p = a * b
        return p + c if p == 0 else 0.0
    try:
        return float(exact)
    except OverflowError:
        return math.inf if exact > 0 else -math.inf


def xorshift(s):
    s ^= (s << 13) & MASK
    s ^= s >> 7
    s ^= (s << 17) & MASK
    return s


def xavier(rows, cols, fan_in, fan_out, seed):
    fans = wrap(fan_in + fan_out)
    if rows <= 0 or cols <= 0 or fans <= 0:
        return []
    if wrap(rows * cols) <= 0:
        return []
    n = rows * cols
    if n * 8 > (1 << 30) or n * 4 > 64 * 1024 * 1024:
        raise Refused()
    scale = math.sqrt(6.0 / float(fans))
    s = (abs(seed) & MASK) ^ 0x9E3779B97F4A7C15
    for _ in range(3):
        s = xorshift(s)
    out = []
    for _ in range(n):
        s = xorshift(s)
        u = float(s >> 11) * 2.0 ** -53
        out.append(scale * fma(u, 2.0, -1.0))
    return out


def wrap(v):
    v &= MASK
    return v - (1 << 64) if v >> 63 else v


def sigmoid(x):
    if -x <= x:
        return 1.0 / (1.0 + math.exp(-x))
    e = math.exp(x)
    return e / (1.0 + e)


def ctanh(x):
    if math.isnan(x):
        return x
    y = max(min(x, 20.0), -20.0)
    t = math.expm1(-2.0 * abs(y))
    return math.copysign(abs(-t / (t + 2.0)), y)


def int_count(v):
    """An exact count that an Int holds; past the Int range refused."""
    if not -2 ** 63 <= v < 2 ** 63:
        raise Refused()
    return v


def count(gates, i, h):
    return 0 if h < 1 or i < 0 else int_count(gates * h * (i + h + 1))


def init(gates, i, h, seed):
    if i < 1 or h < 1:
        return [[], [], []]
    w = xavier(gates * h, i, i, h, seed)
    u = xavier(gates * h, h, h, h, wrap(seed + 1374772973))
    b = [0.0] * (gates * h)
    if gates == 4:
        b[h:2 * h] = [1.0] * h
    return [w, u, b]


def lstm_forward(x, hp, cp, W, U, b, H):
    I = len(x)
    if H < 1 or len(b) != 4 * H or len(U) != 4 * H * H or len(cp) != H or len(hp) != H or len(W) != 4 * H * I:
        return [[]] * 7
    a = []
    for r in range(4 * H):
        acc = b[r]
        for k in range(I):
            acc = fma(W[r * I + k], x[k], acc)
        for j in range(H):
            acc = fma(U[r * H + j], hp[j], acc)
        a.append(acc)
    out = [[] for _ in range(7)]
    for j in range(H):
        i, f, g, o = sigmoid(a[j]), sigmoid(a[H + j]), ctanh(a[2 * H + j]), sigmoid(a[3 * H + j])
        c = fma(i, g, f * cp[j])
        tc = ctanh(c)
        for lst, v in zip(out, (tc * o, c, i, f, g, o, tc)):
            lst.append(v)
    return out


def lstm_backward(dh, dc, st, x, hp, cp, W, U, H):
    I = len(x)
    if H < 1 or len(U) != 4 * H * H or len(W) != 4 * H * I or any(len(st[k]) != H for k in (0, 2, 3, 4, 5, 6)) \
            or len(cp) != H or len(hp) != H or len(dc) != H or len(dh) != H:
        return [[]] * 6
    _, _, gi, gf, gg, go, gt = st
    da = [0.0] * (4 * H)
    dcp = []
    for j in range(H):
        i, f, g, o, tc = gi[j], gf[j], gg[j], go[j], gt[j]
        dct = fma(o * dh[j], fma(-tc, tc, 1.0), dc[j])
        da[j] = (1 - i) * (i * (dct * g))
        da[H + j] = (1 - f) * (f * (dct * cp[j]))
        da[2 * H + j] = fma(-g, g, 1.0) * (dct * i)
        da[3 * H + j] = (1 - o) * (o * (tc * dh[j]))
        dcp.append(f * dct)
    dW = [da[r] * x[k] for r in range(4 * H) for k in range(I)]
    dU = [da[r] * hp[j] for r in range(4 * H) for j in range(H)]
    dx, dhp = [0.0] * I, [0.0] * H
    for r in range(4 * H):
        for k in range(I):
            dx[k] = fma(da[r], W[r * I + k], dx[k])
        for j in range(H):
            dhp[j] = fma(da[r], U[r * H + j], dhp[j])
    return [dx, dhp, dcp, dW, dU, list(da)]


def gru_forward(x, hp, W, U, b, H):
    I = len(x)
    if H < 1 or len(b) != 3 * H or len(U) != 3 * H * H or len(hp) != H or len(W) != 3 * H * I:
        return [[]] * 5
    gates = []
    for r in range(2 * H):
        acc = b[r]
        for k in range(I):
            acc = fma(W[r * I + k], x[k], acc)
        for m in range(H):
            acc = fma(U[r * H + m], hp[m], acc)
        gates.append(sigmoid(acc))
    rr, zz = gates[:H], gates[H:]
    rh = [rr[j] * hp[j] for j in range(H)]
    nn, hh = [], []
    for j in range(H):
        row = 2 * H + j
        acc = b[row]
        for k in range(I):
            acc = fma(W[row * I + k], x[k], acc)
        for m in range(H):
            acc = fma(U[row * H + m], rh[m], acc)
        n = ctanh(acc)
        nn.append(n)
        hh.append(fma(zz[j], hp[j], n * (1 - zz[j])))
    return [hh, rr, zz, nn, rh]


def gru_backward(dh, st, x, hp, W, U, H):
    I = len(x)
    if H < 1 or len(U) != 3 * H * H or len(W) != 3 * H * I or any(len(v) != H for v in st) \
            or len(hp) != H or len(dh) != H:
        return [[]] * 5
    _, r, z, n, rh = st
    dz = [(1 - z[j]) * (z[j] * ((hp[j] - n[j]) * dh[j])) for j in range(H)]
    dn = [fma(-n[j], n[j], 1.0) * ((1 - z[j]) * dh[j]) for j in range(H)]
    drh = [0.0] * H
    for j in range(H):
        for m in range(H):
            drh[m] = fma(U[(2 * H + j) * H + m], dn[j], drh[m])
    dr = [(1 - r[j]) * (r[j] * (drh[j] * hp[j])) for j in range(H)]
    dW, dU, db = [], [], []
    for block, d in enumerate((dr, dz, dn)):
        rec = rh if block == 2 else hp
        for j in range(H):
            dW += [d[j] * x[k] for k in range(I)]
            dU += [d[j] * rec[m] for m in range(H)]
            db.append(d[j])
    dhp = [fma(drh[j], r[j], dh[j] * z[j]) for j in range(H)]
    dx = [0.0] * I
    for j in range(H):
        for k in range(I):
            s = fma(W[(2 * H + j) * I + k], dn[j], fma(W[j * I + k], dr[j], W[(H + j) * I + k] * dz[j]))
            dx[k] = s + dx[k]
        for m in range(H):
            t = fma(U[j * H + m], dr[j], U[(H + j) * H + m] * dz[j])
            dhp[m] = t + dhp[m]
    return [dx, dhp, dW, dU, db]


class Refused(Exception):
    pass


# The arguments read strictly, as the binder reads them.
flist, intarg = (typed_reader(k, Refused) for k in "LI")


def state(tok, tag, fields):
    """A state record argument: its fields, each a List[Float64]."""
    try:
        return decode_record(tag, "L" * fields, tok)
    except checks.Refused:
        raise Refused()


def ftext(x):
    if not math.isfinite(x):
        raise Refused()
    return repr(float(x))


def record(tag, lists):
    return '{"__corvane_struct":"%s","v":[%s]}' % (tag, ",".join("[" + ",".join(ftext(x) for x in l) + "]"
                                                               for l in lists))


ARITY = {"lstm_cell_forward": 7, "lstm_cell_backward": 9, "gru_cell_forward": 6, "gru_cell_backward": 7,
         "lstm_param_count": 2, "gru_param_count": 2, "xavier_flat": 5, "init_lstm_params": 3,
         "init_gru_params": 3}


def model(module, function, args):
    if function not in ARITY:
        return "unknown"
    t = split_tokens(args)
    if len(t) != ARITY[function]:
        return "arity %d %d" % (len(t), ARITY[function])
    try:
        if function == "lstm_param_count":
            return "ok %d" % count(4, intarg(t[0]), intarg(t[1]))
        if function == "gru_param_count":
            return "ok %d" % count(3, intarg(t[0]), intarg(t[1]))
        if function == "xavier_flat":
            return "ok [" + ",".join(ftext(v) for v in xavier(*[intarg(x) for x in t])) + "]"
        if function in ("init_lstm_params", "init_gru_params"):
            gates = 4 if function == "init_lstm_params" else 3
            return "ok " + record("RNNParams", init(gates, *[intarg(x) for x in t]))
        if function == "lstm_cell_forward":
            return "ok " + record("LSTMState", lstm_forward(*[flist(x) for x in t[:6]], intarg(t[6])))
        if function == "lstm_cell_backward":
            st = state(t[2], "LSTMState", 7)
            return "ok " + record("LSTMGrads", lstm_backward(flist(t[0]), flist(t[1]), st,
                                                             *[flist(x) for x in t[3:8]], intarg(t[8])))
        if function == "gru_cell_forward":
            return "ok " + record("GRUState", gru_forward(*[flist(x) for x in t[:5]], intarg(t[5])))
        if function == "gru_cell_backward":
            st = state(t[1], "GRUState", 5)
            return "ok " + record("GRUGrads", gru_backward(flist(t[0]), st, *[flist(x) for x in t[2:6]],
                                                           intarg(t[6])))
    except Refused:
        return "generic"
    raise AssertionError(function)


def case_file(module):
    return os.path.join(TESTS_DIR, "library", "s020", module + ".cases")


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "--fill":
        fill_cases(sys.argv[2], model)
        return
    c = Checker()
    # The stated examples, independently of the case file.
    c.equal("xavier example", xavier(1, 3, 1, 2, 0),
            [-0.8797825800802039, -0.9179315758288983, 0.2548120583514099])
    c.equal("lstm step example", lstm_forward([3.0], [0.0], [2.0], [0.0] * 4, [0.0] * 4, [0.0] * 4, 1)[0],
            [0.3807970779778824])
    replay_cases(c, [MODULE], case_file, model)
    c.finish()


if __name__ == "__main__":
    main()
