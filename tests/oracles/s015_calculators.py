#!/usr/bin/python3
"""The calculator modules numismatics, nuclear, neurophysics,
neuropharmacology, nephrology, nanotechnology, museum and mycology of
worker_s015, modelled from their documented formulas with Python floats:
every unfused step rounded on its own, fused multiply-adds exact through
fractions, simcore's model of the runtime's e^x and ln, and the formula
modules' power (square-and-multiply over every bit of a whole exponent, of
any size; e^(y ln x) otherwise) written out here. Values through e^x, ln or a
fractional power are also checked against the C library's (math.exp,
math.log, math.pow) to 1e-9 relative.

Run with no arguments: it replays tests/library/s015/<module>.cases and checks
every ok, nonfinite, generic, arity and unknown expectation against the model.
With --fill <file>, it writes the model's expectation after each call whose
expectation line is a lone "?" (a drafting aid; review what it writes).
"""
import math
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from checks import Checker, Refused, TESTS_DIR, div, fill_cases, float_formulas_model, replay_cases  # noqa: E402
from simcore import arg_float64, eexp, eln, fma, rmax, rmin, split_array, sqrt  # noqa: E402

NAN = math.nan
INF = math.inf


def near_zero(x):
    return abs(x) < 1e-30


def upow(x, y):
    """The formula modules' x^y: every whole y by square-and-multiply over the
    bits of |y| from the lowest (h = 1, a = x; h = a*h for a set bit, then
    a = a*a); 1/h for y < 0. A fractional y: NaN for x < 0, else e^(y ln x)."""
    if math.isfinite(y) and y == math.floor(y):
        n = int(abs(y))
        h, a = 1.0, x
        while n:
            if n & 1:
                h = a * h
            a = a * a
            n >>= 1
        return div(1.0, h) if y < 0 else h
    if x < 0 or y != y:
        return NAN
    return eexp(y * eln(x))


# ---------------------------------------------------------------- numismatics


def annual_return(a1, a2, a3):
    if a1 == 0 or a3 == 0:
        raise Refused()
    r = div(a2, a1)
    if r <= 0:
        raise Refused()
    return (upow(r, div(1.0, a3)) - 1) * 100


def grade(a1):
    return 0.0 if a1 < 0 else 70.0 if a1 > 70 else a1


def nz_quot(a, b, scale=None):
    if b == 0:
        raise Refused()
    q = div(a, b)
    return q if scale is None else q * scale


# -------------------------------------------------------------------- nuclear


def dose(a1, a2, a3):
    r = div(a2, a3)
    return r * (r * a1)


# --------------------------------------------------------------- neurophysics


def nernst(a1, a2, a3, a4):
    if a1 == 0 or a2 < 0 or a3 < 0:
        raise Refused()
    t = div(a4 * 8.314, a1 * 96485.0)
    return (t * eln(div(a2, a3))) * 1000


def goldman(a1, a2, a3, a4, a5, a6, a7, a8, a9):
    n = fma(a3, a6, fma(a1, a4, a2 * a5))
    if n < 0:
        raise Refused()
    d = fma(a3, a9, fma(a1, a7, a2 * a8))
    if d < 0:
        raise Refused()
    return (eln(div(n, d)) * 0.02672526403067834) * 1000


def membrane(a1, a2):
    return need(not (a2 < 0 or a1 < 0), lambda: div(a1 * a2, 1000.0))


def cable(a1, a2):
    return need(not (a2 <= 0 or a1 < 0), lambda: sqrt(div(a1, a2)))


def need(cond, value):
    """value() where cond holds; the call is refused otherwise."""
    if not cond:
        raise Refused()
    return value()


def iaf(a1, a2, a3, a4, a5):
    if a4 < 0:
        raise Refused()
    if a4 == 0:
        return fma(a2 * a3, 1.0, a1) if a5 > 0 else a1
    e = eexp(div(-a5, a4))
    return fma(a2 * a3, 1 - e, a1)


# ---------------------------------------------------------- neuropharmacology


def occupancy(a1, a2, a3):
    p = a1 * a2
    s = p + a3
    return need(s > 0, lambda: div(p, s))


def med_cns(a1, a2, a3, a4):
    return need(a2 > 0, lambda: div(div(a1, a3), a2) * a4)


# ----------------------------------------------------------------- nephrology


def gfr(a1, a2, a3):
    female = a3 > 0.5
    k, e = (0.7, -0.329) if female else (0.9, -0.411)
    r = div(a1, k)
    lo, hi = rmin(r, 1.0), rmax(r, 1.0)
    v = ((upow(lo, e) * 141) * upow(hi, -1.209)) * upow(0.993, a2)
    return v * 1.018 if female else v


def cockroft(a1, a2, a3, a4):
    if a3 <= 0:
        raise Refused()
    v = div((140 - a1) * a2, a3 * 72)
    if a4 > 0.5:
        v = v * 0.85
    return v


def fena(a1, a2, a3, a4):
    d = a3 * a2
    return need(d > 0, lambda: div(a4 * a1, d) * 100)


def ttkg(a1, a2, a3, a4):
    if not (a2 > 0 and a4 > 0):
        raise Refused()
    q = div(a3, a4)
    return need(q > 0, lambda: div(div(a1, a2), q))


# --------------------------------------------------------------------- museum


def twpi(a1, a2, a3):
    u = (a3 - 50) * (-0.02)
    x = fma(a2 - 20, -0.05, u)
    return a1 * eexp(x)


def growth(a1, a2, a3):
    if a3 <= 0:
        raise Refused()
    return div(a1 - a2, a3) * 100


def appreciation(a1, a2, a3):
    return a1 * eexp(a3 * eln(1 + a2))


def priority(a1, a2, a3):
    t = 0.3 * a2
    t = fma(a1, 0.4, t)
    return fma(0.3, a3, t)


# ------------------------------------------------------------------- mycology


def latent(a1, a2, a3):
    p = (a1 - a2) * (a3 - a1)
    q = 2 * a3 - a2
    if q <= a1 or a1 <= a2 or p <= 0:
        return math.inf
    return div(1.0, p)


def epidemic(a1, a2, a3, a4):
    if a2 >= 1 or a2 <= 0 or a1 >= 1 or a1 <= 0 or a4 - a3 <= 0:
        raise Refused()
    l2 = eln(div(a2, 1 - a2))
    l1 = eln(div(a1, 1 - a1))
    return div(l2 - l1, a4 - a3)


def germination(a1, a2, a3):
    if a3 < 80:
        return 0.0
    d = div(a1 - a2, 5.0)
    s = d * d
    h = rmin(1.0, div(a3 - 80, 20.0))
    return h * eexp(s * (-0.5))


def colony(a1, a2):
    if a2 < 0 or a1 < 0:
        raise Refused()
    return (a1 + a1) * a2


def ratio(a, b):
    if not b > 0:
        raise Refused()
    return div(a, b)


MODULES = {
    "numismatics": {
        "melt_value": (2, lambda a, b: a * b),
        "premium_over_melt": (2, lambda a, b: nz_quot(a - b, b, 100)),
        "grade_numeric_to_scale": (1, grade),
        "population_scarcity": (2, lambda a, b: need(a >= 0, lambda: nz_quot(a, b, 100))),
        "annual_return": (3, annual_return),
        "insurance_value": (2, lambda a, b: a * b),
        "mintage_per_capita": (2, lambda a, b: nz_quot(a, b)),
        "survival_rate_estimate": (2, lambda a, b: nz_quot(a, b, 100)),
        "price_trend": (2, lambda a, b: nz_quot(b - a, a, 100)),
        "auction_fee": (2, lambda a, b: div(a * b, 100.0)),
        "total_cost_acquisition": (3, lambda a, b, c: ((div(b, 100.0) + 1) * a) * (div(c, 100.0) + 1)),
        "bullion_content_troy_oz": (2, lambda a, b: div(a * b, 31.1035)),
    },
    "nuclear": {
        "radioactive_decay": (3, lambda a, b, c: need(b >= 0, lambda: a * eexp((-b) * c))),
        "half_life_from_lambda": (1, lambda a: need(a >= 0, lambda: div(0.6931471805599453, a))),
        "lambda_from_half_life": (1, lambda a: div(0.6931471805599453, a)),
        "activity": (2, lambda a, b: need(a >= 0 and b >= 0, lambda: a * b)),
        "decay_constant_from_activity": (2, lambda a, b: nz_quot(a, b)),
        "binding_energy_per_nucleon": (2, lambda a, b: nz_quot(a, b)),
        "mass_defect": (5, lambda a1, a2, a3, a4, a5: need(a1 >= 0 and a2 >= 0, lambda: fma(a4, a1, a5 * a2) - a3)),
        "q_value": (3, lambda a, b, c: (a - b) * c),
        "neutron_multiplication": (2, upow),
        "dose_rate_inverse_square": (3, dose),
        "shielding_attenuation": (3, lambda a, b, c: a * eexp((-b) * c)),
        "critical_mass_estimate": (3, lambda a, b, c: (a * b) * c),
    },
    "neurophysics": {
        "nernst_potential": (4, nernst),
        "goldman_equation": (9, goldman),
        "membrane_time_constant": (2, membrane),
        "cable_length_constant": (2, cable),
        "action_potential_threshold": (3, lambda a, b, c: need(c > 0, lambda: div(a - b, c))),
        "firing_rate_simple": (2, lambda a, b: need(a + b >= 0, lambda: div(1000.0, a + b))),
        "synaptic_current": (3, lambda g, v, e: (v - e) * g),
        "integrate_and_fire_voltage": (5, iaf),
        "eeg_spectral_power": (2, lambda f, a: need(f > 0, lambda: div(1.0, upow(f, a)))),
        "conduction_velocity": (1, lambda d: need(d >= 0, lambda: 0.0 if d <= 0 else sqrt(d) * 5.5)),
    },
    "neuropharmacology": {
        "receptor_occupancy_brain": (3, occupancy),
        "blood_brain_barrier_efflux": (2, lambda a, b: ratio(b, a)),
        "receptor_binding_ki": (3, lambda a, b, c: div(a, div(b, c) + 1)),
        "synapse_neurotransmitter_level": (3, lambda a, b, c: need(b + c > 0, lambda: div(a, b + c))),
        "bbb_penetration_ratio": (2, ratio),
        "cns_drug_exposure": (3, lambda a, b, c: need(c > 0, lambda: div(a * b, c))),
        "d2_receptor_occupancy": (2, lambda a, b: need(a + b > 0, lambda: div(a * 100, a + b))),
        "minimal_effective_dose_cns": (4, med_cns),
        "cns_side_effect_threshold": (2, ratio),
        "neuronal_firing_modulation": (3, lambda a, b, c: fma(b, c, 1.0) * a),
    },
    "nephrology": {
        "gfr_ckd_epi": (3, gfr),
        "creatinine_clearance_cockroft": (4, cockroft),
        "fractional_excretion_sodium": (4, fena),
        "urine_anion_gap": (3, lambda a, b, c: (a + b) - c),
        "transtubular_potassium_gradient": (4, ttkg),
        "renal_plasma_flow": (3, lambda a, b, c: need(b > 0, lambda: div(c * a, b))),
        "filtration_fraction": (2, ratio),
        "osmolar_clearance": (3, lambda a, b, c: need(c > 0, lambda: div(b * a, c))),
        "free_water_clearance": (2, lambda a, b: a - b),
        "protein_creatinine_ratio": (2, ratio),
    },
    "nanotechnology": {
        "surface_to_volume_sphere": (1, lambda r: div(3.0, r)),
        "nanoparticle_surface_area": (1, lambda r: (12.566370614359172 * r) * r),
        "nanoparticle_volume": (1, lambda r: ((4.1887902047863905 * r) * r) * r),
        "specific_surface_area": (2, div),
        "quantum_confinement_energy": (3, lambda h, m, l: div(h * h, ((8 * m) * l) * l)),
        "mean_free_path": (4, lambda k, t, d, p: div(k * t, ((4.442882938158366 * d) * d) * p)),
        "knudsen_number": (2, div),
        "van_der_waals_force": (3, lambda a, r, d: div(a * r, (6 * d) * d)),
        "diffusion_coefficient_stokes_einstein": (4, lambda k, t, v, r: div(k * t, (18.84955592153876 * v) * r)),
        "zeta_potential_mobility": (3, lambda a, b, c: div(a * b, c)),
        "aspect_ratio": (2, lambda a, b: need(a >= 0 and b >= 0, lambda: div(a, b))),
        "packing_fraction_fcc": (0, lambda: 0.740480489693061),
    },
    "museum": {
        "lux_hours_annual": (3, lambda a, b, c: (a * b) * c),
        "uv_exposure": (2, lambda a, b: a * b),
        "relative_humidity_from_temps": (2, lambda a, b: fma(a - b, -5.0, 100.0)),
        "moisture_content_equilibrium": (2, lambda a, b: fma(a, 0.15, b * 0.01)),
        "time_weighted_preservation_index": (3, twpi),
        "light_damage_reciprocity": (2, lambda a, b: a * b),
        "climate_stability_score": (2, lambda a, b: fma(a, -2.0, 100.0) - b),
        "storage_density": (2, ratio),
        "collection_growth_rate": (3, growth),
        "insurance_value_appreciation": (3, appreciation),
        "visitor_density": (2, ratio),
        "conservation_priority_score": (3, priority),
    },
    "mycology": {
        "spore_dispersal_distance": (3, lambda a, b, c: ratio(a * b, c)),
        "mycelial_growth_rate": (3, lambda a, b, t: need(t > 0, lambda: div(a - b, t + t))),
        "fungal_biomass": (2, ratio),
        "sporulation_index": (2, ratio),
        "infection_efficiency": (2, ratio),
        "latent_period": (3, latent),
        "epidemic_progress_rate": (4, epidemic),
        "spore_germination_prob": (3, germination),
        "colony_diameter": (2, colony),
        "competitive_exclusion_index": (2, lambda a, b: a * b),
    },
}


model = float_formulas_model(MODULES)


# The same formulas with the C library's e^x, ln and x^y, where the runtime's
# take part; compared on the unguarded branch only.
def _libm_pow(x, y):
    return math.pow(x, y)


LIBM = {
    ("numismatics", "annual_return"): (lambda a, b, c: (_libm_pow(b / a, 1 / c) - 1) * 100,
                                       lambda a, b, c: a == 0 or c == 0 or b / a <= 0),
    ("nuclear", "radioactive_decay"): (lambda a, b, c: a * math.exp(-b * c), None),
    ("nuclear", "shielding_attenuation"): (lambda a, b, c: a * math.exp(-b * c), None),
    ("nuclear", "neutron_multiplication"): (_libm_pow, None),
    ("neurophysics", "nernst_potential"): (lambda z, o, i, t: t * 8.314 / (z * 96485.0) * math.log(o / i) * 1000,
                                           lambda z, o, i, t: z == 0 or o <= 0 or i <= 0),
    ("neurophysics", "integrate_and_fire_voltage"): (lambda v, i, r, tau, t: v + i * r * (1 - math.exp(-t / tau)),
                                                     lambda v, i, r, tau, t: tau <= 0),
    ("neurophysics", "eeg_spectral_power"): (lambda f, a: 1 / _libm_pow(f, a), lambda f, a: f <= 0),
    ("nephrology", "gfr_ckd_epi"): (
        lambda c, age, s: (141 * min(c / (0.7 if s > 0.5 else 0.9), 1) ** (-0.329 if s > 0.5 else -0.411)
                           * max(c / (0.7 if s > 0.5 else 0.9), 1) ** -1.209 * 0.993 ** age
                           * (1.018 if s > 0.5 else 1)), lambda c, age, s: c <= 0),
    ("museum", "time_weighted_preservation_index"): (
        lambda a, t, h: a * math.exp(-0.05 * (t - 20) - 0.02 * (h - 50)), None),
    ("museum", "insurance_value_appreciation"): (lambda a, r, n: a * math.exp(n * math.log(1 + r)),
                                                 lambda a, r, n: 1 + r <= 0),
    ("mycology", "epidemic_progress_rate"): (
        lambda x1, x2, t1, t2: (math.log(x2 / (1 - x2)) - math.log(x1 / (1 - x1))) / (t2 - t1),
        lambda x1, x2, t1, t2: not (0 < x1 < 1 and 0 < x2 < 1 and t2 - t1 > 0)),
    ("mycology", "spore_germination_prob"): (
        lambda t, o, h: min(1, (h - 80) / 20) * math.exp(-0.5 * ((t - o) / 5) ** 2), lambda t, o, h: h < 80),
}


def libm_check(c, module, function, args_text, expectation, where):
    entry = LIBM.get((module, function))
    if entry is None or not expectation.startswith("ok "):
        return
    ref_f, guarded = entry
    values = [arg_float64(t) for t in split_array(args_text)]
    if guarded is not None and guarded(*values):
        return
    try:
        ref = ref_f(*values)
    except (ValueError, ZeroDivisionError, OverflowError):
        return
    got = float(expectation[3:])
    if isinstance(ref, complex) or not math.isfinite(ref):
        c.true(where + " (libm)", False, got, ref)
        return
    c.true(where + " (libm)", abs(got - ref) <= 1e-9 * abs(ref) or got == ref, got, ref)


def case_file(module):
    return os.path.join(TESTS_DIR, "library", "s015", module + ".cases")


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "--fill":
        fill_cases(sys.argv[2], model)
        return
    c = Checker()
    # The model's runtime functions at the documented anchor values.
    c.true("ln(10)", eln(10.0) == 2.3025850927331404, eln(10.0), 2.3025850927331404)
    c.true("exp(709.436139303104) = inf", eexp(709.436139303104) == INF, eexp(709.436139303104), INF)
    c.true("exp(-708.7429921225441) = 0", eexp(-708.7429921225441) == 0.0, eexp(-708.7429921225441), 0.0)
    replay_cases(c, MODULES, case_file, model, libm_check)
    c.finish()


if __name__ == "__main__":
    main()
