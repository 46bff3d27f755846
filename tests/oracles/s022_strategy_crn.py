"""Reference model of the drawn answers of strategy.crn (worker_s022),
replayed against tests/library/s022/strategy.crn.cases:

- cells of a scenario tape at key (seed, family), counter (scenario,
  14049 | factor << 16 | step << 32, 0, 0): uniform (w >> 11) 2^-53,
  exponential and normal from s022_strategy_draws (the engine's logarithm,
  math.cos), Bernoulli as uniform < p; tapes step-major;
- tape digests: FNV-1a 64 over the big-endian IEEE-754 bytes (struct) of
  every value, masked to 62 bits;
- the payoff of one policy on a tape: the discounted sum (one fused
  multiply-add per acting step, exact through fractions) of the step sums
  minus the cost, acting by the constant, the weighted threshold or a mixed
  draw on the policy stream.

Only rows whose expectation holds drawn or computed values are replayed;
refusals are written from the documented checks. `--fill` drafts "?" rows.
"""
import math
import os
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from checks import Checker, Refused, fill_cases, read_cases, split_tokens, typed_reader  # noqa: E402
from simcore import fma, ftext, stats_mean, stats_sample_variance  # noqa: E402
from s022_strategy_draws import exponential, normal, word  # noqa: E402

CASES = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))),
                     "library", "s022", "strategy.crn.cases")
MASK64 = (1 << 64) - 1
SCENARIO_STREAM = 14049
POLICY_STREAM = 34822


def stream_id(name):
    h = 0xcbf29ce484222325
    for b in bytes(8) + name.encode():
        h = ((h ^ b) * 0x100000001b3) & MASK64
    return h % 65527 + 8


def fold(values):
    h = 0xcbf29ce484222325
    for v in values:
        for b in struct.pack(">d", v):
            h = ((h ^ b) * 0x100000001b3) & MASK64
    return h & 0x3FFFFFFFFFFFFFFF


def cell(seed, family, scenario, step, factor, kind, param):
    if kind == 1:
        return exponential(seed, family, scenario, step, factor, SCENARIO_STREAM, param, 0)
    if kind == 2:
        return normal(seed, family, scenario, step, factor, SCENARIO_STREAM, 0)
    u = (word(seed, family, scenario, step, factor, SCENARIO_STREAM, 0) >> 11) * 2.0 ** -53
    if kind == 3:
        return 1.0 if u < param else 0.0
    return u


def finite(x):
    return x == x and abs(x) != float("inf")


def text(v):
    if isinstance(v, bool):
        return "true" if v else "false"
    if isinstance(v, float):
        return ftext(v)
    if isinstance(v, list):
        return "[" + ",".join(text(x) for x in v) + "]"
    return str(v)


def record(tag, fields):
    return 'ok {"__corvane_struct":"%s","v":[%s]}' % (tag, ",".join(text(f) for f in fields))


# Arguments are read as the library reads them (Refused where it refuses one).
arg_i, arg_f, nums = (typed_reader(k) for k in "IFL")


def tape_of(seed, family, scenario, horizon, factors, kind, param):
    out = [cell(seed, family, scenario, t, j, kind, param) for t in range(horizon) for j in range(factors)]
    return out if all(finite(v) for v in out) else []


def cell_draw(args):
    seed, family, scenario, step, factor, factors, kind = (arg_i(t) for t in split_tokens(args)[:7])
    param = arg_f(split_tokens(args)[7])
    v = cell(seed, family, scenario, step, factor, kind, param)
    draws = 2 if kind == 2 else 1
    index = factors * step + factor
    if finite(v):
        return record("CellDraw", [450, True, v, SCENARIO_STREAM, draws, index])
    return record("CellDraw", [451, False, 0.0, SCENARIO_STREAM, draws, index])


def payoff(tape, horizon, factors, kind, row, cost, gamma, seed, family, scenario, policy):
    total, weight, acts = 0.0, 1.0, 0
    for t in range(horizon):
        cells = tape[t * factors:(t + 1) * factors]
        value = 0.0
        for x in cells:
            value += x
        if kind == 0:
            act = row[0] == 1.0
        elif kind == 1:
            score = 0.0
            for j in range(factors):
                score = fma(cells[j], row[j], score)
            act = score >= row[factors]
        else:
            u = (word(seed, family, scenario, t, policy, POLICY_STREAM, 0) >> 11) * 2.0 ** -53
            act = row[1] > u
        if act:
            total = fma(weight, value - cost, total)
            acts += 1
        weight *= gamma
    return total, acts


def evaluate_on_tape(args):
    tok = split_tokens(args)
    tape, horizon, factors, kind = nums(tok[0]), arg_i(tok[1]), arg_i(tok[2]), arg_i(tok[3])
    params, arity, policy = nums(tok[4]), arg_i(tok[6]), arg_i(tok[7])
    cost, gamma, seed, family, scenario = arg_f(tok[8]), arg_f(tok[9]), arg_i(tok[10]), arg_i(tok[11]), arg_i(tok[12])
    row = params[policy * arity:(policy + 1) * arity]
    total, acts = payoff(tape, horizon, factors, kind, row, cost, gamma, seed, family, scenario, policy)
    ok = finite(total)
    return record("PolicyOutcome", [450 if ok else 476, ok, total if ok else 0.0, acts, horizon, kind, policy,
                                    True, fold(tape)])


def moments(values):
    """(has_mean, mean, has_variance, variance) of the finite payoffs."""
    if not values:
        return False, 0.0, False, 0.0
    mean = stats_mean(values)
    if not finite(mean):
        return False, 0.0, False, 0.0
    if len(values) < 2:
        return True, mean, False, 0.0
    var = stats_sample_variance(values, mean)
    return (True, mean, True, var) if finite(var) and not var < 0 else (True, mean, False, 0.0)


def run(seed, family, S, H, F, fkind, fparam, cost, kind, params, P, arity, gamma):
    """The policy-major payoffs of P policies on scenarios 0 .. S-1."""
    payoffs, valid, acts, failed, digests = [0.0] * (P * S), [False] * (P * S), [0] * P, 0, []
    for s in range(S):
        tape = tape_of(seed, family, s, H, F, fkind, fparam)
        digests.append(fold(tape))
        for q in range(P):
            total, a = payoff(tape, H, F, kind, params[q * arity:(q + 1) * arity], cost, gamma, seed, family, s, q)
            acts[q] += a
            if finite(total):
                payoffs[q * S + s], valid[q * S + s] = total, True
            else:
                failed += 1
    stats = [moments([payoffs[q * S + s] for s in range(S) if valid[q * S + s]]) for q in range(P)]
    return payoffs, valid, acts, failed, stats, digests[0], digests[-1]


def charge(P, S, H, F, draws):
    return P * S * H * (F + 1) + 64 * S * H * F * draws


def run_args(args, single):
    tok = split_tokens(args)
    seed, family, S, H, F, fkind = (arg_i(t) for t in tok[:6])
    fparam, cost, kind, params = arg_f(tok[6]), arg_f(tok[7]), arg_i(tok[8]), nums(tok[9])
    if single:
        P, arity, gamma = 1, arg_i(tok[10]), arg_f(tok[11])
    else:
        P, arity, gamma = arg_i(tok[10]), arg_i(tok[11]), arg_f(tok[12])
    return seed, family, S, H, F, fkind, fparam, cost, kind, params, P, arity, gamma


def evaluate_policies(args):
    a = run_args(args, False)
    seed, family, S, H, F, fkind, fparam, cost, kind, params, P, arity, gamma = a
    payoffs, valid, acts, failed, stats, first, last = run(*a)
    draws = 2 if fkind == 2 else 1
    return record("PolicySetRun", [450, P, S, H, F, fkind, kind, arity, draws, charge(P, S, H, F, draws), H * F, S,
                                   failed, payoffs, valid, acts, [m[0] for m in stats], [m[1] for m in stats],
                                   [m[2] for m in stats], [m[3] for m in stats], first, last])


def evaluate_policy(args):
    a = run_args(args, True)
    seed, family, S, H, F, fkind, fparam, cost, kind, params, P, arity, gamma = a
    payoffs, valid, acts, failed, stats, first, last = run(*a)
    draws = 2 if fkind == 2 else 1
    m = stats[0]
    return record("PolicyRun", [450, S, H, F, kind, arity, draws, charge(1, S, H, F, draws), S, acts[0], failed,
                                payoffs, valid, m[0], m[1], m[2], m[3], first, last])


def correlation(x, y):
    m = min(len(x), len(y))
    if m < 2:
        return 0.0
    mx, my = sum_in_order(x) / len(x), sum_in_order(y) / len(y)
    sxx = syy = sxy = 0.0
    for i in range(m):
        dx, dy = x[i] - mx, y[i] - my
        sxx, syy, sxy = fma(dx, dx, sxx), fma(dy, dy, syy), fma(dx, dy, sxy)
    spread = sxx * syy
    return 0.0 if spread == 0.0 else sxy / math.sqrt(spread)


def sum_in_order(values):
    total = 0.0
    for v in values:
        total += v
    return total


def independence(args):
    tok = split_tokens(args)
    seed, family, S, H, F, fkind = (arg_i(t) for t in tok[:6])
    fparam, lag = arg_f(tok[6]), arg_i(tok[7])
    pairs, cells = S // (lag + 1), H * F
    x, y = [], []
    for k in range(pairs):
        x += tape_of(seed, family, k * (lag + 1), H, F, fkind, fparam)
        y += tape_of(seed, family, k * (lag + 1) + lag, H, F, fkind, fparam)
    r = correlation(x, y)
    se = 1.0 / math.sqrt(pairs * cells)
    z = r / se
    p = math.erfc(abs(z) / math.sqrt(2.0))
    draws = 2 if fkind == 2 else 1
    return record("IndependenceAudit", [450, S, lag, H, F, cells, pairs, pairs * cells, charge(3, S, H, F, draws),
                                        True, r, True, se, True, z, True, p, 4.0, abs(z) <= 4.0])


def analysis(d, level):
    """(has, mean, variance, has_interval, lower, upper, excludes, has_p, p): moments exact, the interval
    from scipy.stats.t.ppf and the p-value from scipy.stats.t.sf (exact when the variance is 0)."""
    from scipy import stats
    n = len(d)
    mean = stats_mean(d)
    var = stats_sample_variance(d, mean) if n >= 2 else 0.0
    has = finite(mean) and finite(var) and not var < 0
    if not has:
        mean, var = 0.0, 0.0
    has_interval, lower, upper = False, 0.0, 0.0
    if n >= 2 and has:
        half = float(stats.t.ppf((1 + level) / 2, n - 1)) * math.sqrt(var / n)
        lower, upper = mean - half, mean + half
        has_interval = finite(lower) and finite(upper)
        if not has_interval:
            lower, upper = 0.0, 0.0
    excludes = has_interval and (upper < 0 or lower > 0)
    p = -1.0
    if n >= 2 and has:
        if var == 0:
            p = 1.0 if mean == 0 else 0.0
        else:
            p = float(2 * stats.t.sf(abs(mean / math.sqrt(var / n)), n - 1))
    has_p = has and p >= 0
    return has, mean, var, has_interval, lower, upper, excludes, has_p, p if has_p else 0.0


def pairing(args):
    tok = split_tokens(args)
    seed, family, S, H, F, fkind = (arg_i(t) for t in tok[:6])
    fparam, cost, kind, params = arg_f(tok[6]), arg_f(tok[7]), arg_i(tok[8]), nums(tok[9])
    P, arity, a, b, gamma, level = arg_i(tok[10]), arg_i(tok[11]), arg_i(tok[12]), arg_i(tok[13]), arg_f(tok[14]), \
        arg_f(tok[15])
    row_a, row_b = params[a * arity:(a + 1) * arity], params[b * arity:(b + 1) * arity]
    paired, independent, digests = [], [], None
    for i in range(S):
        ta = tape_of(seed, family, i, H, F, fkind, fparam)
        tc = tape_of(seed, family, i + S, H, F, fkind, fparam)
        if i == 0:
            digests = (fold(ta), fold(tc))
        oa = payoff(ta, H, F, kind, row_a, cost, gamma, seed, family, i, a)[0]
        ob = payoff(ta, H, F, kind, row_b, cost, gamma, seed, family, i, b)[0]
        oc = payoff(tc, H, F, kind, row_b, cost, gamma, seed, family, i + S, b)[0]
        if finite(oa) and finite(ob) and finite(oc) and finite(ob - oa) and finite(oc - oa):
            paired.append(ob - oa)
            independent.append(oc - oa)
    draws = 2 if fkind == 2 else 1
    head = [S, len(paired), S, H, F, a, b, level, charge(3, S, H, F, draws) + 2 * charge(1, S, H, F, draws), 3 * S,
            digests[0], digests[1], digests[0] != digests[1]]
    if not paired:
        return record("PairingAudit", [476] + head + [False, 0.0, 0.0, False, 0.0, 0.0, False, False, 0.0] * 2 +
                      [False, 0.0, False, False])
    pa, qa = analysis(paired, level), analysis(independent, level)
    has_ratio = pa[0] and qa[0] and pa[2] > 0 and finite(qa[2] / pa[2])
    return record("PairingAudit", [450] + head + list(pa) + list(qa) +
                  [has_ratio, qa[2] / pa[2] if has_ratio else 0.0, pa[0] and qa[0] and pa[2] < qa[2],
                   pa[3] and qa[3] and pa[6] != qa[6]])


def tape_args(args):
    tok = split_tokens(args)
    return [arg_i(t) for t in tok[:6]] + [arg_f(tok[6])]


def model(module, function, args):
    try:
        return answer(function, args)
    except Refused:
        return "generic"


def answer(function, args):
    if function == "crn_cell_draw":
        return cell_draw(args)
    if function == "crn_scenario_tape":
        return "ok " + text(tape_of(*tape_args(args)))
    if function == "crn_scenario_digest":
        t = tape_of(*tape_args(args))
        return "ok " + str(fold(t) if t else -1)
    if function == "crn_evaluate_on_tape":
        return evaluate_on_tape(args)
    if function == "crn_evaluate_policies":
        return evaluate_policies(args)
    if function == "crn_evaluate_policy":
        return evaluate_policy(args)
    if function == "crn_independence_audit":
        return independence(args)
    if function == "crn_pairing_audit":
        return pairing(args)
    return "?"


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "pairing":
        # the record's fields as numbers, one a line (true 1, false 0)
        body = pairing(sys.argv[2]).split('"v":[', 1)[1].rstrip("]}")
        for field in body.split(","):
            print({"true": "1", "false": "0"}.get(field, field))
        return 0
    if "--fill" in sys.argv:
        fill_cases(CASES, model)
        return 0
    c = Checker(["library/s022/strategy.crn.cases"])
    c.equal("scenario stream", stream_id("strategy.scenario"), SCENARIO_STREAM)
    c.equal("policy stream", stream_id("strategy.policy"), POLICY_STREAM)
    c.equal("empty fold", fold([]), 0x0BF29CE484222325, literal="")
    for suite, calls in read_cases(CASES, "strategy.crn"):
        for no, module, function, args, expectation in calls:
            where = "%d %s %s" % (no, function, args[:80])
            if function == "crn_cell_draw" and ('"v":[450' in expectation or '"v":[451' in expectation):
                got = model(module, function, args)
            elif function in ("crn_scenario_tape", "crn_scenario_digest") and \
                    expectation.startswith("ok ") and expectation not in ("ok []", "ok -1"):
                got = model(module, function, args)
            elif function == "crn_evaluate_on_tape" and ('"v":[450' in expectation or '"v":[476' in expectation):
                got = model(module, function, args)
            elif function in ("crn_evaluate_policies", "crn_evaluate_policy", "crn_independence_audit",
                              "crn_pairing_audit") and ('"v":[450' in expectation or '"v":[476' in expectation):
                got = model(module, function, args)
            else:
                continue
            c.true(where, got == expectation, got, expectation)
    return c.finish()


if __name__ == "__main__":
    sys.exit(main())
