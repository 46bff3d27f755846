#!/usr/bin/env python3
"""Model of module hmm (worker_s010): the log-space forward, backward and
Viterbi passes with the log-zero value -1e18, and Baum-Welch training in
probability space with per-step scaling from a seeded xorshift64 start. The
engine's own ln and e^x come from simcore; fused multiply-adds are exact
through fractions.

Run with no arguments: every reply that tests/library/s010/hmm.cases pins to
the bit is derived here, from the arguments as the library reads the call's
text (a refused one answers generic), and must stand in that file right
after its call line; the exit status is 1 on any mismatch. With --print the
derived lines are printed instead.
"""
import math
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from checks import Checker, Refused, typed_arguments  # noqa: E402
from simcore import eexp, eln, fma  # noqa: E402

CASES = "library/s010/hmm.cases"
LOG_ZERO = -1e18
M64 = (1 << 64) - 1


def safe_log(x):
    return eln(x) if x > 0 and math.isfinite(x) else LOG_ZERO


def log_matrix(m):
    return [[safe_log(x) for x in row] for row in m]


def log_entry(m, r, c):
    if r < 0 or c < 0 or r >= len(m) or c >= len(m[r]):
        return LOG_ZERO
    return m[r][c]


def log_sum_exp(v):
    if not v:
        return LOG_ZERO
    m = v[0]
    for x in v[1:]:
        if x > m:
            m = x
    if m <= -5e17:
        return LOG_ZERO
    s = 0.0
    for x in v:
        d = x - m
        s += 0.0 if d <= -745 else eexp(d)
    return m + eln(s)


def fits(a, b, n):
    return len(a) >= n and len(b) >= n and all(len(a[i]) >= n for i in range(n))


def forward(obs, a, b, init):
    n, t_len = len(init), len(obs)
    if t_len == 0 or n == 0 or not fits(a, b, n):
        return [[], 0.0]
    la, lb = log_matrix(a), log_matrix(b)
    alpha = [[safe_log(init[i]) + log_entry(lb, i, obs[0]) for i in range(n)]]
    for t in range(1, t_len):
        alpha.append([log_sum_exp([alpha[t - 1][i] + la[i][j] for i in range(n)]) + log_entry(lb, j, obs[t])
                      for j in range(n)])
    return [alpha, log_sum_exp(alpha[-1])]


def backward(obs, a, b):
    n, t_len = len(a), len(obs)
    if t_len == 0 or n == 0 or not fits(a, b, n):
        return []
    la, lb = log_matrix(a), log_matrix(b)
    beta = [[0.0] * n for _ in range(t_len)]
    for t in range(t_len - 2, -1, -1):
        for i in range(n):
            beta[t][i] = log_sum_exp([(log_entry(lb, j, obs[t + 1]) + la[i][j]) + beta[t + 1][j] for j in range(n)])
    return beta


def viterbi(obs, a, b, init):
    n, t_len = len(init), len(obs)
    if t_len == 0 or n == 0 or not fits(a, b, n):
        return []
    la, lb = log_matrix(a), log_matrix(b)
    delta = [log_entry(lb, j, obs[0]) + safe_log(init[j]) for j in range(n)]
    psi = [None]
    for t in range(1, t_len):
        cur, back = [], []
        for j in range(n):
            best, arg = delta[0] + la[0][j], 0
            for i in range(1, n):
                c = delta[i] + la[i][j]
                if c > best:
                    best, arg = c, i
            cur.append(best + log_entry(lb, j, obs[t]))
            back.append(arg)
        delta = cur
        psi.append(back)
    q = 0
    for i in range(1, n):
        if delta[i] > delta[q]:
            q = i
    path = [q]
    for t in range(t_len - 1, 0, -1):
        q = psi[t][q]
        path.append(q)
    return path[::-1]


def xorshift(s):
    s ^= (s << 13) & M64
    s ^= s >> 7
    s ^= (s << 17) & M64
    return s


def random_row(k, s):
    row = []
    for _ in range(k):
        s = xorshift(s)
        row.append((s >> 11) * 2.0 ** -53 + 1.0)
    total = 0.0
    for x in row:
        total += x
    return [x / total for x in row], s


def scaled_forward(obs, a, b, init, alpha, c):
    n = len(init)
    total = 0.0
    for i in range(n):
        alpha[0][i] = init[i] * b[i][obs[0]]
        total += alpha[0][i]
    c[0] = total
    if not total > 0:
        return False, LOG_ZERO
    alpha[0] = [x / total for x in alpha[0]]
    ll = eln(total)
    for t in range(1, len(obs)):
        total = 0.0
        for j in range(n):
            u = 0.0
            for i in range(n):
                u = fma(alpha[t - 1][i], a[i][j], u)
            u = u * b[j][obs[t]]
            alpha[t][j] = u
            total += u
        c[t] = total
        if not total > 0:
            return False, LOG_ZERO
        alpha[t] = [x / total for x in alpha[t]]
        ll += eln(total)
    return True, ll


def baum_welch(obs, n, m, max_iter, seed):
    if n < 0 or m < 0:
        raise Refused()  # a negative count
    if n < 1 or m < 1:
        return [[], [], [], []]
    s = abs(seed) ^ 0x9E3779B97F4A7C15
    for _ in range(3):
        s = xorshift(s)
    a, b = [], []
    for _ in range(n):
        row, s = random_row(n, s)
        a.append(row)
    for _ in range(n):
        row, s = random_row(m, s)
        b.append(row)
    init, s = random_row(n, s)
    if not obs or any(o < 0 or o >= m for o in obs):
        return [a, b, init, []]
    t_len = len(obs)
    alpha = [[0.0] * n for _ in range(t_len)]
    beta = [[0.0] * n for _ in range(t_len)]
    c = [0.0] * t_len
    hist = []
    for _ in range(max(max_iter, 0)):
        ok, ll = scaled_forward(obs, a, b, init, alpha, c)
        hist.append(ll)
        if not ok:
            continue
        for i in range(n):
            beta[t_len - 1][i] = 1.0
        for t in range(t_len - 2, -1, -1):
            for i in range(n):
                acc = 0.0
                for j in range(n):
                    acc = fma(a[i][j] * b[j][obs[t + 1]], beta[t + 1][j], acc)
                beta[t][i] = acc / c[t + 1]
        xi = [[0.0] * n for _ in range(n)]
        emit = [[0.0] * m for _ in range(n)]
        g_all, g_trans = [0.0] * n, [0.0] * n
        for t in range(t_len):
            for i in range(n):
                g = alpha[t][i] * beta[t][i]
                emit[i][obs[t]] += g
                g_all[i] += g
                if t < t_len - 1:
                    g_trans[i] += g
                    for j in range(n):
                        xi[i][j] += alpha[t][i] * a[i][j] * b[j][obs[t + 1]] * beta[t + 1][j] / c[t + 1]
        for i in range(n):
            init[i] = alpha[0][i] * beta[0][i]
            if g_trans[i] > 0:
                a[i] = [xi[i][j] / g_trans[i] for j in range(n)]
            if g_all[i] > 0:
                b[i] = [emit[i][k] / g_all[i] for k in range(m)]
    hist.append(scaled_forward(obs, a, b, init, alpha, c)[1])
    return [a, b, init, hist]


def flat(v):
    return [y for x in v for y in flat(x)] if isinstance(v, list) else [v]


def text(v):
    if isinstance(v, list):
        return "[" + ",".join(text(x) for x in v) + "]"
    if isinstance(v, float):
        return repr(v) if math.isfinite(v) else ("1e999" if v > 0 else "-1e999")
    return str(v)


def record(tag, fields):
    return '{"__corvane_struct":"%s","v":%s}' % (tag, text(fields))


A = [[0.7, 0.3], [0.4, 0.6]]
B = [[0.5, 0.4, 0.1], [0.1, 0.3, 0.6]]
PI = [0.6, 0.4]
A3 = [[0.5, 0.3, 0.2], [0.2, 0.6, 0.2], [0.1, 0.2, 0.7]]
B3 = [[0.6, 0.3, 0.1], [0.1, 0.5, 0.4], [0.2, 0.2, 0.6]]
PI3 = [0.5, 0.3, 0.2]


def args(*xs):
    return text(list(xs))


def read(kinds, call):
    """The call's arguments read as the library reads them: a kind of
    checks.decode_typed each ("M" a matrix of Float64 rows)."""
    return typed_arguments(kinds, call.partition(" ")[2])


def answer(name, kinds, reply, *a):
    """(call line, expectation line): the reply derived from the arguments
    the call text reads as, or generic where the reading refuses one."""
    call = name + " " + args(*a)
    try:
        values = read(kinds, call)
    except Refused:
        return call, "generic"
    return call, "ok " + reply(*values)


def cases():
    """(call line, expectation line) pairs."""
    out = []
    hmm = ("N", "M", "M", "L")
    fw = lambda *a: answer("hmm_forward", hmm, lambda *v: record("HMMForward", forward(*v)), *a)  # noqa: E731
    bw = lambda *a: answer("hmm_backward", hmm, lambda *v: text(backward(*v[:3])), *a)  # noqa: E731
    vt = lambda *a: answer("hmm_viterbi", hmm, lambda *v: text(viterbi(*v)), *a)  # noqa: E731
    bwl = lambda *a: answer("hmm_baum_welch", "NIIII", lambda *v: record("HMMModel", baum_welch(*v)), *a)  # noqa: E731
    out.append(fw([0, 1, 2], A, B, PI))
    out.append(bw([0, 1, 2], A, B, PI))
    out.append(vt([0, 1, 2], A, B, PI))
    out.append(fw([0, 1], [[1]], [[0.5, 0.5]], [1]))
    out.append(fw([0, 5], [[1]], [[0.5, 0.5]], [1]))
    out.append(fw([0, 5, 1], A, B, PI))
    out.append(fw([0, -1, 1], A, B, PI))
    out.append(fw([1, 2], A, B, [0, 1]))
    out.append(fw([2], A, B, PI))
    out.append(fw([0, 1, 2], [[0.7, 0.3, 9], [0.4, 0.6, 9], [9, 9, 9]], B, PI))
    out.append(fw([0, 1, 2, 2, 1, 0, 0], A3, B3, PI3))
    out.append(fw([0, 1], [[0.5, 0.5], [0, 1e999]], B, PI))
    out.append(bw([0, 1, 2, 2, 1, 0, 0], A3, B3, PI3))
    out.append(bw([2, 9, 0], A, B, []))
    out.append(vt([0, 1, 2, 2, 1, 0, 0], A3, B3, PI3))
    for s in (0, 5, -5, 42, 7, -9223372036854775808):
        out.append(bwl([0, 1, 1, 0, 2, 2, 1, 0], 2, 3, 5, s))
    out.append(bwl([0, 1, 0], 1, 2, 1, 3))
    out.append(bwl([0, 1, 0], 1, 2, 3, 3))
    out.append(bwl([0], 2, 2, 0, 0))
    out.append(bwl([], 2, 2, 4, 0))
    out.append(bwl([0, 2], 2, 2, 4, 0))
    out.append(bwl([1], 2, 3, 2, 11))
    out.append(bwl([0, 0, 1, 0, 0, 1], 3, 3, 4, 12345))
    return out


def main():
    if "--print" in sys.argv:
        for call, line in cases():
            print(call)
            print(line)
        return 0
    c = Checker([CASES])
    src = c.sources[CASES]
    for call, line in cases():
        # a refusal's line goes on with its reason
        c.true(call, (call + "\n" + line + (" " if line == "generic" else "\n")) in src, line[:80],
               "the same line after the call")

    # The figures the module's description gives, to their printed digits.
    f = forward([0, 1, 2], A, B, PI)
    c.true("forward log-likelihood", abs(f[1] - -3.316489) < 5e-7, f[1], -3.316489)
    c.true("alpha row 0", max(abs(x - y) for x, y in zip(f[0][0], [-1.203973, -3.218876])) < 5e-7, f[0][0], "")
    c.true("alpha row 2", max(abs(x - y) for x, y in zip(f[0][2], [-4.867055, -3.554908])) < 5e-7, f[0][2], "")
    bk = backward([0, 1, 2], A, B)
    want = [[-2.244316, -2.189256], [-1.386294, -0.916291], [0, 0]]
    c.true("backward", all(abs(x - y) < 5e-7 for r, w in zip(bk, want) for x, y in zip(r, w)), bk, want)
    c.true("viterbi example", viterbi([0, 1, 2], A, B, PI) == [0, 0, 1], viterbi([0, 1, 2], A, B, PI), [0, 0, 1])
    c.true("viterbi impossible step", viterbi([0, 7, 2], A, B, PI) == [0, 0, 0], viterbi([0, 7, 2], A, B, PI), "")
    c.true("viterbi impossible step later", viterbi([2, 2, 7, 0], A, B, PI) == [1, 1, 0, 0],
           viterbi([2, 2, 7, 0], A, B, PI), [1, 1, 0, 0])
    start = baum_welch([0], 2, 2, 0, 0)
    want = [[[0.502852, 0.497148], [0.497701, 0.502299]], [[0.497898, 0.502102], [0.601279, 0.398721]],
            [0.469695, 0.530305]]
    c.true("seed 0 start", all(abs(x - y) < 5e-7 for x, y in zip(flat(start[:3]), flat(want))), start[:3], want)
    h = baum_welch([0, 1, 1, 0, 2, 2, 1, 0], 2, 3, 5, 42)[3]
    want = [-8.873387, -8.658822, -8.654870, -8.646996, -8.629818, -8.592109]
    c.true("seed 42 history", all(abs(x - y) < 5e-7 for x, y in zip(h, want)), h, want)
    one = baum_welch([0, 1, 0], 1, 2, 1, 3)
    c.true("one state", abs(one[3][1] - -1.909543) < 5e-7, one, "second entry about -1.909543")
    return c.finish()


if __name__ == "__main__":
    sys.exit(main())
