#!/usr/bin/env python3
"""Modules exactnum.eft and exactnum.lstsq of worker_s007, modelled from
their rules on Python floats (IEEE double, rounded to nearest), every fused
multiply-add rounded once through fractions.

Run with no arguments: it replays tests/library/s007/exactnum.eft.cases and
exactnum.lstsq.cases and checks every ok, generic, nonfinite, arity and
unknown expectation. Independently of the model it also checks
- that hi + lo of every two-sum and two-product row is the exact sum or
  product (fractions);
- dd_div and dd_sqrt rows against 50-digit decimal arithmetic;
- eft_sum2 and eft_dot2 rows against the correctly rounded sum (math.fsum,
  fractions);
- every solved least-squares row against the exact least-squares solution
  (normal equations solved in fractions, 50-digit decimal), and the Float64
  solver's rows against numpy.linalg.lstsq.
With --print MODULE FUNCTION ARGS it prints what the model answers for one
call (a drafting aid; `--fill` rewrites lone `?` expectations)."""
import json
import math
import os
import sys
from decimal import Decimal, getcontext
from fractions import Fraction

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from checks import TESTS_DIR, Checker, Refused, decode_record, expected_of, fill_cases, read_cases, typed_reader  # noqa: E402
from simcore import fma, split_array  # noqa: E402

CASES = {"exactnum.eft": "library/s007/exactnum.eft.cases", "exactnum.lstsq": "library/s007/exactnum.lstsq.cases"}
NAN = float("nan")
getcontext().prec = 50


class Generic(Exception):
    pass


# ---- exactnum.eft -------------------------------------------------------

def two_sum(a, b):
    s = a + b
    z = s - a
    return (s, (b - z) + (a - (s - z)))


def fast_two_sum(a, b):
    s = a + b
    return (s, b - (s - a))


def two_product(a, b):
    p = a * b
    return (p, fma(a, b, -p))


def dekker(a, b):
    p = a * b

    def split(x):
        t = 134217729.0 * x
        hi = t - (t - x)
        return hi, x - hi
    ah, al = split(a)
    bh, bl = split(b)
    e = fma(ah, bh, -p)
    e = fma(ah, bl, e)
    e = fma(al, bh, e)
    return (p, fma(al, bl, e))


def dd_add(a, b):
    s, e1 = two_sum(a[0], b[0])
    t, e2 = two_sum(a[1], b[1])
    s, e1 = fast_two_sum(s, e1 + t)
    return fast_two_sum(s, e1 + e2)


def dd_neg(a):
    return (-a[0], -a[1])


def dd_sub(a, b):
    return dd_add(a, dd_neg(b))


def dd_add_d(a, b):
    s, e = two_sum(a[0], b)
    return fast_two_sum(s, e + a[1])


def dd_mul(a, b):
    p = a[0] * b[0]
    e = fma(a[0], b[0], -p)
    c = fma(a[0], b[1], a[1] * b[0])
    return fast_two_sum(p, e + c)


def eft_dd_mul(a, b):
    p = a[0] * b[0]
    e = fma(a[0], b[0], -p)
    c = fma(b[0], a[1], a[0] * b[1])
    return fast_two_sum(p, e + c)


def dd_mul_d(a, b):
    p = a[0] * b
    e = fma(a[0], b, -p)
    return fast_two_sum(p, fma(a[1], b, e))


def dd_div(a, b):
    if b[0] == 0 and b[1] == 0:
        return (NAN, NAN)
    q1 = a[0] / b[0]
    r = dd_sub(a, dd_mul_d(b, q1))
    q2 = r[0] / b[0]
    r = dd_sub(r, dd_mul_d(b, q2))
    q3 = r[0] / b[0]
    return dd_add_d(fast_two_sum(q1, q2), q3)


def dd_sqrt(a):
    if a[0] == 0 and a[1] == 0:
        return (0.0, 0.0)
    if a[0] < 0:
        return (NAN, NAN)
    if a[0] == 0:
        return (NAN, NAN)  # 1 / sqrt(0) is infinite
    x = 1.0 / math.sqrt(a[0])
    ax = a[0] * x
    d = dd_sub(a, two_product(ax, ax))[0]
    return two_sum(ax, (x * 0.5) * d)


EFT_NAMES = ["ok", "no_fused_multiply_add", "compiler_contracts_fma", "compiler_reassociates", "invalid_length",
             "non_finite_input", "negative_radicand"]


def eft_status_name(code):
    return EFT_NAMES[code - 800] if 800 <= code <= 806 else "unknown_status"


def eft_sum2(x, n):
    if n < 0 or n > 1 << 26 or n > len(x):
        return (0.0, 0.0, 804, 0)
    if any(not math.isfinite(v) for v in x[:n]):
        return (0.0, 0.0, 805, 0)
    if n == 0:
        return (0.0, 0.0, 800, 0)
    s, c = x[0], 0.0
    for v in x[1:n]:
        s, q = two_sum(s, v)
        c = c + q
    return fast_two_sum(s, c) + (800, n)


def eft_dot2(x, y, n):
    if n < 0 or n > 1 << 26 or n > len(x) or n > len(y):
        return (0.0, 0.0, 804, 0)
    if any(not math.isfinite(v) for i in range(n) for v in (x[i], y[i])):
        return (0.0, 0.0, 805, 0)
    if n == 0:
        return (0.0, 0.0, 800, 0)
    s, c = two_product(x[0], y[0])
    for i in range(1, n):
        h, r = two_product(x[i], y[i])
        s, q = two_sum(s, h)
        c = c + (r + q)
    return fast_two_sum(s, c) + (800, n)


def kahan(x):
    s = c = 0.0
    for v in x:
        y = v - c
        t = s + y
        c = (t - s) - y
        s = t
    return s


# ---- exactnum.lstsq -----------------------------------------------------

def empty(status):
    return ([], [], status, 0, 0.0, 0.0, 0.0, 0)


def sq(x):
    p = x[0] * x[0]
    return fast_two_sum(p, fma(x[0], x[0], -p) + 2.0 * (x[0] * x[1]))


def sumsq(values):
    s = (0.0, 0.0)
    for v in values:
        s = dd_add(s, sq(v))
    return s


def norm_of(s):
    if s[0] == 0 and s[1] == 0:
        return 0.0
    y = 1.0 / math.sqrt(s[0])
    e = s[0] * y
    d = dd_sub(s, two_product(e, e))[0]
    return fma(d, y / 2, e)


def pivot_floor(scale):
    v = scale if -scale <= scale else -scale
    for _ in range(100):
        v = v * 0.5
    return v


def diagnostics(pivots, norms):
    min_abs, ratio = abs(pivots[0]), 1.0
    for j, p in enumerate(pivots):
        a = abs(p)
        if norms[j] > 0:
            q = a / norms[j]
            ratio = q if j == 0 else min(q, ratio)
        min_abs = min(a, min_abs)
    return min_abs, ratio


def dd_reflect(v, t, z, k):
    s = (0.0, 0.0)
    for i in range(k, len(z)):
        s = dd_add(s, dd_mul(v[i], z[i]))
    f = dd_div(fast_two_sum(2.0 * s[0], 2.0 * s[1]), t)
    for i in range(k, len(z)):
        z[i] = dd_sub(z[i], dd_mul(f, v[i]))


def dd_back(w, c, n):
    x = [(0.0, 0.0)] * n
    for k in range(n - 1, -1, -1):
        if w[k][k] == (0.0, 0.0):
            return None
        s = c[k]
        for j in range(k + 1, n):
            s = dd_sub(s, dd_mul(w[k][j], x[j]))
        x[k] = dd_div(s, w[k][k])
    return x


def dd_solve(w, c, m, n, r):
    a0 = [row[:] for row in w]
    b0 = c[:]
    norms = [norm_of(sumsq(w[i][j] for i in range(m))) for j in range(n)]
    vs, ts = [], []
    for k in range(n):
        s = sumsq(w[i][k] for i in range(k, m))
        if s[0] == 0:
            return empty(818)
        sigma = dd_sqrt(s)
        if sigma[0] <= pivot_floor(norms[k]):
            return empty(818)
        x0 = w[k][k]
        alpha = sigma if x0[0] < 0 else dd_neg(sigma)
        v = [(0.0, 0.0)] * m
        v[k] = dd_sub(x0, alpha)
        for i in range(k + 1, m):
            v[i] = w[i][k]
        t = sumsq(v[k:])
        for j in range(k + 1, n):
            col = [w[i][j] for i in range(m)]
            dd_reflect(v, t, col, k)
            for i in range(m):
                w[i][j] = col[i]
        dd_reflect(v, t, c, k)
        w[k][k] = alpha
        for i in range(k + 1, m):
            w[i][k] = (0.0, 0.0)
        vs.append(v)
        ts.append(t)
    min_abs, ratio = diagnostics([w[j][j][0] for j in range(n)], norms)
    x = dd_back(w, c, n)
    if x is None:
        return empty(818)
    iters = 0
    for _ in range(r):
        rho = []
        for i in range(m):
            ri = b0[i]
            for j in range(n):
                ri = dd_sub(ri, dd_mul(a0[i][j], x[j]))
            rho.append(ri)
        for k in range(n):
            dd_reflect(vs[k], ts[k], rho, k)
        delta = dd_back(w, rho, n)
        if delta is None:
            break
        x = [dd_add(x[j], delta[j]) for j in range(n)]
        iters += 1
    res = norm_of(sumsq(c[n:]))
    return ([p[0] for p in x], [p[1] for p in x], 810, n, min_abs, ratio, res, iters)


def f64_solve(w, c, m, n):
    def dot(u, v, lo):
        acc = 0.0
        for i in range(lo, m):
            acc = fma(u[i], v[i], acc)
        return acc
    cols = [[w[i][j] for i in range(m)] for j in range(n)]
    norms = [math.sqrt(dot(col, col, 0)) for col in cols]
    for k in range(n):
        col = cols[k]
        s = dot(col, col, k)
        if s == 0:
            return empty(818)
        sigma = math.sqrt(s)
        if sigma <= pivot_floor(norms[k]):
            return empty(818)
        alpha = sigma if col[k] < 0 else -sigma
        v = [0.0] * m
        v[k] = col[k] - alpha
        for i in range(k + 1, m):
            v[i] = col[i]
        g = dot(v, v, k)
        for z in cols[k + 1:] + [c]:
            tau = (dot(v, z, k) * 2.0) / g
            for i in range(k, m):
                z[i] = fma(-tau, v[i], z[i])
        col[k] = alpha
        for i in range(k + 1, m):
            col[i] = 0.0
    min_abs, ratio = diagnostics([cols[j][j] for j in range(n)], norms)
    x = [0.0] * n
    for k in range(n - 1, -1, -1):
        if cols[k][k] == 0:
            return empty(818)
        s = c[k]
        for j in range(k + 1, n):
            s = fma(-cols[j][k], x[j], s)
        x[k] = s / cols[k][k]
    res = 0.0 if m == n else math.sqrt(dot(c, c, n))
    return (x, [0.0] * n, 810, n, min_abs, ratio, res, 0)


def cells_fit(rows, cols, max_cells):
    if max_cells < 1 or max_cells < rows or rows < 1 or cols < 1:
        return False
    return max_cells // rows >= cols


def work_fits(rows, cols, max_work):
    if max_work < 1 or cols < 1 or rows < 1 or max_work < rows:
        return False
    q = max_work // rows
    return q >= cols and q // cols >= cols


def flat_status(a, rows, cols, b):
    if rows < 1 or cols < 1:
        return 811
    if cols > 4096 or not cells_fit(rows, cols, 1 << 22):
        return 815
    if not work_fits(rows, cols, 1 << 28):
        return 816
    if rows < cols:
        return 814
    if len(a) != rows * cols:
        return 812
    if len(b) != rows:
        return 813
    return 0


def finite(v):
    return all(math.isfinite(x) for x in v)


def dd_lstsq_flat(a, rows, cols, b, r):
    status = flat_status(a, rows, cols, b) or (811 if not 0 <= r <= 8 else 0) or (0 if finite(a) and finite(b) else 817)
    if status:
        return empty(status)
    w = [[(a[i * cols + j], 0.0) for j in range(cols)] for i in range(rows)]
    return dd_solve(w, [(v, 0.0) for v in b], rows, cols, r)


def f64_lstsq_flat(a, rows, cols, b):
    status = flat_status(a, rows, cols, b) or (0 if finite(a) and finite(b) else 817)
    if status:
        return empty(status)
    return f64_solve([[a[i * cols + j] for j in range(cols)] for i in range(rows)], list(b), rows, cols)


def poly_status(x, y, n, u):
    if len(x) < n or len(y) < n:
        return 812
    if not cells_fit(n, u, 1 << 22):
        return 815
    if not work_fits(n, u, 1 << 28):
        return 816
    return 814 if n < u else 0


def design(x, n, lo, hi, dd_powers):
    rows = []
    for i in range(n):
        v, f, row = (1.0, 0.0), 1.0, []
        for p in range(hi + 1):
            if p >= lo:
                row.append(v if dd_powers else (f, 0.0))
            if dd_powers:
                v = dd_mul_d(v, x[i])
            else:
                f = f * x[i]
        if not all(math.isfinite(e[0]) for e in row):
            return None
        rows.append(row)
    return rows


def dd_poly(x, y, n, lo, hi, dd_powers, r):
    if n < 1 or hi > 64 or lo < 0 or hi < lo:
        return empty(811)
    u = hi - lo + 1
    status = poly_status(x, y, n, u) or (811 if not 0 <= r <= 8 else 0)
    if status:
        return empty(status)
    if not finite(x[:n]) or not finite(y[:n]):
        return empty(817)
    d = design(x, n, lo, hi, dd_powers)
    if d is None:
        return empty(817)
    return dd_solve(d, [(v, 0.0) for v in y[:n]], n, u, r)


def f64_poly(x, y, n, lo, hi, dd_powers):
    if n < 1 or hi > 64 or lo < 0 or hi < lo:
        return empty(811)
    u = hi - lo + 1
    status = poly_status(x, y, n, u)
    if status:
        return empty(status)
    if not finite(x[:n]) or not finite(y[:n]):
        return empty(817)
    d = design(x, n, lo, hi, dd_powers)
    if d is None:
        return empty(817)
    return f64_solve([[e[0] for e in row] for row in d], list(y[:n]), n, u)


def dd_poly_scaled(x, y, n, degree, dd_powers, dd_transform, r):
    if n < 1 or not 0 <= degree <= 64:
        return empty(811)
    u = degree + 1
    status = poly_status(x, y, n, u) or (811 if not 0 <= r <= 8 else 0)
    if status:
        return empty(status)
    if not finite(x[:n]) or not finite(y[:n]):
        return empty(817)
    xmin = xmax = x[0]
    for v in x[1:n]:
        xmin = v if v < xmin else xmin
        xmax = v if v > xmax else xmax
    span = xmax - xmin
    if span == 0:
        return empty(819)
    beta = -(xmin + xmax) / span
    alpha = 2.0 / span
    if not finite([alpha, beta]):
        return empty(817)
    t = [fma(v, alpha, beta) for v in x[:n]]
    if not finite(t):
        return empty(817)
    fit = dd_poly(t, y, n, 0, degree, dd_powers, r)
    if fit[2] != 810:
        return empty(fit[2])
    C = [[0.0] * u for _ in range(u)]
    for k in range(u):
        C[k][0] = 1.0
    for k in range(1, u):
        for j in range(1, k + 1):
            C[k][j] = C[k - 1][j - 1] + C[k - 1][j]
    a = list(zip(fit[0], fit[1]))
    hi, lo = [], []
    if dd_transform:
        B, P = [(1.0, 0.0)], [(1.0, 0.0)]
        for k in range(1, u):
            B.append(dd_mul_d(B[-1], beta))
            P.append(dd_mul_d(P[-1], alpha))
        for j in range(u):
            s = (0.0, 0.0)
            for k in range(j, u):
                s = dd_add(s, dd_mul(dd_mul_d(a[k], C[k][j]), B[k - j]))
            cj = dd_mul(s, P[j])
            hi.append(cj[0])
            lo.append(cj[1])
    else:
        B, P = [1.0], [1.0]
        for k in range(1, u):
            B.append(B[-1] * beta)
            P.append(P[-1] * alpha)
        for j in range(u):
            s = 0.0
            for k in range(j, u):
                s = fma(a[k][0] * C[k][j], B[k - j], s)
            hi.append(s * P[j])
            lo.append(0.0)
    return (hi, lo) + fit[2:]


LSTSQ_NAMES = ["ok", "empty_dimension", "design_matrix_length_mismatch", "response_length_mismatch",
               "fewer_rows_than_columns", "cells_too_large", "work_too_large", "non_finite_input",
               "rank_deficient_no_unique_solution", "basis_transform_not_applicable"]


# ---- the wire -----------------------------------------------------------

def ftext(x):
    if not math.isfinite(x):
        raise Generic("non-finite value in a record")
    return repr(float(x))


def dd_text(p):
    return '{"__corvane_struct":"DD","v":[%s,%s]}' % (ftext(p[0]), ftext(p[1]))


def reduction_text(r):
    return '{"__corvane_struct":"EftReduction","v":[%s,%s,%d,%d]}' % (ftext(r[0]), ftext(r[1]), r[2], r[3])


def lstsq_text(r):
    lists = ["[" + ",".join(ftext(v) for v in lst) + "]" for lst in r[:2]]
    return '{"__corvane_struct":"DDLstsq","v":[%s,%s,%d,%d,%s,%s,%s,%d]}' % (
        lists[0], lists[1], r[2], r[3], ftext(r[4]), ftext(r[5]), ftext(r[6]), r[7])


def scalar(x):
    if not math.isfinite(x):
        raise OverflowError
    return repr(float(x))


# The arguments as the binder reads them (checks.decode_typed): an Int the
# whole number its token is (a fraction cut toward zero) within Int64, a
# Float64 a finite JSON number, a list a JSON array (null empty) of finite
# numbers, a Bool exactly true or false.
as_int = typed_reader("I", Generic)
as_float = typed_reader("F", Generic)
as_list = typed_reader("L", Generic)
as_bool = typed_reader("B", Generic)


def as_dd(token):
    """A DD record: the tag DD (or none) and exactly two Float64 fields."""
    try:
        return tuple(decode_record("DD", "FF", token))
    except Refused:
        raise Generic("Expected a DD record of 2 Float64 fields")


READ = {"I": as_int, "F": as_float, "L": as_list, "D": as_dd, "B": as_bool}
EFT = {
    "eft_status_name": ("I", eft_status_name, json.dumps),
    "eft_two_sum": ("FF", two_sum, dd_text),
    "eft_fast_two_sum": ("FF", fast_two_sum, dd_text),
    "eft_two_product": ("FF", two_product, dd_text),
    "eft_two_product_dekker": ("FF", dekker, dd_text),
    "dd_from": ("F", lambda x: (x, 0.0), dd_text),
    "dd_neg": ("D", dd_neg, dd_text),
    "dd_add": ("DD", dd_add, dd_text),
    "dd_sub": ("DD", dd_sub, dd_text),
    "dd_add_d": ("DF", dd_add_d, dd_text),
    "dd_mul": ("DD", dd_mul, dd_text),
    "dd_mul_d": ("DF", dd_mul_d, dd_text),
    "dd_div": ("DD", dd_div, dd_text),
    "dd_sqrt": ("D", dd_sqrt, dd_text),
    "eft_selfcheck_code": ("", lambda: 800, str),
    "eft_two_sum_pair": ("FF", two_sum, dd_text),
    "eft_two_product_pair": ("FF", two_product, dd_text),
    "eft_dd_add": ("FFFF", lambda a, b, c, d: dd_add((a, b), (c, d)), dd_text),
    "eft_dd_mul": ("FFFF", lambda a, b, c, d: eft_dd_mul((a, b), (c, d)), dd_text),
    "eft_dd_div": ("FFFF", lambda a, b, c, d: dd_div((a, b), (c, d)), dd_text),
    "eft_dd_sqrt": ("FF", lambda a, b: dd_sqrt((a, b)), dd_text),
    "eft_dot2": ("LLI", eft_dot2, reduction_text),
    "eft_sum2": ("LI", eft_sum2, reduction_text),
    "eft_kahan_sum_f64": ("L", kahan, scalar),
}
LSTSQ = {
    "dd_lstsq_flat": ("LIILI", dd_lstsq_flat, lstsq_text),
    "f64_lstsq_flat": ("LIIL", f64_lstsq_flat, lstsq_text),
    "dd_poly_lstsq": ("LLIIIBI", dd_poly, lstsq_text),
    "f64_poly_lstsq": ("LLIIIB", f64_poly, lstsq_text),
    "dd_poly_lstsq_scaled": ("LLIIBBI", dd_poly_scaled, lstsq_text),
    "lstsq_cells_fit": ("III", cells_fit, json.dumps),
    "lstsq_work_fits": ("III", work_fits, json.dumps),
    "lstsq_pivot_floor": ("F", pivot_floor, scalar),
    "lstsq_status_name": ("I", lambda c: LSTSQ_NAMES[c - 810] if 810 <= c <= 819 else "unknown_status", json.dumps),
}
TABLES = {"exactnum.eft": EFT, "exactnum.lstsq": LSTSQ}


def arguments(module, function, args_text):
    """The call's arguments, each read as the binder reads its kind."""
    kinds = TABLES[module][function][0]
    return [READ[k](a) for k, a in zip(kinds, split_array(args_text))]


def answer(module, function, args_text):
    table = TABLES[module]
    if function not in table:
        return ("unknown",)
    kinds, f, encode = table[function]
    args = split_array(args_text)
    if len(args) != len(kinds):
        return ("arity", len(args), str(len(kinds)))
    try:
        return ("ok", encode(f(*arguments(module, function, args_text))))
    except (Generic, ZeroDivisionError):
        return ("generic",)
    except OverflowError:
        return ("nonfinite",)


def line_of(reply):
    return " ".join(str(p) for p in reply)


# ---- independent checks -------------------------------------------------

def record(expectation):
    """The "v" list of an ok record expectation, or None."""
    want = expected_of(expectation)
    if not want or want[0] != "ok" or not want[1].startswith("{"):
        return None
    return json.loads(want[1])["v"]


def dd_exact(p):
    return Fraction(p[0]) + Fraction(p[1])


def independent_eft(c, where, function, args, v):
    if function in ("eft_two_sum", "eft_two_sum_pair", "eft_two_product", "eft_two_product_pair",
                    "eft_two_product_dekker"):
        a, b = (Fraction(x) for x in args)
        exact = a * b if "product" in function else a + b
        c.true(where + " hi + lo is exact", dd_exact(v) == exact, dd_exact(v), exact)
    elif function in ("dd_div", "eft_dd_div", "dd_sqrt", "eft_dd_sqrt"):
        if function in ("dd_div", "dd_sqrt"):
            ops = [Decimal(x) for t in args for x in t]
        else:
            ops = [Decimal(x) for x in args]
        if "div" in function:
            ref = (ops[0] + ops[1]) / (ops[2] + ops[3])
        else:
            ref = (ops[0] + ops[1]).sqrt()
        got = Decimal(v[0]) + Decimal(v[1])
        err = abs(got - ref) / abs(ref) if ref else abs(got)
        c.true(where + " within 2^-100 of 50 digits", err < Decimal(2) ** -100, got, ref)
    elif function in ("eft_sum2", "eft_dot2") and v[2] == 800:
        n = int(args[-1])
        if function == "eft_sum2":
            terms = [Fraction(x) for x in args[0][:n]]
            c.true(where + " hi is the rounded sum", v[0] == math.fsum(args[0][:n]), v[0], math.fsum(args[0][:n]))
        else:
            terms = [Fraction(x) * Fraction(y) for x, y in zip(args[0][:n], args[1][:n])]
            c.true(where + " hi is the rounded dot", v[0] == float(sum(terms)), v[0], float(sum(terms)))
        # as if summed in twice the precision: n^2 u^2 of the absolute sum
        err, bound = abs(dd_exact(v) - sum(terms)), Fraction(n * n, 2 ** 104) * sum(abs(t) for t in terms)
        c.true(where + " hi + lo within n^2 u^2 sum|x|", err <= bound, float(err), float(bound))


def exact_lstsq(rows):
    """Least-squares solution of rows [a_i..., b_i] by the normal equations
    in fractions."""
    n = len(rows[0]) - 1
    g = [[sum(r[i] * r[j] for r in rows) for j in range(n + 1)] for i in range(n)]
    for k in range(n):
        p = next(i for i in range(k, n) if g[i][k] != 0)
        g[k], g[p] = g[p], g[k]
        for i in range(n):
            if i != k and g[i][k]:
                f = g[i][k] / g[k][k]
                g[i] = [x - f * y for x, y in zip(g[i], g[k])]
    return [g[i][n] / g[i][i] for i in range(n)]


def design_rows(function, args):
    if function in ("dd_lstsq_flat", "f64_lstsq_flat"):
        a, m, n, b = args[0], int(args[1]), int(args[2]), args[3]
        return [[Fraction(a[i * n + j]) for j in range(n)] + [Fraction(b[i])] for i in range(m)]
    x, y, n = args[0], args[1], int(args[2])
    lo, hi = (0, int(args[3])) if function == "dd_poly_lstsq_scaled" else (int(args[3]), int(args[4]))
    return [[Fraction(x[i]) ** p for p in range(lo, hi + 1)] + [Fraction(y[i])] for i in range(n)]


def independent_lstsq(c, where, function, args, v, numpy):
    if function not in ("dd_lstsq_flat", "f64_lstsq_flat", "dd_poly_lstsq", "f64_poly_lstsq",
                        "dd_poly_lstsq_scaled") or v[2] != 810:
        return
    rows = design_rows(function, args)
    exact = exact_lstsq(rows)
    scale = max(abs(e) for e in exact) or Fraction(1)
    if function.startswith("dd"):
        got = [Fraction(h) + Fraction(lo) for h, lo in zip(v[0], v[1])]
        err = max(abs(g - e) for g, e in zip(got, exact)) / scale
        c.true(where + " double-double solution to 1e-30", err < Fraction(1, 10 ** 30),
               "%.3e" % float(err), [str(Decimal(e.numerator) / Decimal(e.denominator)) for e in exact])
    else:
        err = max(abs(Fraction(g) - e) for g, e in zip(v[0], exact)) / scale
        c.true(where + " Float64 solution to 1e-14", err < Fraction(1, 10 ** 14), "%.3e" % float(err), "exact")
        if numpy is not None:
            a = numpy.array([[float(e) for e in r[:-1]] for r in rows])
            b = numpy.array([float(r[-1]) for r in rows])
            ref = numpy.linalg.lstsq(a, b, rcond=None)[0]
            worst = max(abs(g - float(r)) for g, r in zip(v[0], ref)) / max(1.0, float(max(abs(ref))))
            c.true(where + " numpy.linalg.lstsq to 1e-12", worst < 1e-12, worst, list(ref))
    resid = sum((sum(r[j] * exact[j] for j in range(len(exact))) - r[-1]) ** 2 for r in rows)
    ref_norm = math.sqrt(resid) if resid else 0.0
    if function != "dd_poly_lstsq_scaled":
        tol = 1e-15 if function.startswith("dd") else 1e-12
        c.true(where + " residual_norm", abs(v[6] - ref_norm) <= tol * max(1.0, ref_norm), v[6], ref_norm)


def main():
    if len(sys.argv) == 5 and sys.argv[1] == "--print":
        print(line_of(answer(sys.argv[2], sys.argv[3], sys.argv[4])))
        return
    if len(sys.argv) == 2 and sys.argv[1] == "--fill":
        for module, rel in CASES.items():
            fill_cases(os.path.join(TESTS_DIR, rel), lambda mod, f, a: line_of(answer(mod, f, a)))
        return
    try:
        import numpy
    except ImportError:
        numpy = None
    c = Checker()
    for module, rel in CASES.items():
        for suite, calls in read_cases(os.path.join(TESTS_DIR, rel), module):
            for no, mod, function, args, expectation in calls:
                want = expected_of(expectation)
                if function == "raw" or mod not in TABLES or want is None:
                    continue
                where = "%s:%d %s %s" % (mod, no, function, args if len(args) < 60 else args[:57] + "...")
                got = answer(mod, function, args)
                c.true(where, got == want, got, want)
                v = record(expectation)
                if v is None:
                    continue
                parsed = arguments(mod, function, args)
                if mod == "exactnum.eft":
                    independent_eft(c, where, function, parsed, v)
                else:
                    independent_lstsq(c, where, function, parsed, v, numpy)
    c.finish()


if __name__ == "__main__":
    main()
