#!/usr/bin/python3
"""retrieval.score and retrieval.fuse of worker_s020 as models written from
their documented rules: Python's stable sort for the ranking, fused
multiply-adds exactly through fractions (hybrid blend, MMR scores), a dict
in first-appearance order for the fusion's document table, the pairwise
addition order of the reciprocal-rank terms and the provenance check.
Arguments are read strictly, as the worker reads them (checks.wire_call_model).

Run with no arguments: replays both case files under tests/library/s020 and
checks every ok, nonfinite, generic, arity and unknown expectation; then
checks the fused scores of the documented example against exact fractions
and the ranking against numpy.lexsort (score down, then key, then position)
on random ties.
With --fill <file>, writes the model's expectation after each lone "?".
"""
import math
import os
import random
import sys
from fractions import Fraction

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from checks import Checker, TESTS_DIR, fill_cases, replay_cases, wire_call_model  # noqa: E402
from simcore import fma  # noqa: E402
from s020_wire import Generic, Record, text  # noqa: E402

CEIL = 2 ** 22
MAX_ORD = 2 ** 52
NAMES = ["ok", "no_lanes_to_fuse", "lane_count_does_not_match_lane_lengths", "declared_count_exceeds_payload",
         "document_ordinal_out_of_range", "one_lane_ranks_a_document_twice", "dimension_exceeds_retrieval_ceiling",
         "weight_outside_unit_interval", "non_finite_score", "rrf_k_not_positive", "invalid_shape", "negative_top_k",
         "count_not_a_subset_of_its_total", "attribution_does_not_reproduce_fused_score"]


def fin(x):
    return math.isfinite(x)


def rank_order(scores, keys):
    if len(keys) != len(scores) or not all(fin(s) for s in scores):
        return []
    return sorted(range(len(scores)), key=lambda i: (-scores[i], keys[i]))


def truncation(count, top_k):
    if top_k < 0:
        return -1
    if count <= 0:
        return 0
    return count if top_k == 0 else min(top_k, count)


def all_tied(values, n):
    return n >= 2 and all(values[i] == values[0] for i in range(1, n))


def hybrid_refused(status):
    return Record("HybridRanking", status, 0, 0, 0.0, False, False, -1.0, [], [], [], [], [])


def hybrid(first, second, count, w, top_k):
    if count < 0:
        return hybrid_refused(210)
    if top_k < 0:
        return hybrid_refused(211)
    if count > CEIL:
        return hybrid_refused(206)
    if len(first) < count or len(second) < count:
        return hybrid_refused(203)
    if w < 0 or w > 1:
        return hybrid_refused(207)
    if not all(fin(first[i]) and fin(second[i]) for i in range(count)):
        return hybrid_refused(208)
    v = 1 - w
    fused = [fma(w, first[i], v * second[i]) for i in range(count)]
    a = [w * first[i] for i in range(count)]
    b = [v * second[i] for i in range(count)]
    order = rank_order(fused, list(range(count)))[:truncation(count, top_k)]
    res = -1.0
    for i in order:
        s = abs(a[i]) + abs(b[i])
        r = 0.0 if s == 0 else abs(fused[i] - (a[i] + b[i])) / s
        if r > res or res == -1.0:
            res = r
    return Record("HybridRanking", 200, count, len(order), w, all_tied(first, count), all_tied(second, count), res,
                  order, [fused[i] for i in order], [a[i] for i in order], [b[i] for i in order],
                  [0 if a[i] > b[i] else 1 if a[i] < b[i] else -1 for i in order])


def mmr_refused(status):
    return Record("MMRSelection", status, 0, 0, 0.0, [], [], [], [], [])


def mmr(rel, sim, count, top_k, lam):
    if count < 0:
        return mmr_refused(210)
    if top_k < 0:
        return mmr_refused(211)
    if count > CEIL:
        return mmr_refused(206)
    if len(rel) < count:
        return mmr_refused(203)
    if len(sim) != count * count:
        return mmr_refused(210)
    if lam < 0 or lam > 1:
        return mmr_refused(207)
    if not all(fin(rel[i]) for i in range(count)) or not all(fin(s) for s in sim):
        return mmr_refused(208)
    v = 1 - lam
    red = [None] * count
    picked = set()
    rows = []
    for _ in range(truncation(count, top_k)):
        best = None
        for j in range(count):
            if j in picked:
                continue
            pen = red[j] if red[j] is not None else 0.0
            sc = fma(lam, rel[j], -(pen * v))
            if best is None or sc > best[1]:
                best = (j, sc, pen)
        j, sc, pen = best
        rows.append((j, sc, rel[j], pen, red[j] is not None))
        picked.add(j)
        for i in range(count):
            if i not in picked:
                s = sim[i * count + j]
                if red[i] is None or s > red[i]:
                    red[i] = s
    return Record("MMRSelection", 200, count, len(rows), lam, *[[r[k] for r in rows] for k in range(5)])


def quality(ca, cb, tab, cc, tc):
    if min(ca, cb, tab, cc, tc) < 0 or ca > tab or cb > tab or cc > tc:
        return Record("RetrievalQuality", 212, 0.0, False, 0.0, False, 0.0, False, 0, 0)
    return Record("RetrievalQuality", 200, ca / tab if tab else 0.0, tab > 0, cb / tab if tab else 0.0, tab > 0,
                  cc / tc if tc else 0.0, tc > 0, tab, tc)


SCORE = {
    "retrieval_status_name": ("i", (), lambda c: NAMES[c - 200] if 200 <= c <= 213 else "unknown"),
    "retrieval_finite": ("f", (), fin),
    "retrieval_rank_order": (["fl", "il"], (), rank_order),
    "retrieval_truncation": ("ii", (), truncation),
    "hybrid_rank_flat": (["fl", "fl", "i", "f", "i"], (), hybrid),
    "mmr_select_flat": (["fl", "fl", "i", "i", "f"], (), mmr),
    "retrieval_quality_flat": ("iiiii", (), quality),
    "retrieval_ceiling_report": ("", (), lambda: [CEIL, CEIL, MAX_ORD, 2 ** 26]),
}

# ---------------------------------------------------------------- fusion


def validate(docs, lens, lanes, k, top_k):
    if lanes == 0:
        return 201
    if lanes < 0 or len(lens) != lanes:
        return 202
    if lanes > CEIL:
        return 206
    if top_k < 0:
        return 211
    if not (fin(k) and k > 0):
        return 209
    total = 0
    for n in lens:
        if n < 0:
            return 202
        total += n
        if n > CEIL or total > CEIL:
            return 206
    if len(docs) != total:
        return 203
    if any(d < 0 or d > MAX_ORD for d in docs):
        return 204
    return 200


def lanes_of(docs, lens):
    out, at = [], 0
    for n in lens:
        out.append(docs[at:at + n])
        at += n
    return out


def accumulate(docs, lens, k):
    """{ordinal: [score, hits, best_lane, best_rank]} in first-appearance order,
    or a refusal status."""
    table, pending = {}, {}
    for lane, ranked in enumerate(lanes_of(docs, lens)):
        if len(set(ranked)) != len(ranked):
            return 205
        for p, d in enumerate(ranked):
            r = p + 1
            e = table.setdefault(d, [0.0, 0, lane, r])
            e[1] += 1
            if r < e[3]:
                e[2], e[3] = lane, r
            if d not in pending:
                pending[d] = r
            else:
                e[0] = (1 / (k + r) + 1 / (k + pending.pop(d))) + e[0]
    for d, r in pending.items():
        table[d][0] = table[d][0] + 1 / (r + k)
    if not all(fin(e[0]) for e in table.values()):
        return 208
    return table


def fused_rows(docs, lens, k, top_k):
    table = accumulate(docs, lens, k)
    if isinstance(table, int):
        return table
    ords = list(table)
    order = rank_order([table[d][0] for d in ords], ords)
    return table, [ords[g] for g in order[:truncation(len(ords), top_k)]]


def fuse(docs, lens, lanes, k, top_k):
    s = validate(docs, lens, lanes, k, top_k)
    got = fused_rows(docs, lens, k, top_k) if s == 200 else s
    if isinstance(got, int):
        return Record("Fusion", got, 0, 0, 0, 0, 0.0, [], [], [], [], [], [])
    table, top = got
    chosen = set(top)
    return Record("Fusion", 200, lanes, sum(1 for n in lens if n == 0), len(table), len(top), k, top,
                  [table[d][0] for d in top], [table[d][1] for d in top], [table[d][2] for d in top],
                  [table[d][3] for d in top], [sum(1 for d in ranked if d in chosen) for ranked in lanes_of(docs, lens)])


def provenance(docs, lens, lanes, k, top_k):
    s = validate(docs, lens, lanes, k, top_k)
    got = fused_rows(docs, lens, k, top_k) if s == 200 else s
    refused = lambda st: Record("Provenance", st, 0, 0, 0, -1.0, [], [], [], [], [], [])  # noqa: E731
    if isinstance(got, int):
        return refused(got)
    table, top = got
    row_of = {d: i for i, d in enumerate(top)}
    entries = []
    for lane, ranked in enumerate(lanes_of(docs, lens)):
        for p, d in enumerate(ranked):
            if d in row_of:
                entries.append((row_of[d], lane, d, p + 1))
    entries.sort(key=lambda e: e[0])  # stable: lane order within a row
    res = -1.0
    for row, d in enumerate(top):
        cs = [1 / (k + e[3]) for e in entries if e[0] == row]
        total = absum = 0.0
        for c in cs:
            total, absum = c + total, abs(c) + absum
        gap = 0.0 if absum == 0 else abs(total - table[d][0]) / absum
        if gap > (len(cs) * 8.0) * 2.220446049250313e-16:
            return refused(213)
        if gap > res or res == -1.0:
            res = gap
    return Record("Provenance", 200, len(entries), len(table), len(top), res, [e[2] for e in entries],
                  [e[1] for e in entries], [e[3] for e in entries], [1 / (k + e[3]) for e in entries],
                  [table[e[2]][0] for e in entries], [e[0] for e in entries])


FUSE = {
    "rrf_fuse_flat": (["il", "il", "i", "f", "i"], (), fuse),
    "rrf_provenance_flat": (["il", "il", "i", "f", "i"], (), provenance),
}

TABLE = {"retrieval.score": SCORE, "retrieval.fuse": FUSE}
MODEL = wire_call_model(TABLE, text, (Generic,))  # arguments read strictly


def case_file(module):
    return os.path.join(TESTS_DIR, "library", "s020", module + ".cases")


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "--fill":
        fill_cases(sys.argv[2], MODEL)
        return
    c = Checker()
    replay_cases(c, list(TABLE), case_file, MODEL)
    # The documented fused scores are the exact sums rounded as stated.
    f = Fraction
    c.true("1/61 + 1/62 rounded once per step", (1 / 61 + 1 / 62) + 0.0 == 0.03252247488101534,
           (1 / 61 + 1 / 62), 0.03252247488101534)
    c.true("fused score within an ulp of the exact sum",
           abs(f(0.03252247488101534) - (f(1, 61) + f(1, 62))) <= f(math.ulp(0.0325)), 0.03252247488101534,
           "1/61 + 1/62")
    try:
        import numpy as np
    except ImportError:
        c.finish()
    rng = random.Random(20)
    for n in (1, 2, 7, 100, 1000):
        scores = [rng.choice([0.5, -0.0, 0.0, 1.25, -3.0]) for _ in range(n)]
        keys = [rng.randrange(-3, 4) for _ in range(n)]
        expect = np.lexsort((np.arange(n), np.array(keys), -np.array(scores))).tolist()
        c.true("ranking of %d tied scores vs numpy" % n, rank_order(scores, keys) == expect, "model", "numpy")
    c.finish()


if __name__ == "__main__":
    main()
