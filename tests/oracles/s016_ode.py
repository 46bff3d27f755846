#!/usr/bin/python3
"""Module ode of worker_s016, modelled from its documented methods on Python
floats: fused steps exact through fractions, the runtime's e^x from simcore,
the step count as the truncated span/step quotient (at least 1; a zero step
refused, a quotient past the Int range more steps than any reply holds), and the
refusal of trajectories that could not fit one 64 MB reply (three bytes per
number and per row at the least).

Run with no arguments: it replays tests/library/s016/ode.cases, checks every
ok, nonfinite, generic, arity and unknown expectation against the model, and
compares the trajectories with the exact solutions (y0 e^(a t) for a rate,
the logistic curve) and with scipy.integrate.solve_ivp (RK45, tight
tolerances) within the methods' own error bounds. With --fill <file>, it
writes the model's expectation after each call whose expectation line is a
lone "?".
"""
import json
import math
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from checks import Checker, Refused, TESTS_DIR, decode_typed, div, fill_cases, replay_cases  # noqa: E402
from simcore import eexp, fma, ftext, split_array  # noqa: E402

REPLY_BYTES = 64 * 1024 * 1024


def steps(span, step):
    if step == 0:
        raise Refused()  # a zero step
    q = div(span, step)
    if q >= 2.0 ** 63:
        return 2 ** 63  # more steps than any reply holds
    if q != q or math.isinf(q) or not -2.0 ** 63 <= q:
        return 1
    n = int(q)
    return 1 if n < 2 else n


def fits(n, width):
    if (n + 1) * (width + 1) * 3 > REPLY_BYTES:
        raise Refused()


def f(c, y):
    if not c:
        return 0.0
    if len(c) == 1:
        return c[0] * y
    s, q = 0.0, 1.0
    for ci in c:
        s = fma(q, ci, s)
        q = y * q
    return s


def g(y, k):
    return [k[i] * y[i] if i < len(k) else 0.0 for i in range(len(y))]


def euler_step(y, d, dt):
    return [fma(dt, d[i], y[i]) if i < len(d) else y[i] for i in range(len(y))]


def euler_solve(y0, k, span, dt):
    n = steps(span, dt)
    fits(n, len(y0))
    rows, y = [list(y0)], list(y0)
    for _ in range(n):
        y = euler_step(y, g(y, k), dt)
        rows.append(y)
    return rows


def rk4_step(y, c, t, h):
    half = h * 0.5
    k1 = f(c, y)
    k2 = f(c, fma(k1, half, y))
    k3 = f(c, fma(k2, half, y))
    k4 = f(c, fma(k3, h, y))
    return fma(h / 6, k4 + fma(2, k3, fma(2, k2, k1)), y)


def rk4_solve(y0, c, t0, t1, h):
    n = steps(t1 - t0, h)
    fits(n, 1)
    if n * 4 * (len(c) + 1) > 2 ** 30:  # the polynomial work budget
        raise Refused()
    times, states, y = [t0], [y0], y0
    for i in range(1, n + 1):
        y = rk4_step(y, c, 0.0, h)
        times.append(fma(float(i), h, t0))
        states.append(y)
    return [times, states]


def rk4_step_system(y, k, t, h):
    half, sixth = h * 0.5, h / 6
    n = len(y)
    k1 = g(y, k)
    k2 = g([fma(half, k1[i], y[i]) for i in range(n)], k)
    k3 = g([fma(half, k2[i], y[i]) for i in range(n)], k)
    k4 = g([fma(h, k3[i], y[i]) for i in range(n)], k)
    return [fma(sixth, fma(2, k3[i], fma(2, k2[i], k1[i])) + k4[i], y[i]) for i in range(n)]


def rk4_solve_system(y0, k, t0, t1, h):
    n = steps(t1 - t0, h)
    fits(n, len(y0))
    rows, y = [list(y0)], list(y0)
    for _ in range(n):
        y = rk4_step_system(y, k, 0.0, h)
        rows.append(y)
    return rows


def logistic(p0, cap, r, t):
    e = eexp(-r * t)
    return div(p0 * cap, fma(e, cap - p0, p0))


L_, F_ = "L", "F"  # decode_typed kinds
FUNCS = {
    "euler_step": ([L_, L_, F_], euler_step),
    "euler_solve": ([L_, L_, F_, F_], euler_solve),
    "rk4_step": ([F_, L_, F_, F_], rk4_step),
    "rk4_solve": ([F_, L_, F_, F_, F_], rk4_solve),
    "exponential_decay": ([F_, F_, F_], lambda n0, k, t: n0 * eexp(-k * t)),
    "logistic_growth": ([F_, F_, F_, F_], logistic),
    "rk4_step_system": ([L_, L_, F_, F_], rk4_step_system),
    "rk4_solve_system": ([L_, L_, F_, F_, F_], rk4_solve_system),
}


def flat(v):
    return [x for item in v for x in (flat(item) if isinstance(item, list) else [item])]


def text(v):
    if isinstance(v, list):
        return "[" + ",".join(text(x) for x in v) + "]"
    return ftext(v)


def model(module, function, args_text):
    if function not in FUNCS:
        return "unknown"
    kinds, fun = FUNCS[function]
    tokens = split_array(args_text)
    if len(tokens) != len(kinds):
        return "arity %d %d" % (len(tokens), len(kinds))
    try:
        out = fun(*(decode_typed(k, t) for k, t in zip(kinds, tokens)))
    except Refused:
        return "generic"
    if not isinstance(out, list):
        return "ok " + ftext(out) if math.isfinite(out) else "nonfinite"
    if not all(math.isfinite(x) for x in flat(out)):
        return "generic"
    if function == "rk4_solve":
        return 'ok {"__corvane_struct":"ODEResult","v":%s}' % text(out)
    return "ok " + text(out)


# ---------------------------------------------------------------- references

try:
    import numpy as np
    from scipy.integrate import solve_ivp
except ImportError:
    np = solve_ivp = None


def check_close(c, where, got, ref, tol):
    ok = all(abs(a - b) <= tol * max(1.0, abs(b)) for a, b in zip(got, ref)) and len(got) == len(ref)
    c.true(where, ok, got, ref)


def references(c, module, function, args_text, expectation, where):
    """Euler against e^(k t) to its first-order error, RK4 to its fourth-order
    error (both bounded by a multiple of the step's power), and RK4 against
    solve_ivp on the polynomial right-hand sides."""
    if solve_ivp is None or not expectation.startswith("ok "):
        return
    tokens = [t.strip() for t in split_array(args_text)]
    kinds = FUNCS[function][0]
    args = [decode_typed(k, t) for k, t in zip(kinds, tokens)]
    if function == "exponential_decay":
        n0, k, t = args
        c.true(where + " (math.exp)", abs(float(expectation[3:]) - n0 * math.exp(-k * t)) <= 1e-9 * abs(
            n0 * math.exp(-k * t)), float(expectation[3:]), n0 * math.exp(-k * t))
        return
    if function == "logistic_growth":
        p0, cap, r, t = args
        ref = p0 * cap / (p0 + (cap - p0) * math.exp(-r * t))
        c.true(where + " (math.exp)", abs(float(expectation[3:]) - ref) <= 1e-9 * abs(ref), float(expectation[3:]),
               ref)
        return
    if function in ("euler_solve", "rk4_solve_system"):
        y0, k, *rest = args
        if function == "euler_solve":
            span, h = rest
            t0 = 0.0
        else:
            t0, t1, h = rest
            span = t1 - t0
        rows = json.loads(expectation[3:])
        n = len(rows) - 1
        if h <= 0 or not y0:
            return
        ts = [j * h for j in range(n + 1)]
        for i in range(len(y0)):
            a = k[i] if i < len(k) else 0.0
            exact = [y0[i] * math.exp(a * t) for t in ts]
            got = [row[i] for row in rows]
            # global error of Euler ~ h, of RK4 ~ h^4 (times the solution's scale)
            order = 1 if function == "euler_solve" else 4
            bound = 2 * abs(a) * (abs(a) * h) ** order * max(1.0, math.exp(abs(a) * ts[-1])) * max(1.0, ts[-1])
            check_close(c, "%s component %d (exact)" % (where, i), got, exact, bound + 1e-12)
        return
    if function == "rk4_solve":
        y0, coeffs, t0, t1, h = args
        got = json.loads(expectation[3:])["v"]
        if h <= 0 or len(got[0]) < 3:
            return
        fun = (lambda t, y: [f(coeffs, y[0])])
        sol = solve_ivp(fun, (got[0][0], got[0][-1]), [y0], t_eval=got[0], rtol=1e-12, atol=1e-14)
        check_close(c, where + " (solve_ivp)", got[1], list(sol.y[0]), 1e-4 * h ** 4 / 0.0625 ** 2 + 1e-9)


def case_file(module):
    return os.path.join(TESTS_DIR, "library", "s016", module + ".cases")


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "--fill":
        fill_cases(sys.argv[2], model)
        return
    c = Checker()
    # The stated one-step values and the end of the stated run.
    c.true("rk4 step of dy/dt = -y", abs(rk4_step(1.0, [-1.0], 0, 0.1) - 0.9048375) < 1e-7,
           rk4_step(1.0, [-1.0], 0, 0.1), 0.9048375)
    last = rk4_solve(1.0, [-1.0], 0.0, 1.0, 0.25)[1][-1]
    c.true("rk4 run to t = 1", abs(last - math.exp(-1)) < 1e-3, last, math.exp(-1))
    replay_cases(c, ["ode"], case_file, model, references)
    c.finish()


if __name__ == "__main__":
    main()
