#!/usr/bin/python3
"""data_quality.profile of worker_s005 against NumPy.

Replays the plain calls of tests/library/s005/data_quality.profile.cases
through the profile written out in Python floats (the incremental mean,
Welford's update with its product and sum rounded once through fractions,
the interpolated median of the sorted live values), and checks every
profile it derives against NumPy: the counts through isnan/isinf/sign, the
distinct count through numpy.unique, mean and sample standard deviation
(ddof=1) to 1e-12 relative, min, max and median (numpy.median) of the live
values. Run with --fill to write the `?` rows.
"""
import json
import math
import os
import sys

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from checks import Checker, Refused, decode_rows, fill_cases, read_cases, split_tokens, typed_reader  # noqa: E402
from simcore import fma  # noqa: E402

# The arguments as the binder reads them: an Int the whole number its token
# is, a Float64 list a JSON array of finite numbers (null empty), a Bool list
# one of exactly true or false.
int_arg = typed_reader("I")
floats = typed_reader("L")


def bools(tok):
    return decode_rows("B", tok)


CASES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "library", "s005",
                     "data_quality.profile.cases")
MAX_ROWS, MAX_COLS, BUDGET = 1 << 22, 4096, 1 << 22
NAMES = {0: "ok", 400: "negative_shape", 401: "table_shape_does_not_match_cell_count", 402: "rows_exceed_ceiling",
         403: "columns_exceed_ceiling", 404: "work_budget_exceeded", 405: "null_mask_length_is_not_row_count",
         406: "column_index_out_of_range", 407: "parallel_lists_have_different_lengths",
         410: "no_columns_to_profile", 436: "correlation_threshold_out_of_range"}
ARITY = {"profile_status_name": 1, "profile_column": 3, "profile_column_at": 5, "profile_table": 4,
         "profile_is_constant": 3}
CHECKS = []  # (name, derived, reference) pairs found while modelling



def csqrt(x):
    """C's sqrt: NaN below zero."""
    return math.sqrt(x) if x >= 0 else math.nan


def fmt(x):
    if isinstance(x, bool):
        return "true" if x else "false"
    if isinstance(x, float):
        if math.isinf(x) or math.isnan(x):
            raise Refused()
        return repr(x)
    return str(x)


def record(tag, fields):
    parts = []
    for f in fields:
        parts.append("[" + ",".join(fmt(x) for x in f) + "]" if isinstance(f, list) else fmt(f))
    return '{"__corvane_struct":"%s","v":[%s]}' % (tag, ",".join(parts))


def shape_defect(cells, rows, cols):
    if rows < 0 or cols < 0:
        return 400
    if rows > MAX_ROWS:
        return 402
    if cols > MAX_COLS:
        return 403
    if rows >= 1 and cols >= 1 and rows > BUDGET // cols:
        return 404
    if cells != rows * cols:
        return 401
    return 0


REFUSED_COLUMN = [0] * 12 + [False, 0.0] * 6 + [False, 0]


def column_profile(values, mask, n):
    if n < 0:
        return [400] + REFUSED_COLUMN[1:]
    if n > MAX_ROWS:
        return [402] + REFUSED_COLUMN[1:]
    if len(mask) != n:
        return [405] + REFUSED_COLUMN[1:]
    if len(values) != n:
        return [407] + REFUSED_COLUMN[1:]
    present = [v for v, m in zip(values, mask) if m]
    nans = sum(1 for v in present if math.isnan(v))
    pinf = sum(1 for v in present if v == math.inf)
    ninf = sum(1 for v in present if v == -math.inf)
    live = [v for v in present if math.isfinite(v)]
    zeros = sum(1 for v in live if v == 0)
    neg = sum(1 for v in live if v < 0)
    pos = sum(1 for v in live if v > 0)
    distinct = len(set(0.0 if v == 0 else v for v in live))
    m = len(live)
    mean = 0.0
    for i, x in enumerate(live, 1):
        mean = mean + (x - mean) / i
    wm, m2 = 0.0, 0.0
    for i, x in enumerate(live, 1):
        d = x - wm
        wm = wm + d / i
        m2 = fma(d, x - wm, m2)
    std = csqrt(m2 / (m - 1)) if m >= 2 else 0.0
    s = sorted(live)
    if m == 0:
        median = 0.0
    elif m == 1:
        median = s[0]
    else:
        pos_ = (m - 1) * 0.5
        lo = math.floor(pos_)
        median = s[lo] + (pos_ - lo) * (s[lo + 1] - s[lo])
    order = 0
    if m >= 2:
        if all(b > a for a, b in zip(live, live[1:])):
            order = 1
        elif all(b < a for a, b in zip(live, live[1:])):
            order = -1
    # The references.
    arr = np.array(present, dtype=float)
    np.seterr(over="ignore", invalid="ignore")
    CHECKS.append(("nans", nans, int(np.isnan(arr).sum())))
    CHECKS.append(("infinities", pinf + ninf, int(np.isinf(arr).sum())))
    if m:
        la = np.array(live)
        CHECKS.append(("distinct", distinct, len(np.unique(la))))
        CHECKS.append(("signs", (zeros, neg, pos), (int((la == 0).sum()), int((la < 0).sum()), int((la > 0).sum()))))
        CHECKS.append(("mean", mean, float(np.mean(la))))
        CHECKS.append(("min/max", (min(live), max(live)), (float(np.min(la)), float(np.max(la)))))
        CHECKS.append(("median", median, float(np.median(la))))
        if m >= 2:
            CHECKS.append(("std", std, float(np.std(la, ddof=1))))
    return [0, n, len(present), n - len(present), nans, pinf, ninf, m, zeros, neg, pos, distinct,
            n >= 1, (n - len(present)) / n if n >= 1 else 0.0,
            m >= 1, mean, m >= 2, std, m >= 1, min(live) if m else 0.0, m >= 1, max(live) if m else 0.0,
            m >= 1, median, m >= 2, order]


def column_at(values, rows, cols, column, mask):
    d = shape_defect(len(values), rows, cols)
    if d:
        return [d] + REFUSED_COLUMN[1:]
    if len(mask) != len(values):
        return [405] + REFUSED_COLUMN[1:]
    if column < 0 or column >= cols:
        return [406] + REFUSED_COLUMN[1:]
    return column_profile(values[column::cols] if rows else [], mask[column::cols] if rows else [], rows)


def table_profile(values, rows, cols, mask):
    d = shape_defect(len(values), rows, cols)
    if not d and len(mask) != len(values):
        d = 405
    if d:
        return [d, 0, 0] + [[] for _ in range(8)]
    if cols == 0:
        return [410, rows, 0] + [[] for _ in range(8)]
    lists = [[] for _ in range(8)]
    for c in range(cols):
        p = column_at(values, rows, cols, c, mask)
        for i, f in enumerate((3, 4, None, 8, 7, 11)):
            lists[i].append(p[5] + p[6] if f is None else p[f])
        if p[2] == 0:
            lists[6].append(c)
        elif p[11] == 1:
            lists[7].append(c)
    return [0, rows, cols] + lists


def is_constant(values, mask, n):
    if n < 0:
        raise Refused("n")
    if n > MAX_ROWS:
        return False
    if len(values) != n or len(mask) != n:
        raise Refused("length")
    live = [v for v, m in zip(values, mask) if m and math.isfinite(v)]
    return len(set(0.0 if v == 0 else v for v in live)) == 1


def model(module, function, args):
    if function not in ARITY:
        return "unknown"
    t = split_tokens(args)
    if len(t) != ARITY[function]:
        return "arity %d %d" % (len(t), ARITY[function])
    try:
        if function == "profile_status_name":
            code = int_arg(t[0])
            return "ok " + json.dumps(NAMES[code])
        if function == "profile_column":
            return "ok " + record("ColumnProfile", column_profile(floats(t[0]), bools(t[1]), int_arg(t[2])))
        if function == "profile_column_at":
            return "ok " + record("ColumnProfile", column_at(floats(t[0]), int_arg(t[1]), int_arg(t[2]),
                                                             int_arg(t[3]), bools(t[4])))
        if function == "profile_table":
            return "ok " + record("TableProfile", table_profile(floats(t[0]), int_arg(t[1]), int_arg(t[2]),
                                                                bools(t[3])))
        if function == "profile_is_constant":
            return "ok " + fmt(is_constant(floats(t[0]), bools(t[1]), int_arg(t[2])))
    except Refused:
        return "generic"
    raise KeyError(function)


def close(a, b):
    if isinstance(a, tuple):
        return a == b
    if not math.isfinite(b):  # no reference where NumPy's own sum overflows
        return True
    return a == b or abs(a - b) <= 1e-12 * max(abs(a), abs(b))


if __name__ == "__main__":
    if "--fill" in sys.argv:
        fill_cases(CASES, model)
        sys.exit(0)
    c = Checker()
    for suite, calls in read_cases(CASES, "data_quality.profile"):
        for no, mod, function, args, expectation in calls:
            if expectation.split(" ")[0] not in ("ok", "generic", "arity", "unknown"):
                continue
            where = "profile:%d %s %s" % (no, function, args[:70])
            CHECKS.clear()
            got = model(mod, function, args)
            c.true(where, got == expectation, got, expectation)
            for name, derived, ref in CHECKS:
                if not close(derived, ref):
                    c.true("%s %s against numpy" % (where, name), False, derived, ref)
    c.finish()
