#!/usr/bin/python3
"""The formula modules operations_research and optics of worker_s016,
modelled from their documented formulas with Python floats: fused
multiply-adds exactly through fractions, sin, asin and atan from the C
library (Python's math calls it), sqrt correctly rounded.

Run with no arguments: it replays tests/library/s016/<module>.cases and checks
every ok, nonfinite, generic, arity and unknown expectation against the model,
and the angle results against the textbook forms in radians (math.degrees,
math.radians) to 1e-12 relative. With --fill <file>, it writes the model's
expectation after each call whose expectation line is a lone "?" (a drafting
aid; review what it writes).
"""
import math
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from checks import Checker, Refused, TESTS_DIR, div, fill_cases, float_formulas_model, replay_cases  # noqa: E402
from simcore import arg_float64, fma, split_array  # noqa: E402

NAN = math.nan
PI = 3.141592653589793


def sqrt(x):
    return math.sqrt(x) if x >= 0 else NAN


def asin(x):
    return math.asin(x) if -1 <= x <= 1 else NAN


def rad(d):
    return (d * PI) / 180


def deg(r):
    return (r * 180) / PI


def snell(n1, th, n2):
    x = div(math.sin(rad(th)) * n1, n2)
    if abs(x) > 1:
        return math.nan
    return deg(asin(x))


def critical(n1, n2):
    return -1.0 if n2 >= n1 else deg(asin(div(n2, n1)))


def thin_lens(f, d):
    s = div(1.0, f) - div(1.0, d)
    return math.inf if s == 0 else div(1.0, s)


def fresnel(n1, n2):
    r = div(n1 - n2, n1 + n2)
    return r * r


def atan(x):
    return math.atan(x) if x == x else NAN


def mm1_lq(rho):
    if rho >= 1:
        raise Refused()  # no steady state
    if rho < 0:
        raise Refused()
    return div(rho * rho, 1 - rho)


def mm1_wq(rho, mu):
    if rho >= 1:
        raise Refused()  # no steady state
    if rho < 0 or mu <= 0:
        raise Refused()
    return div(rho, (1 - rho) * mu)


def not_negative(x):
    """A rate or refractive index that may not be negative, passed through."""
    if x < 0:
        raise Refused()
    return x


MODULES = {
    "operations_research": {
        "simplex_objective_value_2": (4, lambda c1, x1, c2, x2: fma(c1, x1, c2 * x2)),
        "simplex_objective_value_3": (6, lambda c1, x1, c2, x2, c3, x3: fma(c3, x3, fma(c1, x1, c2 * x2))),
        "transportation_cost": (2, lambda c, q: c * q),
        "total_transportation_cost_2x2": (8, lambda c1, q1, c2, q2, c3, q3, c4, q4:
                                          fma(c4, q4, fma(c3, q3, fma(c1, q1, c2 * q2)))),
        "assignment_cost_3": (3, lambda a, b, c: (a + b) + c),
        "eoq_quantity": (3, lambda d, s, h: sqrt(div((2 * d) * s, h))),
        "eoq_total_cost": (3, lambda d, s, h: sqrt(((2 * d) * s) * h)),
        "newsvendor_critical_ratio": (2, lambda cu, co: div(cu, cu + co)),
        "little_law_l": (2, lambda lam, w: not_negative(lam) * w),
        "little_law_w": (2, lambda n, lam: div(n, not_negative(lam))),
        "utilization_factor": (2, lambda lam, mu: div(not_negative(lam), mu)),
        "mm1_expected_queue_length": (1, mm1_lq),
        "mm1_expected_wait_time": (2, mm1_wq),
    },
    "optics": {
        "snells_law": (3, snell),
        "critical_angle": (2, critical),
        "fresnel_reflectance_normal": (2, fresnel),
        "thin_lens_equation": (2, thin_lens),
        "magnification": (2, lambda di, do: div(-di, do)),
        "wavelength_to_frequency": (1, lambda nm: div(3e8, nm * 1e-9)),
        "photon_energy": (1, lambda nm: div(div(1.9878e-25, nm * 1e-9), 1.602e-19)),
        "diffraction_limit": (2, lambda nm, d: ((div((nm * 1e-9) * 1.22, d * 0.001)) * 57.29577951308232) * 3600),
        "brewster_angle": (2, lambda n1, n2: deg(atan(div(n2, n1)))),
        "numerical_aperture": (2, lambda n, th: math.sin(rad(th)) * not_negative(n)),
    },
}

model = float_formulas_model(MODULES)


# The angle formulas in radians through the standard conversions.
TEXTBOOK = {
    "snells_law": lambda n1, th, n2: math.degrees(math.asin(math.sin(math.radians(th)) * n1 / n2)),
    "critical_angle": lambda n1, n2: math.degrees(math.asin(n2 / n1)),
    "brewster_angle": lambda n1, n2: math.degrees(math.atan2(n2, n1)),
    "numerical_aperture": lambda n, th: n * math.sin(math.radians(th)),
}


def textbook(c, module, function, args_text, expectation, where):
    if function not in TEXTBOOK or not expectation.startswith("ok ") or expectation == "ok -1.0":
        return
    got = float(expectation[3:])
    ref = TEXTBOOK[function](*(arg_float64(t) for t in split_array(args_text)))
    c.true(where + " (textbook)", abs(got - ref) <= 1e-12 * max(abs(ref), 1e-300) or got == ref, got, ref)


def case_file(module):
    return os.path.join(TESTS_DIR, "library", "s016", module + ".cases")


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "--fill":
        fill_cases(sys.argv[2], model)
        return
    c = Checker()
    # The stated approximate angles.
    for name, got, about in [("snell 1,30,1.5", snell(1, 30, 1.5), 19.4712206),
                             ("critical 1.5,1", critical(1.5, 1), 41.8103149),
                             ("brewster 1,1.5", deg(math.atan(1.5)), 56.3099325)]:
        c.true(name + " (stated)", abs(got - about) < 1e-7, got, about)
    replay_cases(c, MODULES, case_file, model, textbook)
    c.finish()


if __name__ == "__main__":
    main()
