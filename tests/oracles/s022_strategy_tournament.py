#!/usr/bin/python3
"""Replays tests/library/s022/strategy.tournament.cases against models written
from the module's rules and independent references:

- method names, pair counts, cell positions, block statuses and work charges
  from their formulas (integers, exact);
- refused PairedDiff, PairedBootstrap and Tournament records from their fill
  rules (echoes, zeros, false, empty lists, -1);
- paired tests: row means as ordered sums over the count, variances from
  statistics.variance (exact rationals), the standard error and t from their
  definitions, p-values from scipy.stats.ttest_rel, the zero-spread rule with
  an exact fused multiply-add, t quantiles from scipy.stats.t.ppf;
- bootstrap intervals from a Philox-4x64-10 model (Random123's constants,
  checked on its known-answer block and against numpy.random.Philox), the
  FNV-1a 64 stream id and the linear-interpolation quantile, bit for bit;
- tournaments: pairwise p-values from ttest_rel, corrections and reject
  flags from statsmodels' multipletests (bonferroni, holm, fdr_bh), then the
  verdicts, counts, ranks, tiers and champion from the ranking rules.

Only the fields that the case file writes out are compared (an `ok` line
whole, a `prefix` or `contains` line as text); SciPy-derived numbers that
agree only to about 1e-9 are kept out of the file.

With --fill, rewrites `?`, `prefix ?` and `contains ?` expectation lines.
"""
import itertools
import json
import math
import os
import statistics
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from checks import TESTS_DIR, Checker, Refused, read_cases, typed_arguments  # noqa: E402
from forecast_evaluation_models import philox4x64_10  # noqa: E402
from simcore import fma, ftext  # noqa: E402

import scipy.stats  # noqa: E402
from statsmodels.stats.multitest import multipletests  # noqa: E402

CASES = "library/s022/strategy.tournament.cases"
MODULE = "strategy.tournament"
M64 = (1 << 64) - 1
CEIL = 1 << 29
METHODS = {0: "bonferroni", 1: "holm_bonferroni_step_down", 2: "benjamini_hochberg_step_up"}
SM_METHODS = {0: "bonferroni", 1: "holm", 2: "fdr_bh"}


class Record:
    def __init__(self, tag, fields):
        self.tag, self.fields = tag, fields


def text(v):
    if isinstance(v, Record):
        return '{"__corvane_struct":"%s","v":[%s]}' % (v.tag, ",".join(text(f) for f in v.fields))
    if isinstance(v, bool):
        return "true" if v else "false"
    if isinstance(v, int):
        return str(v)
    if isinstance(v, float):
        return ftext(v)
    if isinstance(v, str):
        return json.dumps(v)
    if isinstance(v, list):
        return "[" + ",".join(text(x) for x in v) + "]"
    raise TypeError(v)


def fnv1a64(name, seed=0):
    h = 0xCBF29CE484222325
    for k in range(8):
        h = ((h ^ ((abs(seed) >> (8 * k)) & 0xFF)) * 0x100000001B3) & M64
    for b in name.encode():
        h = ((h ^ b) * 0x100000001B3) & M64
    return h


BOOT_STREAM = fnv1a64("evaluation.bootstrap.v1") % 65527 + 8


# ---- small functions -----------------------------------------------------

def method_name(code):
    return METHODS.get(code, "unknown_method")


def pair_count(P):
    return P * (P - 1) // 2 if 2 <= P <= 1024 else -1


def outcome_cell(p, s, S):
    if p < 0 or s < 0 or S <= 0 or s >= S or p > CEIL // S:
        return -1
    return p * S + s if p * S + s <= CEIL else -1


def block_status(outs, P, S):
    if not 1 <= P <= 1024:
        return 462 if P <= 0 else 454
    if not 2 <= S <= 4096:
        return 461 if S < 2 else 454
    if P * S != len(outs):
        return 456
    return 450 if all(math.isfinite(x) for x in outs) else 451


def work_charge(P, S):
    if not (2 <= P <= 1024 and 2 <= S <= 4096):
        return -1
    charge = P * (16 * S + (1 << 20)) + P * (P - 1) // 2 * (32 * S + 2048)
    return charge if charge <= CEIL else -1


def level_ok(x):
    return 0 < x < 1


# ---- statistics of rows ----------------------------------------------------

def mean(values):
    s = 0.0
    for x in values:
        s += x
    return s / len(values)


def variance(values, m):
    if not math.isfinite(m):
        return math.nan
    try:
        return float(statistics.variance(values))
    except OverflowError:
        return math.inf


def agrees(n, x, y, tol):
    allowance = fma(abs(x), (n + 256) * 2.0 ** -52, tol)
    return abs(x - y) <= allowance


def paired(a, b, tol):
    """The paired test of two rows: None when it does not run, else a dict."""
    n = len(a)
    d = [x - y for x, y in zip(a, b)]
    if not all(math.isfinite(x) for x in d):
        return None
    ma, mb, m = mean(a), mean(b), mean(d)
    if not all(math.isfinite(x) for x in (ma, mb, m)):
        return None
    va, vb, v = variance(a, ma), variance(b, mb), variance(d, m)
    if not all(math.isfinite(x) for x in (va, vb, v, va + vb)):
        return None
    out = dict(ma=ma, mb=mb, va=va, vb=vb, m=m, v=v, w=va + vb, d=d, zero=v / n == 0)
    if out["zero"]:
        out.update(se=0.0, has_t=False, t=0.0, p=1.0 if agrees(n, m, 0.0, tol) else 0.0)
    else:
        se = math.sqrt(v / n)
        t, p = scipy.stats.ttest_rel(a, b)
        out.update(se=se, has_t=True, t=m / se, p=float(p))
    return out


def t_interval(values, level):
    n = len(values)
    m = mean(values)
    se = math.sqrt(variance(values, m) / n)
    crit = float(scipy.stats.t.ppf(0.5 + level / 2, n - 1))
    hw = crit * se
    return crit, m - hw, m + hw, hw


# ---- records ---------------------------------------------------------------

def pair_refused(status, a, b, S, level, alpha, higher, charge=-1):
    return [status, 0, False, False, a, b, S, level, alpha, higher, False, 0.0, 0.0, 0.0, 0.0,
            False, 0.0, False, 0.0, 0.0, False, 0.0, False, False, 0.0, False, 0.0, False, 0.0, False,
            False, 0.0, False, 0.0, 0.0, False, 0.0, False, charge]


def paired_diff(outs, P, S, a, b, level, alpha, higher, tol):
    refused = lambda st: Record("PairedDiff", pair_refused(st, a, b, S, level, alpha, higher))  # noqa: E731
    st = block_status(outs, P, S)
    if st != 450:
        return refused(st)
    if not (0 <= a < P and 0 <= b < P):
        return refused(453)
    if a == b:
        return refused(478)
    if not (level_ok(level) and level_ok(alpha)):
        return refused(469)
    if not (math.isfinite(tol) and tol >= 0):
        return refused(470)
    charge = work_charge(2, S)
    pt = paired(outs[a * S:(a + 1) * S], outs[b * S:(b + 1) * S], tol)
    if pt is None:
        return Record("PairedDiff", pair_refused(451, a, b, S, level, alpha, higher, charge))
    ratio = pt["w"] / pt["v"] if pt["v"] > 0 else 0.0
    verdict = 1 if (pt["p"] > alpha or pt["m"] == 0) else (2 if (pt["m"] > 0) == higher else 3)
    crit, lo, hi, hw = t_interval(pt["d"], level)
    return Record("PairedDiff", [
        450, verdict, True, False, a, b, S, level, alpha, higher, True,
        pt["ma"], pt["mb"], pt["va"], pt["vb"], True, pt["m"], True, pt["v"], pt["w"],
        ratio > 0, ratio, pt["w"] > pt["v"], True, pt["se"], pt["has_t"], pt["t"], True, pt["p"], pt["zero"],
        True, crit, True, lo, hi, True, hw, hi < 0 or lo > 0, charge])


def quantile(values, q):
    s = sorted(x for x in values if math.isfinite(x))
    if not s:
        return 0.0
    q = min(max(q, 0.0), 1.0)
    pos = q * (len(s) - 1)
    k = int(pos)
    if k >= len(s) - 1:
        return s[-1]
    return s[k] + (pos - k) * (s[k + 1] - s[k])


def word(seed, position):
    return philox4x64_10([0, BOOT_STREAM, position >> 2, 0], [seed, 0])[position & 3]


def bootstrap(outs, P, S, a, b, alpha, B, seed):
    fields = [0, False, a, b, S, B, seed, alpha, 0.0, 0.0, 0.0, False, False, 0, "philox4x64-10/v1"]

    def refused(st):
        fields[0] = st
        return Record("PairedBootstrap", fields)
    st = block_status(outs, P, S)
    if st != 450:
        return refused(st)
    if not (0 <= a < P and 0 <= b < P):
        return refused(453)
    if a == b:
        return refused(478)
    if not level_ok(alpha):
        return refused(469)
    if B < 1:
        return refused(452)
    if B > 1048576:
        return refused(454)
    if seed < 0:
        return refused(458)
    if B > CEIL // S or B * S > (1 << 23):
        return refused(455)
    d = [outs[a * S + k] - outs[b * S + k] for k in range(S)]
    m = mean(d) if all(math.isfinite(x) for x in d) else math.inf
    if not math.isfinite(m):
        return refused(451)
    means = []
    for r in range(B):
        s = 0.0
        for k in range(S):
            u = (word(seed, r * S + k) >> 11) * 2.0 ** -53
            s += d[min(int(u * S), S - 1)]
        means.append(s / S)
    lo, hi = quantile(means, alpha * 0.5), quantile(means, 1 - alpha * 0.5)
    return Record("PairedBootstrap", [450, True, a, b, S, B, seed, alpha, m, lo, hi, lo > 0 or hi < 0,
                                      lo <= m <= hi, B * S, "philox4x64-10/v1"])


def tournament_refused(status, P, S, level, alpha, method, higher, tol):
    return Record("Tournament", [status, False, 0, False, False, -1, P, S, level, alpha, tol, higher, method,
                                 method_name(method), 0, 0, 0, 0, 0, 0, 0] + [[] for _ in range(17)] +
                  [False, 0.0, False, True, -1])


def rank(outs, P, S, level, alpha, method, higher, tol):
    refused = lambda st: tournament_refused(st, P, S, level, alpha, method, higher, tol)  # noqa: E731
    if method not in METHODS:
        return refused(481)
    st = block_status(outs, P, S)
    if st != 450:
        return refused(st)
    if P < 2:
        return refused(462)
    if not (level_ok(level) and level_ok(alpha)):
        return refused(469)
    if not (math.isfinite(tol) and tol >= 0):
        return refused(470)
    charge = work_charge(P, S)
    if charge < 0:
        return refused(455)
    rows = [outs[p * S:(p + 1) * S] for p in range(P)]
    ivals = [t_interval(r, level) for r in rows]
    pairs = list(itertools.combinations(range(P), 2))
    tests = [paired(rows[i], rows[j], tol) for i, j in pairs]
    if any(t is None for t in tests):
        return refused(451)
    raw = [t["p"] for t in tests]
    reject, adjusted = multipletests(raw, alpha, SM_METHODS[method])[:2]
    beaten_by, beats, verdicts = [0] * P, [0] * P, []
    for (i, j), t, rej in zip(pairs, tests, reject):
        v = 1 if (not rej or t["m"] == 0) else (2 if (t["m"] > 0) == higher else 3)
        verdicts.append(v)
        if v == 2:
            beats[i] += 1
            beaten_by[j] += 1
        elif v == 3:
            beats[j] += 1
            beaten_by[i] += 1
    ranks = [x + 1 for x in beaten_by]
    undominated = beaten_by.count(0)
    significant = int(sum(bool(r) for r in reject))
    ratios = [t["w"] / t["v"] for t in tests if t["v"] > 0 and t["w"] / t["v"] > 0]
    champions = [p for p in range(P) if beaten_by[p] == 0 and beats[p] == P - 1]
    if significant == 0:
        verdict, winner = 1, -1
    elif champions and undominated == 1:
        verdict, winner = 2, champions[-1]
    else:
        verdict, winner = 0, -1
    return Record("Tournament", [
        450, True, verdict, verdict != 0, winner >= 0, winner, P, S, level, alpha, tol, higher, method,
        method_name(method), len(pairs), significant, sum(p <= alpha for p in raw), 0,
        sum(t["zero"] for t in tests), undominated, len(set(ranks)),
        [mean(r) for r in rows], [variance(r, mean(r)) for r in rows], [True] * P,
        [iv[1] for iv in ivals], [iv[2] for iv in ivals], ranks, beaten_by, beats,
        [i for i, _ in pairs], [j for _, j in pairs], [t["m"] for t in tests], raw,
        [float(x) for x in adjusted], [bool(x) for x in reject], verdicts, [t["v"] for t in tests],
        [t["w"] for t in tests], bool(ratios), min(ratios) if ratios else 0.0,
        all(t["w"] > t["v"] for t in tests), True, charge])


MODELS = {
    "tourney_method_name": method_name,
    "tourney_pair_count": pair_count,
    "tourney_outcome_cell": outcome_cell,
    "tourney_outcome_status": block_status,
    "tourney_work_charge": work_charge,
    "tourney_paired_diff_flat": paired_diff,
    "tourney_paired_bootstrap_flat": bootstrap,
    "tourney_rank_flat": rank,
}


# Argument kinds: L list of Float64, I Int, F Float64, B Bool.
KINDS = {
    "tourney_method_name": "I", "tourney_pair_count": "I", "tourney_outcome_cell": "III",
    "tourney_outcome_status": "LII", "tourney_work_charge": "II",
    "tourney_paired_diff_flat": "LIIIIFFBF", "tourney_paired_bootstrap_flat": "LIIIIFII",
    "tourney_rank_flat": "LIIFFIBF",
}


def model(function, args):
    """The function's answer, its arguments read as the library reads them
    (Refused where it refuses one)."""
    return MODELS[function](*typed_arguments(KINDS[function], args))


# Which fields a prefix / contains line writes: SciPy-exact ones only.
def prefix_fields(rec):
    if rec.tag == "Tournament":
        return rec.fields[:21]
    return rec.fields[:31] if rec.fields[29] else rec.fields[:28]


def contains_fields(rec, tail):
    if rec.tag == "Tournament" and not tail:
        return rec.fields[26:31]
    return rec.fields[35:] if rec.tag == "Tournament" else rec.fields[32:]


def prefix_text(rec):
    return '{"result":{"__corvane_struct":"%s","v":[%s,' % (rec.tag, ",".join(text(f) for f in prefix_fields(rec)))


# A Tournament's `contains` line holds its rank lists (fields 27 to 31) or,
# as the record's tail, fields 36 to 43; a PairedDiff's holds fields 33 to 39.
def contains_text(rec, tail=False):
    end = "," if rec.tag == "Tournament" and not tail else "]}}"
    return "," + ",".join(text(f) for f in contains_fields(rec, tail)) + end


def expectation(function, args, kind, line=""):
    got = model(function, args)
    if kind == "prefix":
        return "prefix " + prefix_text(got)
    if kind == "contains":
        tail = line.strip() == "contains ??" or line.endswith("]}}")
        return "contains " + contains_text(got, tail)
    return "ok " + text(got)


def fill(path):
    out, pending = [], None
    with open(path, encoding="utf-8") as f:
        for raw in f:
            line = raw.rstrip("\n")
            if pending and line.strip() in ("?", "prefix ?", "contains ?", "contains ??"):
                kind = line.split(" ")[0] if " " in line else "ok"
                line = expectation(pending[0], pending[1], kind, line)
                pending = None
            elif line and not line.startswith(("#", "==", "module ")):
                if pending is None:
                    name, _, args = line.partition(" ")
                    pending = (name, args) if name in MODELS else ("", "")
                else:
                    pending = None
            out.append(line)
    with open(path, "w", encoding="utf-8") as f:
        f.write("\n".join(out) + "\n")


def main():
    path = os.path.join(TESTS_DIR, CASES)
    if "--fill" in sys.argv:
        fill(path)
        return
    c = Checker([CASES])
    kat = [0x16554d9eca36314c, 0xdb20fe9d672d0fdc, 0xd7e772cee186176b, 0x7e68b68aec7ba23b]
    c.true("philox4x64-10 known-answer block", philox4x64_10([0, 0, 0, 0], [0, 0]) == kat,
           philox4x64_10([0, 0, 0, 0], [0, 0]), kat)
    c.equal("bootstrap stream id", BOOT_STREAM, 33544, literal="")
    try:
        import numpy as np
        # numpy advances the counter before it draws: start one below (0, stream, 0, 0)
        before = (BOOT_STREAM << 64) - 1
        bg = np.random.Philox(counter=before, key=7)
        got = [int(x) for x in bg.random_raw(4)]
        c.true("numpy Philox agrees on the first bootstrap block", got == [word(7, q) for q in range(4)],
               got, [word(7, q) for q in range(4)])
    except ImportError:
        pass
    for _suite, calls in read_cases(path, MODULE):
        for no, mod, function, args, line in calls:
            if mod != MODULE or function not in MODELS:
                continue
            kind = line.split(" ")[0]
            if kind not in ("ok", "prefix", "contains"):
                continue
            where = "line %d %s %s" % (no, function, args[:60])
            try:
                got = expectation(function, args, kind, line)
            except Refused:
                got = "generic"
            c.equal(where, got, line, literal=line)
    c.finish()


if __name__ == "__main__":
    main()
