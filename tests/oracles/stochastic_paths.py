#!/usr/bin/env python3
"""Model of module stochastic of worker_s022: the random walks, Brownian,
geometric Brownian and Ornstein-Uhlenbeck paths (Marsaglia's polar normal),
Poisson arrivals, the birth-death chain, first passage, the hitting-time
formula and the Monte Carlo estimate of pi, drawn from the process-wide
Philox-4x32-10 stream of simcore.

Run with no arguments: it replays tests/library/s022/stochastic.cases suite
by suite, each suite on a fresh stream as the case driver starts a fresh
worker, and compares every expectation with the model's answer; the exit
status is 1 on any mismatch. The refusals of oversized requests follow the
documented limits (a path must fit a 64 MiB reply at four bytes a value; a
call's budget is 2^32 steps, a path step weighing 30, a walk step 25 and a
sample 28) and draw nothing.
"""
import math
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from checks import TESTS_DIR, Checker, Refused, decode_typed, expected_of, read_cases  # noqa: E402
from simcore import RandomState, eexp, eln, fma, split_array  # noqa: E402

CASES = "library/s022/stochastic.cases"
MODULE = "stochastic"
BUDGET = 2 ** 32
PATH_STEP, WALK_STEP, SAMPLE = 30, 25, 28
REPLY = 64 * 1024 * 1024
MAX_STEPS = 100000

ARITY = {
    "random_walk_1d": (1, 1), "random_walk_2d": (1, 1), "brownian_motion": (1, 2),
    "geometric_brownian_motion": (5, 5), "ornstein_uhlenbeck": (6, 6), "poisson_process": (2, 2),
    "birth_death_process": (4, 4), "first_passage_time": (2, 2), "expected_hitting_time": (2, 2),
    "monte_carlo_pi": (1, 1),
}


class Generic(Exception):
    """The call fails with vorn_library_execution_failed."""


class Lost(Exception):
    """The model cannot follow the stream past this call."""


def path_entries(steps, min_text):
    n = steps + 1 if steps > 0 else 1
    if (n - 1) * PATH_STEP > BUDGET or n * min_text > REPLY:
        raise Generic("path too long")
    return n


def finite_list(values):
    if not all(math.isfinite(v) for v in values):
        raise Generic("non-finite element")
    return values


def polar_normal(rng):
    while True:
        u1 = rng.uniform()
        u2 = rng.uniform()
        a = fma(2.0, u1, -1.0)
        b = fma(2.0, u2, -1.0)
        s = fma(a, a, b * b)
        if s <= 0 or s >= 1:
            continue
        m = -2.0 * eln(s)
        m = m / s
        return a * math.sqrt(m)


def random_walk_1d(rng, steps):
    n = path_entries(steps, 4)
    x, path = 0.0, [0.0]
    for _ in range(n - 1):
        x += 1.0 if rng.uniform() < 0.5 else -1.0
        path.append(x)
    return path


def random_walk_2d(rng, steps):
    n = path_entries(steps, 10)
    x = y = 0.0
    path = [[x, y]]
    for _ in range(n - 1):
        u = rng.uniform()
        if u < 0.25:
            x += 1.0
        elif u < 0.5:
            x -= 1.0
        elif u < 0.75:
            y += 1.0
        else:
            y -= 1.0
        path.append([x, y])
    return path


def sqrt_or_nan(x):
    return math.sqrt(x) if x >= 0 else math.nan


def brownian_motion(rng, steps, dt=0.01):
    n = path_entries(steps, 4)
    w, path = 0.0, [0.0]
    for _ in range(n - 1):
        w = fma(polar_normal(rng), sqrt_or_nan(dt), w)
        path.append(w)
    return finite_list(path)


def geometric_brownian_motion(rng, s0, mu, sigma, dt, steps):
    n = path_entries(steps, 4)
    drift = dt * fma(sigma, sigma * -0.5, mu)
    vol = sigma * sqrt_or_nan(dt)
    s, path = s0, [s0]
    for _ in range(n - 1):
        e = fma(polar_normal(rng), vol, drift)
        s = s * eexp(e)
        path.append(s)
    return finite_list(path)


def ornstein_uhlenbeck(rng, x0, theta, mu, sigma, dt, steps):
    n = path_entries(steps, 4)
    x, path = x0, [x0]
    for _ in range(n - 1):
        z = polar_normal(rng)
        inner = fma((mu - x) * theta, dt, x)
        x = fma(z * sqrt_or_nan(dt), sigma, inner)
        path.append(x)
    return finite_list(path)


def poisson_process(rng, rate, horizon):
    if rate < 0:
        raise Generic("negative rate")
    if rate <= 0 or horizon <= 0:
        return []
    if rate * horizon > 1e8:
        # about rate * horizon arrivals: past the 16,777,216 a reply can hold
        raise Lost("refused after drawing the arrivals a reply can hold")
    t, times = 0.0, []
    while True:
        u = rng.uniform()
        nxt = t - eln(max(u, 1e-15)) / rate
        if nxt >= horizon:
            return times
        if not nxt > t:
            raise Generic("arrival times stopped increasing")
        t = nxt
        times.append(t)


def birth_death_process(rng, birth_rate, death_rate, initial, steps):
    n_entries = path_entries(steps, 2)
    n = max(initial, 0)
    path = [n]
    total = birth_rate + death_rate
    if total <= 0:
        # no draws; the reply is n_entries copies of n
        if 13 + n_entries * (len(str(n)) + 1) - 1 > REPLY:
            raise Generic("reply over 64 MiB")
        return path * n_entries
    p = birth_rate / total
    for _ in range(n_entries - 1):
        if rng.uniform() < p:
            if n == 2 ** 63 - 1:
                raise Generic("population past the Int range")
            n += 1
        elif n > 0:
            n -= 1
        path.append(n)
    return path


def first_passage_time(rng, trials, barrier):
    if trials <= 0:
        raise Generic("no trial, no mean")
    if abs(barrier) < 1e-12:
        return 0.0
    b = abs(barrier)
    least = 1 if b <= 1 else MAX_STEPS if b >= MAX_STEPS else math.ceil(b)
    if trials * least * WALK_STEP > BUDGET:
        raise Generic("walks over the budget")
    total = 0.0
    for _ in range(trials):
        pos, count = 0.0, 0
        while count < MAX_STEPS:
            pos += 1.0 if rng.uniform() < 0.5 else -1.0
            count += 1
            if abs(pos) >= b:
                break
        if abs(pos) < b:
            raise Generic("a walk reached the step limit before the barrier")
        total += float(count)
    return total / float(trials)


def expected_hitting_time(rng, p, distance):
    if not 0.0 <= p <= 1.0:
        raise Generic("not a probability")
    if distance < 1:
        return 0.0
    n = float(distance)
    if abs(p - 0.5) < 1e-12:
        return n * n
    if p > 0.5:
        return n / fma(2.0, p, -1.0)
    return math.inf  # a walk drifting away may never arrive


def monte_carlo_pi(rng, samples):
    if samples <= 0:
        raise Generic("no sample, no estimate")
    if samples * SAMPLE > BUDGET:
        raise Generic("samples over the budget")
    inside = 0
    for _ in range(samples):
        u = rng.uniform()
        v = rng.uniform()
        if fma(u, u, v * v) <= 1.0:
            inside += 1
    return (inside * 4.0) / samples


# (function, argument kinds, result kind)
TABLE = {
    "random_walk_1d": (random_walk_1d, "i", "list"),
    "random_walk_2d": (random_walk_2d, "i", "matrix"),
    "brownian_motion": (brownian_motion, "if", "list"),
    "geometric_brownian_motion": (geometric_brownian_motion, "ffffi", "list"),
    "ornstein_uhlenbeck": (ornstein_uhlenbeck, "fffffi", "list"),
    "poisson_process": (poisson_process, "ff", "list"),
    "birth_death_process": (birth_death_process, "ffii", "ints"),
    "first_passage_time": (first_passage_time, "if", "float"),
    "expected_hitting_time": (expected_hitting_time, "fi", "float"),
    "monte_carlo_pi": (monte_carlo_pi, "i", "float"),
}


def fits(text):
    if len('{"result":}') + len(text) > REPLY:
        raise Generic("reply over 64 MiB")
    return text


def text_of(value, kind):
    if kind == "float":
        return repr(value)
    if kind == "ints":
        return "[" + ",".join(str(v) for v in value) + "]"
    if kind == "list":
        return "[" + ",".join(repr(v) for v in value) + "]"
    return "[" + ",".join(text_of(r, "list") for r in value) + "]"


def answer(rng, function, args_text):
    """('ok', text) | ('generic',) | ('nonfinite',) | ('arity', n, expected) | ('unknown',)."""
    if function not in TABLE:
        return ("unknown",)
    args = split_array(args_text)
    lo, hi = ARITY[function]
    if not lo <= len(args) <= hi:
        return ("arity", len(args), " or ".join(str(k) for k in range(lo, hi + 1)))
    f, kinds, result = TABLE[function]
    try:
        values = [decode_typed("F" if k == "f" else "I", a) for a, k in zip(args, kinds)]  # as the library reads them
        out = f(rng, *values)
    except (Generic, Refused):
        return ("generic",)
    if result == "float" and not math.isfinite(out):
        return ("nonfinite",)
    try:
        return ("ok", fits(text_of(out, result)))
    except Generic:
        return ("generic",)


def main():
    c = Checker()
    for suite, calls in read_cases(os.path.join(TESTS_DIR, CASES), MODULE):
        rng = RandomState(0)
        for no, module, function, args, expectation in calls:
            name = "%s:%d %s %s" % (suite, no, function, args if len(args) < 60 else args[:57] + "...")
            want = expected_of(expectation)
            if function == "raw" or module != MODULE or want is None:
                continue
            if rng is None:
                c.true(name, False, "the model lost the stream at an earlier call of this suite", expectation)
                continue
            try:
                got = answer(rng, function, args)
            except Lost:
                got, rng = ("generic",), None
            c.true(name, got == want, got, want)
    c.finish()


if __name__ == "__main__":
    main()
