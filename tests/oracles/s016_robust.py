"""optimization.robust of worker_s016 as a Python model, written from the
documented behaviour: the keyed Philox-4x64-10 draws (block from
s011_resampling, the runtime's ln from simcore, the C library's cosine via
math.cos), the stream number, the status names, the chance rates and every
refusal of the sweep and the min-max programme.

Replays tests/library/s016/optimization.robust.cases: rows the model covers in
full are compared whole; rows that reach a linear programme are checked
against scipy.optimize.linprog (HiGHS): status class, per-scenario optima,
worst/best/mean and the CVaR (a NumPy quantile on the gains), the robust
right-hand side, its sources and the verification counts.
`--fill <file>` drafts "?" rows of the fully modelled functions.
"""
import json
import math
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from checks import TESTS_DIR, Checker, fill_cases, read_cases, split_tokens, typed_reader  # noqa: E402
from s011_resampling import philox4x64_10  # noqa: E402
from simcore import eln, fma, ftext, json_escape  # noqa: E402

MODULE = "optimization.robust"
CASES = os.path.join(TESTS_DIR, "library", "s016", MODULE + ".cases")
M64 = (1 << 64) - 1
BUDGET, CELLS, MAX_N, DIM = 1 << 23, 1 << 24, 1 << 23, 1 << 26
GENERATOR = "philox4x64-10/v1"

ARITY = {"robust_status_name": 1, "scenario_rhs_normal": 5, "scenario_rhs_uniform": 5,
         "robust_scenario_solve": 15, "robust_scenario_solve_default": 10, "robust_min_max_rhs": 13,
         "robust_min_max_rhs_default": 9, "robust_chance_rates": 9, "robust_chance_normal": 12}

NAMES = {150: "scenario_shape_rejected", 151: "confidence_level_out_of_range",
         152: "invalid_scenario_dispersion", 153: "scenario_lp_did_not_solve",
         154: "found_but_only_a_bound_on_the_robust_value", 155: "no_point_feasible_in_every_scenario",
         156: "robust_program_unbounded", 157: "equality_rhs_differs_across_scenarios",
         158: "chance_level_not_met", 159: "solution_failed_scenario_verification",
         170: "scenario_sweep_exceeds_work_budget"}
# The shared vocabulary's names of the codes these rows meet.
LP_NAMES = {0: "optimal", 1: "parallel_arrays_length_mismatch", 11: "non_finite_rhs", 18: "unknown_constraint_sense",
            20: "invalid_policy", 21: "point_length_is_not_n_vars", 22: "non_finite_point", 26: "non_finite_value",
            28: "dense_shape_invalid", 29: "non_finite_coefficient", 60: "infeasible", 61: "unbounded",
            62: "iteration_limit", 63: "numerical_breakdown"}


class Generic(Exception):
    pass


class NotModelled(Exception):
    pass


# ------------------------------------------------------------------ encoding

class F(float):
    """A Float64 field."""


def enc(v):
    if isinstance(v, bool):
        return "true" if v else "false"
    if isinstance(v, float):
        if not math.isfinite(v):
            raise Generic()
        return ftext(v)
    if isinstance(v, int):
        return str(v)
    if isinstance(v, str):
        return '"' + json_escape(v) + '"'
    return "[" + ",".join(enc(x) for x in v) + "]"


def record(name, fields):
    return '{"__corvane_struct":"%s","v":[%s]}' % (name, ",".join(enc(f) for f in fields))


# ------------------------------------------------------------------ decoding
# Arguments are read strictly, as the worker reads them (checks.decode_typed).

floats, ints, int_arg, float_arg, bool_arg, str_arg = (typed_reader(k, Generic) for k in "LNIFBS")


uint_arg = typed_reader("U", Generic)  # a UInt64


# ------------------------------------------------------------------ draws

def stream_number(name):
    h = 0xCBF29CE484222325
    for b in bytes(8) + name.encode("utf-8"):
        h = ((h ^ b) * 0x100000001B3) & M64
    return h % 65527 + 8


def block(seed, s, i, stream):
    return philox4x64_10([0, ((i << 32) + stream) & M64, 0, 0], [seed, s])


def normal_value(w, center, scale):
    u1 = ((w[0] >> 11) + 1) * 2.0 ** -53
    u2 = (w[1] >> 11) * 2.0 ** -53
    r = math.sqrt(-2.0 * eln(u1))
    return fma(scale, math.cos(u2 * 6.283185307179586) * r, center)


def uniform_value(w, center, half):
    u = (w[2] >> 11) * 2.0 ** -53
    return fma(fma(2.0, u, -1.0), half, center)


def inputs_status(centers, scales, n):
    d = len(centers)
    if len(scales) != d:
        return 1
    if n < 1 or n > MAX_N or d > DIM or (d >= 1 and n > CELLS // d):
        return 150
    if n * (d + 1) > BUDGET:
        return 170
    if any(not math.isfinite(c) for c in centers):
        return 11
    if any(not math.isfinite(s) or s < 0 for s in scales):
        return 152
    return 0


def draw(centers, scales, n, seed, stream, dist):
    sid = stream_number(stream)
    status = inputs_status(centers, scales, n)
    values = []
    if status == 0:
        for s in range(n):
            for i in range(len(centers)):
                w = block(seed, s, i, sid)
                v = (normal_value if dist == 1 else uniform_value)(w, centers[i], scales[i])
                if not math.isfinite(v):
                    status, values = 11, []
                    break
                values.append(F(v))
            if status:
                break
    if status:
        return [status, 0, 0, dist, seed, sid, GENERATOR, []]
    return [0, n, len(centers), dist, seed, sid, GENERATOR, values]


# ------------------------------------------------------------------ checks

def lp_validate(c, c0, a, m, n, senses, rhs, max_iter, ftol, otol):
    if m < 0 or n < 0 or m > DIM or n > DIM:
        return 28
    if (m == 0 or n == 0) and a:
        return 28
    if m and n and len(a) != m * n:
        return 28
    if len(c) != n or len(senses) != m or len(rhs) != m:
        return 1
    if max_iter < 1 or not math.isfinite(ftol) or ftol < 0 or not math.isfinite(otol) or otol <= 0:
        return 20
    if any(not math.isfinite(v) for v in list(c) + list(a)):
        return 29
    for s, b in zip(senses, rhs):
        if s < 0 or s > 2:
            return 18
        if not math.isfinite(b):
            return 11
    return 0


def count_ok(n, rows):
    return 1 <= n <= MAX_N and (rows < 1 or n <= CELLS // rows)


def dot(row, x):
    acc = 0.0
    for p, q in zip(row, x):
        acc = fma(p, q, acc)
    return acc


def activities(a, m, n, x):
    if n < 1:
        return [0.0] * m
    out = []
    for r in range(m):
        v = dot(a[r * n:(r + 1) * n], x)
        if not math.isfinite(v):
            return None
        out.append(v)
    return out


def negativity(x, tol):
    worst = 0.0
    for v in x:
        t = abs(v) * 2.0 ** -42 if v != 0 and v == v else 0.0
        if tol + t < -v and worst < -v:
            worst = -v
    return worst


def row_holds(act, b, sense, tol):
    t = fma(max(abs(act), abs(b)), 2.0 ** -42, tol)
    if not all(math.isfinite(v) for v in (t, act, b)):
        return False
    excess = act - b if sense == 0 else abs(act - b) if sense == 1 else b - act
    return not excess > t


# ------------------------------------------------------------------ chance

def chance(x, a, m, n, senses, scen, ns, level, tol, head):
    """head = (sampled, seed, stream)."""
    def refuse(status):
        return [status, ns, 0, level] + list(head) + [False, False, 0.0, False, False, 0, -1, 0.0, 0.0,
                                                      [], [], [], []]
    if m < 0 or n < 0 or m > DIM or n > DIM:
        return refuse(28)
    if (a if m == 0 or n == 0 else len(a) != m * n):
        return refuse(28)
    if len(x) != n:
        return refuse(21)
    if len(senses) != m:
        return refuse(1)
    if not (0 < level <= 1):
        return refuse(151)
    if not math.isfinite(tol) or tol < 0:
        return refuse(20)
    if not count_ok(ns, m):
        return refuse(150)
    if ns * (m + 1) > BUDGET:
        return refuse(170)
    if len(scen) != ns * m:
        return refuse(150)
    if any(s < 0 or s > 2 for s in senses):
        return refuse(18)
    if any(not math.isfinite(v) for v in x):
        return refuse(22)
    if any(not math.isfinite(v) for v in a):
        return refuse(29)
    if any(not math.isfinite(v) for v in scen):
        return refuse(11)
    act = activities(a, m, n, x)
    if act is None:
        return refuse(26)
    neg = negativity(x, tol)
    nonneg = not neg > 0
    counts, joint = [0] * m, 0
    for s in range(ns):
        ok = nonneg
        for i in range(m):
            if row_holds(act[i], scen[s * m + i], senses[i], tol):
                counts[i] += 1
            else:
                ok = False
        joint += ok
    target = fma(abs(level * ns), -(2.0 ** -49), level * ns)
    rates = [F(k / ns) for k in counts]
    errors = [F(math.sqrt(r * (1 - r) / ns)) for r in rates]
    meets = [k >= target for k in counts]
    below = meets.count(False)
    worst, worst_rate = -1, 0.0
    for i, r in enumerate(rates):
        if worst < 0 or r < worst_rate:
            worst, worst_rate = i, r
    joint_rate = 0.0 if not nonneg else (1.0 if m == 0 else joint / ns)
    joint_met = nonneg and (m == 0 or joint >= target)
    status = 158 if below or not joint_met else 0
    return [status, ns, m, level] + list(head) + [True, nonneg, F(neg), below == 0, joint_met, below, worst,
                                                  F(worst_rate), F(joint_rate), rates, counts, meets, errors]


# ------------------------------------------------------------------ LP refusals

def sweep_refusal(status, ns, conf):
    return [status, ns, 0, 0, -1, 0, False, 0.0, -1, 0.0, -1, 0.0, conf, F(1.0 - conf), False, 0.0, 0, [], []]


def sweep(args):
    c, c0, a, m, n, senses, rhs, maximize, ns, rs, cs, conf, it, ftol, otol = args
    if not (0 < conf <= 1):
        return sweep_refusal(151, ns, conf)
    st = lp_validate(c, c0, a, m, n, senses, rhs, it, ftol, otol)
    if st:
        return sweep_refusal(st, ns, conf)
    if (not count_ok(ns, m) or (rs and (m < 1 or len(rs) != ns * m))
            or (cs and (n < 1 or ns > CELLS // n or len(cs) != ns * n))):
        return sweep_refusal(150, ns, conf)
    u, w = ns * (m + 1), (m + 1) * (m + n + 1) + 16
    if u > BUDGET or ns * w > BUDGET - u:
        return sweep_refusal(170, ns, conf)
    if any(not math.isfinite(v) for v in rs):
        return sweep_refusal(11, ns, conf)
    if any(not math.isfinite(v) for v in cs):
        return sweep_refusal(29, ns, conf)
    raise NotModelled()


def minmax_refusal(status, ns):
    return [status, ns, 0, 0, False, 0.0, False, 0, 0, 0, -1, False, 0, 0, 0, 0.0, -1.0, -1, -1, [], [], [], []]


def robust_rhs(m, senses, rhs, ns, rs):
    out, src = [], []
    for i in range(m):
        if not rs:
            out.append(rhs[i])
            src.append(-1)
            continue
        col = [rs[s * m + i] for s in range(ns)]
        lo, hi = min(col), max(col)
        if senses[i] == 0:
            out.append(lo)
            src.append(col.index(lo))
        elif senses[i] == 2:
            out.append(hi)
            src.append(col.index(hi))
        elif lo < hi:
            return i, None
        else:
            out.append(lo)
            src.append(-1)
    return out, src


def minmax(args):
    c, c0, a, m, n, senses, rhs, maximize, ns, rs, it, ftol, otol = args
    st = lp_validate(c, c0, a, m, n, senses, rhs, it, ftol, otol)
    if st:
        return minmax_refusal(st, ns)
    if not count_ok(ns, m) or (rs and (m < 1 or len(rs) != ns * m)):
        return minmax_refusal(150, ns)
    tested = ns if rs else 1
    u, w = tested * (2 * m + 2), (m + 1) * (m + n + 1) + 16
    if u > BUDGET or BUDGET - u < w:
        return minmax_refusal(170, ns)
    if any(not math.isfinite(v) for v in rs):
        return minmax_refusal(11, ns)
    built, src = robust_rhs(m, senses, rhs, ns, rs)
    if src is None:
        r = minmax_refusal(157, ns)
        r[2], r[3], r[10], r[11], r[12] = m, n, built, bool(rs), tested
        return r
    raise NotModelled()


# ------------------------------------------------------------------ replies

def call(function, toks):
    if function == "robust_status_name":
        code = int_arg(toks[0])
        return NAMES.get(code) or LP_NAMES.get(code) or ("unknown_status_%d" % code)
    if function in ("scenario_rhs_normal", "scenario_rhs_uniform"):
        return record("ScenarioSet", draw(floats(toks[0]), floats(toks[1]), int_arg(toks[2]), uint_arg(toks[3]),
                                          str_arg(toks[4]), 1 if function.endswith("normal") else 2))
    if function == "robust_chance_rates":
        x, a, m, n, senses, scen, ns, level, tol = toks
        level, tol = float_arg(level), float_arg(tol)
        return record("ChanceResult", chance(floats(x), floats(a), int_arg(m), int_arg(n), ints(senses),
                                             floats(scen), int_arg(ns), level, tol, (False, 0, 0)))
    if function == "robust_chance_normal":
        x, a, m, n, senses, mean, std, ns, seed, stream, level, tol = toks
        x, a, m, n, senses = floats(x), floats(a), int_arg(m), int_arg(n), ints(senses)
        mean, std, ns, seed, stream = floats(mean), floats(std), int_arg(ns), uint_arg(seed), str_arg(stream)
        level, tol = float_arg(level), float_arg(tol)
        head = (True, seed, stream_number(stream))
        short = [ns, 0, level] + list(head) + [False, False, 0.0, False, False, 0, -1, 0.0, 0.0, [], [], [], []]
        if ns >= 1 and ns * (2 * len(mean) + 2) > BUDGET:
            return record("ChanceResult", [170] + short)
        drawn = draw(mean, std, ns, seed, stream, 1)
        if drawn[0]:
            return record("ChanceResult", [drawn[0]] + short)
        if m != drawn[2]:
            return record("ChanceResult", [1] + short)
        return record("ChanceResult", chance(x, a, m, n, senses, drawn[7], ns, level, tol, head))
    if function in ("robust_scenario_solve", "robust_scenario_solve_default"):
        return record("RobustScenarioResult", sweep(sweep_args(function, toks)))
    if function in ("robust_min_max_rhs", "robust_min_max_rhs_default"):
        return record("RobustMinMaxResult", minmax(minmax_args(function, toks)))
    raise NotModelled()


def sweep_args(function, toks):
    if function.endswith("default"):
        c, a, m, n, senses, rhs, mx, ns, rs, conf = toks
        c0, cs, it, ftol, otol = "0.0", "[]", "1000", "1e-9", "1e-9"
    else:
        c, c0, a, m, n, senses, rhs, mx, ns, rs, cs, conf, it, ftol, otol = toks
    return (floats(c), float_arg(c0), floats(a), int_arg(m), int_arg(n), ints(senses), floats(rhs), bool_arg(mx),
            int_arg(ns), floats(rs), floats(cs), float_arg(conf), int_arg(it), float_arg(ftol), float_arg(otol))


def minmax_args(function, toks):
    if function.endswith("default"):
        c, a, m, n, senses, rhs, mx, ns, rs = toks
        c0, it, ftol, otol = "0.0", "1000", "1e-9", "1e-9"
    else:
        c, c0, a, m, n, senses, rhs, mx, ns, rs, it, ftol, otol = toks
    return (floats(c), float_arg(c0), floats(a), int_arg(m), int_arg(n), ints(senses), floats(rhs), bool_arg(mx),
            int_arg(ns), floats(rs), int_arg(it), float_arg(ftol), float_arg(otol))


def reply(module, function, args):
    if module != MODULE:
        raise NotModelled()
    if function not in ARITY:
        return "unknown"
    toks = split_tokens(args)
    if len(toks) != ARITY[function]:
        return "arity %d %d" % (len(toks), ARITY[function])
    try:
        out = call(function, toks)
    except Generic:
        return "generic"
    if out.startswith("{"):
        return "ok " + out
    return 'ok "%s"' % json_escape(out)


# ------------------------------------------------------------------ LP rows against HiGHS

def linprog_solve(c, a, m, n, senses, rhs, maximize):
    """(class, objective, x): class 'o', 'i' or 'u'."""
    import numpy as np
    from scipy.optimize import linprog
    cost = np.array(c, dtype=float) * (-1.0 if maximize else 1.0)
    A = np.array(a, dtype=float).reshape(m, n) if m and n else np.zeros((m, n))
    ub, bub, eq, beq = [], [], [], []
    for i in range(m):
        if senses[i] == 0:
            ub.append(A[i]), bub.append(rhs[i])
        elif senses[i] == 2:
            ub.append(-A[i]), bub.append(-rhs[i])
        else:
            eq.append(A[i]), beq.append(rhs[i])
    res = linprog(cost if n else np.zeros(0), A_ub=np.array(ub) if ub else None, b_ub=bub or None,
                  A_eq=np.array(eq) if eq else None, b_eq=beq or None, bounds=[(0, None)] * n, method="highs")
    if res.status == 2:
        return "i", None, None
    if res.status == 3:
        return "u", None, None
    obj = float(res.fun) * (-1.0 if maximize else 1.0)
    return "o", obj, list(res.x)


def close(p, q, rel=1e-9):
    return abs(p - q) <= rel * max(1.0, abs(p), abs(q))


def cvar_numpy(gains, level):
    import numpy as np
    g = np.array(gains, dtype=float)
    q = np.quantile(g, 1.0 - level, method="linear")
    tail = g[g <= q + 1e-12 * max(1.0, abs(q))]
    return -float(tail.mean()) if tail.size else -float(q)


def check_sweep_row(c, where, args, v):
    cc, c0, a, m, n, senses, rhs, mx, ns, rs, cs, conf, it, ftol, otol = args
    classes, objs = [], []
    # HiGHS reads magnitudes near 1e308 as infinite: huge right-hand sides are
    # solved scaled by 2^-1000 (an LP's optimum is homogeneous in b when c0 = 0)
    scale = 2.0 ** -1000 if c0 == 0 and max([abs(b) for b in rhs + rs] + [0]) > 1e20 else 1.0
    for s in range(ns):
        rhs_s = rs[s * m:(s + 1) * m] if rs else rhs
        c_s = cs[s * n:(s + 1) * n] if cs else cc
        cls, obj, _ = linprog_solve(c_s, a, m, n, senses, [b * scale for b in rhs_s], mx)
        classes.append(cls)
        objs.append(None if obj is None else obj / scale + c0)
    code = {"o": 0, "i": 60, "u": 61}
    statuses = [code[k] for k in classes]
    if v[0] == 26:
        total = sum(-o if mx else o for o in objs) if all(k == "o" for k in classes) else 0.0
        c.true(where + " finite optima whose mean overflows", all(math.isfinite(o) for o in objs if o is not None)
               and not math.isfinite(total) and v[18] == [], objs, "26")
        return
    c.true(where + " scenario statuses", v[18] == statuses, v[18], statuses)
    if v[0] != 154:
        c.true(where + " failure status", v[0] == 153 and any(statuses), v[0], "153 with a failed scenario")
        return
    ok = all(close(p, q) for p, q in zip(v[17], objs))
    c.true(where + " scenario optima", ok and len(v[17]) == ns, v[17], objs)
    losses = [-o if mx else o for o in objs]
    worst = max(range(ns), key=lambda s: (losses[s], -s))
    best = min(range(ns), key=lambda s: (losses[s], s))
    mean = sum(losses) / ns
    cvar = cvar_numpy([-x for x in losses], conf)
    sign = -1.0 if mx else 1.0
    c.true(where + " worst/best", (v[8], v[10]) == (worst, best), (v[8], v[10]), (worst, best))
    c.true(where + " mean", close(v[11], sign * mean), v[11], sign * mean)
    c.true(where + " cvar (numpy quantile)", close(v[15], sign * cvar) and v[14], v[15], sign * cvar)
    c.true(where + " tail", v[13] == 1.0 - conf, v[13], 1.0 - conf)


def check_minmax_row(c, where, args, v):
    cc, c0, a, m, n, senses, rhs, mx, ns, rs, it, ftol, otol = args
    built, src = robust_rhs(m, senses, rhs, ns, rs)
    c.true(where + " robust rhs and sources", (v[20], v[22]) == (built, src), (v[20], v[22]), (built, src))
    cls, obj, x = linprog_solve(cc, a, m, n, senses, built, mx)
    want = {"o": 0, "i": 155, "u": 156}[cls]
    if v[0] == 62:
        c.true(where + " iteration cap", v[8] == 62 and it < 10, v[0], "62 with a small cap")
        return
    c.true(where + " status class", v[0] == want, v[0], want)
    if want == 0:
        c.true(where + " objective", close(v[5], obj + c0), v[5], obj + c0)
        act = activities(a, m, n, v[19])
        tested = ns if rs else 1
        sat = sum(all(row_holds(act[i], (rs[s * m:(s + 1) * m] if rs else rhs)[i], senses[i], ftol)
                      for i in range(m)) for s in range(tested))
        c.true(where + " satisfied in every scenario", (v[12], v[13], v[15]) == (tested, sat, 1.0),
               (v[12], v[13], v[15]), (tested, sat, 1.0))


def lp_rows(c):
    for suite, calls in read_cases(CASES, MODULE):
        for no, mod, function, args, expectation in calls:
            if mod != MODULE or not expectation.startswith("ok {"):
                continue
            where = "%s:%d %s" % (function, no, args[:60])
            try:
                reply(mod, function, args)
                continue
            except NotModelled:
                pass
            v = json.loads(expectation[3:])["v"]
            toks = split_tokens(args)
            if "scenario_solve" in function:
                check_sweep_row(c, where, sweep_args(function, toks), v)
            else:
                check_minmax_row(c, where, minmax_args(function, toks), v)


def replay(c):
    for suite, calls in read_cases(CASES, MODULE):
        for no, mod, function, args, expectation in calls:
            if mod != MODULE or function == "raw" or expectation.split(" ")[0] not in ("ok", "generic", "arity",
                                                                                          "unknown"):
                continue
            try:
                got = reply(mod, function, args)
            except NotModelled:
                continue
            c.true("%s:%d %s %s" % (mod, no, function, args[:80]), got == expectation, got, expectation)


def known_answers(c):
    w = philox4x64_10([0, 0, 0, 0], [0, 0])
    c.true("philox4x64-10 known answer", w == [0x16554d9eca36314c, 0xdb20fe9d672d0fdc, 0xd7e772cee186176b,
                                                0x7e68b68aec7ba23b], [hex(x) for x in w], "stated")
    c.true("stream of the empty name", stream_number("") == 56552, stream_number(""), 56552)
    c.true("stream of abc", stream_number("abc") == 47938, stream_number("abc"), 47938)
    u = draw([0.0], [1.0], 2, 0, "", 2)[7]
    c.true("uniform example", u == [0.4068914115078903, 0.5598163469756181], u, "stated")
    z = draw([0.0], [1.0], 2, 0, "", 1)[7]
    c.true("normal example", z == [0.4549810270536742, 1.113034989127611], z, "stated")
    # scenario 5 alone equals scenario 5 of the full run
    full = draw([1.0, -2.0], [0.5, 3.0], 8, 99, "abc", 1)[7]
    alone = [normal_value(block(99, 5, i, stream_number("abc")), [1.0, -2.0][i], [0.5, 3.0][i]) for i in range(2)]
    c.true("scenario 5 alone", full[10:12] == alone, alone, full[10:12])


def main():
    if len(sys.argv) > 2 and sys.argv[1] == "--fill":
        def model(module, function, args):
            try:
                return reply(module, function, args)
            except NotModelled:
                return "?"
        fill_cases(sys.argv[2], model)
        return
    c = Checker()
    known_answers(c)
    replay(c)
    lp_rows(c)
    c.finish()


if __name__ == "__main__":
    main()
