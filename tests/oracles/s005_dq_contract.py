#!/usr/bin/env python3
"""Module data_quality.contract of worker_s005 written from its rules: status
names, the shape, budget and mask checks, the column builders, the decimal
grid (rounding half away from zero on the stored value, 10^d as repeated
products) and the two tolerances (the fused one exact through fractions).
Replays every ok, generic, nonfinite, arity and unknown expectation of
tests/library/s005/data_quality.contract.cases."""
import json
import math
import os
import struct
import sys
from fractions import Fraction

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from checks import TESTS_DIR, Checker, Refused, decode_rows, decode_typed, replay_cases  # noqa: E402
from simcore import split_array  # noqa: E402

BUDGET = 1 << 22
EPS = 2.0 ** -52

NAMES = {0: "ok", 400: "negative_shape", 401: "table_shape_does_not_match_cell_count", 402: "rows_exceed_ceiling",
         403: "columns_exceed_ceiling", 404: "work_budget_exceeded", 405: "null_mask_length_is_not_row_count",
         406: "column_index_out_of_range", 407: "parallel_lists_have_different_lengths",
         408: "decimal_grid_out_of_range", 409: "value_cannot_be_placed_on_the_declared_grid",
         410: "no_columns_to_profile", 420: "unknown_expectation_op", 421: "expectation_bound_is_not_finite",
         422: "request_contains_no_expectation_to_check", 423: "plan_node_arrays_disagree",
         424: "plan_root_out_of_range", 425: "plan_uses_an_op_the_columnar_evaluator_cannot_run",
         426: "plan_is_structurally_invalid", 427: "plan_evaluation_refused_a_masked_case",
         428: "plan_exceeds_the_node_ceiling", 429: "suite_exceeds_the_expectation_ceiling",
         430: "no_leakage_signal", 431: "suspicious_not_proven", 432: "proven_feature_is_the_target",
         433: "proven_feature_is_an_affine_image_of_the_target", 434: "too_few_comparable_rows_to_decide",
         435: "proven_feature_observed_after_the_target_event", 436: "correlation_threshold_out_of_range",
         440: "no_key_columns_given", 441: "too_many_key_columns", 442: "duplicate_key_column_listed_twice"}


def status_name(c):
    if c in NAMES:
        return NAMES[c]
    for lo, hi, word in ((411, 419, "profile"), (437, 439, "leakage"), (443, 449, "duplicates")):
        if lo <= c <= hi:
            return "unknown_%s_status_%d" % (word, c)
    return "unknown_status_%d" % c


def bits(x):
    b = struct.unpack("<Q", struct.pack("<d", x))[0]
    if b & 0x7fffffffffffffff == 0:
        return 0
    return 0x7ff8000000000000 if x != x else b


def scale(d):
    if not 0 <= d <= 15:
        return 0.0
    s = 1.0
    for _ in range(d):
        s *= 10.0
    return s


def on_grid(v, d):
    s = scale(d)
    return s > 0 and math.isfinite(v) and math.isfinite(v * s) and abs(v * s) <= 2.0 ** 53


def quantize(v, d):
    if not on_grid(v, d):
        return v
    s = v * scale(d)
    r = float(math.floor(s + 0.5)) if s >= 0 else -float(math.floor(0.5 - s))
    return r / scale(d)


def shape(count, rows, cols):
    if rows < 0 or cols < 0:
        return 400
    if rows > BUDGET:
        return 402
    if cols > 4096:
        return 403
    if rows >= 1 and cols >= 1 and rows > BUDGET // cols:
        return 404
    return 401 if count != rows * cols else 0


def work_fits(rows, cols):
    if rows < 0 or cols < 0:
        raise Generic()
    return rows == 0 or cols == 0 or rows <= BUDGET // cols


def rows_within(rows, cols):
    if rows < 0:
        raise Generic()
    return 0 if rows < 1 or cols < 1 else min(rows, BUDGET // cols)


def mask_defect(mask, rows):
    if rows < 0:
        return 400
    if rows > BUDGET:
        return 402
    return 405 if len(mask) != rows else 0


def column(cells, rows, cols, c, k=None):
    # a negative count, a cell list other than rows * cols long (under the ceilings) or a column
    # outside [0, cols) is refused
    if rows < 0 or cols < 0 or c < 0 or c >= cols:
        raise Generic()
    if rows <= BUDGET and cols <= 4096 and len(cells) != rows * cols:
        raise Generic()
    k = rows if k is None else max(0, min(k, rows))
    if k == 0 or shape(len(cells), rows, cols) != 0 or rows < 1 or not 0 <= c < cols:
        return []
    return [cells[r * cols + c] for r in range(k)]


def mask_all_valid(n):
    if n < 0:
        raise Generic()
    return [True] * n if 1 <= n <= BUDGET else []


def rel_tol(m, a):
    exact = Fraction(abs(a)) + Fraction(abs(m)) * Fraction(EPS)
    try:
        return float(exact)
    except OverflowError:
        return math.inf


FUNCS = {
    "dq_status_name": ("i", status_name),
    "dq_is_finite": ("f", math.isfinite),
    "dq_relative_tolerance": ("ff", rel_tol),
    "dq_ulp_tolerance": ("fi", lambda m, k: abs(m) * (max(0, min(k, 64)) * EPS)),
    "dq_values_equal": ("ff", lambda a, b: bits(a) == bits(b)),
    "dq_decimal_scale": ("i", scale),
    "dq_quantize_exact": ("fi", on_grid),
    "dq_quantize": ("fi", quantize),
    "dq_table_defect": ("Fii", lambda c, r, n: shape(len(c), r, n)),
    "dq_work_fits": ("ii", work_fits),
    "dq_rows_within_budget": ("ii", rows_within),
    "dq_mask_defect": ("Bi", mask_defect),
    "dq_mask_all_valid": ("i", mask_all_valid),
    "dq_column": ("Fiii", column),
    "dq_column_mask": ("Biii", column),
    "dq_column_prefix": ("Fiiii", column),
    "dq_column_mask_prefix": ("Biiii", column),
    "dq_live_and_finite": ("FB", lambda v, m: [m[i] and math.isfinite(v[i]) for i in range(min(len(v), len(m)))]),
}


class Generic(Exception):
    pass


def decode(kind, token):
    """One argument read strictly from its token: "i" an Int, "f" a finite
    Float64, "F" a List[Float64], "B" a List[Bool] (null the empty list)."""
    try:
        if kind == "B":
            return decode_rows("B", token)
        return decode_typed({"i": "I", "f": "F", "F": "L"}[kind], token)
    except Refused:
        raise Generic()


def encode(v):
    if isinstance(v, bool):
        return "true" if v else "false"
    if isinstance(v, int):
        return str(v)
    if isinstance(v, float):
        if not math.isfinite(v):
            raise Generic()
        return repr(v)
    if isinstance(v, str):
        return json.dumps(v)
    return "[" + ",".join(encode(e) for e in v) + "]"


def model(module, function, args_text):
    if function not in FUNCS:
        return "unknown"
    kinds, fn = FUNCS[function]
    args = split_array(args_text)
    if len(args) != len(kinds):
        return "arity %d %d" % (len(args), len(kinds))
    try:
        result = fn(*[decode(k, a) for k, a in zip(kinds, args)])
        if isinstance(result, float) and not math.isfinite(result):
            return "nonfinite"
        return "ok " + encode(result)
    except Generic:
        return "generic"


def main():
    c = Checker()
    replay_cases(c, ["data_quality.contract"],
                 lambda m: os.path.join(TESTS_DIR, "library/s005/%s.cases" % m), model)
    c.finish()


if __name__ == "__main__":
    main()
