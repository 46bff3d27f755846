#!/usr/bin/python3
"""The formula modules of worker_s001 (autograd_ops, biomedical,
biomechanics, bioinformatics, biogeochemistry, behavioral_economics,
battery, aviation, autonomous_vehicles), modelled from their documented
formulas in the documented order of operations with Python floats: fused
multiply-adds exactly through fractions; exp, log, sqrt and pow from the C
library (Python's math calls the same libm), with the C library's edge values
(log 0 = -inf, exp overflow = +inf, and so on); Int formulas in Python
integers reduced to 64 bits with floor division.

Run with no arguments: it checks the documented approximate values against
the model (within the stated rounding), then replays
tests/library/s001/<module>.cases and checks every ok, nonfinite, generic,
arity and unknown expectation against the model. With --fill <file> it
writes the model's expectation after each call whose expectation line is a
lone "?" (a drafting aid; review what it writes).
"""
import math
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from checks import Checker, Refused, TESTS_DIR, div, fill_cases, replay_cases, typed_formulas_model  # noqa: E402
from refusals import refuse_if, nonneg, nonneg_div, share  # noqa: E402
from simcore import fma  # noqa: E402

F, I, B, O = "F", "I", "B", "O"
INF, NAN = math.inf, math.nan
LN10 = 2.302585092994046


def mul(a, b):
    return a * b  # Python float products overflow to inf, as IEEE does


def log(x):
    if x != x or x < 0:
        return NAN
    if x == 0:
        return -INF
    return math.log(x)


def exp(x):
    if x != x:
        return NAN
    try:
        return math.exp(x)
    except OverflowError:
        return INF


def sqrt(x):
    return math.sqrt(x) if x >= 0 else NAN


def cpow(x, y):
    try:
        return math.pow(x, y)
    except OverflowError:
        return INF


def positive_share(a, whole):
    refuse_if(whole <= 0)
    return div(a, whole)


def fmax(a, b):
    return a if a > b else b


def floordiv3(n):
    return n // 3


def f(n):
    return n * [F]


# ---------------------------------------------------------------- autograd_ops


def grad_pow(x, p, up):
    if x == 0:  # p x^(p-1) at 0: 0 for p = 0 or p > 1, p for p = 1, unbounded otherwise
        if p == 0 or p > 1:
            return 0.0
        return up * p if p == 1 else up * (p * INF)
    if x < 0 and p == math.trunc(p):  # a whole power of a negative operand: |x|^(p-1), signed
        m = exp((p - 1) * log(-x))
        return up * (p * (-m if math.fmod(p - 1, 2.0) != 0.0 else m))
    nonneg(x)  # no real gradient of a fractional power below 0
    return up * (p * exp((p - 1) * log(x)))


AUTOGRAD = {
    "grad_add": (1, f(1), F, lambda u: u),
    "grad_mul": (2, f(2), F, lambda o, u: u * o),
    "grad_exp": (2, f(2), F, lambda x, u: exp(x) * u),
    "grad_log": (2, f(2), F, lambda x, u: nonneg_div(u, x)),
    "grad_relu": (2, f(2), F, lambda x, u: u if x > 0 else 0.0),
    "grad_sigmoid": (2, f(2), F, lambda s, u: (s * (1 - s)) * u),
    "grad_tanh": (2, f(2), F, lambda t, u: fma(-t, t, 1.0) * u),
    "grad_pow": (3, f(3), F, grad_pow),
    "chain_rule": (2, f(2), F, lambda g, u: u * g),
    "grad_softmax_diag": (2, f(2), F, lambda s, u: (s * (1 - s)) * u),
}

# ---------------------------------------------------------------- biomedical


def dubois(w, h):
    nonneg(w, h)
    return exp(0.425 * log(w)) * 0.007184 * exp(0.725 * log(h))


def gfr(cr, age, w, female):
    q = div((140 - age) * w, cr * 72)
    return q * 0.85 if female else q


def fick(v, a, b):
    return div(v, (a - b) * 10)


BIOMEDICAL = {
    "cardiac_output": (2, f(2), F, lambda h, s: h * s / 1000),
    "mean_arterial_pressure": (2, f(2), F, lambda s, d: d + (s - d) / 3),
    "body_surface_area_dubois": (2, f(2), F, dubois),
    "glomerular_filtration_rate": (4, [F, F, F, B], F, gfr),
    "oxygen_delivery": (3, f(3), F, lambda q, hb, sat: (hb * 1.34 * sat / 100 + 0.3) * q * 10),
    "alveolar_gas_equation": (5, f(5), F,
                              lambda fi, pb, pw, co2, rq: (refuse_if(not 0 <= fi <= 1),
                                                           fma(fi, pb - pw, -div(co2, rq)))[1]),
    "bmi": (2, f(2), F, lambda w, h: (nonneg(h), div(w, h * h))[1]),
    "drug_clearance": (2, f(2), F, div),
    "anion_gap": (3, f(3), F, lambda na, cl, hco3: na - (cl + hco3)),
    "corrected_qt_bazett": (2, f(2), F, lambda qt, rr: nonneg(rr) or div(qt, sqrt(rr))),
    "fick_cardiac_output": (3, f(3), F, fick),
    "pulse_pressure": (2, f(2), F, lambda s, d: s - d),
}

# ---------------------------------------------------------------- biomechanics


def hill(fmx, v, vmax, k):
    return div((vmax - v) * fmx, vmax + div(v, k))


def com(m1, x1, m2, x2):
    return div(fma(m1, x1, m2 * x2), m1 + m2)


BIOMECHANICS = {
    "joint_torque": (2, f(2), F, mul),
    "angular_velocity": (2, f(2), F, div),
    "angular_acceleration": (2, f(2), F, div),
    "moment_of_inertia_limb": (2, f(2), F, lambda m, length: length * m * length / 3),
    "ground_reaction_force_ratio": (2, f(2), F, div),
    "stride_length": (2, f(2), F, lambda s, c: div(s * 60, c * 0.5)),
    "cadence_from_velocity": (2, f(2), F, lambda s, st: (div(s, st) + div(s, st)) * 60),
    "metabolic_cost_walking": (2, f(2), F, lambda m, s: fma(m, 2.5, s * (m * 3 * s))),
    "joint_power": (2, f(2), F, mul),
    "elastic_energy_tendon": (2, f(2), F, lambda k, x: x * (k * 0.5 * x)),
    "center_of_mass_two_segments": (4, f(4), F, com),
    "muscle_force_hill": (4, f(4), F, hill),
}

# ---------------------------------------------------------------- bioinformatics


def pct(a, b):
    return share(a, b) * 100


def salt(t, s):
    nonneg(s)
    return t + div(log(s / 1000), LN10) * 16.6


def phred(p):
    if not 0 <= p <= 1:
        raise Refused()  # no probability
    return div(log(p) * -10, LN10) if p > 0 else math.inf


def phred_error(q):
    if q < 0:
        raise Refused()  # a probability above 1
    return cpow(10.0, q / -10)


BIOINFORMATICS = {
    "gc_content": (2, f(2), F, lambda a, b: (nonneg(a), pct(a, b))[1]),
    "tm_basic": (4, f(4), F, lambda a, t, g, c: ([nonneg(x) for x in (a, t, g, c)], fma(2.0, a + t, 4 * (g + c)))[1]),
    "tm_salt_adjusted": (2, f(2), F, salt),
    "molecular_weight_dna": ((1, 2), [F, O], F, lambda n, w=330.0: n * w),
    "sequence_identity": (2, f(2), F, pct),
    "evalue_significance": (2, f(2), B, lambda e, t: e < t),
    "coverage_depth": (2, f(2), F, div),
    "n50_from_values": (2, f(2), F, lambda a, b: b),
    "phred_quality_to_error": (1, f(1), F, phred_error),
    "error_to_phred_quality": (1, f(1), F, phred),
    "codon_count": (1, [I], I, lambda n: nonneg(n) or floordiv3(n)),
    "amino_acid_count": (1, [I], I, lambda c: nonneg(c) or max(c, 1) - 1),
}

# ---------------------------------------------------------------- biogeochemistry


def langmuir(c, smax, k):
    d = fma(c, k, 1.0)
    refuse_if(d <= 0)
    return div(c * (k * smax), d)


BIOGEOCHEMISTRY = {
    "net_ecosystem_production": (2, f(2), F, lambda g, r: g - r),
    "carbon_use_efficiency": (2, f(2), F, positive_share),
    "nitrogen_mineralisation": (3, f(3), F, lambda n, k, m: k * n * m),
    "denitrification_rate": (3, f(3), F, lambda n, a, b: div(n, n + 10) * 0.1 * a * b),
    "phosphorus_sorption": (3, f(3), F, langmuir),
    "methane_oxidation": (2, f(2), F, mul),
    "soil_carbon_turnover": (3, f(3), F, lambda c, k, r: (refuse_if(not 0 <= r <= 1), c * k * (1 - r))[1]),
    "weathering_co2_consumption": (2, f(2), F, lambda w, a: (w * a * 44 * 0.5) / 1000000),
    "nitrogen_fixation_estimate": (1, f(1), F, lambda b: b / 3),
    "global_carbon_budget": (4, f(4), F, lambda fo, lu, oc, la: (lu + fo) - oc - la),
}

# ---------------------------------------------------------------- behavioral_economics


def power(b, e):
    return exp(e * log(b))


def prospect(x, a, lam):
    if x == 0:
        return 0.0
    return power(x, a) if x > 0 else -lam * power(-x, a)


def weighting(p, g):
    refuse_if(not 0 <= p <= 1 or g <= 0)
    if p in (0, 1):
        return p
    a, b = power(p, g), power(1 - p, g)
    s = a + b
    d = 0.0 if abs(s) < 1e-30 else power(s, 1 / g)
    if abs(d) >= 1e-30:
        return div(a, d)
    la, lb = g * log(p), g * log(1 - p)  # the powers underflow: the quotient by logarithms
    hi, lo = max(la, lb), min(la, lb)
    return exp(la - (hi + math.log1p(exp(lo - hi))) / g)


def beta_delta(amount, beta, delta, t):
    nonneg(t, delta)
    if t == 0:
        return amount
    if delta == 0:
        return 0.0
    return amount * (beta * power(delta, t))


BEHAVIORAL = {
    "prospect_theory_value": (3, f(3), F, prospect),
    "probability_weighting": (2, f(2), F, weighting),
    "hyperbolic_discount": (3, f(3), F, lambda a, k, t: div(a, fma(k, t, 1.0))),
    "quasi_hyperbolic_discount": (4, f(4), F, beta_delta),
    "anchoring_adjusted_estimate": (3, f(3), F, lambda a, w, g: fma(w, g, a)),
    "endowment_effect_wta_wtp_ratio": (2, f(2), F, div),
    "loss_aversion_coefficient": (2, f(2), F, lambda loss, gain: div(abs(loss), gain)),
    "mental_accounting_total": (2, f(2), F, lambda a, b: a + b),
    "status_quo_bias": (2, f(2), F, lambda a, b: a - b),
    "sunk_cost_ratio": (2, f(2), F, share),
    "fairness_ultimatum_threshold": (2, f(2), F, pct),
    "nudge_effectiveness": (2, f(2), F, lambda a, b: a - b),
}

# ---------------------------------------------------------------- battery


def peukert(c, i, h, k):
    refuse_if(c <= 0)
    nonneg(i, h)
    r = div(i * h, c)
    if r == 0 and k == 1:
        return c
    return c * exp((k - 1) * log(r))


BATTERY = {
    "state_of_charge": (2, f(2), F, lambda r, c: positive_share(r, c) * 100),
    "depth_of_discharge": (1, f(1), F, lambda s: 100 - s),
    "coulombic_efficiency": (2, f(2), F, lambda o, i: positive_share(o, i) * 100),
    "energy_density": (2, f(2), F, nonneg_div),
    "power_density": (2, f(2), F, nonneg_div),
    "c_rate": (2, f(2), F, nonneg_div),
    "discharge_time": (2, f(2), F, nonneg_div),
    "peukert_capacity": (4, f(4), F, peukert),
    "cycle_life_degradation": (3, f(3), F, lambda c, fade, n: c * fmax(0.0, fma(-fade, n, 1.0))),
    "internal_resistance_from_voltage": (3, f(3), F, lambda v0, v1, i: div(v0 - v1, i)),
    "battery_pack_voltage": (2, f(2), F, mul),
    "battery_pack_capacity": (2, f(2), F, mul),
}

# ---------------------------------------------------------------- aviation


def force(rho, v, area, coef):
    return rho * 0.5 * v * v * area * coef


def breguet(fac, c, w0, w1):
    refuse_if(w1 <= 0 or w0 < w1)
    nonneg(c)
    if w0 == w1:
        return 0.0  # no fuel burnt
    return div(fac, c) * log(div(w0, w1))


def mach(v, t):
    nonneg(t)
    return div(v, sqrt(t * 401.8812))


AVIATION = {
    "lift_force": (4, f(4), F, force),
    "drag_force": (4, f(4), F, force),
    "lift_to_drag_ratio": (2, f(2), F, nonneg_div),
    "thrust_required": (3, f(3), F, lambda w, ld, n: nonneg_div(w * n, ld)),
    "range_breguet": (4, f(4), F, breguet),
    "endurance_breguet": (4, f(4), F, breguet),
    "indicated_airspeed": (1, f(1), F, lambda q: nonneg(q) or sqrt((q + q) / 1.225)),
    "true_airspeed": (2, f(2), F, lambda v, s: nonneg(s) or div(v, sqrt(s))),
    "mach_number": (2, f(2), F, mach),
    "rate_of_climb": (3, f(3), F, lambda t, w, v: nonneg_div(v * t, w)),
}

# ---------------------------------------------------------------- autonomous_vehicles


def stopping(v, t, a):
    return fma(v, t, div(v * v, a + a))


def ratio_root(p, s, n):
    return exp(div(log(div(p, s)), n))


AUTONOMOUS = {
    "safe_following_distance": (3, f(3), F, stopping),
    "time_to_collision": (2, f(2), F, lambda g, c: -1.0 if c <= 0 else div(g, c)),
    "braking_distance": (3, f(3), F, lambda v, mu, g: div(v * v, (g + mu) * 19.62)),
    "sensor_range_required": (3, f(3), F, stopping),
    "perception_latency_distance": (2, f(2), F, lambda v, ms: (ms * v) / 1000),
    "lane_change_distance": (3, f(3), F, lambda v, a, y: sqrt(div(y + y, a)) * v),
    "headway_time": (2, f(2), F, div),
    "comfort_deceleration": (0, [], F, lambda: 3.0),
    "emergency_deceleration": (0, [], F, lambda: 8.0),
    "fuel_efficiency_at_speed": (3, f(3), F,
                                 lambda e, v, opt: e * (1 + div((v - opt) * ((v - opt) * -0.01), opt))),
    "localization_error_gps": (2, f(2), F, lambda dop, r: r * dop),
    "v2x_communication_range": (3, f(3), F, ratio_root),
}

MODULES = {
    "autograd_ops": AUTOGRAD,
    "biomedical": BIOMEDICAL,
    "biomechanics": BIOMECHANICS,
    "bioinformatics": BIOINFORMATICS,
    "biogeochemistry": BIOGEOCHEMISTRY,
    "behavioral_economics": BEHAVIORAL,
    "battery": BATTERY,
    "aviation": AVIATION,
    "autonomous_vehicles": AUTONOMOUS,
}

model = typed_formulas_model(MODULES)

# The approximate values the documentation states, against the model:
# (module, function, args, stated value, relative tolerance).
STATED = [
    ("autograd_ops", "grad_pow", (3.0, 2.0, 1.0), 6.0, 1e-12),
    ("autograd_ops", "grad_pow", (2.0, 3.0, 1.0), 12.0, 1e-12),
    ("autograd_ops", "grad_pow", (-2.0, 2.0, 1.0), -4.0, 1e-12),
    ("autograd_ops", "grad_pow", (0.0, 2.0, 1.0), 0.0, 1e-12),  # 2 x at 0
    ("biomedical", "mean_arterial_pressure", (120.0, 80.0), 80 + 40 / 3, 1e-15),
    ("biomedical", "body_surface_area_dubois", (70.0, 175.0), 1.84814, 1e-5),
    ("biomedical", "oxygen_delivery", (5.0, 15.0, 98.0), 999.9, 1e-12),
    ("biomedical", "alveolar_gas_equation", (0.21, 760.0, 47.0, 40.0, 0.8), 99.73, 1e-12),
    ("biomedical", "bmi", (70.0, 1.75), 70 / 1.75 ** 2, 1e-15),
    ("biomechanics", "moment_of_inertia_limb", (3.0, 0.4), 0.16, 1e-12),
    ("biomechanics", "center_of_mass_two_segments", (5.0, 0.3, 3.0, 0.7), 0.45, 1e-12),
    ("biomechanics", "muscle_force_hill", (1000.0, 1.0, 5.0, 0.25), 4000 / 9, 1e-15),
    ("biomechanics", "elastic_energy_tendon", (1000.0, 0.02), 0.2, 1e-12),
    ("bioinformatics", "tm_salt_adjusted", (60.0, 100.0), 43.4, 1e-12),
    ("bioinformatics", "phred_quality_to_error", (30.0,), 0.001, 1e-12),
    ("bioinformatics", "error_to_phred_quality", (0.001,), 30.0, 1e-12),
    ("biogeochemistry", "global_carbon_budget", (9.5, 1.1, 2.8, 3.1), 4.7, 1e-12),
    ("behavioral_economics", "prospect_theory_value", (4.0, 0.5, 2.0), 2.0, 1e-12),
    ("behavioral_economics", "prospect_theory_value", (-4.0, 0.5, 2.0), -4.0, 1e-12),
    ("behavioral_economics", "probability_weighting", (0.5, 1.0), 0.5, 1e-12),
    ("behavioral_economics", "probability_weighting", (0.3, 1.0), 0.3, 1e-12),
    ("behavioral_economics", "quasi_hyperbolic_discount", (100.0, 0.7, 0.9, 1.0), 63.0, 1e-12),
    ("battery", "peukert_capacity", (100.0, 20.0, 10.0, 2.0), 200.0, 1e-12),
    ("battery", "cycle_life_degradation", (100.0, 0.0002, 1000.0), 80.0, 1e-12),
    ("battery", "internal_resistance_from_voltage", (4.2, 4.0, 2.0), 0.1, 1e-12),
    ("battery", "internal_resistance_from_voltage", (4.2, 4.0, -2.0), -0.1, 1e-12),
    ("aviation", "lift_force", (1.225, 100.0, 20.0, 0.5), 61250.0, 1e-12),
    ("aviation", "drag_force", (1.225, 100.0, 20.0, 0.03), 3675.0, 1e-12),
    ("aviation", "range_breguet", (200.0, 0.5, 2.0, 1.0), 400 * math.log(2), 1e-15),
    ("aviation", "mach_number", (340.297, 288.15), 0.99999992, 1e-8),
    ("autonomous_vehicles", "braking_distance", (20.0, 0.7, 0.0), 400 / 13.734, 1e-12),
    ("autonomous_vehicles", "lane_change_distance", (25.0, 2.0, 3.5), math.sqrt(3.5) * 25, 1e-15),
    ("autonomous_vehicles", "v2x_communication_range", (100.0, 1.0, 2.0), 10.0, 1e-12),
    ("autonomous_vehicles", "v2x_communication_range", (1e-3, 1e-9, 3.0), 100.0, 1e-12),
]


def case_file(module):
    return os.path.join(TESTS_DIR, "library", "s001", module + ".cases")


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "--fill":
        fill_cases(sys.argv[2], model)
        return
    c = Checker()
    for module, function, args, stated, tol in STATED:
        got = MODULES[module][function][3](*args)
        c.true("%s.%s%r ~ %r" % (module, function, args, stated), abs(got - stated) <= tol * abs(stated), got, stated)
    replay_cases(c, MODULES, case_file, model)
    c.finish()


if __name__ == "__main__":
    main()
