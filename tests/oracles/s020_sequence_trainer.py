#!/usr/bin/python3
"""seq2_trainer of worker_s020 as a model: the two-layer LSTM regressor, its
gradient and its Adam training written out from their documented operation
order on Python floats (fused multiply-adds exact through fractions, the C
library's exp and expm1 through math, the xorshift64 streams on Python
integers), in both summation orders (8-wide blocks with two 4-lane
accumulators, or one ascending chain). Training runs its work items one after
another, each on its own gradient, and reduces them in item order, so it
models any worker count; it does not model flush-to-zero, which no case here
reaches. Arguments are read strictly, as the worker reads them
(checks.decode_typed, decode_record).

Run with no arguments: it replays tests/library/s020/seq2_trainer.cases and
checks every ok, nonfinite, generic, arity and unknown expectation against
the model. With --fill <file>, it writes the model's expectation after each
call whose expectation line is a lone "?" (review what it writes).
"""
import math
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from checks import (Checker, Refused as TypedRefusal, TESTS_DIR, decode_record, fill_cases, replay_cases,  # noqa: E402
                    split_tokens, typed_reader)
from s020_recurrent_cells import MASK, Refused, ctanh, fma, ftext, int_count, wrap, xavier, xorshift  # noqa: E402

GOLD = 0x9E3779B97F4A7C15
FIELDS = ("W1", "U1", "b1", "W2", "U2", "b2", "dense_W", "dense_b", "head_w", "head_b")


def lengths(I, H, D):
    return [4 * H * I, 4 * H * H, 4 * H, 4 * H * H, 4 * H * H, 4 * H, D * H, D, D, 1]


def weight_count(I, H, D):
    if I < 1 or H < 1 or D < 1:
        return 0
    return int_count(D * (H + 2) + 4 * H * (I + 3 * H + 2) + 1)


def consistent(p):
    I, H, D = p["dims"]
    return I >= 1 and H >= 1 and D >= 1 and [len(p[f]) for f in FIELDS] == lengths(I, H, D)


def empty():
    return {"dims": (0, 0, 0), **{f: [] for f in FIELDS}}


def flat(p):
    return [v for f in FIELDS for v in p[f]]


def from_flat(w, I, H, D):
    if I < 1 or H < 1 or D < 1 or len(w) != sum(lengths(I, H, D)):
        return empty()
    p, at = {"dims": (I, H, D)}, 0
    for f, n in zip(FIELDS, lengths(I, H, D)):
        p[f] = list(w[at:at + n])
        at += n
    return p


def init(I, H, D, seed):
    if I < 1 or H < 1 or D < 1:
        return empty()
    s = lambda off: wrap(seed + off)  # noqa: E731
    b = [0.0] * (4 * H)
    b[H:2 * H] = [1.0] * H
    return {"dims": (I, H, D), "W1": xavier(4 * H, I, I, H, seed), "U1": xavier(4 * H, H, H, H, s(1374772973)),
            "b1": list(b), "W2": xavier(4 * H, H, H, H, s(739982445)), "U2": xavier(4 * H, H, H, H, s(1779033703)),
            "b2": list(b), "dense_W": xavier(D, H, H, D, s(1013904242)), "dense_b": [0.0] * D,
            "head_w": xavier(1, D, D, 1, s(528734635)), "head_b": [0.0]}


def dot(a, b, vector):
    n, k, total = len(a), 0, 0.0
    if vector and n >= 8:
        lo, hi = [0.0] * 4, [0.0] * 4
        while k + 8 <= n:
            for l in range(4):
                lo[l] = fma(a[k + l], b[k + l], lo[l])
                hi[l] = fma(a[k + 4 + l], b[k + 4 + l], hi[l])
            k += 8
        lane = [lo[l] + hi[l] for l in range(4)]
        total = (lane[0] + lane[2]) + (lane[1] + lane[3])
    for j in range(k, n):
        total = fma(a[j], b[j], total)
    return total


def logistic(x):
    try:
        return 1.0 / (1.0 + math.exp(-x))
    except OverflowError:
        return 0.0


def rows(block, width):
    return [block[r * width:(r + 1) * width] for r in range(len(block) // width)] if width else \
        [[] for _ in block]


class Net:
    def __init__(self, w, I, H, D):
        self.I, self.H, self.D = I, H, D
        p = from_flat(w, I, H, D)
        self.W1, self.U1, self.W2, self.U2 = rows(p["W1"], I), rows(p["U1"], H), rows(p["W2"], H), rows(p["U2"], H)
        self.b1, self.b2 = p["b1"], p["b2"]
        self.dW, self.db, self.hw, self.hb = rows(p["dense_W"], H), p["dense_b"], p["head_w"], p["head_b"][0]
        self.offsets = {}
        at = 0
        for f, n in zip(FIELDS, lengths(I, H, D)):
            self.offsets[f] = at
            at += n
        self.P = at


def layer(W, U, b, inp, h, c, H, vector):
    z = [(dot(W[r], inp, vector) + b[r]) + dot(U[r], h, vector) for r in range(4 * H)]
    gates, c2, tc, h2 = [], [], [], []
    for j in range(H):
        i, f, g, o = logistic(z[j]), logistic(z[H + j]), ctanh(z[2 * H + j]), logistic(z[3 * H + j])
        cj = fma(i, g, f * c[j])
        t = ctanh(cj)
        gates.append((i, f, g, o))
        c2.append(cj)
        tc.append(t)
        h2.append(o * t)
    return gates, h2, c2, tc


def predict(net, x, T, vector):
    H, I = net.H, net.I
    h1, c1, h2, c2 = [0.0] * H, [0.0] * H, [0.0] * H, [0.0] * H
    for t in range(T):
        _, h1, c1, _ = layer(net.W1, net.U1, net.b1, x[t * I:(t + 1) * I], h1, c1, H, vector)
        _, h2, c2, _ = layer(net.W2, net.U2, net.b2, h1, h2, c2, H, vector)
    a = []
    for u in range(net.D):
        pre = dot(net.dW[u], h2, vector) + net.db[u]
        a.append(pre if pre > 0 else 0.0)
    return dot(net.hw, a, vector) + net.hb


def deltas(gates, tc, c_prev, dh, dc, H):
    delta = [0.0] * (4 * H)
    for j in range(H):
        i, f, g, o = gates[j]
        tau = tc[j]
        d = fma(o * dh[j], 1.0 - tau * tau, dc[j])
        delta[j] = (1 - i) * (i * (g * d))
        delta[H + j] = (1 - f) * (f * (d * c_prev[j]))
        delta[2 * H + j] = fma(-g, g, 1.0) * (i * d)
        delta[3 * H + j] = (1 - o) * (o * (tau * dh[j]))
        dc[j] = f * d
    return delta


def row_update(g, at, d, v):
    for k, x in enumerate(v):
        g[at + k] = fma(d, x, g[at + k])


def sample_grad(net, x, T, rng, target, lam, p, g, vector):
    """Adds lam * d(y - target)^2/dw into g; returns y - target."""
    I, H, D, o = net.I, net.H, net.D, net.offsets
    keep = 1.0 / (1.0 - p) if p > 0 else 1.0
    state = [rng]

    def mask():
        state[0] = xorshift(state[0])
        return keep if p <= float(state[0] >> 11) * 2.0 ** -53 else 0.0

    h1s, c1s, h2s, c2s = [[0.0] * H], [[0.0] * H], [[0.0] * H], [[0.0] * H]
    g1s, g2s, tc1s, tc2s, drops, masks = [], [], [], [], [], []
    for t in range(T):
        gates, h1, c1, tc = layer(net.W1, net.U1, net.b1, x[t * I:(t + 1) * I], h1s[-1], c1s[-1], H, vector)
        m = [mask() for _ in range(H)] if p > 0 else [1.0] * H
        drop = [m[j] * h1[j] for j in range(H)] if p > 0 else list(h1)
        g1s.append(gates), h1s.append(h1), c1s.append(c1), tc1s.append(tc), masks.append(m), drops.append(drop)
        gates, h2, c2, tc = layer(net.W2, net.U2, net.b2, drop, h2s[-1], c2s[-1], H, vector)
        g2s.append(gates), h2s.append(h2), c2s.append(c2), tc2s.append(tc)
    hT = h2s[-1]
    a, ad, dm = [], [], []
    for u in range(D):
        pre = dot(net.dW[u], hT, vector) + net.db[u]
        a.append(pre if pre > 0 else 0.0)
        m = mask() if p > 0 else 1.0
        dm.append(m)
        ad.append(m * a[u] if p > 0 else a[u])
    y = dot(net.hw, ad, vector) + net.hb
    r = y - target
    dy = (r * 2.0) * lam
    g[o["head_b"]] += dy
    row_update(g, o["head_w"], dy, ad)
    da = []
    for u in range(D):
        da.append((dy * net.hw[u]) * dm[u] if a[u] > 0 else 0.0)
        g[o["dense_b"] + u] += da[u]
        row_update(g, o["dense_W"] + u * H, da[u], hT)
    dh1, dc1, dh2, dc2 = [0.0] * H, [0.0] * H, [0.0] * H, [0.0] * H
    for u in range(D):
        row_update(dh2, 0, da[u], net.dW[u])
    for t in range(T - 1, -1, -1):
        delta = deltas(g2s[t], tc2s[t], c2s[t], dh2, dc2, H)
        dhp, dx2 = [0.0] * H, [0.0] * H
        for r2 in range(4 * H):
            d = delta[r2]
            row_update(g, o["W2"] + r2 * H, d, drops[t])
            row_update(g, o["U2"] + r2 * H, d, h2s[t])
            g[o["b2"] + r2] += d
            row_update(dhp, 0, d, net.U2[r2])
            row_update(dx2, 0, d, net.W2[r2])
        dh2 = dhp
        dh1 = [fma(dx2[j], masks[t][j], dh1[j]) for j in range(H)]
        delta = deltas(g1s[t], tc1s[t], c1s[t], dh1, dc1, H)
        dhp = [0.0] * H
        for r1 in range(4 * H):
            d = delta[r1]
            row_update(g, o["W1"] + r1 * I, d, x[t * I:(t + 1) * I])
            row_update(g, o["U1"] + r1 * H, d, h1s[t])
            g[o["b1"] + r1] += d
            row_update(dhp, 0, d, net.U1[r1])
        dh1 = dhp
    return r


BUDGET = 1 << 32  # steps of one call


def cost(p, T):
    """Multiply-adds of one forward pass over one sequence."""
    I, H, D = p["dims"]
    return T * (4 * H * (I + 3 * H)) + D * (H + 1)


def backward_cost(p, T):
    """Multiply-adds of one backward pass: per step 4 H rows of I + 6 H, and
    the dense layer's 2 D H + D."""
    I, H, D = p["dims"]
    return T * (4 * H * (I + 6 * H)) + D * (2 * H + 1)


def forward_steps(p, T):
    """Steps of one forward pass: its multiply-adds (4 each), and each step's
    H units at 224 (10 gate activations and 8 gate rows begun)."""
    H = p["dims"][1]
    return 4 * cost(p, T) + T * H * 224


def gradient_steps(p, T, dropout):
    """Steps of one sample's gradient: the forward pass, the backward pass's
    multiply-adds at 4 steps each, 16 steps for each of the 8 H gate rows of
    each step, and with dropout a draw (4) per masked value."""
    _, H, D = p["dims"]
    draws = (T * H + D) * 4 if dropout else 0
    return forward_steps(p, T) + 4 * backward_cost(p, T) + T * 8 * H * 16 + draws


def check_work(steps):
    if steps > BUDGET:
        raise Refused()


def fits(p, xs, n, T, I):
    return consistent(p) and n >= 1 and T >= 1 and I == p["dims"][0] and len(xs) == n * T * I


def forward(p, xs, n, T, I):
    if not fits(p, xs, n, T, I):
        return []
    check_work(n * forward_steps(p, T))
    net = Net(flat(p), *p["dims"])
    return [predict(net, xs[s * T * I:(s + 1) * T * I], T, True) for s in range(n)]


def loss(p, xs, ys, n, T, I):
    if n != len(ys) or n < 1:
        return 0.0
    y = forward(p, xs, n, T, I)
    if len(y) != n:
        return 0.0
    e = 0.0
    for s in range(n):
        d = y[s] - ys[s]
        e = fma(d, d, e)
    return e / n


def grad(p, xs, ys, n, T, I):
    if not fits(p, xs, n, T, I) or len(ys) != n:
        return []
    check_work(n * gradient_steps(p, T, False))
    net = Net(flat(p), *p["dims"])
    g = [0.0] * net.P
    for s in range(n):
        sample_grad(net, xs[s * T * I:(s + 1) * T * I], T, 1, ys[s], 1.0 / n, 0.0, g, True)
    return g


def seeded(seed):
    s = (abs(seed) & MASK) ^ GOLD
    for _ in range(3):
        s = xorshift(s)
    return s


def train(p, xs, ys, n, T, I, vxs, vys, nv, epochs, batch, lr, dropout, patience, seed, workers, vector):
    out = {"params": empty(), "train": [], "val": [], "best": -1, "run": 0}
    batch_eff = batch if 1 <= batch < n else n
    workers_eff = min(max(workers, 1), n)
    pd = 0.0 if dropout < 0 else dropout
    if not fits(p, xs, n, T, I) or len(ys) != n or (nv >= 1 and (len(vys) != nv or len(vxs) != T * I * nv)) \
            or not lr > 0 or not pd < 1:
        return out
    if epochs < 1:
        out["params"] = from_flat(flat(p), *p["dims"])
        return out
    dims = p["dims"]
    w = flat(p)
    P = len(w)
    # An epoch: the shuffle (4 steps a sample), every sample's gradient, per
    # batch the reduction, clipping and Adam step over the P weights (16 +
    # sets + 1 steps each, 512 besides, and 5 * 2^15 for handing more than
    # one item to the pool), then the validation passes.
    sets = min(workers_eff, batch_eff)
    batches = -(-n // batch_eff)
    per_batch = P * (16 + sets + 1) + 512 + (5 << 15 if sets > 1 else 0)
    per_epoch = n * 4 + n * gradient_steps(p, T, pd > 0) + batches * per_batch + max(nv, 0) * forward_steps(p, T)
    # Without early stopping every epoch runs and is paid at once; with it,
    # each epoch is paid as it begins.
    may_stop = nv >= 1 and patience >= 1
    if not may_stop:
        check_work(epochs * per_epoch)
    m, v = [0.0] * P, [0.0] * P
    b1t = b2t = 1.0
    c1, c2 = 1.0 - 0.9, 1.0 - 0.999
    order = list(range(n))
    shuffle = seeded(wrap(seed + 24301))
    base = seeded(seed)
    best, best_epoch, best_w, stale, last = 1e300, -1, None, 0, -1
    for e in range(epochs):
        if may_stop:
            check_work((e + 1) * per_epoch)
        for i in range(n - 1, 0, -1):
            shuffle = xorshift(shuffle)
            j = min(int((float(shuffle >> 11) * 2.0 ** -53) * (i + 1)), i)
            order[i], order[j] = order[j], order[i]
        net = None
        epoch_sum = 0.0
        start = 0
        while start < n:
            B = min(n - start, batch_eff)
            lam = 1.0 / B
            k = min(workers_eff, B)
            q, r = B // k, B - k * (B // k)
            net = Net(w, *dims)
            grads, partial = [], []
            for a in range(k):
                first = start + a * (q + 1) if a < r else start + r * (q + 1) + (a - r) * q
                cnt = q + 1 if a < r else q
                g = [0.0] * P
                ls = 0.0
                for pos in range(first, first + cnt):
                    s = order[pos]
                    J = (((s + 1) * 0x604DE39AE16720DB - 1) & MASK) ^ (((e + 1) * 0x5DB4512B69C11BF9 - 1) & MASK) ^ base
                    J = J or GOLD
                    st = xorshift(xorshift(J))
                    res = sample_grad(net, xs[s * T * I:(s + 1) * T * I], T, st, ys[s], lam, pd, g, vector)
                    ls = ls + res * res if vector else fma(res, res, ls)
                grads.append(g)
                partial.append(ls)
            for ls in partial:
                epoch_sum += ls
            G = list(grads[0])
            for g in grads[1:]:
                G = [G[i] + g[i] for i in range(P)]
            norm = math.sqrt(dot(G, G, vector))
            if norm > 5.0:
                sc = 5.0 / norm
                G = [x * sc for x in G]
            b1t *= 0.9
            b2t *= 0.999
            for i in range(P):
                m[i] = fma(0.9, m[i], c1 * G[i])
                v[i] = fma(0.999, v[i], G[i] * (c2 * G[i]))
                w[i] -= (lr * (m[i] / (1.0 - b1t))) / (math.sqrt(v[i] / (1.0 - b2t)) + 1e-8)
            start += B
        out["train"].append(epoch_sum / n)
        last = e
        if nv >= 1:
            net = Net(w, *dims)
            sm = 0.0
            for s in range(nv):
                d = predict(net, vxs[s * T * I:(s + 1) * T * I], T, vector) - vys[s]
                sm = fma(d, d, sm)
            vl = sm / nv
            out["val"].append(vl)
            if vl < best:
                best, best_epoch, best_w, stale = vl, e, list(w), 0
            else:
                stale += 1
            if patience >= 1 and stale >= patience:
                break
    out["run"] = last + 1
    improved = nv >= 1 and best_epoch >= 0
    out["best"] = best_epoch if improved else last
    out["params"] = from_flat(best_w if improved else w, *dims)
    return out


# Arguments are read strictly, as the worker reads them (checks.decode_typed).
flist, intarg, flt = (typed_reader(k, Refused) for k in "LIF")


def params_arg(tok):
    try:
        v = decode_record("Seq2Params", "III" + "L" * len(FIELDS), tok)
    except TypedRefusal:
        raise Refused()
    p = {"dims": tuple(v[:3])}
    p.update(zip(FIELDS, v[3:]))
    return p


def ints(x):
    return str(int(x))


def enc_params(p):
    return '{"__corvane_struct":"Seq2Params","v":[%s]}' % ",".join(
        [ints(d) for d in p["dims"]] + ["[" + ",".join(ftext(x) for x in p[f]) + "]" for f in FIELDS])


def enc_list(v):
    return "[" + ",".join(ftext(x) for x in v) + "]"


def enc_result(r):
    return '{"__corvane_struct":"Seq2TrainResult","v":[%s,%s,%s,%d,%d]}' % (
        enc_params(r["params"]), enc_list(r["train"]), enc_list(r["val"]), r["best"], r["run"])


ARITY = {"seq2_weight_count": 3, "seq2_init": 4, "seq2_export": 1, "seq2_from_flat": 4, "seq2_forward": 5,
         "seq2_loss": 6, "seq2_grad": 6, "seq2_train_workers": 16, "seq2_train": 15, "seq2_train_scalar": 15}


def model(module, function, args):
    if function not in ARITY:
        return "unknown"
    t = split_tokens(args)
    if len(t) != ARITY[function]:
        return "arity %d %d" % (len(t), ARITY[function])
    try:
        if function == "seq2_weight_count":
            return "ok %d" % weight_count(*[intarg(x) for x in t])
        if function == "seq2_init":
            return "ok " + enc_params(init(*[intarg(x) for x in t]))
        p = None if function == "seq2_from_flat" else params_arg(t[0])
        if function == "seq2_export":
            return "ok " + enc_list(flat(p) if consistent(p) else [])
        if function == "seq2_from_flat":
            return "ok " + enc_params(from_flat(flist(t[0]), *[intarg(x) for x in t[1:]]))
        if function == "seq2_forward":
            return "ok " + enc_list(forward(p, flist(t[1]), *[intarg(x) for x in t[2:]]))
        if function == "seq2_loss":
            v = loss(p, flist(t[1]), flist(t[2]), *[intarg(x) for x in t[3:]])
            return "ok " + repr(v) if math.isfinite(v) else "nonfinite"
        if function == "seq2_grad":
            return "ok " + enc_list(grad(p, flist(t[1]), flist(t[2]), *[intarg(x) for x in t[3:]]))
        a = [p, flist(t[1]), flist(t[2]), intarg(t[3]), intarg(t[4]), intarg(t[5]), flist(t[6]), flist(t[7]),
             intarg(t[8]), intarg(t[9]), intarg(t[10]), flt(t[11]), flt(t[12]), intarg(t[13]), intarg(t[14])]
        if function == "seq2_train_workers":
            return "ok " + enc_result(train(*a, intarg(t[15]), True))
        if function == "seq2_train_scalar":
            return "ok " + enc_result(train(*a, 1, False))
        # seq2_train takes the machine's core count: the cases use it only
        # where that cannot matter (one sequence, or a refused request).
        return "ok " + enc_result(train(*a, 1, True))
    except Refused:
        return "generic"


def case_file(module):
    return os.path.join(TESTS_DIR, "library", "s020", module + ".cases")


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "--fill":
        fill_cases(sys.argv[2], model)
        return
    c = Checker()
    c.equal("weight count example", weight_count(3, 2, 4), 105)
    p = init(3, 1, 2, 11)
    c.equal("init biases", (p["b1"], p["b2"], p["dense_b"], p["head_b"]),
            ([0.0, 1.0, 0.0, 0.0], [0.0, 1.0, 0.0, 0.0], [0.0, 0.0], [0.0]))
    replay_cases(c, ["seq2_trainer"], case_file, model)
    c.finish()


if __name__ == "__main__":
    main()
