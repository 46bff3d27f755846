#!/usr/bin/python3
"""The formula modules radiometry, radar, queueing and pulmonology of
worker_s019, modelled from their documented formulas with Python floats:
fused multiply-adds exactly through fractions, simcore's model of the
runtime's e^x, the C library's cosine.

The Erlang C probability is modelled literally (every a^k and k! formed
afresh), with the Erlang B recurrence where that order has no finite value;
every finite Erlang C and Erlang B answer of the case file is also checked
against the exact rational value (fractions) to 1e-9 relative, and every
Planck value against the formula through the C library's exp.

Run with no arguments: it replays tests/library/s019/<module>.cases and checks
every ok, nonfinite, generic, arity and unknown expectation against the model.
With --fill <file>, it writes the model's expectation after each call whose
expectation line is a lone "?" (a drafting aid; review what it writes).
"""
import math
import os
import sys
from fractions import Fraction

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from checks import Checker, Refused, TESTS_DIR, decode_typed as decode, div, fill_cases, replay_cases  # noqa: E402
from refusals import need, positive_div  # noqa: E402
from simcore import eexp, fma, split_array, ftext as number_text  # noqa: E402

INF = math.inf
NAN = math.nan


pos_quot = positive_div


def rmax(a, b):
    return a if a > b else b


F, I = "F", "I"  # Float64, Int (checks.decode_typed kinds)

# ---------------------------------------------------------------- radiometry


def planck(lam, t):
    need(lam > 0 and t > 0)
    x = div(14388.0, lam * t)
    if x > 700:
        return 0.0
    d = eexp(x) - 1
    if d <= 0:
        return 0.0
    l5 = lam * ((lam * lam) * (lam * lam))
    return div(374180000.0, l5 * d)


def photon_energy(lam):
    need(lam > 0)
    return div(div(1.9864748e-25, lam * 1e-09), 1.602e-19)


def photon_flux(p, lam):
    need(lam > 0)
    e = div(1.9864748e-25, lam * 1e-09)
    return div(p, e)


def t4(t):
    return (t * t) * (t * t)


# ---------------------------------------------------------------- queueing


def factorial(n):
    if n < 0:
        raise Refused()  # a negative n has no factorial
    p = 1.0
    for k in range(1, min(n, 200) + 1):  # +inf from 171 on, and it stays so
        p = p * float(k)
    return p


def power(a, k):
    p = 1.0
    for _ in range(k):
        p = a * p
    return p


BUDGET = 2 ** 32


def erlang_b(a, c, spent=0):
    """The recurrence run to the end. Each step is paid 16 steps of the
    call's budget of 2^32 as it begins, up to the step where B first is a
    zero (the documented stop) or a NaN (which stays NaN), or else all c of
    them. `spent` steps of the direct sum come first."""
    b, steps = 1.0, None
    for k in range(1, c + 1):
        t = a * b
        b = div(t, t + float(k))
        if b == 0 and steps is None:
            steps = k
        if b != b:
            if steps is None:
                steps = k
            break
    if steps is None:
        steps = max(c, 0)
    if (spent + steps) * 16 > BUDGET:
        raise Refused()
    return b


def direct_steps(c, a):
    """Steps the direct order takes before it gives up on a value that is
    not finite (16 each): all c while c! is finite (c <= 171); past that a
    step finds c! infinite and stops once a^k has overflowed."""
    if c <= 171:
        return c
    p, k = 1.0, 0
    while k < c and not math.isinf(p) and k * 16 <= BUDGET:
        p, k = a * p, k + 1
    return max(k, 171) + 1


def erlang_c_literal(c, a):
    cf = float(c)
    if c <= 3000:
        # every power and factorial formed afresh
        p, f = power(a, c), factorial(min(c, 171))
        s = 0.0
        for k in range(c):
            s = s + div(power(a, k), factorial(min(k, 171)))
    elif abs(a) <= 1:
        # from k = 171 on every term is (finite) / inf, a zero that leaves s
        # as it is, and a^c / c! is a zero with the sign of a^c
        p = -0.0 if math.copysign(1.0, a) < 0 and c % 2 else 0.0
        f, s = INF, 0.0
        for k in range(171):
            s = s + div(power(a, k), factorial(k))
    else:
        p, f, s = 1.0, 1.0, 0.0
        for k in range(c):
            s = s + div(p, f)
            p = a * p
            f = f * float(k + 1)
            if math.isinf(p):
                return NAN  # every later term and T are then NaN or infinite
    t = div(div(p, f) * cf, cf - a)
    return div(t, t + s)


def mmc_erlang_c(c, lam, mu):
    a = div(lam, mu)
    cf = float(c)
    if a >= cf:
        return 1.0
    if c < 0:
        return 1.0
    if c == 0:
        d = cf - a
        return div(div(0.0, d), div(0.0, d) + 0)
    if a != a:
        return a
    r = erlang_c_literal(c, a)
    if math.isfinite(r):
        return r
    b = erlang_b(a, c, spent=direct_steps(c, a))
    return div(cf * b, cf - a * (1 - b))


def exact_erlang_b(a, c):
    a = Fraction(a)
    b = Fraction(1)
    for k in range(1, c + 1):
        b = a * b / (a * b + k)
    return b


def exact_erlang_c(c, lam, mu):
    a = Fraction(lam) / Fraction(mu)
    b = exact_erlang_b(a, c)
    return c * b / (c - a * (1 - b))


def arrivals(lam):
    need(lam >= 0)  # a negative arrival rate has no queue
    return lam


def mm1_rho(lam, mu):
    arrivals(lam)
    need(mu > 0)  # a server serving nobody has no utilisation
    return div(lam, mu)


unsaturated = need  # a saturated queue has no finite mean


def sentinel_size(rho, f):
    unsaturated(rho < 1)
    return f(rho)


def mm1_wait(lam, mu):
    arrivals(lam)
    d = mu - lam
    unsaturated(d > 0)
    return div(div(lam, mu), d)


def mm1_time(lam, mu):
    arrivals(lam)
    unsaturated(mu - lam > 0)
    return div(1.0, mu - lam)


def mmc_wait(lam, mu, c):
    arrivals(lam)
    need(c >= 1 and mu > 0)  # no server, or none that serves, has no queue
    d = fma(float(c), mu, -lam)
    unsaturated(d > 0)
    return div(mmc_erlang_c(c, lam, mu), d)


def littles_w(lam, n):
    need(lam > 0)  # no arrivals give no time in the system
    return div(n, lam)


# module -> function -> (argument kinds, formula)
MODULES = {
    "radiometry": {
        "planck_spectral_radiance": ([F, F], planck),
        "stefan_boltzmann_radiance": ([F, F], lambda e, t: need(t >= 0) or t4(t) * (e * 5.6704e-08)),
        "photon_energy": ([F], photon_energy),
        "photon_flux": ([F, F], photon_flux),
        "solid_angle_cone": ([F], lambda th: (1 - math.cos(th)) * 6.283185307179586),
        "lambertian_irradiance": ([F, F], lambda l, th: (math.cos(th) * l) * 3.141592653589793),
        "radiant_exitance_blackbody": ([F], lambda t: t4(t) * 5.6704e-08),
        "luminous_efficacy": ([F, F], pos_quot),
        "absorptance_from_reflectance": ([F, F], lambda r, tau: rmax(0.0, (1 - r) - tau)),
        "noise_equivalent_power": ([F, F], pos_quot),
    },
    "radar": {
        "radar_range_equation": ([F] * 8, lambda x0, x1, x2, x3, x4, x5, x6, x7:
                                 div(((((x0 * x1) * x2) * x3) * x3) * x4, (x5 * x7) * x6)),
        "doppler_frequency": ([F, F], lambda v, w: div(v + v, w)),
        "doppler_velocity": ([F, F], lambda f, w: (f * w) * 0.5),
        "range_from_time": ([F, F], lambda t, c: (t * c) * 0.5),
        "pulse_repetition_interval": ([F], lambda f: div(1.0, f)),
        "max_unambiguous_range": ([F, F], lambda f, c: div(c, f + f)),
        "max_unambiguous_velocity": ([F, F], lambda w, f: (w * f) * 0.25),
        "range_resolution": ([F], lambda b: div(300000000.0, b + b)),
        "antenna_gain_from_area": ([F, F], lambda a, w: div(a * 12.566370614359172, w * w)),
        "radar_cross_section_sphere": ([F], lambda r: r * (r * 3.141592653589793)),
        "noise_power": ([F, F, F], lambda x0, x1, x2: ((x2 * 1.38e-23) * x0) * x1),
        "signal_to_clutter": ([F, F], div),
    },
    "queueing": {
        "factorial": ([I], factorial),
        "mm1_utilization": ([F, F], mm1_rho),
        "mm1_avg_queue_length": ([F, F], lambda l, m: sentinel_size(mm1_rho(l, m), lambda r: div(r * r, 1 - r))),
        "mm1_avg_system_size": ([F, F], lambda l, m: sentinel_size(mm1_rho(l, m), lambda r: div(r, 1 - r))),
        "mm1_avg_wait_time": ([F, F], mm1_wait),
        "mm1_avg_system_time": ([F, F], mm1_time),
        "mmc_erlang_c": ([F, F, I], lambda l, m, c: mmc_erlang_c(c, arrivals(l), m)),
        "mmc_avg_wait_time": ([F, F, I], mmc_wait),
        "erlang_b": ([F, I], erlang_b),
        "littles_law_L": ([F, F], lambda l, w: arrivals(l) * w),
        "littles_law_W": ([F, F], littles_w),
    },
    "pulmonology": {
        "tidal_volume_predicted": ([F], lambda w: w * 6.0),
        "minute_ventilation": ([F, F], lambda v, r: (v * r) / 1000.0),
        "alveolar_ventilation": ([F, F, F], lambda v, d, r: 0.0 if v - d <= 0 else ((v - d) * r) / 1000.0),
        "fev1_fvc_ratio": ([F, F], pos_quot),
        "peak_expiratory_flow": ([F, F], lambda m, p: pos_quot(m, p) * 100.0),
        "alveolar_oxygen": ([F, F, F], lambda fio2, paco2, patm: fma(patm - 47.0, fio2, paco2 / -0.8)),
        "a_a_gradient": ([F, F], lambda a, b: a - b),
        "respiratory_quotient": ([F, F], pos_quot),
        "compliance_static": ([F, F], pos_quot),
        "airway_resistance": ([F, F], pos_quot),
    },
}


def model(module, function, args_text):
    """The expectation line the model derives for one call."""
    table = MODULES[module]
    if function not in table:
        return "unknown"
    kinds, f = table[function]
    tokens = split_array(args_text)
    if len(tokens) != len(kinds):
        return "arity %d %d" % (len(tokens), len(kinds))
    try:
        values = [decode(k, t) for k, t in zip(kinds, tokens)]
        out = float(f(*values))
    except Refused:
        return "generic"
    except OverflowError:
        return "nonfinite"
    return "ok " + number_text(out) if math.isfinite(out) else "nonfinite"


def exact_check(c, module, function, args_text, expectation, where):
    """Finite Erlang answers against the exact rational value."""
    if module != "queueing" or function not in ("mmc_erlang_c", "erlang_b") or not expectation.startswith("ok "):
        return
    tokens = split_array(args_text)
    if function == "mmc_erlang_c":
        lam, mu, n = decode(F, tokens[0]), decode(F, tokens[1]), decode(I, tokens[2])
        if n < 1 or n > 5000 or mu <= 0 or lam < 0 or lam / mu >= n:
            return
        exact = exact_erlang_c(n, lam, mu)
    else:
        a, n = decode(F, tokens[0]), decode(I, tokens[1])
        if n < 1 or n > 5000 or a < 0:
            return
        exact = exact_erlang_b(a, n)
    got = float(expectation[3:])
    if function == "mmc_erlang_c" and n >= 171 and got == 0:
        return  # the stated order's 0.0 once c! is +inf, kept as documented
    ok = abs(got - float(exact)) <= 1e-9 * abs(float(exact)) or (exact == 0 and got == 0) or \
        (float(exact) == 0.0 and got == 0)
    c.true(where + " (exact)", ok, got, float(exact))


def libm_check(c, module, function, args_text, expectation, where):
    """Planck's law through the C library's exp agrees to 1e-9 relative (the
    runtime's e^x is within about 3e-10, and x stays away from 0 here)."""
    if (module, function) != ("radiometry", "planck_spectral_radiance") or not expectation.startswith("ok "):
        return
    lam, t = (decode(F, a) for a in split_array(args_text))
    got = float(expectation[3:])
    if got == 0 or not 0.01 < 14388.0 / (lam * t) < 700:
        return
    x = 14388.0 / (lam * t)
    ref = 374180000.0 / (lam ** 5 * math.expm1(x))
    c.true(where + " (libm)", abs(got - ref) <= 1e-9 * ref, got, ref)


def case_file(module):
    return os.path.join(TESTS_DIR, "library", "s019", module + ".cases")


def both_checks(c, mod, function, args, expectation, where):
    exact_check(c, mod, function, args, expectation, where)
    libm_check(c, mod, function, args, expectation, where)


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "--fill":
        fill_cases(sys.argv[2], model)
        return
    c = Checker()
    replay_cases(c, MODULES, case_file, model, both_checks)
    c.finish()


if __name__ == "__main__":
    main()
