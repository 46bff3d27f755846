#!/usr/bin/python3
"""Six formula modules of worker_s018 (pneumatics, plumbing, plasma_physics,
phytochemistry, proteomics, physics), modelled from their documented
formulas with Python floats: every unfused step rounded on its own, fused
multiply-adds exact through fractions, simcore's model of the runtime's ln
and e^x, the formula modules' power (square-and-multiply over every bit of a
whole exponent) and the C library's sin and cos through Python's math
module. Results through ln or a fractional power are also checked against
math.log and math.pow to 1e-8 relative.

Run with no arguments: it replays tests/library/s018/<module>.cases and checks
every ok, nonfinite, generic, arity and unknown expectation against the model.
With --fill <file>, it writes the model's expectation after each call whose
expectation line is a lone "?" (a drafting aid; review what it writes).
"""
import math
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from checks import Checker, Refused, TESTS_DIR, div, fill_cases, replay_cases, typed_arguments, typed_formulas_model  # noqa: E402
from simcore import eln, fma  # noqa: E402
from s015_calculators import rmax, sqrt, upow  # noqa: E402
from s017_formulas import all_float  # noqa: E402

PI = 3.141592653589793
Q = 1.602e-19


def need(cond):
    """Refuses the call unless cond holds."""
    if not cond:
        raise Refused()


def mul(*xs):
    """Left-to-right product; an overflow is an infinity, as in IEEE."""
    out = xs[0]
    for x in xs[1:]:
        out = out * x
    return out


# ---------------------------------------------------------------- pneumatics


def orifice(cd, area, dp, rho):
    need(rho != 0)
    q = div(dp + dp, rho)
    need(not q < 0)
    return (cd * area) * sqrt(q)


def compressor(flow, p_in, p_out, eff):
    need(p_in != 0 and eff != 0)
    r = div(p_out, p_in)
    need(r > 0)
    return div((flow * p_in) * eln(r), eff)


def air(d, stroke, p, n):
    t = d * (d * 0.7853981633974483)
    t = t * stroke
    t = t + t
    t = t * p
    t = t / 101.325
    return t * n


PNEUMATICS = {
    "ideal_gas_volume": lambda a, b, c: need(c != 0) or div(a * b, c),
    "flow_rate_orifice": orifice,
    "compressor_power": compressor,
    "pressure_drop_pipe": lambda f, l, d, rho, v: need(d != 0) or mul(div(f * l, d), rho, v, v, 0.5),
    "air_consumption": air,
    "cylinder_force": lambda a, b: a * b,
    "bore_area": lambda d: d * (d * 0.7853981633974483),
    "piston_speed": lambda s, n: ((s + s) * n) / 60,
    "receiver_volume": lambda a, b, hi, lo: div(a * b, hi - lo),
    "free_air_delivery": lambda a, b, c: need(c != 0) or div(a * b, c),
    "specific_power": lambda p, q: div(p, q),
    "dew_point_pressure": lambda t, p: need(p > 0) or t + eln(p) * 10,
}

# ---------------------------------------------------------------- plumbing

PLUMBING = {
    "pipe_flow_velocity": lambda q, d: need(d != 0) or div(q * 4, d * (d * PI)),
    "reynolds_number": lambda v, d, nu: div(v * d, nu),
    "friction_factor_laminar": lambda re: div(64.0, re),
    "head_loss_darcy": lambda f, l, d, v, g: need(d != 0 and g != 0) or div(mul(div(f * l, d), v, v), g + g),
    "head_loss_minor": lambda k, v, g: need(g != 0) or div(v * (v * k), g + g),
    "total_dynamic_head": lambda a, b, c: (a + b) + c,
    "pump_power": lambda a1, a2, a3, a4, e: need(e != 0) or div(mul(a4, a3, a1, a2), e),
    "water_demand_fixture_units": lambda a, b: a * b,
    "pipe_sizing_velocity_method": lambda q, v: sqrt(div(q * 4, v * PI)),
    "thermal_expansion_pipe": lambda a, b, c: (a * b) * c,
    "water_hammer_pressure": lambda a, b, c: (a * b) * c,
    "drainage_slope_minimum": lambda d: 0.125 if d >= 3 else 0.25,
}

# ---------------------------------------------------------------- plasma_physics


def coulomb(te, ne):
    need(te > 0 and ne > 0)
    return 24.0 - eln(div(sqrt(ne / 1000000.0), te))


PLASMA = {
    "debye_length": lambda te, ne: need(ne > 0 and te >= 0) or (0.0 if te <= 0 else
                                                                 sqrt(div((te * Q) * 8.854e-12, (ne * Q) * Q))),
    "plasma_frequency": lambda ne: need(ne >= 0) or (0.0 if ne <= 0 else
                                                     sqrt(((ne * Q) * Q) / (8.854e-12 * 9.109e-31))),
    "thermal_velocity": lambda t, m: need(m > 0 and t >= 0) or (0.0 if t <= 0 else sqrt(div(t * Q, m))),
    "larmor_radius": lambda a1, a2, a3, a4: need(a4 >= 0) or (math.inf if a4 == 0 or a3 == 0 else
                                                              div(a1 * a2, abs(a3) * a4)),
    "coulomb_logarithm": coulomb,
    "spitzer_resistivity": lambda te, z: need(te > 0) or div((z * 5.2e-05) * 15.0, upow(te, 1.5)),
    "alfven_speed": lambda b, rho: need(rho > 0) or div(b, sqrt(rho * 1.2566e-06)),
    "mhd_beta": lambda n, t, b: need(n >= 0) or div((n * 2.5132e-06) * (t * Q), b * b),
    "fusion_lawson_criterion": lambda n, tau: need(n >= 0) or n * tau,
    "bremsstrahlung_power": lambda ne, ni, te, z: need(te >= 0) or (0.0 if te <= 0 else
                                                                    sqrt(te) * mul(z, 5.35e-37, z, ne, ni)),
}

# ---------------------------------------------------------------- phytochemistry


def calibrated(r, slope, intercept, factor):
    need(slope > 0)
    return div(r - intercept, slope) * factor


def carotenoid(a, chl_a, chl_b):
    t = chl_a * -3.27
    t = fma(a, 1000.0, t)
    t = fma(chl_b, -104.0, t)
    return rmax(0.0, t / 229.0)


PHYTOCHEMISTRY = {
    "phenolic_content_folin": calibrated,
    "flavonoid_content": calibrated,
    "anthocyanin_concentration":
        lambda a1, a2, a3, a4, a5, a6: need(a5 > 0 and a3 > 0) or mul(div((a1 - a2) * a4, a3 * a5), a6, 1000.0),
    "tannin_content": lambda a, b: rmax(0.0, a - b),
    "essential_oil_yield": lambda a, b: need(b > 0) or div(a, b) * 100.0,
    "alkaloid_gravimetric": lambda a, b: need(b > 0) or div(a, b) * 100.0,
    "chlorophyll_a": lambda a1, a2: fma(a1, 12.21, a2 * -2.81),
    "chlorophyll_b": lambda a1, a2: fma(a2, 20.13, a1 * -5.03),
    "carotenoid_content": carotenoid,
    "dpph_radical_scavenging": lambda c, s: need(c > 0) or div(c - s, c) * 100.0,
}

# ---------------------------------------------------------------- proteomics


def extinction(trp, tyr, cys):
    t = tyr * 1490.0
    t = fma(trp, 5500.0, t)
    return fma(cys, 125.0, t)


PROTEOMICS = {
    "molecular_weight_da": lambda a, b: fma(a, b, 18.0),
    "isoelectric_point_approx": lambda a, b: fma(eln(div(a, b + 1.0)), 1.5, 7.0),
    "extinction_coefficient": extinction,
    "protein_concentration_a280": lambda a1, a2, a3: need(a3 * a2 > 0) or div(a1, a3 * a2),
    "sequence_coverage": lambda a, b: need(b > 0) or div(a, b),
    "peptide_mass_monoisotopic": lambda m, z: need(z > 0) or div(fma(z, 1.00728, m), z),
    "peak_area_ratio": lambda a, b: need(b > 0) or div(a, b),
    "protein_abundance_index": lambda a, b: need(b > 0) or div(a, b),
    "empa_score": lambda a: upow(10.0, a) - 1.0,
    "fdr_target_decoy": lambda d, t: need(d + t > 0) or div(d + d, d + t),
}

# ---------------------------------------------------------------- physics


def rad(deg):
    return (deg * PI) / 180.0


def max_height(v, angle, g=None):
    s = math.sin(rad(angle))
    return div(s * ((v * v) * s), 19.62 if g is None else g + g)


def work(f, x, angle=None):
    return f * x if angle is None else math.cos(rad(angle)) * (f * x)


PHYSICS = {
    "kinematic_distance": (3, lambda v, a, t: fma(v, t, ((a * 0.5) * t) * t)),
    "kinematic_velocity": (3, lambda v, a, t: fma(a, t, v)),
    "kinetic_energy": (2, lambda m, v: ((m * 0.5) * v) * v),
    "potential_energy": ((2, 3), lambda m, h, g=9.81: (m * g) * h),
    "momentum": (2, lambda m, v: m * v),
    "gravitational_force": (3, lambda a, b, r: div((a * 6.674e-11) * b, r * r)),
    "projectile_range": ((2, 3), lambda v, a, g=9.81: div(math.sin(rad(a + a)) * (v * v), g)),
    "projectile_max_height": ((2, 3), max_height),
    "projectile_time": ((2, 3), lambda v, a, g=9.81: div(math.sin(rad(a)) * (v + v), g)),
    "work": ((2, 3), work),
    "power": (2, lambda w, t: div(w, t)),
    "elastic_collision_v1": (4, lambda m1, m2, u1, u2: div(fma(m1 - m2, u1, (m2 + m2) * u2), m1 + m2)),
}


MODULES = {
    "pneumatics": all_float(PNEUMATICS),
    "plumbing": all_float(PLUMBING),
    "plasma_physics": all_float(PLASMA),
    "phytochemistry": all_float(PHYTOCHEMISTRY),
    "proteomics": all_float(PROTEOMICS),
    "physics": {name: (n, "FFO" if isinstance(n, tuple) else "F" * n, "F", f) for name, (n, f) in PHYSICS.items()},
}

model = typed_formulas_model(MODULES)

# The same formulas with the C library's ln and x^y where the runtime's take
# part; compared where the result is an ordinary value.
LIBM = {
    ("pneumatics", "compressor_power"): lambda q, p1, p2, e: q * p1 * math.log(p2 / p1) / e,
    ("pneumatics", "dew_point_pressure"): lambda t, p: t + math.log(p) * 10,
    ("plasma_physics", "coulomb_logarithm"): lambda te, ne: 24 - math.log(math.sqrt(ne / 1e6) / te),
    ("plasma_physics", "spitzer_resistivity"): lambda te, z: z * 5.2e-05 * 15 / te ** 1.5,
    ("proteomics", "isoelectric_point_approx"): lambda a, b: 7 + 1.5 * math.log(a / (b + 1)),
    ("proteomics", "empa_score"): lambda a: 10 ** a - 1,
}


def libm_check(c, module, function, args_text, expectation, where):
    ref_f = LIBM.get((module, function))
    if ref_f is None or not expectation.startswith("ok "):
        return
    got = float(expectation[3:])
    if got == 0:
        return  # a guard's 0; nothing to compare
    values = typed_arguments(MODULES[module][function][1], args_text)
    try:
        ref = ref_f(*values)
    except (ValueError, ZeroDivisionError, OverflowError):
        return
    if isinstance(ref, complex) or not math.isfinite(ref):
        return
    c.true(where + " (libm)", abs(got - ref) <= 1e-8 * max(abs(ref), 1e-300) or abs(got - ref) < 1e-12, got, ref)


def case_file(module):
    return os.path.join(TESTS_DIR, "library", "s018", module + ".cases")


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "--fill":
        fill_cases(sys.argv[2], model)
        return
    c = Checker()
    c.true("plasma_frequency divisor", 8.854e-12 * 9.109e-31 == 8.065108599999998e-42,
           8.854e-12 * 9.109e-31, 8.065108599999998e-42)
    c.true("9.81 + 9.81 = 19.62", 9.81 + 9.81 == 19.62, 9.81 + 9.81, 19.62)
    # chlorophyll_b [0.5, 0.3]: the fused value differs from the unfused one
    fused, unfused = fma(0.3, 20.13, 0.5 * -5.03), 0.3 * 20.13 + 0.5 * -5.03
    c.true("chlorophyll_b fused", fused == 3.523999999999999 and unfused == 3.5239999999999996, (fused, unfused),
           (3.523999999999999, 3.5239999999999996))
    replay_cases(c, MODULES, case_file, model, libm_check)
    c.finish()


if __name__ == "__main__":
    main()
