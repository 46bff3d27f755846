#!/usr/bin/env python3
"""Modules evaluation.contract, evaluation.scores and evaluation.resample of
worker_s007, written from their rules: the status, policy and metric tables,
the pair and bin checks, the work arithmetic in Python's unbounded integers,
the bins (equal width by the bin rule, edges as the smallest double of each
bin found by math.nextafter; equal count from a sorted copy), the scores
with fused steps exact through fractions and the runtime's ln (simcore), and
the bootstrap with a Philox-4x64-10 written out from its round (checked
against the published all-zero block and numpy.random.Philox) and FNV-1a.

Run with no arguments: it replays the three case files in
tests/library/s007/ and checks every ok, generic, arity and unknown
expectation; checks the score rows against scikit-learn (brier_score_loss,
log_loss with eps=1e-7) and the C library's log; and checks the quantile
rule against statistics.quantiles(method='inclusive').
With --print MODULE FUNCTION ARGS it prints one reply."""
import json
import math
import os
import statistics
import sys
from bisect import bisect_right

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from checks import TESTS_DIR, Checker, Refused, decode_typed, expected_of, read_cases  # noqa: E402
from simcore import eln, fma, split_array  # noqa: E402

MODULES = ["evaluation.contract", "evaluation.scores", "evaluation.resample"]


def case_file(module):
    return "library/s007/%s.cases" % module


# ---------------------------------------------------------------- codec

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
    """One argument read strictly from its token (checks.decode_typed): "f" a
    finite JSON number, "i" the whole number its token is (a fraction cut
    toward zero) within Int64, any other kind a List[Float64] (null empty).
    None when the binder refuses it."""
    try:
        return decode_typed({"f": "F", "i": "I"}.get(kind, "L"), token)
    except Refused:
        return None


def call(functions, function, args_text):
    if function not in functions:
        return "unknown"
    kinds, fn = functions[function]
    args = split_array(args_text)
    if len(args) != len(kinds):
        return "arity %d %d" % (len(args), len(kinds))
    decoded = [decode(k, a) for k, a in zip(kinds, args)]
    if any(d is None for d in decoded):
        return "generic"
    result = fn(*decoded)
    if isinstance(result, float) and not math.isfinite(result):
        return "nonfinite"
    try:
        return "ok " + encode(result)
    except NonFinite:
        return "generic"


# ---------------------------------------------------------------- contract

STATUS = ["ok", "empty_input", "count_exceeds_predictions", "count_exceeds_labels", "non_finite_value",
          "probability_out_of_range", "label_not_binary", "invalid_bin_count", "unknown_bin_policy",
          "unknown_metric", "alpha_out_of_range", "invalid_resample_count", "negative_seed",
          "work_budget_exceeded", "dimension_too_large", "invalid_tolerance", "psi_incomplete_lower_bound_only",
          "no_occupied_bins", "incomparable_binning", "invalid_threshold"]
METRICS = ["brier", "log_loss", "accuracy_at_half", "base_rate", "expected_calibration_error"]
MAX_N, MAX_K, BUDGET = 2 ** 24, 4096, 2 ** 32


def status_name(code):
    return STATUS[code - 360] if 360 <= code <= 379 else "unknown_status_code"


def policy_name(p):
    return {0: "equal_width", 1: "equal_count"}.get(p, "unknown_bin_policy")


def metric_name(m):
    return METRICS[m] if 0 <= m <= 4 else "unknown_metric"


def count_status(p, n):
    if n == 0:
        return 361
    if n < 0:
        return 362
    if n > MAX_N:
        return 374
    if n > len(p):
        return 362
    return 360


def pairs_status(p, y, n):
    s = count_status(p, n)
    if s != 360:
        return s
    if n > len(y):
        return 363
    for i in range(n):
        if not math.isfinite(p[i]):
            return 364
        if p[i] < 0 or p[i] > 1:
            return 365
        if not math.isfinite(y[i]):
            return 364
        if y[i] not in (0.0, 1.0):
            return 366
    return 360


def scores_status(p, n):
    s = count_status(p, n)
    if s != 360:
        return s
    for i in range(n):
        if not math.isfinite(p[i]):
            return 364
        if p[i] < 0 or p[i] > 1:
            return 365
    return 360


def bins_status(k, policy):
    if not 1 <= k <= MAX_K:
        return 367
    return 360 if policy in (0, 1) else 368


def ece_comparable(ka, pa, kb, pb):
    return ka == kb and pa == pb and bins_status(ka, pa) == 360


def log2_ceil(n):
    return 0 if n < 2 else (n - 1).bit_length()


def work_fits(items, cost, budget):
    if min(items, cost, budget) < 0:
        return False
    return items * cost <= budget


def resample_work_fits(replicates, n, k, metric, policy):
    """The whole call's units, counted exactly: at most the budget."""
    if min(replicates, n, k) < 0:
        return False
    factor = 1 + log2_ceil(n) if metric == 4 and policy == 1 and n >= 2 else 1
    per = n * factor + (k if metric == 4 else 0)
    return per <= BUDGET and replicates * per <= BUDGET


# ---------------------------------------------------------------- bins

def width_bin(p, k):
    b = int(min(max(p, 0.0), 1.0) * k)
    return max(0, min(b, k - 1))


def width_edge(i, k):
    """The smallest double whose equal-width bin is at least i."""
    d = i / k
    while width_bin(d, k) < i:
        d = math.nextafter(d, 2.0)
    while width_bin(math.nextafter(d, -1.0), k) >= i:
        d = math.nextafter(d, -1.0)
    return d


def bins_build(p, y, n, k, policy):
    """(status, occupied, lo, hi, counts, mean_p, rate)."""
    s = pairs_status(p, y, n)
    if s == 360:
        s = bins_status(k, policy)
    if s != 360:
        return (s, 0, [], [], [], [], [])
    if policy == 0:
        edges = [0.0] + [width_edge(i, k) for i in range(1, k)] + [1.0]
        which = [width_bin(p[i], k) for i in range(n)]
    else:
        srt = sorted(p[:n])
        cuts = [srt[j * n // k] for j in range(1, k)]
        edges = [0.0] + cuts + [1.0]
        which = [bisect_right(cuts, p[i]) for i in range(n)]
    counts, sp, sy = [0] * k, [0.0] * k, [0.0] * k
    for i in range(n):
        b = which[i]
        counts[b] += 1
        sp[b] += p[i]
        sy[b] += y[i]
    mp = [sp[b] / counts[b] if counts[b] else 0.0 for b in range(k)]
    rate = [sy[b] / counts[b] if counts[b] else 0.0 for b in range(k)]
    occupied = sum(1 for c in counts if c)
    return (360, occupied, edges[:-1], edges[1:], counts, mp, rate)


# ---------------------------------------------------------------- scores

def brier(p, y, n):
    s = 0.0
    for i in range(n):
        d = p[i] - y[i]
        s = fma(d, d, s)
    return s / n


def base_rate(y, n):
    s = 0.0
    for i in range(n):
        s += y[i]
    return s / n


def accuracy(p, y, n):
    return sum(1 for i in range(n) if (p[i] >= 0.5) == (y[i] == 1.0)) / n


EPS = 1e-7


def log_loss(p, y, n, ln=eln):
    s, clipped = 0.0, 0
    for i in range(n):
        q = p[i]
        if q < EPS or q > 1 - EPS:
            clipped += 1
        q = min(max(q, EPS), 1 - EPS)
        s = s - fma(y[i], ln(q), (1.0 - y[i]) * ln(1.0 - q))
    return s / n, clipped


def calibration(bins, n):
    _, _, _, _, counts, mp, rate = bins
    ece = mce = 0.0
    for c, m, r in zip(counts, mp, rate):
        ece += abs(r - m) * c / n
        if c and abs(r - m) > mce:
            mce = abs(r - m)
    return ece, mce


def murphy(p, y, n, bins):
    _, occ, _, _, counts, mp, rate = bins
    bs, b = brier(p, y, n), base_rate(y, n)
    R = Q = 0.0
    for c, m, r in zip(counts, mp, rate):
        if c:
            R = fma(m - r, (m - r) * c, R)
            Q = fma(r - b, (r - b) * c, Q)
    rel, res, unc = R / n, Q / n, b * (1 - b)
    residual = bs - (unc + (rel - res))
    tol = 2.0 ** -50 * (n * bs + occ * (rel + res) + unc)
    return bs, rel, res, unc, b, residual, abs(residual) <= tol


def brier_decomposition(p, y, n, k, policy):
    bins = bins_build(p, y, n, k, policy)
    if bins[0] != 360:
        return ("BrierDecomposition", [bins[0], False, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, False, n, k, 0, policy])
    bs, rel, res, unc, b, resid, cons = murphy(p, y, n, bins)
    return ("BrierDecomposition", [360, True, bs, rel, res, unc, b, resid, cons, n, k, bins[1], policy])


def log_loss_flat(p, y, n):
    s = pairs_status(p, y, n)
    if s != 360:
        return ("LogLossResult", [s, False, 0.0, EPS, 0, n])
    v, clipped = log_loss(p, y, n)
    return ("LogLossResult", [360, True, v, EPS, clipped, n])


def calibration_error(p, y, n, k, policy):
    bins = bins_build(p, y, n, k, policy)
    if bins[0] != 360:
        return ("CalibrationErrorResult", [bins[0], False, 0.0, 0.0, n, k, 0, policy])
    ece, mce = calibration(bins, n)
    return ("CalibrationErrorResult", [360, True, ece, mce, n, k, bins[1], policy])


def reliability_diagram(p, y, n, k, policy):
    s, occ, lo, hi, counts, mp, rate = bins_build(p, y, n, k, policy)
    return ("ReliabilityDiagram", [s, n, k, occ, policy, lo, hi, mp, rate, counts, [c >= 1 for c in counts]])


def metric_value(p, y, n, metric, k, policy):
    def fail(s):
        return ("MetricValue", [s, False, 0.0, metric, n, 0, -1])
    if not 0 <= metric <= 4:
        return fail(369)
    s = pairs_status(p, y, n)
    if s == 360:
        s = bins_status(k, policy)
    if s != 360:
        return fail(s)
    if metric == 4:
        bins = bins_build(p, y, n, k, policy)
        return ("MetricValue", [360, True, calibration(bins, n)[0], 4, n, k, policy])
    value = [lambda: brier(p, y, n), lambda: log_loss(p, y, n)[0], lambda: accuracy(p, y, n),
             lambda: base_rate(y, n)][metric]()
    return ("MetricValue", [360, True, value, metric, n, 0, -1])


def evaluate(p, y, n, k, policy):
    bins = bins_build(p, y, n, k, policy)
    s = bins[0]
    if s != 360:
        return ("EvalReport", [s, n, k, 0, policy, 0.0, 0.0, 0.5, 0.0, False, 0.0, 0.0, 0.0, 0.0, False,
                               0.0, False, EPS, 0, 0.0, 0.0, False])
    bs, rel, res, unc, b, resid, cons = murphy(p, y, n, bins)
    ll, clipped = log_loss(p, y, n)
    ece, mce = calibration(bins, n)
    return ("EvalReport", [360, n, k, bins[1], policy, b, accuracy(p, y, n), 0.5, bs, True, rel, res, unc, resid,
                           cons, ll, True, EPS, clipped, ece, mce, True])


# ---------------------------------------------------------------- bootstrap

MASK = (1 << 64) - 1


def philox(ctr, key):
    """Philox-4x64-10 from the round: (hi(M1 c2) ^ c1 ^ k0, lo(M1 c2), hi(M0 c0) ^ c3 ^ k1, lo(M0 c0))."""
    c0, c1, c2, c3 = ctr
    k0, k1 = key
    for r in range(10):
        if r:
            k0, k1 = (k0 + 0x9E3779B97F4A7C15) & MASK, (k1 + 0xBB67AE8584CAA73B) & MASK
        a, b = 0xD2E7470EE14C6C93 * c0, 0xCA5A826395121157 * c2
        c0, c1, c2, c3 = (b >> 64) ^ c1 ^ k0, b & MASK, (a >> 64) ^ c3 ^ k1, a & MASK
    return [c0, c1, c2, c3]


def fnv1a64(text, seed):
    h = 0xCBF29CE484222325
    for byte in abs(seed).to_bytes(8, "little") + text.encode():
        h = ((h ^ byte) * 0x100000001B3) & MASK
    return h


STREAM = fnv1a64("evaluation.bootstrap.v1", 0) % 65527 + 8


def draw_index(seed, s, n, cache={}):
    key = (seed, s >> 2)
    if key not in cache:
        cache[key] = philox([0, STREAM, s >> 2, 0], [seed, 0])
    u = (cache[key][s & 3] >> 11) * 2.0 ** -53
    return max(0, min(int(u * n), n - 1))


def quantile(sorted_values, q):
    m = len(sorted_values)
    if m == 0:
        return 0.0
    if m == 1:
        return sorted_values[0]
    h = min(max(q, 0.0), 1.0) * (m - 1)
    k = int(h)
    if k >= m - 1:
        return sorted_values[-1]
    return sorted_values[k] + (h - k) * (sorted_values[k + 1] - sorted_values[k])


def bootstrap_draw_index(r, i, n):
    if r < 0 or i < 0 or n < 1 or i >= n:
        return -1
    v = (r * n + i) & MASK
    return v - (1 << 64) if v >> 63 else v


def min_replicates(alpha):
    if not math.isfinite(alpha) or alpha <= 0 or alpha >= 1 or alpha * 2 ** 20 < 2:
        return 0
    # the smallest B with alpha * B >= 2 in Float64, found by counting up
    b = 1
    while alpha * b < 2:
        b += 1
    return b


def bootstrap(p, y, n, metric, k, policy, replicates, alpha, seed):
    def fail(s, late=False):
        return ("MetricCI", [s, False, 0.0, 0.0, 0.0, alpha if late else 0.0, metric, n, replicates,
                             min_replicates(alpha) if late else 0, seed, 0, -1, 0, 0, False])
    if not 0 <= metric <= 4:
        return fail(369)
    s = pairs_status(p, y, n)
    if s == 360:
        s = bins_status(k, policy)
    if s != 360:
        return fail(s)
    if not 1 <= replicates <= 2 ** 20:
        return fail(371)
    if not 0 < alpha < 1:
        return fail(370)
    if seed < 0:
        return fail(372)
    if alpha * replicates < 2:
        return fail(371, True)
    if not resample_work_fits(replicates, n, k, metric, policy):
        return fail(373, True)
    point = metric_value(p, y, n, metric, k, policy)[1]
    values = []
    for r in range(replicates):
        idx = [draw_index(seed, r * n + i, n) for i in range(n)]
        values.append(metric_value([p[j] for j in idx], [y[j] for j in idx], n, metric, k, policy)[1][2])
    values.sort()
    distinct = 1 + sum(1 for a, b in zip(values, values[1:]) if a != b)
    lo, hi = quantile(values, alpha * 0.5), quantile(values, 1 - alpha * 0.5)
    return ("MetricCI", [360, True, point[2], lo, hi, alpha, metric, n, replicates, min_replicates(alpha), seed,
                         point[5], point[6], n * replicates, distinct, lo <= point[2] <= hi])


# ---------------------------------------------------------------- tables

F, I, L = "f", "i", "l"
FUNCTIONS = {
    "evaluation.contract": {
        "eval_status_name": ([I], status_name),
        "eval_status_is_ok": ([I], lambda c: c == 360),
        "eval_bin_policy_name": ([I], policy_name),
        "eval_metric_name": ([I], metric_name),
        "eval_metric_higher_is_better": ([I], lambda m: m == 2),
        "eval_finite": ([F], math.isfinite),
        "eval_pairs_status": ([L, L, I], pairs_status),
        "eval_scores_status": ([L, I], scores_status),
        "eval_bins_status": ([I, I], bins_status),
        "eval_ece_comparable": ([I, I, I, I], ece_comparable),
        "eval_log2_ceil": ([I], log2_ceil),
        "eval_work_fits": ([I, I, I], work_fits),
        "eval_resample_work_fits": ([I, I, I, I, I], resample_work_fits),
    },
    "evaluation.scores": {
        "brier_decomposition_flat": ([L, L, I, I, I], brier_decomposition),
        "log_loss_flat": ([L, L, I], log_loss_flat),
        "calibration_error_flat": ([L, L, I, I, I], calibration_error),
        "reliability_diagram_flat": ([L, L, I, I, I], reliability_diagram),
        "metric_value_flat": ([L, L, I, I, I, I], metric_value),
        "evaluate_flat": ([L, L, I, I, I], evaluate),
    },
    "evaluation.resample": {
        "bootstrap_draw_index": ([I, I, I], bootstrap_draw_index),
        "bootstrap_min_replicates": ([F], min_replicates),
        "bootstrap_metric_ci_flat": ([L, L, I, I, I, I, I, F, I], bootstrap),
    },
}


def reply(module, function, args_text):
    return call(FUNCTIONS[module], function, args_text)


# ---------------------------------------------------------------- independent checks

def generator_checks(c):
    kat = [0x16554d9eca36314c, 0xdb20fe9d672d0fdc, 0xd7e772cee186176b, 0x7e68b68aec7ba23b]
    c.true("philox4x64-10 published all-zero block", philox([0, 0, 0, 0], [0, 0]) == kat,
           philox([0, 0, 0, 0], [0, 0]), kat)
    c.true("stream word", STREAM == 33544, STREAM, 33544)
    c.true("fnv1a64 of 'abc', seed 0", fnv1a64("abc", 0) == 0xAB20DCDB6214056B, hex(fnv1a64("abc", 0)),
           "0xab20dcdb6214056b")
    import numpy as np
    for seed, block in ((0, 0), (5, 3), (2 ** 63 - 1, 2 ** 40 + 7)):
        ctr = [0, STREAM, block, 0]
        before = (sum(x << (64 * i) for i, x in enumerate(ctr)) - 1) % (1 << 256)
        ref = [int(x) for x in np.random.Philox(counter=before, key=seed).random_raw(4)]
        c.true("philox block seed %d counter %d (numpy)" % (seed, block), ref == philox(ctr, [seed, 0]),
               philox(ctr, [seed, 0]), ref)


def reference_checks(c):
    """Score rows against scikit-learn, the quantile against statistics. The
    runtime's ln is good to about ten digits of the argument's logarithm, so
    log losses agree within 1e-9 (relative above 1)."""
    from sklearn.metrics import brier_score_loss
    from sklearn.metrics import log_loss as sk_log_loss
    if not os.path.exists(os.path.join(TESTS_DIR, case_file("evaluation.scores"))):
        return
    for suite, calls in read_cases(os.path.join(TESTS_DIR, case_file("evaluation.scores")), "evaluation.scores"):
        for no, mod, function, args, expectation in calls:
            if function not in ("evaluate_flat", "log_loss_flat") or not expectation.startswith("ok "):
                continue
            fields = json.loads(expectation[3:])["v"]
            a = split_array(args)
            p, y, n = decode_typed("L", a[0]), decode_typed("L", a[1]), decode_typed("I", a[2])
            if fields[0] != 360:
                continue
            if function == "evaluate_flat":
                bs, ll = fields[8], fields[15]
                ref = brier_score_loss(y[:n], p[:n])
                c.true("line %d brier vs sklearn" % no, abs(bs - ref) <= 1e-12 * max(1.0, ref), bs, ref)
            else:
                ll = fields[2]
            ref = sk_log_loss(y[:n], p[:n], eps=1e-7, labels=[0.0, 1.0])
            c.true("line %d log loss vs sklearn" % no, abs(ll - ref) <= 1e-9 * max(1.0, ref), ll, ref)
            libm = log_loss(p, y, n, ln=math.log)[0]
            c.true("line %d log loss vs libm log" % no, abs(ll - libm) <= 1e-9 * max(1.0, libm), ll, libm)
    data = [0.3, 0.1, 0.7, 0.25, 0.9, 0.4, 0.55]
    srt = sorted(data)
    ref = statistics.quantiles(data, n=4, method="inclusive")
    got = [quantile(srt, q) for q in (0.25, 0.5, 0.75)]
    c.true("quantile rule vs statistics.quantiles", all(abs(a - b) <= 1e-15 for a, b in zip(got, ref)), got, ref)


def main():
    if len(sys.argv) == 5 and sys.argv[1] == "--print":
        print(reply(sys.argv[2], sys.argv[3], sys.argv[4]))
        return
    c = Checker([case_file(m) for m in MODULES if os.path.exists(os.path.join(TESTS_DIR, case_file(m)))])
    for module in MODULES:
        path = os.path.join(TESTS_DIR, case_file(module))
        if not os.path.exists(path):
            continue
        for suite, calls in read_cases(path, module):
            for no, mod, function, args, expectation in calls:
                if mod not in FUNCTIONS or function == "raw" or expected_of(expectation) is None:
                    continue
                got = reply(mod, function, args)
                c.equal("%s:%d %s %s" % (mod, no, function, args[:60]), got, expectation)
    generator_checks(c)
    reference_checks(c)
    c.finish()


if __name__ == "__main__":
    main()
