#!/usr/bin/env python3
"""Module seq_training of worker_s021, written from its rules: sliding
windows, the weight count, the xorshift64 initialiser, the LSTM forward pass,
backpropagation through time, global-norm clipping and the Adam step, with
every fused step exact through fractions, the engine's e^x for the gates'
logistic function and the C library's expm1 for tanh. Arguments are read
strictly, as the worker reads them (checks.decode_typed).

Run with no arguments: it replays tests/library/s021/seq_training.cases and
checks every ok, generic, arity and unknown expectation. Independently of
the model it checks the seed-0 initial weights against the reading notes'
derived values, and (with NumPy) the model's backward pass against central
finite differences of its own loss. With --fill it writes the expectations
of lone `?` lines."""
import math
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from checks import TESTS_DIR, Checker, Refused, fill_cases, replay_cases, split_tokens, typed_reader, wire_text  # noqa: E402
from simcore import eexp, fma  # noqa: E402

CASES = os.path.join(TESTS_DIR, "library/s021/seq_training.cases")
MASK = (1 << 64) - 1
INT_MAX = (1 << 63) - 1
# The refusals: a list that could not fit a 64 MB reply at 4 bytes a value,
# one allocation above 1 GiB, more than 2^33 multiply-adds of training.
MAX_VALUES = 64 * 1024 * 1024 // 4
MAX_ALLOC = 1 << 30
WORK = 1 << 33


# Arguments are read strictly, as the worker reads them (checks.decode_typed):
# an Int within its range, a fraction cut toward zero; Float64 values finite
# (s021_series reads its arguments with these too, wrap_int by that name).
wrap_int, floats, scalar = (typed_reader(k) for k in "ILF")


def ftext(x):
    if not math.isfinite(x):
        raise Refused()
    return repr(float(x))


def flist(v):
    return "[" + ",".join(ftext(x) for x in v) + "]"


# ---------------------------------------------------------------- activations

def clamped_tanh(x):
    y = min(x, 20.0)
    y = max(y, -20.0)
    t = math.expm1(-2.0 * abs(y))
    return math.copysign(abs(-t / (t + 2.0)), y)


def logistic(x):
    if x >= 0:
        return 1.0 / (1.0 + eexp(-x))
    e = eexp(x)
    return e / (1.0 + e)


# ---------------------------------------------------------------- the network

def weight_count(i, h):
    if i < 1 or h < 1:
        raise Refused()  # a size below 1
    m = h + 4 * h * (i + h + 1) + 1
    if m > INT_MAX:
        raise Refused()
    return m


def xorshift(s):
    s ^= (s << 13) & MASK
    s ^= s >> 7
    s ^= (s << 17) & MASK
    return s


def initial_weights(i, h, seed):
    m = weight_count(i, h)
    s = (abs(seed) & MASK) ^ 0x9E3779B97F4A7C15
    for _ in range(3):
        s = xorshift(s)
    scale = 0.5 / math.sqrt(h)
    w = []
    for _ in range(m):
        s = xorshift(s)
        u = (s >> 11) * 2.0 ** -53
        w.append((2.0 * u - 1.0) * scale)
    b = h * (i + h + 1)
    for j in range(h):
        w[b + i * h + h * h + j] = 1.0
    return w


def forward(w, x, p, t_steps, i_size, h_size):
    """gates[t][q][j], hidden[t][j] (t = 0 the zero state), cell likewise."""
    b = h_size * (i_size + h_size + 1)
    hidden = [[0.0] * h_size]
    cell = [[0.0] * h_size]
    gates = []
    for t in range(t_steps):
        g_t = []
        for q in range(4):
            row = []
            for j in range(h_size):
                s = w[q * b + i_size * h_size + h_size * h_size + j]
                for k in range(i_size):
                    s = fma(w[q * b + i_size * j + k], x[p + i_size * t + k], s)
                for k in range(h_size):
                    s = s + w[q * b + i_size * h_size + h_size * j + k] * hidden[t][k]
                row.append(clamped_tanh(s) if q == 2 else logistic(s))
            g_t.append(row)
        gates.append(g_t)
        c_new, h_new = [], []
        for j in range(h_size):
            ig, fg, gg, og = (g_t[q][j] for q in range(4))
            c = fma(ig, gg, fg * cell[t][j])
            c_new.append(c)
            h_new.append(og * clamped_tanh(c))
        cell.append(c_new)
        hidden.append(h_new)
    y = w[4 * b + h_size]
    for k in range(h_size):
        y = y + w[4 * b + k] * hidden[t_steps][k]
    return y, gates, hidden, cell


def backward(w, x, p, t_steps, i_size, h_size, state, dy, grad):
    _, gates, hidden, cell = state
    b = h_size * (i_size + h_size + 1)
    grad[4 * b + h_size] += dy
    dh, dc = [], []
    for k in range(h_size):
        grad[4 * b + k] += dy * hidden[t_steps][k]
        dh.append(dy * w[4 * b + k])
        dc.append(0.0)
    for t in range(t_steps - 1, -1, -1):
        d = [[0.0] * h_size for _ in range(4)]
        for j in range(h_size):
            ig, fg, gg, og = (gates[t][q][j] for q in range(4))
            c, c_prev = cell[t + 1][j], cell[t][j]
            tc = clamped_tanh(c)
            dct = (og * dh[j]) * (1.0 - tc * tc) + dc[j]
            d[0][j] = (1.0 - ig) * (ig * (gg * dct))
            d[1][j] = (1.0 - fg) * (fg * (dct * c_prev))
            d[2][j] = (1.0 - gg * gg) * (ig * dct)
            d[3][j] = (1.0 - og) * (og * (tc * dh[j]))
            dc[j] = fg * dct
        dh_prev = [0.0] * h_size
        for q in range(4):
            for j in range(h_size):
                g = d[q][j]
                if g == 0.0:
                    continue
                for k in range(i_size):
                    grad[q * b + i_size * j + k] += g * x[p + i_size * t + k]
                for k in range(h_size):
                    r = q * b + i_size * h_size + h_size * j + k
                    grad[r] += g * hidden[t][k]
                    dh_prev[k] += g * w[r]
                grad[q * b + i_size * h_size + h_size * h_size + j] += g
        dh = dh_prev


def shape_steps(inputs, n, i_size, h_size):
    if i_size < 1 or h_size < 1 or n < 1 or len(inputs) % n:
        return 0
    length = len(inputs) // n
    if length < 1 or length % i_size:
        return 0
    return length // i_size


def loss_and_gradient(w, inputs, targets, i_size, h_size):
    n = len(targets)
    t_steps = shape_steps(inputs, n, i_size, h_size)
    length = t_steps * i_size
    inv_n = 1.0 / n
    grad = [0.0] * len(w)
    loss = 0.0
    for s in range(n):
        state = forward(w, inputs, s * length, t_steps, i_size, h_size)
        err = state[0] - targets[s]
        loss = fma(err, err, loss)
        backward(w, inputs, s * length, t_steps, i_size, h_size, state, (err + err) * inv_n, grad)
    return loss * inv_n, grad


def train(inputs, targets, i_size, h_size, epochs, lr, seed, clip):
    if i_size < 0 or h_size < 0:
        raise Refused()  # a negative size
    t_steps = shape_steps(inputs, len(targets), i_size, h_size)
    if not t_steps:
        return [], []
    m = weight_count(i_size, h_size)
    if m + max(epochs, 0) > MAX_VALUES or m * 8 > MAX_ALLOC:
        raise Refused()
    if epochs > 0 and epochs * len(targets) * t_steps * 2 * m > WORK:
        raise Refused()
    w = initial_weights(i_size, h_size, seed)
    losses = []
    m1 = [0.0] * len(w)
    m2 = [0.0] * len(w)
    p1 = p2 = 1.0
    for _ in range(max(epochs, 0)):
        loss, grad = loss_and_gradient(w, inputs, targets, i_size, h_size)
        losses.append(loss)
        p2 = p2 * 0.999
        p1 = p1 * 0.9
        if clip > 0:
            sq = 0.0
            for g in grad:
                sq = sq + g * g
            norm = math.sqrt(sq)
            if norm > clip:
                f = clip / norm
                grad = [g * f for g in grad]
        for k, g in enumerate(grad):
            m1[k] = 0.9 * m1[k] + 0.09999999999999998 * g
            m2[k] = 0.999 * m2[k] + 0.0010000000000000009 * (g * g)
            w[k] = w[k] - (m1[k] / (1.0 - p1)) * lr / (1e-8 + math.sqrt(m2[k] / (1.0 - p2)))
    return w, losses


def predict(w, sample, i_size, h_size):
    """A malformed weight vector or shape is refused."""
    if not sample or i_size < 1 or h_size < 1:
        raise Refused()
    m = h_size + 4 * h_size * (i_size + h_size + 1) + 1
    if m != len(w) or len(sample) % i_size:
        raise Refused()
    if len(sample) // i_size * m > WORK:
        raise Refused()
    return forward(w, sample, 0, len(sample) // i_size, i_size, h_size)[0]


# ---------------------------------------------------------------- the wire

ARITY = {"make_windows": 3, "lstm_weight_count": 2, "bptt_train_lstm": 8, "lstm_predict": 4}


def call(function, a):
    if function == "make_windows":
        series, w, h = floats(a[0]), wrap_int(a[1]), wrap_int(a[2])
        n = len(series)
        if w < 1 or h < 1 or n - w - h < 0:
            return '{"__corvane_struct":"WindowedDataset","v":[[],[],0,0]}'
        count = n - w - h + 1
        if count * w > MAX_VALUES:
            raise Refused()
        ins, tgt = [], []
        for i in range(count):
            ins += series[i:i + w]
            tgt.append(series[i + w + h - 1])
        return '{"__corvane_struct":"WindowedDataset","v":[%s,%s,%d,%d]}' % (flist(ins), flist(tgt), count, w)
    if function == "lstm_weight_count":
        return str(weight_count(wrap_int(a[0]), wrap_int(a[1])))
    if function == "bptt_train_lstm":
        w, losses = train(floats(a[0]), floats(a[1]), wrap_int(a[2]), wrap_int(a[3]), wrap_int(a[4]), scalar(a[5]),
                          wrap_int(a[6]), scalar(a[7]))
        return '{"__corvane_struct":"TrainResult","v":[%s,%s]}' % (flist(w), flist(losses))
    if function == "lstm_predict":
        y = predict(floats(a[0]), floats(a[1]), wrap_int(a[2]), wrap_int(a[3]))
        if not math.isfinite(y):
            return "nonfinite"
        return wire_text(y)
    return "unknown"


def model(module, function, args):
    a = split_tokens(args)
    if function not in ARITY:
        return "unknown"
    if len(a) != ARITY[function]:
        return "arity %d %d" % (len(a), ARITY[function])
    try:
        out = call(function, a)
    except Refused:
        return "generic"
    return out if out == "nonfinite" else "ok " + out


NOTES_SEED0 = [-0.3110501141722545, -0.32453782096693373, 0.09008966719419209, 0.10478027277614266,
               0.3502574670373677, 1.0, 0.06077062042573733, -0.46501988178996834, -0.31766478546447596,
               -0.16509282759429644, -0.4448277587450935, 0.2231689636240406, 0.27133658388298887,
               -0.29203818913267243]


def finite_differences(c):
    """The model's gradient against central differences of its own loss, in
    NumPy double precision."""
    try:
        import numpy as np
    except ImportError:
        c.true("numpy is installed", False, "missing", "installed")
        return
    rng = np.random.default_rng(7)
    for i_size, h_size, t_steps, n in ((1, 2, 3, 2), (2, 3, 2, 3)):
        inputs = list(rng.uniform(-1, 1, n * t_steps * i_size))
        targets = list(rng.uniform(-1, 1, n))
        w = list(rng.uniform(-0.6, 0.6, weight_count(i_size, h_size)))
        _, grad = loss_and_gradient(w, inputs, targets, i_size, h_size)
        eps = 1e-6
        numeric = []
        for k in range(len(w)):
            hi, lo = list(w), list(w)
            hi[k] += eps
            lo[k] -= eps
            numeric.append((loss_and_gradient(hi, inputs, targets, i_size, h_size)[0] -
                            loss_and_gradient(lo, inputs, targets, i_size, h_size)[0]) / (2 * eps))
        err = float(np.max(np.abs(np.array(grad) - np.array(numeric))))
        c.true("backward pass I=%d H=%d T=%d N=%d against central differences" % (i_size, h_size, t_steps, n),
               err < 1e-7, err, "< 1e-7")


def main():
    if "--fill" in sys.argv:
        fill_cases(CASES, model)
        return
    c = Checker(["library/s021/seq_training.cases"])
    c.equal("seed-0 initial weights (I=1, H=1)", initial_weights(1, 1, 0), NOTES_SEED0, literal="")
    c.equal("seeds s and -s", initial_weights(2, 3, -12345), initial_weights(2, 3, 12345), literal="")
    replay_cases(c, ["seq_training"], lambda m: CASES, model)
    finite_differences(c)
    c.finish()


if __name__ == "__main__":
    main()
