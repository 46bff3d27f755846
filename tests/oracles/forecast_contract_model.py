#!/usr/bin/env python3
"""Module forecasting.contract of worker_s008, written from its rules: the
status and method tables, the series, horizon, period and weight checks, the
cell and work fits, the two tolerances, the sample rule for a level and the
empirical quantile, fused steps exact through fractions.

Run with no arguments: it replays tests/library/s008/forecasting.contract.cases
and checks every ok, generic, arity and unknown expectation, and checks each
interpolated quantile of the file against numpy.quantile (linear) within
4 ulp of the largest value (where numpy's own b - a does not overflow). With --print FUNCTION ARGS it prints one reply."""
import json
import math
import os
import sys
from fractions import Fraction

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from checks import TESTS_DIR, Checker, Refused, decode_typed, expected_of, read_cases  # noqa: E402
from simcore import fma, split_array  # noqa: E402

CASES = "library/s008/forecasting.contract.cases"

STATUS_NAMES = ["ok", "empty_series", "non_finite_input", "dimension_too_large", "length_mismatch",
                "horizon_unsupported_by_data", "insufficient_history", "parameter_out_of_range",
                "seasonal_period_invalid", "no_complete_backtest_origin", "work_budget_exceeded", "unknown_method",
                "negative_value_where_nonnegative_required", "no_positive_demand_observed",
                "hierarchy_shape_invalid", "cannot_reconcile_children_to_parent", "no_estimable_residual_set",
                "interval_level_out_of_range", "seed_or_stream_out_of_range", "every_candidate_undefined"]


def status_name(code):
    return STATUS_NAMES[code - 300] if 300 <= code <= 319 else "unknown"


class NonFinite(Exception):
    pass


def encode(v):
    """A reply value in the codec's text: records are (tag, fields)."""
    if isinstance(v, bool):
        return "true" if v else "false"
    if isinstance(v, int):
        return str(v)
    if isinstance(v, float):
        if not math.isfinite(v):
            raise NonFinite()
        return repr(v)
    if isinstance(v, str):
        return json.dumps(v)
    if isinstance(v, tuple):
        return '{"__corvane_struct":"%s","v":[%s]}' % (v[0], ",".join(encode(x) for x in v[1]))
    return "[" + ",".join(encode(x) for x in v) + "]"


def decode(kind, token):
    """One argument text as the dispatcher decodes it; None when it is
    refused."""
    try:
        return decode_typed({"f": "F", "i": "I", "l": "L"}[kind], token)
    except Refused:
        return None


def arguments(functions, function, args_text):
    """The call's arguments as the dispatcher decodes them (None where one
    is refused)."""
    return [decode(k, a) for k, a in zip(functions[function][0], split_array(args_text))]


def call(functions, function, args_text):
    """('ok', text) | ('generic',) | ('nonfinite',) | ('unknown',) | ('arity', n, expected)."""
    if function not in functions:
        return ("unknown",)
    kinds, fn = functions[function]
    args = split_array(args_text)
    if len(args) != len(kinds):
        return ("arity", len(args), str(len(kinds)))
    decoded = arguments(functions, function, args_text)
    if any(d is None for d in decoded):
        return ("generic",)
    result = fn(*decoded)
    if isinstance(result, float) and not math.isfinite(result):
        return ("nonfinite",)
    try:
        return ("ok", encode(result))
    except NonFinite:
        return ("generic",)


METHODS = {0: ("naive", "forecast"), 1: ("drift", "forecast"), 2: ("window_mean", "forecast"),
           3: ("seasonal_naive", "forecast"), 4: ("ets_ann", "forecast"), 5: ("ets_aan_damped", "forecast"),
           6: ("ets_aaa", "forecast"), 7: ("theta", "forecast"), 8: ("theta_drift", "forecast"),
           9: ("ar_yule_walker", "forecast"), 10: ("croston", "forecast"),
           100: ("interval_empirical", "interval"), 101: ("interval_bootstrap", "interval"),
           200: ("reconcile_bottom_up", "reconciliation"), 201: ("reconcile_top_down", "reconciliation")}
CEILINGS = [4194304, 65536, 2097152, 1048576, 1024, 4096, 268435456, 268435456, 1073741824, 67108864]


def finite(x):
    return math.isfinite(x)


def tolerance(scale, floor):
    if not finite(scale) or not finite(floor) or floor < 0:
        return -1.0
    return fma(abs(scale), 2.0 ** -46, floor)


def sum_tolerance(total, n, floor):
    if n < 0 or not finite(total) or not finite(floor) or total < 0 or floor < 0:
        return -1.0
    return fma(float(n + 1) * 2.0 ** -52, total, floor)


def series_defect(s):
    if not s:
        return 301
    if len(s) > CEILINGS[0]:
        return 303
    return 300 if all(finite(v) for v in s) else 302


def horizon_defect(n, h):
    if h < 1:
        return 305
    if h > CEILINGS[1]:
        return 303
    if n < 1:
        return 301
    return 305 if h > n else 300


def period_defect(n, p):
    if p < 1:
        return 308
    if p > CEILINGS[0]:
        return 303
    if n < 1:
        return 301
    if p == 1:
        return 300
    if n < p + 2 * (p // 2):
        return 308
    if n > CEILINGS[8] // p:
        return 310
    return 300


def weight_defect(x):
    if not finite(x):
        return 302
    return 307 if x > 1 or x <= 0 else 300


def level_defect(x):
    if not finite(x):
        return 302
    return 317 if x >= 1 or x <= 0 else 300


def cells_fit(r, c, cells):
    side = CEILINGS[9]
    if not (0 <= r <= side and 0 <= c <= side and 0 <= cells <= CEILINGS[2]):
        return False
    return r * c == cells


def work_fits(a, b, budget):
    if a < 0 or b < 0 or budget < 0:
        return False
    return a * b <= budget


def min_samples(level):
    if not (0 < level < 1):
        return -1
    r = 1.0 / ((1.0 - level) * 0.5)
    if not finite(r):
        return -1
    s = max(1.0, float(math.ceil(fma(r, -(2.0 ** -46), r))))
    return -1 if s > 1e9 else int(s)


def quantile_of(values, q):
    n = len(values)
    status, value = 300, 0.0
    if n == 0:
        status = 301
    elif n > CEILINGS[5]:
        status = 310
    elif not (0.0 <= q <= 1.0):
        status = 307
    elif not all(finite(v) for v in values):
        status = 302
    else:
        x = sorted(values)  # Python's sort is stable
        h = ((q - 1.0) + 1.0) * float(n - 1)
        lo = int(h)
        if lo + 1 >= n:
            value = x[-1]
        else:
            f = h - lo
            value = fma(x[lo + 1], f, (1.0 - f) * x[lo])
        if not finite(value):
            status, value = 302, 0.0
    return ("FcQuantile", [status, status == 300, value, n, q, status_name(status)])


F, I, L = "f", "i", "l"
FUNCTIONS = {
    "fc_status_name": ([I], status_name),
    "fc_method_name": ([I], lambda c: METHODS.get(c, ("unknown", "unknown"))[0]),
    "fc_method_family": ([I], lambda c: METHODS.get(c, ("unknown", "unknown"))[1]),
    "fc_finite": ([F], finite),
    "fc_all_finite": ([L], lambda v: all(finite(x) for x in v)),
    "fc_ceilings": ([], lambda: list(CEILINGS)),
    "fc_tolerance": ([F, F], tolerance),
    "fc_sum_tolerance": ([F, I, F], sum_tolerance),
    "fc_series_defect": ([L], series_defect),
    "fc_horizon_defect": ([I, I], horizon_defect),
    "fc_period_defect": ([I, I], period_defect),
    "fc_smoothing_defect": ([F], weight_defect),
    "fc_damping_defect": ([F], weight_defect),
    "fc_level_defect": ([F], level_defect),
    "fc_cells_fit": ([I, I, I], cells_fit),
    "fc_work_fits": ([I, I, I], work_fits),
    "fc_min_samples_for_level": ([F], min_samples),
    "fc_quantile_of": ([L, F], quantile_of),
}


def reply(function, args_text):
    """('ok', text) | ('generic',) | ('nonfinite',) | ('unknown',) | ('arity', n, expected)."""
    return call(FUNCTIONS, function, args_text)


def main():
    if len(sys.argv) == 4 and sys.argv[1] == "--print":
        print(reply(sys.argv[2], sys.argv[3]))
        return
    chk = Checker([CASES])
    quantile_rows = []
    for suite, cases in read_cases(os.path.join(TESTS_DIR, CASES)):
        for no, module, function, args, expect in cases:
            want = expected_of(expect)
            if want is None:
                continue
            got = reply(function, args)
            chk.equal("line %d %s %s" % (no, function, args[:60]), got, want, literal=expect)
            if function == "fc_quantile_of" and want[0] == "ok" and '"v":[300' in want[1]:
                quantile_rows.append((no, arguments(FUNCTIONS, function, args), json.loads(want[1])["v"][2]))
    try:
        import numpy
    except ImportError:
        numpy = None
    if numpy is not None:
        for no, (values, q), value in quantile_rows:
            with numpy.errstate(all="ignore"):
                ref = float(numpy.quantile(numpy.array(values, dtype=float), q, method="linear"))
            if not math.isfinite(ref):
                continue  # numpy forms b - a, which overflows where the rule does not
            scale = max(abs(v) for v in values) or 1.0
            chk.true("line %d quantile against numpy" % no, abs(ref - value) <= 4 * math.ulp(scale), value, ref)
    chk.finish()


if __name__ == "__main__":
    main()
