#!/usr/bin/python3
"""Modules esrnn.global_residual, esrnn.per_frequency and esrnn.bias_correction
of worker_s007, modelled from their documented rules with Python floats. The
backbone fits are forecast_fitted_model's Holt, damped and Theta models; the
corrector fit is s019_models' ridge normal-equation fit and prediction (fused
steps exact through fractions).

Run with no arguments: it replays tests/library/s007/<module>.cases and checks
every ok, nonfinite, generic, arity and unknown expectation against the model,
and checks the corrector examples against numpy's least squares. With
--fill <file> it writes the model's expectation after each call whose
expectation line is a lone "?" (a drafting aid; review what it writes).
"""
import json
import math
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from checks import TESTS_DIR, Checker, fill_cases, replay_cases, split_tokens, typed_reader  # noqa: E402
from forecast_contract_model import status_name  # noqa: E402
from forecast_fitted_model import holt_damped_fitted, theta_fitted  # noqa: E402
from s019_models import normal_fit, predict  # noqa: E402
from simcore import ftext  # noqa: E402

MODULES = ["esrnn.global_residual", "esrnn.per_frequency", "esrnn.bias_correction"]


class Generic(Exception):
    pass


def fin(x):
    return math.isfinite(x)


# ----------------------------------------------------------- global residual

def method_name(code):
    return {0: "holt", 1: "damped", 2: "theta"}.get(code, "unknown_method")


def backbone(values, method, h):
    """(status, method, ok, forecast, in_sample_mae, status_name)."""
    if method in (0, 1):
        r = holt_damped_fitted(values, h, method == 1, 5)
        return (r[1], method, r[6], list(r[5]), r[16], status_name(r[1]))
    if method == 2:
        r = theta_fitted(values, h)
        return (r[1], method, r[5], list(r[4]), r[9], status_name(r[1]))
    return (311, method, False, [], -1.0, "unknown_method")


def select(values, h):
    best = None
    for m in (0, 1, 2):
        c = backbone(values, m, h)
        if c[0] == 300 and c[2] and fin(c[4]) and c[4] >= 0 and (best is None or c[4] < best[4]):
            best = c
    if best is None:
        return (319, -1, False, [], -1.0, "every_candidate_undefined")
    return (300, best[1], True, best[3], best[4], "ok")


def pairwise(a, b, op):
    if not a or len(a) != len(b) or not all(fin(x) for x in a + b):
        return []
    return [op(x, y) for x, y in zip(a, b)]


def scaled_window(w, scale, appended):
    return [x / scale for x in w] + [appended] if scale > 0 else []


def window_scale(w):
    if not w:
        raise Generic()  # no mean absolute value
    s = 0.0
    for x in w:
        s += abs(x)
    return s / len(w)


# ------------------------------------------------------------- per frequency

def fit_corrector(rows, targets, ridge):
    if not rows or len(rows) != len(targets):
        return ([], 0.0, 0.0, [])
    return normal_fit(rows, targets, ridge)


def apply_linear(base, rows, coef, intercept):
    return pairwise(base, predict(rows, coef, intercept), lambda x, y: x + y)


# ---------------------------------------------------------- bias correction

def bias_mean(v):
    if not v:
        raise Generic()  # no mean residual
    s = 0.0
    for x in v:
        if not fin(x):
            return 0.0
        s += x
    return s / len(v)


def apply_bias(v, bias):
    return [] if not all(fin(x) for x in v) else [x + bias for x in v]


# ----------------------------------------------------------------- the wire

F, I, LF, MF, S, BF, RR = "f", "i", "lf", "mf", "s", "BackboneFit", "RegressionResult"

TABLE = {
    "esrnn.global_residual": {
        "esrnn_method_name": ([I], S, method_name, ()),
        "esrnn_backbone_forecast": ([LF, I, I], BF, backbone, ()),
        "esrnn_select_backbone": ([LF, I], BF, select, ()),
        "esrnn_residual": ([LF, LF], LF, lambda a, b: pairwise(a, b, lambda x, y: x - y), ()),
        "esrnn_apply_correction": ([LF, LF], LF, lambda a, b: pairwise(a, b, lambda x, y: x + y), ()),
        "esrnn_scaled_window": ([LF, F, F], LF, scaled_window, ()),
        "esrnn_window_scale": ([LF], F, window_scale, ()),
    },
    "esrnn.per_frequency": {
        "esrnn_fit_frequency_corrector": ([MF, LF, F], RR, fit_corrector, (1.0,)),
        "esrnn_apply_linear_correction": ([LF, MF, LF, F], LF, apply_linear, ()),
    },
    "esrnn.bias_correction": {
        "esrnn_bias_mean": ([LF], F, bias_mean, ()),
        "esrnn_apply_bias": ([LF, F], LF, apply_bias, ()),
    },
}


# One argument read strictly (checks.decode_typed): a Float64 a finite JSON
# number, an Int the whole number its token is (a fraction cut toward zero)
# within Int64, a list a JSON array (null empty), a matrix a list of such rows.
READERS = {F: typed_reader("F", Generic), I: typed_reader("I", Generic), LF: typed_reader("L", Generic),
           MF: typed_reader("M", Generic)}


def decode(kind, token):
    return READERS[kind](token)


def flist(v):
    if not all(fin(x) for x in v):
        raise Generic()
    return "[" + ",".join(ftext(x) for x in v) + "]"


def fnum(x):
    if not fin(x):
        raise Generic()
    return ftext(x)


def encode(kind, v):
    if kind == S:
        return json.dumps(v)
    if kind == LF:
        return flist(v)
    if kind == BF:
        st, m, ok, fc, mae, nm = v
        return '{"__corvane_struct":"BackboneFit","v":[%d,%d,%s,%s,%s,%s]}' % (
            st, m, "true" if ok else "false", flist(fc), fnum(mae), json.dumps(nm))
    if kind == RR:
        coef, icpt, r2, res = v
        return '{"__corvane_struct":"RegressionResult","v":[%s,%s,%s,%s]}' % (flist(coef), fnum(icpt), fnum(r2),
                                                                           flist(res))
    raise AssertionError(kind)


def reply(module, function, args_text):
    """The expectation line the worker's reply must match."""
    entry = TABLE[module].get(function)
    if entry is None:
        return "unknown"
    params, result, f, defaults = entry
    tokens = split_tokens(args_text)
    lo = len(params) - len(defaults)
    if not lo <= len(tokens) <= len(params):
        return "arity %d %s" % (len(tokens), " or ".join(str(k) for k in range(lo, len(params) + 1)))
    try:
        values = [decode(k, t) for k, t in zip(params, tokens)]
        values += list(defaults[len(tokens) - lo:])
        out = f(*values)
        if result == F:
            return "ok " + ftext(out) if fin(out) else "nonfinite"
        return "ok " + encode(result, out)
    except Generic:
        return "generic"


def case_file(module):
    return os.path.join(TESTS_DIR, "library", "s007", module + ".cases")


def stated_examples(c):
    """The worked examples, by value, beside numpy's least squares."""
    import numpy as np
    x = np.array([[1.0, 1.0], [1.0, 2.0], [1.0, 3.0]])
    y = np.array([2.0, 4.0, 6.0])
    sol = np.linalg.lstsq(x, y, rcond=None)[0]
    coef, icpt, r2, res = fit_corrector([[1.0], [2.0], [3.0]], [2.0, 4.0, 6.0], 0.0)
    c.true("ols fit equals numpy lstsq", abs(coef[0] - sol[1]) < 1e-12 and abs(icpt - sol[0]) < 1e-12
           and r2 == 1.0 and res == [0.0, 0.0, 0.0], (coef, icpt, r2, res), list(sol))
    # Ridge 1 on the slope only: augmented least squares with a row sqrt(1) * [0, 1] and target 0.
    xa = np.vstack([x, [0.0, 1.0]])
    ya = np.append(y, 0.0)
    sol = np.linalg.lstsq(xa, ya, rcond=None)[0]
    coef, icpt, r2, res = fit_corrector([[1.0], [2.0], [3.0]], [2.0, 4.0, 6.0], 1.0)
    want = (4 / 3, 4 / 3, 8 / 9, [-2 / 3, 0.0, 2 / 3])
    close = all(abs(a - b) < 1e-12 for a, b in zip([coef[0], icpt, r2] + res, [want[0], want[1], want[2]] + want[3]))
    c.true("ridge 1 fit: slope and intercept 4/3, r^2 8/9", close and abs(coef[0] - sol[1]) < 1e-12
           and abs(icpt - sol[0]) < 1e-12, (coef, icpt, r2, res), want)


def main():
    if len(sys.argv) > 2 and sys.argv[1] == "--fill":
        path = sys.argv[2]
        fill_cases(path, lambda module, function, args: reply(module, function, args))
        return
    c = Checker()
    stated_examples(c)
    replay_cases(c, MODULES, case_file, reply)
    c.finish()


if __name__ == "__main__":
    main()
