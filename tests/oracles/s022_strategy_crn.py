"""Reference model of strategy.crn, replayed over
tests/library/s022/strategy.crn.cases: scenario tapes from the Philox port
(s022_strategy_draws, itself checked against numpy.random.Philox), digests by
struct + FNV-1a 64, payoffs with fractions fma, the budget rules of the
contract model, the error-function approximation with the engine's exp
(simcore.eexp), and Student-t p-values and quantiles from scipy.

Rows whose answer holds a Student-t quantile or tail are compared field by
field: those fields to 1e-9 relative, every other field exactly.

`s022_strategy_crn.py fill` rewrites lone `?` expectations (drafting aid);
`s022_strategy_crn.py numbers FUNCTION ARGS` prints the numbers of the
model's answer in order (lists flattened, true and false as 1 and 0), for
strategy_crn_test.cpp."""
import json
import math
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from checks import Checker, fill_cases, read_cases, split_tokens  # noqa: E402
from simcore import eexp, fma, stats_mean, stats_sample_variance  # noqa: E402
from s022_strategy_contract import budget, distribution, fold, stream_id, work_charge  # noqa: E402
from s022_strategy_draws import exponential, normal, word  # noqa: E402

CASES = "library/s022/strategy.crn.cases"
CELLS = 1 << 22
SCENARIO = stream_id("strategy.scenario")
POLICY = stream_id("strategy.policy")


class Generic(Exception):
    pass


def unit_closed(w):
    return (w >> 11) * 2.0 ** -53


def factor_status(kind, param):
    if not math.isfinite(param):
        return 451
    if not 0 <= kind <= 3:
        return 471
    if kind == 1 and param <= 0:
        return 471
    if kind == 3 and not 0 <= param <= 1:
        return 468
    return 450


def draws(kind):
    return {0: 1, 1: 1, 2: 2, 3: 1}.get(kind, -1)


def arity_of(kind, factors):
    if kind == 0:
        return 1
    if kind == 1:
        return factors + 1 if 1 <= factors <= 256 else -1
    if kind == 3:
        return 2
    return -1


def policy_status(kind, factors, n):
    if not 1 <= factors <= 256:
        return 459
    if kind == 2:
        return 471
    if kind not in (0, 1, 3):
        return 463
    if n != arity_of(kind, factors):
        return 464
    return 450


def request_checks(fk, fp, pk, f, n, cost, g):
    for s in (factor_status(fk, fp), policy_status(pk, f, n)):
        if s != 450:
            return s
    if not 0 <= g <= 1:
        return 467
    if not math.isfinite(cost):
        return 451
    return 450


def cell(seed, family, scenario, t, j, kind, param):
    if kind == 0:
        return unit_closed(word(seed, family, scenario, t, j, SCENARIO, 0))
    if kind == 1:
        return exponential(seed, family, scenario, t, j, SCENARIO, param, 0)
    if kind == 2:
        return normal(seed, family, scenario, t, j, SCENARIO, 0)
    return 1.0 if unit_closed(word(seed, family, scenario, t, j, SCENARIO, 0)) < param else 0.0


def tape(seed, family, scenario, h, f, kind, param):
    if factor_status(kind, param) != 450 or not 1 <= h <= 65536 or not 1 <= f <= 256 or h * f > CELLS:
        return []
    if scenario > 4095 or min(seed, family, scenario) < 0:
        return []
    out = [cell(seed, family, scenario, t, j, kind, param) for t in range(h) for j in range(f)]
    return out if all(math.isfinite(v) for v in out) else []


def block_status(params, p, arity):
    if arity <= 0:
        return 464
    if p <= 0:
        return 462
    if p > 1024:
        return 454
    if arity > 1 << 26 or len(params) != p * arity:
        return 456
    return 450 if all(math.isfinite(v) for v in params) else 451


def row_status(kind, params, r):
    if kind == 0:
        return 450 if params[r] in (0.0, 1.0) else 465
    if kind == 3:
        return distribution(params[r:r + 2], 2, 0.0)
    return 450


def payoff(tp, h, f, cost, g, kind, params, r, seed, family, scenario, p):
    total, weight, acted = 0.0, 1.0, 0
    for t in range(h):
        row = tp[t * f:(t + 1) * f]
        v = 0.0
        for x in row:
            v += x
        if kind == 0:
            act = params[r] == 1.0
        elif kind == 1:
            score = 0.0
            for j, x in enumerate(row):
                score = fma(x, params[r + j], score)
            act = score >= params[r + f]
        else:
            act = params[r + 1] > unit_closed(word(seed, family, scenario, t, p, POLICY, 0))
        if act:
            total = fma(weight, v - cost, total)
            acted += 1
        weight *= g
    return (math.isfinite(total), total if math.isfinite(total) else 0.0, acted)


def rec(name, fields):
    return {"__corvane_struct": name, "v": fields}


def cell_draw(seed, family, scenario, step, factor, factors, kind, param):
    s = factor_status(kind, param)
    if s != 450:
        return rec("CellDraw", [s, False, 0.0, 0, 0, -1])
    d = draws(kind)
    if min(seed, family, scenario, step, factor) < 0:
        s = 458
    elif step >= 65536:
        s = 457
    elif factor >= 256:
        s = 459
    elif scenario >= 4096:
        s = 482
    elif not 1 <= factors <= 256 or factor >= factors:
        s = 456
    elif step > 0 and step > CELLS // factors:
        s = 454
    if s != 450:
        return rec("CellDraw", [s, False, 0.0, SCENARIO, d, -1])
    v = cell(seed, family, scenario, step, factor, kind, param)
    ok = math.isfinite(v)
    return rec("CellDraw", [450 if ok else 451, ok, v if ok else 0.0, SCENARIO, d, factors * step + factor])


def on_tape(tp, h, f, kind, params, policies, arity, p, cost, g, seed, family, scenario):
    def refuse(s):
        return rec("PolicyOutcome", [s, False, 0.0, 0, 0, kind, p, False, -1])
    s = policy_status(kind, f, arity)
    if s == 450:
        s = block_status(params, policies, arity)
    if s != 450:
        return refuse(s)
    if not 0 <= p < policies:
        return refuse(462)
    if not 1 <= h <= 65536:
        return refuse(457)
    if len(tp) != h * f:
        return refuse(456)
    if not all(math.isfinite(v) for v in tp):
        return refuse(451)
    if not 0 <= g <= 1:
        return refuse(467)
    if not math.isfinite(cost):
        return refuse(451)
    if p * arity > CELLS:
        return refuse(456)
    s = row_status(kind, params, arity * p)
    if s != 450:
        return refuse(s)
    if min(seed, family, scenario) < 0:
        return refuse(458)
    if kind == 3 and p >= 256:
        return refuse(459)
    if scenario >= 4096:
        return refuse(482)
    ok, pay, acted = payoff(tp, h, f, cost, g, kind, params, arity * p, seed, family, scenario, p)
    return rec("PolicyOutcome", [450 if ok else 476, ok, pay, acted, h, kind, p, True, fold(tp, len(tp))])


def summary(values):
    n = len(values)
    if n == 0:
        return False, 0.0, False, 0.0
    m = stats_mean(values)
    if not math.isfinite(m):
        return False, 0.0, False, 0.0
    if n < 2:
        return True, m, False, 0.0
    v = stats_sample_variance(values, m)
    ok = math.isfinite(v) and v >= 0
    return True, m, ok, v if ok else 0.0


def set_run_failure(s):
    return rec("PolicySetRun", [s] + [0] * 8 + [-1, 0, 0, 0] + [[]] * 7 + [-1, -1])


def set_run(seed, family, S, H, F, fk, fp, cost, pk, params, P, arity, g):
    s = request_checks(fk, fp, pk, F, arity, cost, g)
    if s == 450:
        s = budget(P, S, H, F, draws(fk))[0]
    if s == 450:
        s = block_status(params, P, arity)
    if s == 450 and P * S > CELLS:
        s = 454
    if s == 450:
        for p in range(P):
            s = 456 if p * arity > CELLS else row_status(pk, params, arity * p)
            if s != 450:
                break
    if s == 450 and pk == 3 and P > 256:
        s = 454
    if s == 450 and min(seed, family) < 0:
        s = 458
    if s != 450:
        return set_run_failure(s)
    pays, oks, acts, failed, digests = [0.0] * (P * S), [False] * (P * S), [0] * P, 0, []
    for sc in range(S):
        tp = tape(seed, family, sc, H, F, fk, fp)
        if len(tp) != H * F:
            return set_run_failure(482)
        digests.append(fold(tp, len(tp)))
        for p in range(P):
            ok, pay, acted = payoff(tp, H, F, cost, g, pk, params, arity * p, seed, family, sc, p)
            acts[p] += acted
            if ok:
                pays[p * S + sc], oks[p * S + sc] = pay, True
            else:
                failed += 1
    hm, ms, hv, vs = [], [], [], []
    for p in range(P):
        a, m, b, v = summary([pays[p * S + sc] for sc in range(S) if oks[p * S + sc]])
        hm.append(a)
        ms.append(m)
        hv.append(b)
        vs.append(v)
    return rec("PolicySetRun", [450, P, S, H, F, fk, pk, arity, draws(fk), work_charge(P, S, H, F, draws(fk)), H * F,
                                S, failed, pays, oks, acts, hm, ms, hv, vs, digests[0], digests[-1]])


def single_run(seed, family, S, H, F, fk, fp, cost, pk, params, arity, g):
    v = set_run(seed, family, S, H, F, fk, fp, cost, pk, params, 1, arity, g)["v"]
    if v[0] != 450:
        return rec("PolicyRun", [v[0], 0, 0, 0, pk, arity, 0, -1, 0, 0, 0, [], [], False, 0.0, False, 0.0, -1, -1])
    return rec("PolicyRun", [450, S, H, F, pk, arity, v[8], v[9], v[11], v[15][0], v[12], v[13], v[14], v[16][0],
                             v[17][0], v[18][0], v[19][0], v[20], v[21]])


def erf_approx(x):
    t = 1.0 / fma(0.3275911, abs(x), 1.0)
    q = fma(t, 1.061405429, -1.453152027)
    q = fma(t, q, 1.421413741)
    q = fma(t, q, -0.284496736)
    q = fma(t, q, 0.254829592)
    y = fma(-(t * q), eexp(-(x * x)), 1.0)
    return y if -x <= x else -y


def correlation(x, y):
    n = min(len(x), len(y))
    if n < 2:
        return 0.0
    mx = sum_plain(x) / len(x)
    my = sum_plain(y) / len(y)
    sxx = syy = sxy = 0.0
    for a, b in zip(x[:n], y[:n]):
        dx, dy = a - mx, b - my
        sxx, syy, sxy = fma(dx, dx, sxx), fma(dy, dy, syy), fma(dx, dy, sxy)
    d = sxx * syy
    return 0.0 if d == 0 else sxy / math.sqrt(d)


def sum_plain(values):
    s = 0.0
    for v in values:
        s += v
    return s


def independence(seed, family, S, H, F, fk, fp, k):
    def refuse(s):
        return rec("IndependenceAudit", [s] + [0] * 7 + [-1, False, 0.0, False, 0.0, False, 0.0, False, 0.0, 4.0,
                                                           False])
    if not 1 <= k <= 4095:
        return refuse(482)
    s = factor_status(fk, fp)
    b = budget(3, S, H, F, draws(fk))
    if s == 450:
        s = b[0]
    if s != 450:
        return refuse(s)
    pairs = S // (k + 1)
    if pairs < 2:
        return refuse(461)
    if pairs * H * F > CELLS:
        return refuse(454)
    x, y = [], []
    for j in range(pairs):
        tx, ty = tape(seed, family, j * (k + 1), H, F, fk, fp), tape(seed, family, j * (k + 1) + k, H, F, fk, fp)
        if len(tx) != H * F or len(ty) != H * F:
            return refuse(482)
        x += tx
        y += ty
    r = correlation(x, y)
    hr = math.isfinite(r) and abs(r) <= 1
    r = r if hr else 0.0
    se = 1.0 / math.sqrt(pairs * H * F)
    hz = hp = ind = False
    z = p = 0.0
    if hr:
        z = r / se
        hz, ind = True, abs(z) <= 4.0
        p = min(1.0, max(0.0, fma(-(1.0 + erf_approx(abs(z) / math.sqrt(2.0))), 0.5, 1.0) * 2.0))
        hp = True
    return rec("IndependenceAudit", [450, S, k, H, F, H * F, pairs, pairs * H * F, b[9], hr, r, True, se, hz, z, hp,
                                     p, 4.0, ind])


def t_sf_two_sided(t, df):
    from scipy.stats import t as student
    return float(2.0 * student.sf(abs(t), df))


def interval(values, level):
    from scipy.stats import t as student
    n = len(values)
    if n < 2 or not 0 < level < 1:
        return False, 0.0, 0.0
    m = stats_mean(values)
    v = stats_sample_variance(values, m)
    q = float(student.ppf((1 + level) / 2, n - 1))
    half = q * math.sqrt(v / n)
    lo, hi = m - half, m + half
    if not (math.isfinite(lo) and math.isfinite(hi)):
        return False, 0.0, 0.0
    return True, lo, hi


def analysis(d, level):
    has, m, hv, v = summary(d)
    n = len(d)
    if n >= 2 and not hv:
        has, m = False, 0.0
    if not has:
        m, v = 0.0, 0.0
    hi_, lo, up = interval(d, level)
    excl = hi_ and (up < 0 or lo > 0)
    if n < 2 or not has:
        p = -1.0
    elif v == 0:
        p = 1.0 if m == 0 else 0.0
    else:
        p = t_sf_two_sided(m / math.sqrt(v / n), n - 1)
    hp = has and 0 <= p <= 1
    return [has, m, v, hi_, lo, up, excl, hp, p if hp else 0.0]


def pairing(seed, family, S, H, F, fk, fp, cost, pk, params, P, arity, a, b, g, conf):
    def refuse(s):
        return rec("PairingAudit", [s] + [0] * 7 + [0.0, -1, 0, -1, -1, False]
                   + [False, 0.0, 0.0, False, 0.0, 0.0, False, False, 0.0] * 2
                   + [False, 0.0, False, False])
    s = request_checks(fk, fp, pk, F, arity, cost, g)
    d = draws(fk)
    if s == 450:
        s = budget(P, S, H, F, d)[0]
    if s == 450 and (P < 2 or not 0 <= a < P or not 0 <= b < P or a == b):
        s = 462
    if s == 450 and not 0 < conf < 1:
        s = 469
    if s == 450:
        s = block_status(params, P, arity)
    if s == 450 and S > 2048:
        s = 482
    w3, w1 = work_charge(3, S, H, F, d), work_charge(1, S, H, F, d)
    if s == 450 and (w3 < 0 or w1 < 0 or w3 + 2 * w1 > 1 << 29):
        s = 455
    if s == 450 and max(a, b) * arity > CELLS:
        s = 456
    if s == 450:
        s = row_status(pk, params, arity * a)
    if s == 450:
        s = row_status(pk, params, arity * b)
    if s == 450 and pk == 3 and P > 256:
        s = 454
    if s != 450:
        return refuse(s)
    pd, ud, dp, di = [], [], -1, -1
    for sc in range(S):
        ta, tb, tc = (tape(seed, family, x, H, F, fk, fp) for x in (sc, sc, sc + S))
        if any(len(x) != H * F for x in (ta, tb, tc)):
            return refuse(482)
        if sc == 0:
            dp, di = fold(ta, len(ta)), fold(tc, len(tc))
        oa = payoff(ta, H, F, cost, g, pk, params, arity * a, seed, family, sc, a)
        ob = payoff(tb, H, F, cost, g, pk, params, arity * b, seed, family, sc, b)
        oc = payoff(tc, H, F, cost, g, pk, params, arity * b, seed, family, sc + S, b)
        if oa[0] and ob[0] and oc[0]:
            x, y = ob[1] - oa[1], oc[1] - oa[1]
            if math.isfinite(x) and math.isfinite(y):
                pd.append(x)
                ud.append(y)
    head = [S, len(pd), S, H, F, a, b, conf, w3 + 2 * w1, 3 * S, dp, di, dp >= 0 and di >= 0 and dp != di]
    if not pd:
        return rec("PairingAudit", [476] + head[:1] + [0] + head[2:] + [False, 0.0, 0.0, False, 0.0, 0.0, False,
                                                                        False, 0.0] * 2 + [False, 0.0, False, False])
    A, B = analysis(pd, conf), analysis(ud, conf)
    hr, ratio = False, 0.0
    if A[0] and B[0] and A[2] > 0:
        ratio = B[2] / A[2]
        hr = math.isfinite(ratio)
        ratio = ratio if hr else 0.0
    return rec("PairingAudit", [450] + head + A + B + [hr, ratio, A[0] and B[0] and A[2] < B[2],
                                                      A[3] and B[3] and A[6] != B[6]])


# Positions of the Student-t fields of a PairingAudit (compared to 1e-9).
T_FIELDS = {18, 19, 22, 27, 28, 31}


def lst(tok):
    return [float(v) for v in json.loads(tok)]


def model_value(function, args):
    a = [t.strip() for t in split_tokens(args)]
    i = lambda k: int(a[k])  # noqa: E731
    x = lambda k: float(a[k])  # noqa: E731
    if function == "crn_contract_id":
        return "seed:key0,family:key1,scenario:counter0,step:dim0,factor:dim1,process:stream/v1"
    if function == "crn_generator_version":
        return "philox4x64-10/v1"
    if function == "crn_environment_id":
        return "value:sum_factors-cost,act:policy,payoff:sum_t gamma^t act_t value_t/v1"
    if function == "crn_scenario_stream":
        return SCENARIO
    if function == "crn_policy_stream":
        return POLICY
    if function == "crn_policy_arity":
        return arity_of(i(0), i(1))
    if function == "crn_factor_status":
        return factor_status(i(0), x(1))
    if function == "crn_policy_status":
        return policy_status(i(0), i(1), i(2))
    if function == "crn_request_status":
        s = request_checks(i(4), x(5), i(6), i(3), i(7), x(8), x(9))
        return s if s != 450 else budget(i(0), i(1), i(2), i(3), draws(i(4)))[0]
    if function == "crn_cell_draw":
        return cell_draw(*(i(k) for k in range(7)), x(7))
    if function == "crn_scenario_tape":
        return tape(*(i(k) for k in range(6)), x(6))
    if function == "crn_scenario_digest":
        tp = tape(*(i(k) for k in range(6)), x(6))
        return fold(tp, len(tp)) if tp else -1
    if function == "crn_evaluate_on_tape":
        return on_tape(lst(a[0]), i(1), i(2), i(3), lst(a[4]), i(5), i(6), i(7), x(8), x(9), i(10), i(11), i(12))
    if function == "crn_evaluate_policies":
        return set_run(*(i(k) for k in range(6)), x(6), x(7), i(8), lst(a[9]), i(10), i(11), x(12))
    if function == "crn_evaluate_policy":
        return single_run(*(i(k) for k in range(6)), x(6), x(7), i(8), lst(a[9]), i(10), x(11))
    if function == "crn_pairing_audit":
        return pairing(*(i(k) for k in range(6)), x(6), x(7), i(8), lst(a[9]), i(10), i(11), i(12), i(13), x(14),
                       x(15))
    if function == "crn_independence_audit":
        return independence(*(i(k) for k in range(6)), x(6), i(7))
    raise KeyError(function)


def text(v):
    if isinstance(v, bool):
        return "true" if v else "false"
    if isinstance(v, float):
        return repr(v)
    if isinstance(v, str):
        return json.dumps(v)
    if isinstance(v, list):
        return "[" + ",".join(text(e) for e in v) + "]"
    if isinstance(v, dict):
        return '{"__corvane_struct":"%s","v":%s}' % (v["__corvane_struct"], text(v["v"]))
    return str(v)


def model(module, function, args):
    return "ok " + text(model_value(function, args))


def flat(values):
    for v in values:
        if isinstance(v, list):
            yield from flat(v)
        else:
            yield v


def close(a, b):
    if isinstance(a, float) or isinstance(b, float):
        return a == b or abs(a - b) <= 1e-9 * max(abs(a), abs(b), 1e-300)
    return a == b


def main():
    path = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), CASES)
    if len(sys.argv) > 1 and sys.argv[1] == "fill":
        fill_cases(path, model)
        return
    if len(sys.argv) > 3 and sys.argv[1] == "numbers":
        for v in flat(model_value(sys.argv[2], sys.argv[3])["v"]):
            print(repr(float(v)))
        return
    c = Checker([CASES])
    c.equal("scenario stream", SCENARIO, 14049, "14049")
    c.equal("policy stream", POLICY, 34822, "34822")
    for suite, calls in read_cases(path, "strategy.crn"):
        for no, mod, function, args, expectation in calls:
            where = "%d %s" % (no, function)
            if expectation.startswith("prefix "):
                got = '{"result":' + model(mod, function, args)[3:] + "}"
                c.true(where, got.startswith(expectation[7:]), got, expectation)
                continue
            if function == "raw" or not expectation.startswith("ok "):
                continue
            got = model(mod, function, args)
            if function != "crn_pairing_audit":
                c.true(where, got == expectation, got, expectation)
                continue
            want = json.loads(expectation[3:])["v"]
            have = model_value(function, args)["v"]
            ok = len(want) == len(have) and all(
                (close(p, q) if k in T_FIELDS else (p == q and type(p) is type(q))) for k, (p, q) in
                enumerate(zip(have, want)))
            c.true(where, ok, got, expectation)
    c.finish()


if __name__ == "__main__":
    main()
