"""Reference model of worker_s003's contest_strategy module: the option board
and the outcome distribution of a round-based contest on common random
numbers, written plainly from the documented rules, one scenario and one run
at a time, with no work split at all.

- Random tape: Philox-4x64-10 words through the port of
  s022_strategy_draws.py (checked there against numpy.random.Philox, and here
  against the Random123 all-zero known answer), the closed-open uniform
  (w >> 11) 2^-53 and the normal cos(2 pi u2) sqrt(-2 ln u1) of that file.
- The engine's exp and ln from simcore (fused steps exact through fractions);
  every fused step of the rules through simcore.fma; cos and sqrt from the C
  library through math.
- Float64 text through simcore.ftext (Python's repr).

Run alone it checks its anchors and replays every ok, generic, arity and
unknown row of tests/library/s003/contest_strategy.cases. `--fill <cases>`
drafts `?` rows; `--reply <function> <args>` prints the expectation line for
one call (the C++ test asks it for generated inputs)."""
import json
import math
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from checks import Checker, Refused, fill_cases, read_cases, split_tokens, typed_reader  # noqa: E402
from s022_strategy_draws import normal, philox4x64_10  # noqa: E402
from simcore import eexp, eln, fma, ftext  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
CASES = os.path.join(os.path.dirname(HERE), "library", "s003", "contest_strategy.cases")
M64 = (1 << 64) - 1
INT_MIN = -(1 << 63)
# One call's limits (generic failure above them): work steps, rounds,
# the bytes of one allocation and of one reply.
WORK = 1 << 32
ROUNDS = 1 << 24
ALLOC = 1 << 30
REPLY = 64 << 20

DEFAULTS = [21.0, 0.18, 0.00273, 0.0191, 1.4, 0.45, 0.0082, 1.22, 0.65, 1.2, 0.35, 0.05, 1.2, 0.6, 0.9, 0.02,
            0.01, -2.44, 0.87, 0.35, 0.8, 0.1, 0.952, 5.0, 2.0, 0.046, 28.0, 0.08, 28.0, 0.34]
NAMES = ["service_loss", "round_noise_sd", "failure_rate", "kind1_rate", "kind1_round_factor",
         "kind1_service_factor", "kind2_rate", "kind2_round_factor", "kind2_service_factor", "attack_gap",
         "blocked_loss", "load_per_round", "post_service_loss", "service_fixed_loss", "service_delay_mean",
         "min_gain", "gain_tolerance", "pass_intercept", "pass_pace_coef", "follow_gap", "bunch_gap", "plan_jitter",
         "pace_offset_sd", "kind1_rounds", "kind2_rounds", "pass_age_coef", "wear_knee", "wear_slope",
         "other_service_age", "other_service_rate"]


class P:
    def __init__(self, values):
        for name, v in zip(NAMES, values):
            setattr(self, name, v)


# ------------------------------------------------------------------ the tape


def block(key, s, stream, dim0, dim1, pos=0):
    c1 = (stream | (dim1 << 16) | (dim0 << 32)) & M64
    return philox4x64_10([s & M64, c1, pos >> 2, 0], key)


def unit(w):
    return (w >> 11) * 2.0 ** -53


def trunc_int(x):
    """Float64 to Int as the hardware converts: NaN or out of range gives the
    most negative Int."""
    if x != x or x >= 2.0 ** 63 or x < -(2.0 ** 63):
        return INT_MIN
    return math.trunc(x)


def wear(w, a, p):
    if a > p.wear_knee:
        return fma(a - p.wear_knee, p.wear_slope, a * w)
    return a * w


def rt_min(a, b):
    return a if a < b else b


def rt_max(a, b):
    return a if a > b else b


# ----------------------------------------------------------- scenario draws


def round_kinds(key, s, R, p):
    kinds = [0] * max(R, 0)
    r = 0
    while r < R:
        w = block(key, s, 1, r, 0xFFFF)
        kind = 0
        if p.kind1_rate > unit(w[0]):
            kind, scale, dur = 1, p.kind1_rounds, w[1]
        else:
            w2 = block(key, s, 2, r, 0xFFFF)
            if p.kind2_rate > unit(w2[0]):
                kind, scale, dur = 2, p.kind2_rounds, w2[1]
        if not kind:
            r += 1
            continue
        d = max(1, trunc_int(scale * unit(dur)) + 1)
        end = min(r + d, R)
        for q in range(r, end):
            kinds[q] = kind
        r = end
    return kinds


def failure_rounds(key, s, R, running, p):
    x = R * eln(1.0 - p.failure_rate)
    q = 1.0 - eexp(709.437 if x != x else x)
    out = []
    for i, flag in enumerate(running):
        if not flag > 0.5:
            out.append(0)
            continue
        w = block(key, s, 6, 0, i)
        if q > unit(w[0]):
            f = trunc_int(R * unit(w[1]))
            out.append(R - 1 if f >= R else f)
        else:
            out.append(R)
    return out


def service_plans(key, s, R, planned, p):
    plans = []
    for i, v in enumerate(planned):
        m = min(max(trunc_int(v), 0), 5)
        P_ = []
        for j in range(1, m + 1):
            u = unit(block(key, s, 5, j, i)[1])
            x = trunc_int(R * (j / (m + 1) + p.plan_jitter * 2 * (u - 0.5)))
            x = max(x, 1)
            if j >= 2 and x <= P_[j - 2]:
                x = P_[j - 2] + 1
            P_.append(min(x, R - 1))
        plans.append(P_ + [-1] * (5 - m))
    return plans


# ---------------------------------------------------------------------- runs


def insertion_order(order, E):
    order = list(order)
    for k in range(1, len(order)):
        x = order[k]
        j = k
        while j > 0 and E[order[j - 1]] > E[x]:
            order[j] = order[j - 1]
            j -= 1
        order[j] = x
    return order


class Run:
    """One run of one scenario; `variant` is ("option", own, rival, k) or
    ("outcome", plans)."""

    def __init__(self, inp, draws, s, variant):
        self.inp, self.d, self.s, self.v = inp, draws, s, variant
        n = len(inp["base_pace"])
        self.E = list(inp["elapsed"][:n])
        self.A = list(inp["age"][:n])
        self.run = [x > 0.5 for x in inp["running"][:n]]
        self.done = [0] * n
        self.order = insertion_order(range(n), self.E)

    def pace(self, j):
        inp, p = self.inp, self.inp["p"]
        return (inp["base_pace"][j] + self.d["offset"][j]) + wear(inp["rate"][j], self.A[j], p)

    def serve(self, i, u, fs, t):
        p = self.inp["p"]
        x = fs * p.service_loss
        if 0 < u < 1:
            x = fma(-eln(u), p.service_delay_mean, x)
        self.A[i] = 0.0
        self.served[i] = True
        return t + (x + p.service_fixed_loss)

    def attempt(self, i, ahead, kind, r, t):
        """(blocked, t) of a pass attempt of i, when one is made."""
        p, key = self.inp["p"], self.inp["key"]
        if kind != 0 or ahead is None or self.served[ahead]:
            return False, t
        g = self.Es[i] - self.Es[ahead]
        if not (0 <= g < p.attack_gap):
            return False, t
        logit = fma(self.A[ahead] - self.A[i], p.pass_age_coef,
                    fma(self.pace(ahead) - self.pace(i), p.pass_pace_coef, p.pass_intercept))
        x = -logit
        prob = 1 / (1 + eexp(709.437 if x != x else x))
        if unit(block(key, self.s, 7, r, i)[0]) >= prob:
            return True, t + p.blocked_loss
        return False, t

    def simulate(self):
        inp, p, key, d, s = self.inp, self.inp["p"], self.inp["key"], self.d, self.s
        R = inp["R"]
        for r in range(R):
            kind = d["kinds"][r]
            fr, fs = {0: (1.0, 1.0), 1: (p.kind1_round_factor, p.kind1_service_factor),
                      2: (p.kind2_round_factor, p.kind2_service_factor)}[kind]
            self.Es = list(self.E)
            self.served = [False] * len(self.E)
            ahead = None
            for i in self.order:
                if not self.run[i]:
                    continue
                if r >= d["fail"][i]:
                    self.run[i] = False
                    continue
                b = ((inp["base_pace"][i] + d["offset"][i]) + wear(inp["rate"][i], self.A[i], p)) - inp["start"][i]
                b = fma(R - r, p.load_per_round, b)
                z = normal(key[0], key[1], s, r, i, 4, 0)
                t = fr * fma(z, p.round_noise_sd, b)
                blocked = False
                if self.v[0] == "option":
                    _, own, rival, k = self.v
                    if i == own:
                        if k >= 1 and r == k - 1:
                            t = self.serve(i, unit(block(key, s, 5, 0, own)[0]), fs, t)
                        else:
                            if k >= 1 and r == k:
                                t += p.post_service_loss
                            self.A[i] += 1
                            blocked, t = self.attempt(i, ahead, kind, r, t)
                    else:
                        serving = False
                        if R - r >= 7 and self.A[i] >= p.other_service_age:
                            w = block(key, s, 5, r, i)
                            if p.other_service_rate > unit(w[2]):
                                t = self.serve(i, unit(w[3]), fs, t)
                                serving = True
                        if not serving:
                            self.A[i] += 1
                            blocked, t = self.attempt(i, ahead, kind, r, t)
                else:
                    plan = [x for x in self.v[1][i] if x >= 0]
                    serving, after = r in plan, (r - 1) in plan
                    if not serving:
                        blocked, t = self.attempt(i, ahead, kind, r, t)
                    if after:
                        t += p.post_service_loss
                    if serving:
                        t = self.serve(i, unit(block(key, s, 5, r, i)[0]), fs, t)
                    else:
                        self.A[i] += 1
                self.E[i] = t + self.Es[i]
                if blocked:
                    self.E[i] = rt_max(self.E[i], self.E[ahead] + p.follow_gap)
                ahead = i
                self.done[i] += 1
            self.order = insertion_order(self.order, self.E)
            if kind == 1:
                prev = None
                for c in self.order:
                    if not self.run[c]:
                        continue
                    if prev is not None:
                        self.E[c] = self.E[prev] + rt_max(0.0, rt_min(p.bunch_gap, self.E[c] - self.E[prev]))
                    prev = c
        return self


def option_finish(run, F, o, v):
    n = len(run.E)
    ahead = 0
    for j in range(n):
        if j == o:
            continue
        if run.run[o]:
            ahead += run.run[j] and run.E[j] < run.E[o]
        else:
            ahead += run.run[j] or F[j] > F[o] or (F[j] == F[o] and j < o)
    if run.run[o]:
        beat = (not run.run[v]) or run.E[o] < run.E[v]
    else:
        beat = (not run.run[v]) and (F[v] < F[o] or (F[v] == F[o] and o < v))
    return 1 + ahead, 1 if beat else 0


def outcome_finish(run, F):
    n = len(run.E)

    def before(j, c):
        if run.run[j] and run.run[c]:
            return run.E[j] < run.E[c] or (run.E[j] == run.E[c] and j < c)
        if run.run[j] != run.run[c]:
            return run.run[j]
        return (run.done[j], F[j], -j) > (run.done[c], F[c], -c)

    return [1 + sum(1 for j in range(n) if j != c and before(j, c)) for c in range(n)]


# ------------------------------------------------------------------ engines


def prepare(base_pace, wear_rate, elapsed, age, running, params, R, seed, family):
    n = len(base_pace)
    p = P(params)
    rate = [0.22 if w > 0.22 else (0.0 if w < 0 else w) for w in wear_rate[:n]]
    return {"base_pace": base_pace, "elapsed": elapsed, "age": age, "running": running, "p": p, "R": R,
            "rate": rate, "start": [wear(rate[i], age[i], p) for i in range(n)],
            "key": [seed & M64, family & M64]}


def zero_strategy():
    z = [0.0] * 4
    return ("StrategyBoard", [z, z, z, z, z, z, z, 0, 2, 0, 0.0])


def option_board(base_pace, wear_rate, elapsed, age, running, own, rival, R, params, S, B, seed, family):
    if S < 0 or B < 0:
        raise Refused  # a negative count of scenarios or replicates
    n = len(base_pace)
    if S < 1 or B < 1 or n < 1:
        return zero_strategy()
    if min(len(wear_rate), len(elapsed), len(age), len(running)) < n or len(params) < 30:
        raise Refused
    if not 0 <= own < n or not 0 <= rival < n:
        raise Refused
    # contestant steps, bootstrap draws and the critical value's scans, 16 steps each
    if (S * 4 * max(R, 1) * n + B * S + 120 * B) * 16 > WORK or R > ROUNDS or S * 64 > ALLOC or B * 40 > ALLOC:
        raise Refused
    inp = prepare(base_pace, wear_rate, elapsed, age, running, params, R, seed, family)
    p, key = inp["p"], inp["key"]
    beat = [[0] * 4 for _ in range(S)]
    pos = [[0] * 4 for _ in range(S)]
    for s in range(S):
        draws = {"kinds": round_kinds(key, s, R, p),
                 "offset": [normal(key[0], key[1], s, 0, i, 8, 0) * p.pace_offset_sd for i in range(n)],
                 "fail": failure_rounds(key, s, R, running[:n], p)}
        for k in range(4):
            run = Run(inp, draws, s, ("option", own, rival, k)).simulate()
            pos[s][k], beat[s][k] = option_finish(run, draws["fail"], own, rival)
    share = [sum((float(beat[s][k]) for s in range(S)), 0.0) / S for k in range(4)]
    expected = [sum((float(pos[s][k]) for s in range(S)), 0.0) / S for k in range(4)]
    win = [sum(1 for s in range(S) if pos[s][k] <= 1) / S for k in range(4)]
    top3 = [sum(1 for s in range(S) if pos[s][k] <= 3) / S for k in range(4)]
    gain = [share[k] - share[0] for k in range(4)]
    D = []
    for b in range(B):
        T = [0.0] * 4
        for j in range(S):
            idx = block(key, b, 9, 0, 0xFFFF, j)[j & 3] % S
            for k in range(4):
                T[k] += beat[idx][k]
        D.append([T[k] / S - T[0] / S for k in range(4)])
    sd = []
    for k in range(4):
        mean = sum((D[b][k] for b in range(B)), 0.0) / B
        ss = 0.0
        for b in range(B):
            ss = fma(D[b][k] - mean, D[b][k] - mean, ss)
        sd.append(math.sqrt(ss if B == 1 else ss / (B - 1)))
    largest = []
    for b in range(B):
        vals = [abs((D[b][k] - gain[k]) / sd[k]) for k in range(1, 4) if sd[k] > 0]
        largest.append(max(vals) if vals else 0.0)
    need = trunc_int(0.9 * B)
    lo, hi = 0.0, 20.0
    for _ in range(40):
        mid = (lo + hi) * 0.5
        if sum(1 for m in largest if m <= mid) >= need:
            hi = mid
        else:
            lo = mid
    lower = [fma(-hi, sd[k], gain[k]) for k in range(4)]
    upper = [fma(hi, sd[k], gain[k]) for k in range(4)]
    best = 1
    for k in (2, 3):
        if gain[k] > gain[best]:
            best = k
    if lower[best] > p.min_gain:
        verdict = 1
        recommended = next((k for k in range(1, best)
                            if gain[best] - gain[k] <= p.gain_tolerance and lower[k] > p.min_gain), best)
    else:
        recommended = 0
        verdict = 1 if p.min_gain > upper[best] else 2
    ratio = 1.0
    if sd[1] > 0:
        p0, p1 = share[0], share[1]
        v = fma(p1, 1 - p1, p0 * (1 - p0)) / S
        if v > 0:
            ratio = sd[1] * sd[1] / v
    return ("StrategyBoard", [share, gain, lower, upper, expected, win, top3, recommended, verdict, S, ratio])


def outcome_distribution(base_pace, wear_rate, pace_sd, elapsed, age, running, planned, R, params, S, seed, family):
    if S < 0:
        raise Refused  # a negative count of scenarios
    n = len(base_pace)
    if 4 * n * 4 > REPLY:
        raise Refused
    zero = ("OracleBoard", [[0.0] * n] * 4 + [0, 0, 0.0])
    if S < 1 or n < 1:
        return zero
    if min(len(wear_rate), len(pace_sd), len(elapsed), len(age), len(running), len(planned)) < n or len(params) < 30:
        raise Refused  # outside the contract: refused, not a zero board
    if any(trunc_int(v) > 5 for v in planned[:n]):
        raise Refused  # more planned services than the model holds
    # contestant steps and finish comparisons, 16 steps each
    if S * (max(R, 1) * n + n * (n + 5)) * 16 > WORK or R > ROUNDS or n * n * 8 > ALLOC:
        raise Refused
    inp = prepare(base_pace, wear_rate, elapsed, age, running, params, R, seed, family)
    p, key = inp["p"], inp["key"]
    cur = [1 + sum(1 for j in range(n) if j != c and (elapsed[j] < elapsed[c] or (elapsed[j] == elapsed[c] and j < c)))
           for c in range(n)]
    count = [[0] * n for _ in range(n)]
    for s in range(S):
        draws = {"kinds": round_kinds(key, s, R, p),
                 "offset": [normal(key[0], key[1], s, 0, i, 8, 0) * pace_sd[i] for i in range(n)],
                 "fail": failure_rounds(key, s, R, running[:n], p)}
        plans = service_plans(key, s, R, planned[:n], p)
        run = Run(inp, draws, s, ("outcome", plans)).simulate()
        for c, q in enumerate(outcome_finish(run, draws["fail"])):
            count[c][q - 1] += 1
    win, top3, top10, expected = [], [], [], []
    M, best, fav = 0.0, -1.0, 0
    for c in range(n):
        prob = [count[c][q] / S for q in range(n)]
        win.append(prob[0])
        top3.append(sum(prob[:min(3, n)], 0.0))
        top10.append(sum(prob[:min(10, n)], 0.0))
        e = 0.0
        for q in range(1, n + 1):
            e = fma(q, prob[q - 1], e)
            M = fma(prob[q - 1], abs(q - cur[c]), M)
        expected.append(e)
        if win[c] > best:
            fav, best = c, win[c]
    return ("OracleBoard", [win, top3, top10, expected, fav, S, M / n])


def wear_penalty(w, a, knee, slope):
    return fma(a - knee, slope, a * w) if a > knee else a * w


def service_round(option):
    # options 0 to 3; any other is refused as unknown (an error row, not replayed)
    return option - 1


# -------------------------------------------------------------------- wire


def text(v, top=True):
    if isinstance(v, bool):
        return "true" if v else "false"
    if isinstance(v, int):
        return str(v)
    if isinstance(v, float):
        if not math.isfinite(v):
            raise OverflowError if top else Refused
        return ftext(v)
    if isinstance(v, str):
        return json.dumps(v)
    if isinstance(v, tuple):
        return '{"__corvane_struct":"%s","v":[%s]}' % (v[0], ",".join(text(x, False) for x in v[1]))
    return "[" + ",".join(text(x, False) for x in v) + "]"


L, I, F = (typed_reader(k) for k in "LIF")
TABLE = {
    "contest_strategy_version": ([], lambda: "contest-strategy-crn/v1"),
    "default_contest_params": ([], lambda: list(DEFAULTS)),
    "option_service_round": ([I], service_round),
    "wear_penalty": ([F, F, F, F], wear_penalty),
    "option_board": ([L, L, L, L, L, I, I, I, L, I, I, I, I], option_board),
    "outcome_distribution": ([L, L, L, L, L, L, L, I, L, I, I, I], outcome_distribution),
}


def model(module, function, args_text):
    if function == "contest_worker_count":
        return None  # depends on the machine
    if function not in TABLE:
        return "unknown"
    kinds, f = TABLE[function]
    tokens = split_tokens(args_text)
    if len(tokens) != len(kinds):
        return "arity %d %d" % (len(tokens), len(kinds))
    try:
        return "ok " + text(f(*[k(t) for k, t in zip(kinds, tokens)]))
    except Refused:
        return "generic"
    except OverflowError:
        return "nonfinite"


def anchors(c):
    zero = philox4x64_10([0, 0, 0, 0], [0, 0])
    known = [0x16554d9eca36314c, 0xdb20fe9d672d0fdc, 0xd7e772cee186176b, 0x7e68b68aec7ba23b]
    c.true("Philox-4x64-10 all-zero known answer", zero == known, [hex(x) for x in zero], [hex(x) for x in known])
    c.true("planned rounds at u = 0.5 sit at R/3 and 2R/3",
           [trunc_int(50 * (j / 3 + 0.1 * 2 * (0.5 - 0.5))) for j in (1, 2)] == [16, 33], "", [16, 33])
    c.true("no interruption without rates", round_kinds([1, 2], 0, 30, P([0.0] * 30)) == [0] * 30, "", "all 0")
    every = P([0, 0, 0, 1.0, 1, 1, 0, 1, 1] + [0] * 14 + [5.0] + [0] * 6)
    c.true("kind-1 rate 1 interrupts every round", round_kinds([1, 2], 3, 17, every) == [1] * 17, "", "all 1")


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "--fill":
        fill_cases(sys.argv[2], model)
        return
    if len(sys.argv) == 4 and sys.argv[1] == "--reply":
        print(model("contest_strategy", sys.argv[2], sys.argv[3]))
        return
    c = Checker()
    anchors(c)

    for suite, calls in read_cases(CASES, "contest_strategy"):
        for no, mod, function, args, expectation in calls:
            want = model(mod, function, args)
            if want is None or expectation.split(" ")[0] not in ("ok", "generic", "nonfinite", "arity", "unknown"):
                continue
            c.true("contest_strategy:%d %s %s" % (no, function, args[:60]), want == expectation, want, expectation)
    c.finish()


if __name__ == "__main__":
    main()
