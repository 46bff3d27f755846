#!/usr/bin/python3
"""The fourteen formula modules of worker_s017 (orthodontics, packaging,
paleomagnetism, paleontology, palynology, paper_science, pedology, pension,
perfumery, pest_control, pharmacokinetics, pharmacology, photonics,
photovoltaics), modelled from their documented formulas with Python floats:
every unfused step rounded on its own, fused multiply-adds exact through
fractions, simcore's model of the runtime's e^x and ln, the formula modules'
power (square-and-multiply over every bit of a whole exponent) and the C
library's sin, cos, asin and atan through Python's math module. The pension
annuity and accumulation factors and photovoltaics' capital recovery factor
at a rate above -1 are numeric/compound.h's (tests/oracles/compound.py: the
C library's log1p and expm1); at -1 or below the pension period power is the
plain step-by-step product (a step that repeats the value two steps back
ends the loop by parity), each step paid 4 of the call's 2^32 steps as it
begins.
Results through e^x, ln or a fractional power are also checked against
math.exp, math.log and math.pow to 1e-8 relative.

Run with no arguments: it replays tests/library/s017/<module>.cases and checks
every ok, nonfinite, generic, arity and unknown expectation against the model.
With --fill <file>, it writes the model's expectation after each call whose
expectation line is a lone "?" (a drafting aid; review what it writes).
"""
import math
import os
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import compound  # noqa: E402
from checks import Checker, Refused, TESTS_DIR, div, fill_cases, replay_cases, typed_arguments, typed_formulas_model  # noqa: E402
from refusals import need, positive_div as pos_div  # noqa: E402
from simcore import eexp, eln, fma  # noqa: E402
from s015_calculators import rmax, rmin, sqrt, upow  # noqa: E402

NAN = math.nan
INF = math.inf
PI = 3.141592653589793
LN10 = 2.3025850927331404


def asin(x):
    return math.asin(x) if -1 <= x <= 1 else NAN


def atan(x):
    return NAN if x != x else math.atan(x)


def finite(x):
    return not (math.isinf(x) or math.isnan(x))


def bits(x):
    return struct.pack("<d", x)


# ---------------------------------------------------------------- pharmacology


def hill(emax, c, ec50, n):
    need(ec50 > 0 and c >= 0)
    if c == 0:
        return 0.0
    p, q = upow(c, n), upow(ec50, n)
    if p + q == 0 or math.isinf(p + q):
        return div(emax, 1 + upow(ec50 / c, n))  # emax / (1 + (ec50 / c)^n)
    return div(p * emax, p + q)


PHARMACOLOGY = {
    "hill_equation": hill,
    "therapeutic_index": pos_div,
    "drug_bioavailability": lambda a, b, c, d: need(b > 0 and c > 0) or (a / b) * (d / c),
    "receptor_occupancy": lambda a, b: pos_div(a, a + b),
    "drug_protein_binding": lambda a: need(0 <= a <= 1) or 1 - a,
    "volume_of_distribution": pos_div,
    "clearance_from_halflife": lambda a, b: pos_div(a * 0.693, b),
    "steady_state_concentration": lambda a, b, c, d: pos_div(a * b, c * d),
    "loading_dose": lambda a, b: a * b,
    "drug_interaction_index": lambda a, b, c, d: need(b > 0 and d > 0) or a / b + c / d,
}

# ---------------------------------------------------------------- pharmacokinetics


def oral(dose, ka, ke, vd, t):
    need(vd != 0)
    if ka == ke:
        return ((div(dose * ka, vd)) * t) * eexp(-ka * t)
    d = vd * (ka - ke)
    return div(dose * ka, d) * (eexp(-ke * t) - eexp(-ka * t))


def time_to_peak(ka, ke):
    need(ka != 0)
    if ke == 0:
        return INF
    need((ka < 0) == (ke < 0))
    if ka == ke:
        return div(1.0, ka)
    q = div(ka, ke)
    return div(eln(q), ka - ke)


PHARMACOKINETICS = {
    "one_compartment_oral": oral,
    "one_compartment_iv": lambda d, k, v, t: div(d, v) * eexp(-k * t),
    "half_life": lambda k: div(0.6931471805599453, k),
    "elimination_rate": lambda t: div(0.6931471805599453, t),
    "clearance": lambda a, b: a * b,
    "bioavailability": div,
    "loading_dose": lambda a, b: a * b,
    "maintenance_dose": lambda a, b, c: (a * b) * c,
    "steady_state_concentration": lambda a, b, c: div(a, b * c),
    "time_to_peak": time_to_peak,
    "accumulation_factor": lambda a, b: div(1.0, 1 - eexp(-a * b)),
    "drug_auc_trapezoidal": lambda c1, c2, t1, t2: ((c1 + c2) * 0.5) * (t2 - t1),
}

# ---------------------------------------------------------------- pest_control

PEST_CONTROL = {
    "economic_threshold": lambda a, b, c: div(a, b * c),
    "economic_injury_level": lambda a, b: a * b,
    "pest_density": div,
    "trap_catch_rate": lambda a, b, c: div(a, b * c),
    "spray_coverage": div,
    "dilution_rate": lambda a, b: div(a, a + b),
    "residual_effectiveness": lambda e, h, t: e * eexp(div(t * -0.693, h)),
    "resistance_ratio": div,
    "biocontrol_release_rate": lambda a, b, c: div(a * c, b),
    "fumigation_ct": lambda a, b: a * b,
    "bait_station_density": lambda a, b: div(a, b) * 10000,
    "population_reduction": lambda a, b: div(a - b, a) * 100,
}

# ---------------------------------------------------------------- perfumery


def strength(a):
    if a <= 0:
        return 0
    if a < 5:
        return 1
    if a < 15:
        return 2
    if a <= 20:
        return 3
    return 4


PERFUMERY = {
    "concentration_parfum": lambda a, b: div(a, b) * 100,
    "dilution_ratio": lambda a, b: div(a, a + b),
    "evaporation_rate_relative": div,
    "top_note_duration": lambda: 30.0,
    "middle_note_duration": lambda: 240.0,
    "base_note_duration": lambda: 1440.0,
    "triangle_accord_balance": lambda a, b, c: min(a, b, c) if a > 15 and b > 15 and c > 15 else 0.0,
    "tenacity_hours": lambda a, b, c: (1 - div(b, a)) * c,
    "sillage_distance": lambda a, b: a * b,
    "cost_per_ml": div,
    "ingredient_proportion": lambda a, b: div(a, b) * 100,
}

# ---------------------------------------------------------------- pedology


def soil_development(a, b, c):
    p = (a * b) * c
    need(not p < 0)
    if p <= 0:
        return 0.0
    return upow(p, 0.3333333333333333)


PEDOLOGY = {
    "soil_development_index": soil_development,
    "clay_illuviation_ratio": pos_div,
    "rubification_index": lambda a, b, c: pos_div((10 - a) * b, c),
    "organic_horizon_depth": lambda a, b: pos_div(a, b) / 100,
    "base_saturation_percent": lambda a, b: pos_div(a, b) * 100,
    "solum_thickness_estimate": lambda a, b, c: (pos_div(a, b) * 0.8) * eln(c + 1),
    "profile_development_index": lambda a, b, c: (a * b) * c,
    "biological_weathering_index": lambda a, b: (a * b) / 100,
    "translocation_coefficient": pos_div,
    "soil_age_from_pedogenesis": pos_div,
}

# ---------------------------------------------------------------- paper_science

PAPER_SCIENCE = {
    "basis_weight": div,
    "caliper_to_density": lambda a, b: div(a, b * 1000),
    "bulk": lambda a, b: div(a * 1000, b),
    "tearing_resistance_index": div,
    "tensile_index": lambda a, b: div(a * 1000, b),
    "burst_index": div,
    "freeness_csf": lambda a: a,
    "kappa_number_to_lignin": lambda a: a * 0.15,
    "pulp_yield": lambda a, b: div(a, b) * 100,
    "moisture_content_paper": lambda a, b: div(a - b, a) * 100,
    "stiffness_index": lambda a, b: div(a, b * (b * b)),
    "recycled_fiber_content": lambda a, b: div(a, b) * 100,
}

# ---------------------------------------------------------------- palynology


def germination(a1, a2):
    b = fma(a2, -30.0, a1)
    if b <= 0:
        return 0.0
    return rmin(1.0, 1 - eexp(b / -200))


def productivity(a1, a2, a3):
    need(a2 > 0 and a3 >= 0)
    return div(a1, fma(a2, eexp(a3 / -500), 1e-10))


PALYNOLOGY = {
    "pollen_concentration": lambda a, b, c, d: need(b > 0 and d > 0) or div(a * c, b * d),
    "pollen_accumulation_rate": lambda a, b: a * b,
    "taxa_diversity_index": lambda a, b: need(a >= 0 and b >= 0) or ((a * (-b)) * eln(a) if a > 0 and b > 0
                                                                     else 0.0),
    "relative_pollen_percentage": lambda a, b: need(a >= 0) or pos_div(a, b) * 100,
    "r_value_correction": pos_div,
    "arboreal_non_arboreal_ratio": lambda a, b: pos_div(a, a + b),
    "pollen_influx": pos_div,
    "spore_germination_index": germination,
    "pollen_productivity_estimate": productivity,
    "pollen_transport_distance": lambda a, b, c: pos_div(c * b, a),
}

# ---------------------------------------------------------------- paleontology


def margalef(a1, a2):
    need(a2 > 1)
    return div(a1 - 1, eln(a2))


def body_mass(a1):
    if a1 == 0:
        return 0.0
    y = fma(div(eln(a1), LN10), 2.75, -3.3)
    return eexp(y * LN10)


PALEONTOLOGY = {
    "radiocarbon_age": lambda a, b: need(0 <= a <= 1 and b >= 0) or div(-eln(a), b),
    "potassium_argon_age": lambda a, b: need(b >= 0) or div(eln(a + 1), b),
    "uranium_lead_age": lambda a, b: need(b >= 0) or div(eln(a + 1), b),
    "stratigraphic_completeness": div,
    "sedimentation_rate": div,
    "fossil_diversity_index": margalef,
    "extinction_rate": lambda a, b, c: div(div(a, b), c),
    "origination_rate": lambda a, b, c: div(div(a, b), c),
    "turnover_rate": lambda a, b: (a + b) * 0.5,
    "body_mass_estimate_mammal": body_mass,
    "phylogenetic_distance": lambda a, b: (a + a) * b,
    "completeness_metric": div,
}

# ---------------------------------------------------------------- packaging

PACKAGING = {
    "box_volume": lambda a, b, c: (a * b) * c,
    "box_surface_area": lambda a, b, c: 2 * fma(a, c, fma(a, b, b * c)),
    "cylinder_volume": lambda r, h: ((PI * r) * r) * h,
    "cylinder_surface_area": lambda r, h: (r * 6.283185307179586) * (r + h),
    "material_utilization": lambda a, b: div(a, b) * 100,
    "compression_strength_mckee": lambda a, b, c: (a * 5.87) * sqrt(c * b),
    "stacking_load": lambda a, b: need(b >= 1) or (b - 1) * a,
    "cushion_curve_g": lambda a, b, c: div(a + a, (c / 10 + 1) * b),
    "pallet_efficiency": lambda a, b, c: div(c * a, b) * 100,
    "fill_percentage": lambda a, b: div(a, b) * 100,
    "shelf_life_arrhenius": lambda a, b, c, d: a * eexp(div(-b, d * c)),
    "dimensional_weight": lambda a, b, c, d: div((a * b) * c, d),
}

# ---------------------------------------------------------------- pension

STEP_COST, BUDGET = 4, 2 ** 32
# Steps replayed without a repeat before a count the budget cannot pay is
# taken to run on until the budget ends it (the cases that rely on it grow by
# one unit in the last place a step, for far more steps than the budget pays).
MAX_REPLAY = 2 * 10 ** 6


def period_power(x, n):
    """1.0 times the step factor |n| times (x, or 1/x for n < 0), each step
    rounded. A value equal, bit for bit, to the one two steps back repeats
    forever, so the rest follows by parity."""
    if n == 0:
        return 1.0
    steps = abs(n)
    s = x if n > 0 else div(1.0, x)
    hist = [1.0]
    p = 1.0
    for i in range(1, steps + 1):
        if i * STEP_COST > BUDGET or (i > MAX_REPLAY and steps * STEP_COST > BUDGET):
            raise Refused()
        p = s * p
        hist.append(p)
        if i >= 2 and bits(hist[i]) == bits(hist[i - 2]):
            return hist[i] if (steps - i) % 2 == 0 else hist[i - 1]
        if len(hist) > 3:
            hist[i - 3] = None
    return p


def defined_contribution(c, r, n):
    if r == 0:
        return float(n) * c
    if r > -1:
        return compound.accumulation_factor(r, n) * c
    return div((period_power(1 + r, n) - 1) * c, r)


def annuity(r, n):
    if r == 0:
        return float(n)
    if r > -1:
        return compound.annuity_factor(r, n)
    return div(1 - period_power(1 + r, -n), r)


def contribution_rate(target, n, salary, r):
    need(salary != 0)
    if r > -1:
        need(n != 0)  # no periods, no contributions
        d = salary * compound.accumulation_factor(r, n)
    else:
        d = salary * div(period_power(1 + r, n) - 1, r)
        need(d != 0)
    return div(target, d) * 100


def inflation_adjusted(a, r, n):
    p = period_power(1 + r, n)
    return div(a, p)


def bend_points(a1, a2, a3):
    t1 = rmin(a1, a2)
    t2 = rmax(0.0, rmin(a1, a3) - a2)
    t3 = rmax(0.0, a1 - a3)
    return fma(t3, 0.15, fma(t1, 0.9, t2 * 0.32))


def vesting(a1, a2):
    if a2 == 0:
        return 100.0
    return rmax(0.0, rmin(100.0, div(a1, a2) * 100))


def percent(a, b):
    return div(a, b) * 100


PENSION = {
    "replacement_ratio": (2, "FF", percent),
    "defined_benefit_pension": (3, "FFF", lambda a, b, c: (a * b) * c),
    "defined_contribution_value": (3, "FFI", defined_contribution),
    "annuity_factor": (2, "FI", annuity),
    "pension_lump_sum_from_annuity": (2, "FF", lambda a, b: a * b),
    "funding_ratio": (2, "FF", percent),
    "contribution_rate_required": (4, "FIFF", contribution_rate),
    "inflation_adjusted_pension": (3, "FFI", inflation_adjusted),
    "pension_gap": (2, "FF", lambda a, b: a - b),
    "social_security_bend_points": (3, "FFF", bend_points),
    "years_to_full_vesting": (2, "FF", vesting),
    "withdrawal_rate": (2, "FF", percent),
}

# ---------------------------------------------------------------- orthodontics


def wire_force(defl, dia, e, span):
    need(span > 0)
    d, length, delta, k = 0.001 * dia, span * 0.001, 0.001 * defl, (e * 1e9) * 48
    n = (((upow(d, 4.0) * PI) * 0.015625) * k) * delta
    return div(n, upow(length, 3.0))


def torque(twist, dia, g, length):
    theta = (PI * twist) / 180
    j = (upow(0.001 * dia, 4.0) * PI) * 0.03125
    t = ((g * 1e9) * j) * theta
    need(length > 0)
    length = 0.001 * length
    return div(t, length) * 1000


ORTHODONTICS = {
    "tooth_movement_rate": lambda a, b: rmin(1.0, pos_div(a, b)),
    "moment_to_force_ratio": pos_div,
    "anchorage_loss_estimate": pos_div,
    "arch_wire_force": wire_force,
    "levelling_torque": torque,
    "bolton_ratio": lambda a, b: pos_div(a, b) * 100,
    "pont_index": lambda a, b: (a * 100) / (64.0 if b > 0.5 else 80.0),
    "arch_perimeter_estimate": lambda a, b: a + b,
    "growth_prediction_cephalometric": lambda a, b, c: (a - b) + c / -10,
    "retainer_force_decay": lambda f, t, k: eexp(-k * t) * f,
}

# ---------------------------------------------------------------- photovoltaics


def cell(a1, a2, a3):
    need(a3 > 0 and a2 > 0)
    return div(a1, a2 * a3)


def tilted(a1, a2, a3):
    c3, c2 = math.cos(a3), math.cos(a2)
    p = c2 * c3
    if p < 0 or a1 <= 0:
        return 0.0
    return div(a1 * p, c3 + 1e-10)


def lcoe(a1, a2, a3, a4, a5):
    need(a3 > 0 and a4 > 0)
    if a5 <= 0:
        return div(fma(a1, 1 / a4, a2), a3)
    c = div(1.0, compound.annuity_factor(a5, a4))
    return div(fma(a1, c, a2), a3)


PHOTOVOLTAICS = {
    "cell_efficiency": cell,
    "fill_factor": cell,
    "power_output": lambda a, b, c: (a * b) * c,
    "temperature_coefficient": lambda a, b, c: fma(b, c - 25, 1.0) * a,
    "energy_yield": lambda a, b, c: ((a * b) * c) * 365,
    "irradiance_on_tilted_plane": tilted,
    "lcoe_solar": lcoe,
    "capacity_factor": lambda a, b, c: pos_div(a, b * c),
    "peak_sun_hours": lambda a: a / 1000,
    "system_pr": pos_div,
}

# ---------------------------------------------------------------- photonics

PHOTONICS = {
    "snells_law_angle": lambda n1, n2, a: asin(math.sin(a) * div(n1, n2)),
    "critical_angle": lambda n1, n2: need(n1 >= 0 and n2 >= 0) or asin(div(n2, n1)),
    "brewster_angle": lambda n1, n2: atan(div(n2, n1)),
    "fresnel_reflectance_normal": lambda a, b: div(a - b, a + b) ** 2 if a + b != 0 else NAN,
    "numerical_aperture": lambda a, b: need(a >= 0 and b >= 0) or sqrt(fma(a, a, -(b * b))),
    "photon_energy": lambda a: div(1.9878e-25, a),
    "wavelength_to_frequency": lambda a: div(300000000.0, a),
    "frequency_to_wavelength": lambda a: div(300000000.0, a),
    "beer_lambert_transmittance": lambda a, b: eexp(-a * b),
    "beer_lambert_absorbance": lambda t: -div(eln(t), 2.302585092994046),
    "diffraction_grating_angle": lambda a, b, c: asin(div(b * a, c)),
    "rayleigh_resolution": lambda a, b: div(a * 1.22, b),
}

# ---------------------------------------------------------------- paleomagnetism


def sin_approx(x):
    c = x * x
    c2 = c * c
    return x * ((1 - c / 6) + c2 / 120)


def cos_approx(x):
    c = x * x
    return ((c * -0.5) + 1) + (c * c) / 24


def atan_approx(x):
    if x < 0:
        return -atan_approx(-x)
    if x > 1:
        return 1.5707963267948966 - atan_approx(1 / x)
    c = x * x
    c2 = c * c
    c3 = c * c2
    p = c / -3 + 1
    return x * ((p + c2 / 5) - c3 / 7)


def dipole(a1, eps):
    b = (a1 * PI) / 180
    s, co = sin_approx(b), cos_approx(b)
    t = div(s, co + eps if eps else co) * 0.5
    return (atan_approx(t) * 180) / PI


PALEOMAGNETISM = {
    "virtual_geomagnetic_pole_lat": lambda a: dipole(a, 0.0),
    "sin_approx": sin_approx,
    "cos_approx": cos_approx,
    "atan_approx": atan_approx,
    "paleolatitude": lambda a: dipole(a, 1e-15),
    "geomagnetic_intensity": pos_div,
    "declination_correction": lambda a, b: a - b,
    "magnetic_reversal_rate": pos_div,
    "koenigsberger_ratio": lambda a, b, c: pos_div(a, c * b),
    "stability_index": lambda a, b: pos_div(abs(b - a), a),
    "rock_magnetic_susceptibility": lambda a, b: need(b > 0) or div(a, b * 0.001) * 100000000,
    "anhysteretic_remanence": pos_div,
    "coercivity_spectrum_median": lambda a, b: (a + b) * 0.5,
}


def all_float(table, result="F"):
    import inspect

    out = {}
    for name, f in table.items():
        n = len(inspect.signature(f).parameters)
        out[name] = (n, "F" * n, result, f)
    return out


def typed(table):
    return {name: (n, kinds, "F", f) for name, (n, kinds, f) in table.items()}


MODULES = {
    "pharmacology": all_float(PHARMACOLOGY),
    "pharmacokinetics": all_float(PHARMACOKINETICS),
    "pest_control": all_float(PEST_CONTROL),
    "perfumery": dict(all_float(PERFUMERY), fragrance_strength_scale=(1, "F", "I", strength)),
    "pedology": all_float(PEDOLOGY),
    "paper_science": all_float(PAPER_SCIENCE),
    "palynology": all_float(PALYNOLOGY),
    "paleontology": all_float(PALEONTOLOGY),
    "packaging": all_float(PACKAGING),
    "pension": typed(PENSION),
    "orthodontics": all_float(ORTHODONTICS),
    "photovoltaics": all_float(PHOTOVOLTAICS),
    "photonics": all_float(PHOTONICS),
    "paleomagnetism": all_float(PALEOMAGNETISM),
}

model = typed_formulas_model(MODULES)


# The same formulas with the C library's e^x, ln and x^y where the runtime's
# take part; compared where the result is an ordinary value.
LIBM = {
    ("pharmacology", "hill_equation"): lambda a, c, e, n: (c ** n * a) / (c ** n + e ** n),
    ("pharmacokinetics", "one_compartment_oral"):
        lambda d, ka, ke, v, t: (d * ka) / (v * (ka - ke)) * (math.exp(-ke * t) - math.exp(-ka * t)),
    ("pharmacokinetics", "one_compartment_iv"): lambda d, k, v, t: d / v * math.exp(-k * t),
    ("pharmacokinetics", "time_to_peak"): lambda ka, ke: math.log(ka / ke) / (ka - ke),
    ("pharmacokinetics", "accumulation_factor"): lambda a, b: 1 / (1 - math.exp(-a * b)),
    ("pest_control", "residual_effectiveness"): lambda e, h, t: e * math.exp(t * -0.693 / h),
    ("pedology", "soil_development_index"): lambda a, b, c: (a * b * c) ** (1 / 3),
    ("pedology", "solum_thickness_estimate"): lambda a, b, c: a / b * 0.8 * math.log(c + 1),
    ("palynology", "taxa_diversity_index"): lambda a, b: -a * b * math.log(a),
    ("palynology", "spore_germination_index"): lambda a, b: min(1, 1 - math.exp((a - 30 * b) / -200)),
    ("palynology", "pollen_productivity_estimate"): lambda a, b, c: a / (b * math.exp(c / -500) + 1e-10),
    ("paleontology", "radiocarbon_age"): lambda a, b: -math.log(a) / b,
    ("paleontology", "potassium_argon_age"): lambda a, b: math.log(a + 1) / b,
    ("paleontology", "uranium_lead_age"): lambda a, b: math.log(a + 1) / b,
    ("paleontology", "fossil_diversity_index"): lambda a, b: (a - 1) / math.log(b),
    ("paleontology", "body_mass_estimate_mammal"): lambda a: 10 ** (2.75 * math.log10(a) - 3.3),
    ("packaging", "shelf_life_arrhenius"): lambda a, b, c, d: a * math.exp(-b / (d * c)),
    ("orthodontics", "retainer_force_decay"): lambda f, t, k: math.exp(-k * t) * f,
    ("photovoltaics", "lcoe_solar"):
        lambda a1, a2, a3, a4, a5: (a1 * (a5 * (1 + a5) ** a4) / ((1 + a5) ** a4 - 1) + a2) / a3,
    ("photonics", "beer_lambert_transmittance"): lambda a, b: math.exp(-a * b),
    ("photonics", "beer_lambert_absorbance"): lambda t: -math.log10(t),
}


def libm_check(c, module, function, args_text, expectation, where):
    ref_f = LIBM.get((module, function))
    if ref_f is None or not expectation.startswith("ok "):
        return
    got = float(expectation[3:])
    if got == 0:
        return  # a guard's 0 or an underflow; nothing to compare
    values = typed_arguments(MODULES[module][function][1], args_text)
    try:
        ref = ref_f(*values)
    except (ValueError, ZeroDivisionError, OverflowError):
        return
    if isinstance(ref, complex) or not math.isfinite(ref):
        return
    if function == "lcoe_solar" and values[4] <= 0:
        return
    c.true(where + " (libm)", abs(got - ref) <= 1e-8 * abs(ref), got, ref)


def case_file(module):
    return os.path.join(TESTS_DIR, "library", "s017", module + ".cases")


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "--fill":
        fill_cases(sys.argv[2], model)
        return
    c = Checker()
    c.true("ln(10)", eln(10.0) == LN10, eln(10.0), LN10)
    c.true("exp(709.436139303104) = inf", eexp(709.436139303104) == INF, eexp(709.436139303104), INF)
    # The step-by-step period power against the exact power where the steps
    # cannot round (powers of two) and the documented P(1.1, 2).
    c.true("P(1.1, 2)", period_power(1.1, 2) == 1.2100000000000002, period_power(1.1, 2), 1.2100000000000002)
    c.true("P(-2, 1101)", period_power(-2.0, 1101) == -INF, period_power(-2.0, 1101), -INF)
    c.true("P(-0.5, 1100)", bits(period_power(-2.0, -1100)) == bits(0.0), period_power(-2.0, -1100), 0.0)
    c.true("P(-0.5, 1101)", bits(period_power(-2.0, -1101)) == bits(-0.0), period_power(-2.0, -1101), -0.0)
    replay_cases(c, MODULES, case_file, model, libm_check)
    c.finish()


if __name__ == "__main__":
    main()
