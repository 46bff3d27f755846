"""optimization.multiobjective of worker_s016, point-set functions, as a
Python model built by brute force: fronts by peeling with every pair
compared (itertools), crowding with Python's stable sort, Pareto claims
checked over all ordered pairs, exact hypervolume by inclusion-exclusion over
every subset of the front, and the sampled estimate with the keyed
Philox-4x64-10 word of s011_resampling (checked here against the Random123
known answers). Replays the model's rows of
tests/library/s016/optimization.multiobjective.cases, the arguments read
strictly as the worker reads them (checks.decode_typed), and checks every
sampled estimate against the exact volume within four error bounds."""
import itertools
import json
import math
import os

from checks import Checker, Refused, decode_typed, read_cases
from s011_resampling import philox4x64_10
from simcore import ArgumentRefused, fma, split_array, strict_loads

HERE = os.path.dirname(os.path.abspath(__file__))
CASES = os.path.join(HERE, "..", "library", "s016", "optimization.multiobjective.cases")
MODULE = "optimization.multiobjective"
REL = 2.0 ** -42
HV_STREAM = 35665

NAMES = {100: "relaxation_unbounded", 101: "node_limit", 102: "depth_limit", 103: "relaxation_failed",
         104: "integral_point_infeasible_when_snapped", 105: "declared_variable_box_extends_below_zero",
         140: "reference_point_not_dominated_by_every_solution", 141: "answer_failed_verification_against_input",
         142: "hypervolume_not_exact_above_two_objectives", 143: "search_parameter_out_of_range",
         144: "heuristic_front_not_proven_optimal", 145: "work_limit",
         146: "inner_lp_neither_optimal_nor_infeasible", 147: "empty_point_set",
         148: "objective_count_out_of_range", 149: "locked_objective_row_infeasible_at_previous_optimum",
         150: "hypervolume_estimate_clamped_into_its_exact_bounds"}


def text(v):
    if isinstance(v, bool):
        return "true" if v else "false"
    if isinstance(v, float):
        return repr(v)
    if isinstance(v, int):
        return str(v)
    if isinstance(v, str):
        return json.dumps(v)
    return "[" + ",".join(text(x) for x in v) + "]"


def record(tag, fields):
    return '{"__corvane_struct":"%s","v":%s}' % (tag, text(fields))


def defect(values, n, m):
    if not 1 <= m <= 64:
        return 148
    if not ((n == 0 and not values) or (1 <= n <= 2 ** 26 and len(values) == n * m)):
        return 28
    if n > 2048:
        return 2
    if n == 0:
        return 147
    if n * n * m > 2 ** 27:
        return 145
    if any(not math.isfinite(v) for v in values):
        return 26
    return 0


def rows_of(values, n, m):
    return [tuple(values[i * m:(i + 1) * m]) for i in range(n)]


def dom(p, q):
    return all(a <= b for a, b in zip(p, q)) and any(a < b for a, b in zip(p, q))


def fronts(points):
    """Ranks by peeling: front f is what nothing left dominates."""
    left, ranks, f = set(range(len(points))), [None] * len(points), 0
    while left:
        layer = {i for i in left if not any(dom(points[j], points[i]) for j in left if j != i)}
        for i in layer:
            ranks[i] = f
        left -= layer
        f += 1
    return ranks, f


def crowding(points, members):
    s, m = len(members), len(points[0]) if points else 0
    dist, flag, degenerate = [0.0] * s, [False] * s, 0
    if s == 0:
        return dist, flag, 0
    if s <= 2:
        return dist, [True] * s, 0
    for k in range(m):
        w = [points[p][k] for p in members]
        q = sorted(range(s), key=lambda i: w[i])
        flag[q[0]] = flag[q[-1]] = True
        span = w[q[-1]] - w[q[0]]
        if not span > 0:
            degenerate += 1
            continue
        for r in range(1, s - 1):
            dist[q[r]] += (w[q[r + 1]] - w[q[r - 1]]) / span
    return dist, flag, degenerate


def crowd_order(keys, dist, flag):
    return sorted(range(len(keys)), key=lambda i: (not flag[i], -dist[i], keys[i]))


def nondominated_sort(values, n, m):
    st = defect(values, n, m)
    if st:
        return record("FrontSort", [st, False, n, m, 0, 0, -1, -1, [], [], [], []])
    ranks, fc = fronts(rows_of(values, n, m))
    order = [p for f in range(fc) for p in range(n) if ranks[p] == f]
    offsets = [0]
    for f in range(fc):
        offsets.append(offsets[-1] + ranks.count(f))
    return record("FrontSort", [0, True, n, m, fc, n * n, -1, -1, ranks, order, offsets, order[:offsets[1]]])


def crowding_distance(values, n, m):
    st = defect(values, n, m)
    if st:
        return record("Crowding", [st, n, m, 0, 0, [], [], []])
    dist, flag, deg = crowding(rows_of(values, n, m), list(range(n)))
    if any(math.isnan(d) for d in dist):
        return "generic"
    return record("Crowding", [0, n, m, sum(flag), deg, dist, flag, crowd_order(list(range(n)), dist, flag)])


def select(points, ranks, fc, target):
    chosen = []
    for f in range(fc):
        members = [p for p in range(len(points)) if ranks[p] == f]
        if len(chosen) + len(members) > target:
            dist, flag, _ = crowding(points, members)
            chosen += [members[i] for i in crowd_order(members, dist, flag)][:target - len(chosen)]
            break
        chosen += members
    return chosen


def nsga2_select(values, n, m, k):
    st = defect(values, n, m) or (143 if k < 0 else 0)
    if st:
        return record("Selection", [st, False, n, 0, 0, -1, [], []])
    points = rows_of(values, n, m)
    ranks, fc = fronts(points)
    chosen = select(points, ranks, fc, min(k, n))
    sr = [ranks[p] for p in chosen]
    used = sr[-1] + 1 if sr else 0
    split = sr[-1] if sr and sr.count(sr[-1]) < ranks.count(sr[-1]) else -1
    return record("Selection", [0, True, n, len(chosen), used, split, chosen, sr])


def pareto_certify(values, n, m, claim):
    st = defect(values, n, m)
    if st:
        return record("ParetoCertificate", [st, False, False, False, False, False, len(claim), -1, -1, -1])
    pts = rows_of(values, n, m)
    true_front = sum(1 for i in range(n) if not any(dom(pts[j], pts[i]) for j in range(n) if j != i))
    if any(not 0 <= c < n for c in claim) or len(set(claim)) != len(claim):
        return record("ParetoCertificate", [0, False, False, False, False, False, len(claim), true_front, -1, -1])
    if not claim:
        return record("ParetoCertificate", [0, False, True, True, True, False, 0, true_front, -1, -1])
    out = [c for c in range(n) if c not in claim]
    mutual = [(a, b) for a, b in itertools.permutations(claim, 2) if dom(pts[a], pts[b])]
    above = [(h, c) for c in claim for h in out if dom(pts[h], pts[c])]
    missing = [(-1, u) for u in out if not any(dom(pts[c], pts[u]) for c in claim)]
    witness = (mutual + above + missing + [(-1, -1)])[0]
    return record("ParetoCertificate", [0, not (mutual or above or missing), True, not mutual, not above,
                                        not missing, len(claim), true_front, witness[0], witness[1]])


def reference_point(values, n, m, offset):
    if not (math.isfinite(offset) and offset > 0) or defect(values, n, m):
        return None  # refused
    pts = rows_of(values, n, m)
    out = []
    for k in range(m):
        lo, hi = min(p[k] for p in pts), max(p[k] for p in pts)
        span = hi - lo if hi - lo > 0 else (abs(hi) if abs(hi) > 0 else 1.0)
        r = fma(span, offset, hi)
        if not math.isfinite(r):
            return "[]"
        out.append(r)
    return text(out)


def mo_dominance(a, b, m):
    if not 1 <= m <= 64:
        st = 148
    elif len(a) < m or len(b) < m:
        st = 1
    elif any(not math.isfinite(v) for v in a[:m] + b[:m]):
        st = 26
    else:
        st = 0
    if st:
        return record("DominanceCheck", [st, m, False, False, False, False, False, False, -1])
    a, b = a[:m], b[:m]
    diff = [k for k in range(m) if a[k] != b[k]]
    ab, ba = dom(a, b), dom(b, a)
    weak_ab, weak_ba = all(x <= y for x, y in zip(a, b)), all(y <= x for x, y in zip(a, b))
    return record("DominanceCheck", [0, m, not diff, ab, ba, weak_ab, weak_ba, bool(diff) and not ab and not ba,
                                     diff[0] if diff else -1])


def exact_volume(front, ref):
    """Volume of the union of the boxes [p, ref] by inclusion-exclusion."""
    total = 0.0
    for size in range(1, len(front) + 1):
        for subset in itertools.combinations(front, size):
            corner = [max(p[j] for p in subset) for j in range(len(ref))]
            total += (-1) ** (size + 1) * math.prod(r - c for r, c in zip(ref, corner))
    return total


def unit(seed, s, j):
    word = philox4x64_10([s, HV_STREAM, j >> 2, 0], [seed, 0])[j & 3]
    return (word >> 11) * 2.0 ** -53


def hypervolume(values, n, m, ref, samples, seed, details=None):
    def failure(st):
        return record("Hypervolume", [st, False, False, 0.0, False, 0.0, 0.0, samples, 0.0, 0.0, n, m, 0, 0, []])
    st = defect(values, n, m)
    if st:
        return failure(st)
    if len(ref) != m:
        return failure(1)
    if any(not math.isfinite(r) for r in ref):
        return failure(26)
    if not 0 <= samples <= 4194304:
        return failure(143)
    pts = rows_of(values, n, m)
    if any(p[j] > ref[j] for p in pts for j in range(m)):
        return failure(140)
    boundary = sum(1 for p in pts if any(p[j] == ref[j] for j in range(m)))
    front = [i for i in range(n) if not any(dom(pts[o], pts[i]) for o in range(n) if o != i)]
    boxes = [math.prod(ref[j] - pts[p][j] for j in range(m)) for p in front]
    if any(not math.isfinite(b) for b in boxes) or not math.isfinite(sum(boxes)):
        return failure(25)
    ideal = [min(p[j] for p in pts) for j in range(m)]
    whole = math.prod(ref[j] - ideal[j] for j in range(m))
    if not math.isfinite(whole):
        return failure(25)
    lower, upper = max(boxes), min(whole, sum(boxes))
    if details is not None:
        details.update(front=[pts[p] for p in front], lower=lower, upper=upper)
    if m <= 2:
        value = exact_volume([pts[p] for p in front], ref)
        return record("Hypervolume", [0, True, True, value, False, 0.0, 0.0, 0, lower, upper, n, m, len(front),
                                      boundary, ref])
    if samples and samples > (2 ** 30 // m) // len(front):
        return failure(145)
    head = [False, False, 0.0]
    tail = [samples, lower, upper, n, m, len(front), boundary, ref]
    if samples == 0 or not whole > 0:
        return record("Hypervolume", [142] + head + [False, 0.0, 0.0] + tail)
    hits = 0
    for s in range(samples):
        x = [fma(unit(seed, s, j), ref[j] - ideal[j], ideal[j]) for j in range(m)]
        hits += any(all(pts[p][j] <= x[j] for j in range(m)) for p in front)
    f = hits / samples
    e = whole * f
    c = min(max(lower, e), upper)
    se = whole * math.sqrt(f * (1 - f) / samples)
    bound = min(upper - lower, max(abs(c - e), whole / samples, se))
    st = 150 if abs(c - e) > (abs(e) + abs(c)) * REL else 142
    if details is not None:
        details.update(estimate=c, bound=bound)
    return record("Hypervolume", [st] + head + [True, c, bound] + tail)


# The modelled functions' parameters, read strictly as the worker reads them
# (checks.decode_typed; "U" a UInt64).
KINDS = {"mo_status_name": "I", "mo_matrix_defect": "LII", "nondominated_sort": "LII",
         "crowding_distance": "LII", "nsga2_select": "LIII", "pareto_certify": "LIIN",
         "mo_reference_point": "LIIF", "mo_dominance": "LLI", "hypervolume": "LIILIU",
         "hypervolume_default": "LIIL"}


def model(module, function, args, details=None):
    """The expectation line for a call, or None when the model does not cover it."""
    tokens = split_array(args)
    if module != MODULE:
        return None
    if function not in KINDS:
        # every parameter of the others is a number or a list of numbers:
        # one past the Float64 range is refused wherever it stands
        try:
            strict_loads(args)
        except ArgumentRefused:
            return "generic"
        return None
    if len(tokens) != len(KINDS[function]):
        return None
    try:
        a = [decode_typed(k, t) for k, t in zip(KINDS[function], tokens)]
    except Refused:
        return "generic"
    try:
        if function == "mo_status_name" and len(a) == 1 and a[0] in NAMES:
            return "ok " + json.dumps(NAMES[a[0]])
        if function == "mo_matrix_defect" and len(a) == 3:
            return "ok %d" % defect(*a)
        if function == "nondominated_sort" and len(a) == 3:
            return "ok " + nondominated_sort(*a)
        if function == "crowding_distance" and len(a) == 3:
            r = crowding_distance(*a)
            return r if r == "generic" else "ok " + r
        if function == "nsga2_select" and len(a) == 4:
            return "ok " + nsga2_select(*a)
        if function == "pareto_certify" and len(a) == 4:
            return "ok " + pareto_certify(*a)
        if function == "mo_reference_point" and len(a) == 4:
            r = reference_point(*a) if math.isfinite(a[3]) else None
            return "generic" if r is None else "ok " + r
        if function == "mo_dominance" and len(a) == 3:
            return "ok " + mo_dominance(*a)
        if function == "hypervolume" and len(a) == 6:
            return "ok " + hypervolume(*a, details=details)
        if function == "hypervolume_default" and len(a) == 4:
            return "ok " + hypervolume(*a, 16384, 20260730, details=details)
    except (TypeError, IndexError):
        return None
    return None


def known_answers(c):
    # Random123's published Philox-4x64-10 answers.
    c.true("philox4x64_10 zero", philox4x64_10([0, 0, 0, 0], [0, 0]) == [0x16554d9eca36314c, 0xdb20fe9d672d0fdc, 0xd7e772cee186176b, 0x7e68b68aec7ba23b], "", "")
    pi = [0x243f6a8885a308d3, 0x13198a2e03707344, 0xa4093822299f31d0, 0x082efa98ec4e6c89]
    c.true("philox4x64_10 pi", philox4x64_10(pi, [0x452821e638d01377, 0xbe5466cf34e90c6c]) == [0xa528f45403e61d95, 0x38c72dbd566e9788, 0xa5a1610e72fd18b5, 0x57bd43b5e52b7fe6], "", "")
    # Inclusion-exclusion against a grid count on integer points.
    front, ref = [(0, 1, 2, 3), (1, 2, 0, 3), (2, 0, 1, 3), (2, 2, 2, 2)], (4, 4, 4, 4)
    grid = sum(1 for x in itertools.product(range(4), repeat=4)
               if any(all(p[j] <= x[j] for j in range(4)) for p in front))
    c.true("inclusion-exclusion vs grid", exact_volume(front, ref) == grid, exact_volume(front, ref), grid)


def main():
    c = Checker([CASES])
    known_answers(c)
    for suite, calls in read_cases(CASES, MODULE):
        for no, mod, function, args, expectation in calls:
            details = {}
            got = model(mod, function, args, details)
            if got is None:
                continue
            where = "line %d %s %s" % (no, function, args)
            c.true(where, got == expectation, got, expectation)
            if "estimate" in details:
                exact = exact_volume(details["front"], decode_typed("L", split_array(args)[3]))
                c.true(where + " estimate within its bound of the exact volume",
                       details["lower"] <= exact <= details["upper"] and
                       abs(details["estimate"] - exact) <= 4 * details["bound"] + 1e-12,
                       (details["estimate"], details["bound"]), exact)
    c.finish()


if __name__ == "__main__":
    main()
