#!/usr/bin/python3
"""The eight formula modules of worker_s008 (formal_logic, flash_attention,
food_science, forensics, fluid, fisheries, fermentation, fire_safety),
modelled from their documented formulas with Python floats: fused
multiply-adds exactly through fractions, the runtime's ln and e^x from
simcore, asin and sqrt from the C library. Arguments are read strictly, as
the worker reads them (checks.decode_typed).

Run with no arguments: it replays tests/library/s008/<module>.cases and checks
every ok, nonfinite, generic, arity and unknown expectation against the model.
With --fill <file>, it writes the model's expectation after each call whose
expectation line is a lone "?" (a drafting aid; review what it writes).
"""
import math
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from checks import Checker, Refused, TESTS_DIR, decode_typed, div, fill_cases, replay_cases  # noqa: E402
from refusals import refuse_if, nn, ps  # noqa: E402
from simcore import eexp, eln, epow, fma, split_array  # noqa: E402

INF = math.inf
NAN = math.nan
LN10 = 2.3025850927331404


def unit(x):
    """A probability, share or weight, refused outside [0, 1]."""
    refuse_if(not 0 <= x <= 1)
    return x


def density(a, n):
    """Blocks over n^2: a negative or zero n refused; a square that underflows
    taken one factor at a time."""
    refuse_if(n <= 0)
    total = n * n
    if total == 0:
        return 0.0 if a == 0 else div(div(a, n), n)
    return div(a, total)


def sqrt(x):
    return math.sqrt(x) if x >= 0 else NAN


def rmin(a, b):
    """The runtime's min: a tie or a NaN answers b."""
    return a if a < b else b


def rmax(a, b):
    return a if a > b else b


def exp_nan_high(x):
    """e^x counting a NaN exponent as the upper clamp end."""
    return eexp(rmin(x, 709.437))


def tiny(x):
    return abs(x) < 1e-30


F, B, I = "f", "b", "i"  # Float64, Bool and Int arguments or results


def logic_row(code, p, q):
    if code < 0 or code > 15:
        return False
    return bool((code >> ((0 if p else 2) + (0 if q else 1))) & 1)


def all_rows(code, value):
    return all(logic_row(code, p, q) == value for p in (False, True) for q in (False, True))


def bufcap(c, ph, pka):
    # Van Slyke: 2.303 c K H / (K + H)^2
    h, k = epow(10.0, -ph), epow(10.0, -pka)
    s = k + h
    if s * s <= 0:  # the shares from the exponent difference
        d = pka - ph
        return ((2.303 * c) * div(1, 1 + epow(10.0, d))) * div(1, 1 + epow(10.0, -d))
    return ((2.303 * c) * div(k, s)) * div(h, s)


def time_of_death(tb, ta, t0, k):
    d = t0 - ta
    refuse_if(d == 0)
    r = div(tb - ta, d)
    refuse_if(r < 0)
    return div(-eln(r), k)


def angle(x):
    return math.asin(x) if x == x else math.nan


def stage(h):
    return 0 if h < 2 else 1 if h < 6 else 2 if h < 12 else 3 if h < 36 else 4


def drop(v, d, g):
    t = div(d, v)
    return ((g * 0.5) * t) * t


def bernoulli(p1, p2, rho, h1=0.0, h2=0.0):
    dp = p1 - p2
    s = fma(h1 - h2, 19.62, div(dp + dp, rho))
    return sqrt(nn(s))


# module -> function -> (accepted counts, argument kinds, result kind, formula)
MODULES = {
    "formal_logic": {
        "truth_and": ([2], [B, B], B, lambda a, b: a and b),
        "truth_or": ([2], [B, B], B, lambda a, b: a or b),
        "truth_not": ([1], [B], B, lambda a: not a),
        "truth_implies": ([2], [B, B], B, lambda a, b: (not a) or b),
        "truth_iff": ([2], [B, B], B, lambda a, b: not (a ^ b)),
        "truth_xor": ([2], [B, B], B, lambda a, b: a ^ b),
        "truth_nand": ([2], [B, B], B, lambda a, b: not (a and b)),
        "truth_nor": ([2], [B, B], B, lambda a, b: not (a or b)),
        "modus_ponens": ([2], [B, B], B, lambda a, b: a and b),
        "modus_tollens": ([2], [B, B], B, lambda a, b: a and b),
        "hypothetical_syllogism": ([2], [B, B], B, lambda a, b: a and b),
        "disjunctive_syllogism": ([2], [B, B], B, lambda a, b: a and b),
        "is_tautology_2var": ([1], [I], B, lambda k: all_rows(k, True)),
        "is_contradiction_2var": ([1], [I], B, lambda k: all_rows(k, False)),
    },
    "flash_attention": {
        "flash_block_max": ([2], [F] * 2, F, rmax),
        "flash_block_sum_exp": ([4], [F] * 4, F, lambda l, mo, mn, s: fma(eexp(mo - mn), l, eexp(s - mn))),
        "flash_block_output": ([5], [F] * 5, F, lambda o, mo, mn, p, v: fma(eexp(mo - mn), o, unit(p) * v)),
        "flash_rescale_output": ([4], [F] * 4, F, lambda o, l, mo, mn: o if l <= 0 else o * eexp(mo - mn)),
        "flash_final_normalize": ([2], [F] * 2, F, lambda o, l: div(o, ps(l))),
        "paged_attention_block_score": ([4], [F] * 4, F, lambda q, k, _, d: div(k * q, sqrt(ps(d)))),
        "sliding_window_attention": ([3], [F] * 3, F, lambda i, j, w: 0.0 if j <= i and abs(i - j) <= w else -1e9),
        "sparse_attention_block_density": ([2], [F] * 2, F, density),
        "grouped_query_attention_scale": ([2], [F] * 2, F, lambda hq, hkv: div(hq, ps(hkv))),
        "ring_attention_chunk_size": ([2], [F] * 2, F, lambda n, r: div(n, ps(r))),
    },
    "food_science": {
        "water_activity": ([1], [F], F, lambda a: a),
        "ph_from_h_concentration": ([1], [F], F, lambda c: div(eln(c), -LN10)),
        "shelf_life_q10": ([3], [F] * 3, F, lambda s, q, dt: div(s, exp_nan_high(div(dt, 10) * eln(nn(q))))),
        "thermal_death_time": ([2], [F] * 2, F, lambda d, n: nn(n) * d),
        "d_value_from_z": ([4], [F] * 4, F, lambda d, z, t, tr: d * exp_nan_high(div(tr - t, z) * LN10)),
        "pasteurization_units": ([4], [F] * 4, F, lambda m, t, z, tr: m * exp_nan_high(div(t - tr, z) * LN10)),
        "brix_to_sugar_g_per_l": ([1], [F], F, lambda b: b * 10),
        "caloric_density": ([4], [F] * 4, F, lambda a, b, c, d: fma(d, 7, fma(c, 4, fma(a, 4, 9 * b)))),
        "moisture_content_wet_basis": ([2], [F] * 2, F, lambda w, m: div(w, m) * 100),
        "moisture_content_dry_basis": ([2], [F] * 2, F, lambda w, m: div(w, m) * 100),
        "freezing_point_depression": ([2], [F] * 2, F, lambda a, b: b * a),
        "blanching_time_estimate": ([2], [F] * 2, F, lambda d, a: div(d * d, a * 4)),
    },
    "forensics": {
        "time_of_death_newton": ([4], [F] * 4, F, time_of_death),
        "algor_mortis_rate": ([2], [F] * 2, F, lambda a, b: (a - b) / 10),
        "blood_alcohol_widmark": ([3], [F] * 3, F, lambda a, w, r: div(a, r * w)),
        "alcohol_elimination_rate": ([3], [F] * 3, F, lambda c, b, t: rmax(0.0, fma(-b, t, c))),
        "rigor_mortis_stage": ([1], [F], I, stage),
        "ballistic_drop": ([3], [F] * 3, F, drop),
        "bloodstain_impact_angle": ([2], [F] * 2, F,
                                    lambda w, l: angle(rmax(-1.0, rmin(1.0, div(nn(w), l))))),
        "dna_match_probability": ([2], [F] * 2, F, lambda p, q: (unit(p) + p) * unit(q)),
        "fingerprint_minutiae_score": ([2], [F] * 2, F, lambda m, n: refuse_if(n == 0) or div(m, n)),
        "glass_refractive_index_match": ([3], [F] * 3, B, lambda a, b, t: abs(a - b) < t),
        "decomposition_add": ([3], [F] * 3, F, lambda d, t, h: (rmax(t, 0.0) * h) / 24 + d),
        "toxicology_lethal_dose": ([2], [F] * 2, F, lambda a, b: b * a),
    },
    "fluid": {
        "reynolds_number": ([3], [F] * 3, F, lambda a, b, nu: div(b * a, nu)),
        "is_turbulent": ([1], [F], B, lambda re: re > 4000),
        "bernoulli_velocity": ([3, 4, 5], [F] * 5, F, bernoulli),
        "friction_factor_laminar": ([1], [F], F, lambda re: div(64, re)),
        "darcy_weisbach": ([5], [F] * 5, F, lambda f, l, d, v, rho: (div(l, d) * f) * ((v * (v * rho)) * 0.5)),
        "flow_rate": ([2], [F] * 2, F, lambda a, b: b * a),
        "pipe_velocity": ([2], [F] * 2, F, lambda q, d: div(q, ((d * 3.141592653589793) * d) * 0.25)),
        "hydraulic_diameter": ([2], [F] * 2, F, lambda a, b: div((a * b) * 4, (a + b) + (a + b))),
        "mach_number": ([1, 2], [F] * 2, F, lambda v, c=343.0: div(v, c)),
        "drag_force": ([4], [F] * 4, F, lambda a, b, v, ar: ((((a * 0.5) * b) * v) * v) * ar),
        "buoyancy_force": ([2, 3], [F] * 3, F, lambda a, b, g=9.81: (b * a) * g),
        "stokes_drag": ([3], [F] * 3, F, lambda mu, r, v: ((mu * 18.84955592153876) * r) * v),
    },
    "fisheries": {
        "catch_per_unit_effort": ([2], [F] * 2, F, lambda c, e: div(c, nn(e))),
        "maximum_sustainable_yield": ([2], [F] * 2, F, lambda a, b: (b * a) * 0.25),
        "biomass_at_msy": ([1], [F], F, lambda k: k * 0.5),
        "schaefer_surplus_production": ([3], [F] * 3, F, lambda r, b, k: (b * r) * (1 - div(b, ps(k)))),
        "fishing_mortality": ([2], [F] * 2, F, lambda c, b: div(c, nn(b))),
        "total_mortality": ([2], [F] * 2, F, lambda f, m: m + f),
        "exploitation_rate": ([2], [F] * 2, F, lambda f, z: div(f, ps(z))),
        "survival_rate": ([1], [F], F, lambda z: eexp(-z)),
        "von_bertalanffy_length": ([4], [F] * 4, F, lambda li, k, t, t0: (1 - eexp((t - t0) * -k)) * li),
        "condition_factor": ([2], [F] * 2, F, lambda w, l: div(w * 100, nn(l) * (l * l))),
        "gonadosomatic_index": ([2], [F] * 2, F, lambda g, w: div(g, ps(w)) * 100),
        "stock_recruitment_bevholt": ([3], [F] * 3, F, lambda a, b, s: div(s * a, s + b)),
    },
    "fermentation": {
        "ethanol_yield": ([1], [F], F, lambda s: 0.511 * s),
        "alcohol_by_volume": ([2], [F] * 2, F, lambda g0, g1: (g0 - g1) * 131.25),
        "carbon_dioxide_produced": ([1], [F], F, lambda s: 0.489 * s),
        "yeast_growth_rate": ([4], [F] * 4, F,
                              lambda mu, s, ks, p: (div(s, ps(s + ks)) * mu) * rmax(0.0, 1 - nn(p) / 100)),
        "substrate_consumption": ([3], [F] * 3, F, lambda x, v, y: div(x, nn(y)) * v),
        "volumetric_productivity": ([2], [F] * 2, F, lambda p, t: div(p, nn(t))),
        "fermentation_efficiency": ([2], [F] * 2, F, lambda a, m: div(a, ps(m)) * 100),
        "dissolved_oxygen_kla": ([3], [F] * 3, F, lambda k, cs, c: 0.0 if cs - c < 0 else k * (cs - c)),
        "ph_buffer_capacity": ([3], [F] * 3, F, bufcap),
        "heat_generation_rate": ([2], [F] * 2, F, lambda r, q: q * r),
    },
    "fire_safety": {
        "fire_load_density": ([2], [F] * 2, F, div),
        "heat_release_rate": ([2], [F] * 2, F, lambda m, h: m * h),
        "flashover_mfo": ([3], [F] * 3, F, lambda a, h, t: ((750 * a) * sqrt(nn(h))) + (378 * t)),
        "sprinkler_activation_time": ([4], [F] * 4, F, lambda rti, _a, _b, u: div(rti, sqrt(nn(u)))),
        "smoke_layer_height": ([3], [F] * 3, F,
                               lambda h, q, t: 0.0 if h == 0 else rmax(0.0, h + div(sqrt(q) * (sqrt(t) * -0.1), h))),
        "evacuation_time": ([3], [F] * 3, F, lambda n, f, w: div(n, nn(w) * f)),
        "safe_egress_time": ([4], [F] * 4, F, lambda a, b, c, d: ((a + b) + c) + d),
        "fire_resistance_rating": ([2], [F] * 2, F, lambda q, k: q * k),
        "ventilation_factor": ([2], [F] * 2, F, lambda a, h: a * sqrt(nn(h))),
        "fire_severity": ([2], [F] * 2, F, div),
        "co_concentration_danger": ([1], [F], I, lambda c: 2 if c > 200 else 1 if c >= 35 else 0),
        "occupant_load": ([2], [F] * 2, F, div),
    },
}


def decode(kind, token):
    """An argument read strictly, as the worker reads it (checks.decode_typed)."""
    return decode_typed({B: "B", I: "I"}.get(kind, "F"), token)


def model(module, function, args_text):
    """The expectation line the model derives for one call."""
    table = MODULES[module]
    if function not in table:
        return "unknown"
    counts, kinds, result, f = table[function]
    tokens = split_array(args_text)
    if len(tokens) not in counts:
        return "arity %d %s" % (len(tokens), " or ".join(str(c) for c in counts))
    try:
        values = [decode(k, t) for k, t in zip(kinds, tokens)]
    except Refused:
        return "generic"
    try:
        out = f(*values)
    except Refused:
        return "generic"
    if result == B:
        return "ok " + ("true" if out else "false")
    if result == I:
        return "ok %d" % out
    out = float(out)
    return "ok " + repr(out) if math.isfinite(out) else "nonfinite"


def case_file(module):
    return os.path.join(TESTS_DIR, "library", "s008", module + ".cases")


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "--fill":
        fill_cases(sys.argv[2], model)
        return
    c = Checker()
    replay_cases(c, MODULES, case_file, model)
    c.finish()


if __name__ == "__main__":
    main()
