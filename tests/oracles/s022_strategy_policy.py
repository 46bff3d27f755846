"""Reference model of the drawn and iterated answers of strategy.policy
(worker_s022), replayed against tests/library/s022/strategy.policy.cases:

- policy_sample_mixed: the draw is lane 0 of the Philox-4x64-10 block at key
  (seed, family), counter (scenario, stream | policy << 16 | step << 32, 0, 0)
  with stream 34822 ("strategy.policy"), computed by numpy.random.Philox
  (checked here against Random123's published known answers); u is the top
  53 bits times 2^-53; the first action whose running total passes u is
  chosen, else the last action with positive probability.
- policy_evaluate_tabular: in-place sweeps V[s] = fma(V[next], discount,
  reward) until a sweep changes no value by the tolerance or more (10,000
  sweeps at most), then the Bellman residual; converged values are also
  compared with numpy.linalg.solve of (I - discount P) V = R within the
  error bound of a contraction.

Only rows whose expectation holds a computed answer are replayed; refusals
are written from the documented checks. `--fill` drafts "?" rows.
"""
import math
import os
import sys

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from checks import Checker, Refused, fill_cases, read_cases, split_tokens, typed_reader  # noqa: E402
from simcore import fma, ftext  # noqa: E402

CASES = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))),
                     "library", "s022", "strategy.policy.cases")
POLICY_STREAM = 34822
MASK64 = (1 << 64) - 1


def fnv1a64(data):
    h = 0xcbf29ce484222325
    for b in data:
        h = ((h ^ b) * 0x100000001b3) & MASK64
    return h


def stream_id(name):
    return fnv1a64(bytes(8) + name.encode()) % 65527 + 8


def philox_block(counter, key):
    """Philox-4x64-10 block at a 256-bit counter: numpy advances the counter
    before it draws, so it is started one below."""
    bg = np.random.Philox(key=np.array(key, dtype=np.uint64))
    state = bg.state
    below = (sum(w << (64 * i) for i, w in enumerate(counter)) - 1) % (1 << 256)
    state["state"]["counter"] = np.array([(below >> (64 * i)) & MASK64 for i in range(4)], dtype=np.uint64)
    state["buffer_pos"] = 4
    bg.state = state
    return [int(w) for w in bg.random_raw(4)]


def draw_u(seed, family, scenario, step, policy):
    word = philox_block([scenario, POLICY_STREAM | policy << 16 | step << 32, 0, 0], [seed, family])[0]
    return (word >> 11) * 2.0 ** -53


# Arguments are read as the library reads them (Refused where it refuses one).
arg_i, arg_f, nums, ints = (typed_reader(k) for k in "IFLN")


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


def near(row, value, tolerance):
    return sum(1 for p in row if abs(p - value) <= fma(abs(p), 2.0 ** -44, tolerance))


def sample_mixed(args):
    params, policies, p, actions, seed, family, scenario, step, tol = split_tokens(args)
    params, p, actions = nums(params), arg_i(p), arg_i(actions)
    row = params[p * actions:(p + 1) * actions]
    u = draw_u(arg_i(seed), arg_i(family), arg_i(scenario), arg_i(step), p)
    running, chosen = 0.0, None
    for a, prob in enumerate(row):
        running += prob
        if running > u:
            chosen = a
            break
    if chosen is None:
        positive = [a for a, prob in enumerate(row) if prob > 0]
        if not positive:
            return record("PolicyAction", [468, 3, -1, -1, False, -1, False, 0.0, False, 0])
        chosen = positive[-1]
    tied = near(row, row[chosen], arg_f(tol))
    return record("PolicyAction", [450, 3, p, arg_i(step), True, chosen, True, row[chosen], tied > 1, tied])


def sweeps(policy, states, actions, rewards, nexts, gamma, tol):
    v = [0.0] * states
    for _ in range(10000):
        delta = 0.0
        for s in range(states):
            at = s * actions + policy[s]
            value = fma(v[nexts[at]], gamma, rewards[at])
            change = abs(value - v[s])
            if change > delta:
                delta = change
            v[s] = value
        if tol > delta:
            break
    return v


def evaluate(args):
    policy, S, A, rewards, nexts, gamma, tol = split_tokens(args)
    policy, S, A = ints(policy), arg_i(S), arg_i(A)
    rewards, nexts, gamma, tol = nums(rewards), ints(nexts), arg_f(gamma), arg_f(tol)
    v = sweeps(policy, S, A, rewards, nexts, gamma, tol)
    residual = 0.0
    for s in range(S):
        at = s * A + policy[s]
        residual = max(residual, abs(fma(v[nexts[at]], gamma, rewards[at]) - v[s]))
    converged = residual <= fma(residual, (S + 256) * 2.0 ** -52, tol)
    return record("PolicyValues", [450 if converged else 473, 2, S, A, gamma, tol, converged, True, residual,
                                   converged, v if converged else [], S * A + 320000 * S]), v


def model(module, function, args):
    try:
        if function == "policy_sample_mixed":
            return sample_mixed(args)
        if function == "policy_evaluate_tabular":
            return evaluate(args)[0]
    except Refused:
        return "generic"
    return "?"


def solve_check(c, args, where):
    policy, S, A, rewards, nexts, gamma, tol = split_tokens(args)
    policy, S, A = ints(policy), arg_i(S), arg_i(A)
    rewards, nexts, gamma, tol = nums(rewards), ints(nexts), arg_f(gamma), arg_f(tol)
    if gamma >= 1.0:
        return
    P, R = np.zeros((S, S)), np.zeros(S)
    for s in range(S):
        at = s * A + policy[s]
        P[s, nexts[at]] = 1.0
        R[s] = rewards[at]
    exact = np.linalg.solve(np.eye(S) - gamma * P, R)
    v = evaluate(args)[1]
    bound = tol / (1.0 - gamma) + 1e-12 * max(1.0, float(np.max(np.abs(exact))))
    worst = max(abs(a - b) for a, b in zip(v, exact))
    c.true(where + " against numpy.linalg.solve", worst <= bound, worst, "<= %r" % bound)


def main():
    if "--fill" in sys.argv:
        fill_cases(CASES, model)
        return 0
    c = Checker(["library/s022/strategy.policy.cases"])
    # Random123's known answers for Philox4x64-10
    c.equal("philox zero block", philox_block([0, 0, 0, 0], [0, 0]),
            [0x16554d9eca36314c, 0xdb20fe9d672d0fdc, 0xd7e772cee186176b, 0x7e68b68aec7ba23b], literal="")
    c.equal("philox pi block",
            philox_block([0x243f6a8885a308d3, 0x13198a2e03707344, 0xa4093822299f31d0, 0x082efa98ec4e6c89],
                         [0x452821e638d01377, 0xbe5466cf34e90c6c]),
            [0xa528f45403e61d95, 0x38c72dbd566e9788, 0xa5a1610e72fd18b5, 0x57bd43b5e52b7fe6], literal="")
    c.equal("policy stream id", stream_id("strategy.policy"), POLICY_STREAM, literal="")
    for suite, calls in read_cases(CASES, "strategy.policy"):
        for no, module, function, args, expectation in calls:
            where = "%d %s %s" % (no, function, args[:80])
            if function == "policy_sample_mixed" and '"v":[450' in expectation:
                got = model(module, function, args)
                c.true(where, got == expectation, got, expectation)
            elif function == "policy_sample_mixed" and '"v":[468,3,-1' in expectation and "1.0]" in args:
                got = model(module, function, args)
                c.true(where, got == expectation, got, expectation)
            elif function == "policy_evaluate_tabular" and ('"v":[450' in expectation or '"v":[473' in expectation):
                got = model(module, function, args)
                c.true(where, got == expectation, got, expectation)
                if got != "generic":  # arguments the library reads
                    solve_check(c, args, where)
    return c.finish()


if __name__ == "__main__":
    sys.exit(main())
