"""Module gaussian_process of worker_s009, modelled from its documented rules:
the two kernels, the covariance matrix, the row-by-row Cholesky factor with
its four-level jitter ladder, the solves, the prediction and the log
likelihood. Every fused multiply-add is rounded once through fractions and
e^x / ln are the engine's own (simcore's eexp / eln), so replies agree to the
bit.

With no argument it replays every call of tests/library/s009/
gaussian_process.cases whose expectation is ok, generic or nonfinite and
checks the reply (an invalid_arguments refusal is checked as refused), the
arguments read as the library reads them (checks.decode_typed);
`--write` rewrites the ok lines with the model's replies
(the stated examples are checked below by value, so a rewrite cannot move
them).
"""
import math
import os
import sys

from checks import Checker, TESTS_DIR, decode_record, decode_typed, expected_of, read_cases, rewrite_ok_lines
from checks import Refused as ArgumentRefused
from simcore import eexp, eln, fma, split_array

CASES = "library/s009/gaussian_process.cases"
SQRT3 = 1.7320508075688772
LN_2PI = 1.8378770664093453


class Generic(Exception):
    pass


class Refused(Exception):
    """An unknown kernel kind: refused as invalid_arguments."""


# ---------------------------------------------------------------- kernels

def kernel_rbf(dist, ls, sv):
    if ls <= 0:
        raise Generic()  # a length-scale must be positive
    t = abs(dist) / ls
    return sv * eexp(t * (t * -0.5))


def kernel_matern32(dist, ls, sv):
    if ls <= 0:
        raise Generic()
    a = (abs(dist) * SQRT3) / ls
    return (sv * (a + 1.0)) * eexp(-a)


def sq_dist(a, i, b, j, d):
    s = 0.0
    for c in range(d):
        delta = a[i * d + c] - b[j * d + c]
        s = fma(delta, delta, s)
    return s


def sqrt(x):
    return math.sqrt(x) if x >= 0 else math.nan


def rbf_cov(q, ls2, sv):
    return sv * eexp((q / ls2 if ls2 != 0 else _div(q, ls2)) * -0.5)


def _div(a, b):
    # IEEE division by zero
    if a != a or a == 0:
        return math.nan
    return math.copysign(math.inf, a) * math.copysign(1.0, b)


def matern_cov(q, ls, sv):
    a = (abs(sqrt(q)) * SQRT3) / ls
    return ((a + 1.0) * sv) * eexp(-a)


def forward_solve(L, n, r):
    z = [0.0] * n
    for i in range(n):
        x = r[i]
        for k in range(i):
            x = fma(-L[i * n + k], z[k], x)
        z[i] = _fdiv(x, L[i * n + i])
    return z


def _fdiv(a, b):
    try:
        return a / b
    except ZeroDivisionError:
        return _div(a, b)


# ---------------------------------------------------------------- fit

FAILED_FIT = ([], [], 0, 0, 0.0, 0.0, 0.0, 0, 0.0, False)


def gp_fit(x, y, d, ls, sv, nv, kind):
    n = len(y)
    if kind not in (0, 1):
        raise Refused()  # names no kernel
    if n < 1 or d < 1 or n * d != len(x) or ls <= 0 or sv <= 0 or nv < 0:
        return FAILED_FIT
    K = [0.0] * (n * n)
    ls2 = ls * ls
    for i in range(n):
        K[i * n + i] = sv + nv
        for j in range(i + 1, n):
            q = sq_dist(x, i, x, j, d)
            c = rbf_cov(q, ls2, sv) if kind == 0 else matern_cov(q, ls, sv)
            K[i * n + j] = c
            K[j * n + i] = c
    s = sv + nv
    J = [0.0, s * 1e-10, s * 1e-8, s * 1e-6]
    L = None
    used = None
    for t in range(4):
        if t > 0:
            for i in range(n):
                K[i * n + i] = (J[t] - J[t - 1]) + K[i * n + i]
        L = [0.0] * (n * n)
        good = True
        for i in range(n):
            for j in range(i + 1):
                v = K[i * n + j]
                for k in range(j):
                    v = fma(-L[i * n + k], L[j * n + k], v)
                if j == i:
                    if v <= 0:
                        good = False
                        break
                    L[i * n + i] = math.sqrt(v)
                else:
                    L[i * n + j] = _fdiv(v, L[j * n + j])
            if not good:
                break
        if good:
            used = t
            break
    if used is None:
        return FAILED_FIT
    z = forward_solve(L, n, y)
    alpha = [0.0] * n
    for i in range(n - 1, -1, -1):
        v = z[i]
        for k in range(i + 1, n):
            v = fma(-L[k * n + i], alpha[k], v)
        alpha[i] = _fdiv(v, L[i * n + i])
    return (L, alpha, n, d, ls, sv, nv, kind, J[used], True)


# ---------------------------------------------------------------- predict, loglik

FAILED_PREDICTION = ([], [], False)


def gp_predict(x_train, fit, x_test):
    L, alpha, n, d, ls, sv, _nv, kind, _jit, ok = fit
    if kind not in (0, 1):
        raise Refused()  # names no kernel
    if not x_test or not ok or n * d != len(x_train):
        return FAILED_PREDICTION
    if d != 0 and int(math.fmod(len(x_test), d)) != 0:
        return FAILED_PREDICTION
    if d <= 0:
        return ([], [], True)
    m = len(x_test) // d
    if len(alpha) < n or (len(L) // (n if n else 1)) < n:
        return FAILED_PREDICTION  # a hand-made record whose lists fall short
    if not ls > 0 or any(not L[i * n + i] > 0 for i in range(n)):
        return FAILED_PREDICTION  # nor a kernel or a factor a fit gives
    means, variances = [], []
    ls2 = ls * ls
    for t in range(m):
        k = []
        for j in range(n):
            q = sq_dist(x_train, j, x_test, t, d)
            if kind == 0:
                k.append(rbf_cov(q, ls2, sv))
            else:
                k.append(matern_cov(q, ls, sv))
        mu = 0.0
        for j in range(n):
            mu = fma(k[j], alpha[j], mu)
        v = forward_solve(L, n, k)
        s = 0.0
        for j in range(n):
            s = fma(v[j], v[j], s)
        var = sv - s
        if var < 0:
            var = 0.0
        means.append(mu)
        variances.append(var)
    return (means, variances, True)


def gp_loglik(fit, y):
    L, alpha, n, d, _ls, _sv, _nv, _kind, _jit, ok = fit
    if d < 0 or len(alpha) < n or n <= 0 or not ok or len(y) != n or len(L) // n < n:
        raise Generic()  # no fit, or targets that do not match it
    Q = 0.0
    for i in range(n):
        if not math.isfinite(y[i]):
            raise Generic()
        Q = fma(y[i], alpha[i], Q)
    D = 0.0
    for i in range(n):
        e = L[i * n + i]
        if e <= 0:
            raise Generic()
        D = D + eln(e)
    return fma(-0.5 * n, LN_2PI, fma(-0.5, Q, -D))


# ---------------------------------------------------------------- wire

def scalar(token):
    return decode_typed("F", token)


def integer(token):
    return decode_typed("I", token)  # a fraction cut toward zero: 2.9 reads as 2


def flist(token):
    return decode_typed("L", token)


def decode_fit(token):
    """A GPFit record: "v" holds the ten fields, each read as its type."""
    return tuple(decode_record("GPFit", "LLIIFFFIFB", token))


def ftext(x):
    if not math.isfinite(x):
        raise Generic()
    return repr(float(x))


def ltext(xs):
    return "[" + ",".join(ftext(v) for v in xs) + "]"


def fit_text(f):
    L, alpha, n, d, ls, sv, nv, kind, jit, ok = f
    return ('{"__corvane_struct":"GPFit","v":[%s,%s,%d,%d,%s,%s,%s,%d,%s,%s]}'
            % (ltext(L), ltext(alpha), n, d, ftext(ls), ftext(sv), ftext(nv), kind, ftext(jit),
               "true" if ok else "false"))


def prediction_text(p):
    return '{"__corvane_struct":"GPPrediction","v":[%s,%s,%s]}' % (ltext(p[0]), ltext(p[1]),
                                                                 "true" if p[2] else "false")


ARITY = {"kernel_rbf": 3, "kernel_matern32": 3, "gp_fit": 7, "gp_predict": 3, "gp_loglik": 2}


def reply(function, args_text):
    """('ok', result text) | ('generic',) | ('nonfinite',) | ('unknown',) | ('arity', n)."""
    if function not in ARITY:
        return ("unknown",)
    args = split_array(args_text)
    if len(args) != ARITY[function]:
        return ("arity", len(args))
    try:
        if function in ("kernel_rbf", "kernel_matern32"):
            f = kernel_rbf if function == "kernel_rbf" else kernel_matern32
            r = f(scalar(args[0]), scalar(args[1]), scalar(args[2]))
            return ("ok", repr(r)) if math.isfinite(r) else ("nonfinite",)
        if function == "gp_fit":
            return ("ok", fit_text(gp_fit(flist(args[0]), flist(args[1]), integer(args[2]), scalar(args[3]),
                                          scalar(args[4]), scalar(args[5]), integer(args[6]))))
        if function == "gp_predict":
            return ("ok", prediction_text(gp_predict(flist(args[0]), decode_fit(args[1]), flist(args[2]))))
        r = gp_loglik(decode_fit(args[0]), flist(args[1]))
        return ("ok", repr(r)) if math.isfinite(r) else ("nonfinite",)
    except (Generic, ArgumentRefused):
        return ("generic",)
    except Refused:
        return ("refused",)


def stated_examples(check):
    """The documented examples, by value."""
    check.equal("matern32 at distance = lengthscale", round(kernel_matern32(1, 1, 1), 6), 0.483358, "kernel_matern32 [1,1,1]")
    check.equal("rbf at distance = lengthscale", round(kernel_rbf(1, 1, 1), 6), 0.606531, "kernel_rbf [1,1,1]")
    for kind in (0, 1):
        f = gp_fit([0.0], [2.0], 1, 0.7, 1.0, 3.0, kind)
        check.equal("one-point fit, kind %d" % kind, (f[0], f[1], f[8], f[9]), ([2.0], [0.5], 0.0, True),
                    '[[2.0],[0.5],1,1,0.7,1.0,3.0,%d,0.0,true]' % kind)
        p = gp_predict([0.0], f, [0.0])
        check.equal("one-point prediction, kind %d" % kind, p, ([0.5], [0.75], True), "[[0.5],[0.75],true]")
        ll = gp_loglik(f, [2.0])
        check.true("one-point log likelihood, kind %d" % kind, abs(ll - (-2.112086)) < 5e-7, ll, -2.112086)
        f2 = gp_fit([1.0, 1.0], [3.0, 4.0], 1, 1.0, 1.0, 0.0, kind)
        check.equal("two identical points, kind %d: jitter" % kind, (f2[8], f2[9]), (1e-10, True),
                    "0,1e-10,true]")


def main():
    write = "--write" in sys.argv[1:]
    path = os.path.join(TESTS_DIR, CASES)
    check = Checker([CASES])
    stated_examples(check)
    replacements = {}
    for suite, calls in read_cases(path, "gaussian_process"):
        for no, module, function, args, expect_line in calls:
            exp = ("refused",) if expect_line.startswith("error invalid_arguments ") else expected_of(expect_line)
            if module != "gaussian_process" or exp is None:
                continue
            got = reply(function, args)
            name = "%s line %d: %s" % (suite, no, function)
            if exp[0] == "ok":
                if got[0] == "ok" and write:
                    replacements[no] = "ok " + got[1]
                    continue
                check.equal(name, got, ("ok", exp[1]), exp[1])
            elif exp[0] == "arity":
                check.equal(name, got, ("arity", exp[1]), "arity %d" % exp[1])
            else:
                check.equal(name, got, exp, "")
    if write:
        rewrite_ok_lines(path, replacements)
        print("rewrote %d ok lines" % len(replacements))
    check.finish()


if __name__ == "__main__":
    main()
