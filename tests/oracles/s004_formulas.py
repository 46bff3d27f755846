#!/usr/bin/python3
"""The formula modules of worker_s004 (currency's scalar functions,
cost_router, data_pipeline, data_feedback_loop, cytology, corrosion,
cryology, cryogenics, cosmology, crystallography and cytometry), modelled
from their documented formulas: Python floats in the written order, fused
multiply-adds exactly through fractions, the engine's e^x, ln and x^y from
simcore, asin and cos from the C library (Python's math calls it).

Run with no arguments: it replays tests/library/s004/<module>.cases and checks
every ok, nonfinite, generic, arity and unknown expectation against the
model; every ok row whose formula takes the runtime's e^x, ln or x^y is also
evaluated with Python's math functions and must agree to 1e-9 relative. With
--fill <file>, it writes the model's expectation after each call whose
expectation line is a lone "?" (a drafting aid; review what it writes).
"""
import math
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from checks import Checker, Refused, TESTS_DIR, decode_typed, div, fill_cases, replay_cases, typed_formulas_model  # noqa: E402
from refusals import refuse_if, nn, ps  # noqa: E402
import compound  # noqa: E402
import simcore  # noqa: E402
from simcore import fma, ftext, sqrt  # noqa: E402

NAN = math.nan
INF = math.inf


class E:
    """The exp, ln and pow the formulas take: the engine's (simcore) by
    default, Python's math for the 1e-9 cross-check."""
    exp = simcore.eexp
    ln = simcore.eln
    pow = simcore.epow
    used = False


def exp(x):
    E.used = True
    return E.exp(x)


def ln(x):
    E.used = True
    return E.ln(x)


def pw(x, y):
    E.used = True
    return E.pow(x, y)


def math_exp(x):
    if x != x:
        return NAN
    try:
        return math.exp(x)
    except OverflowError:
        return INF


def math_ln(x):
    if x != x or x < 0:
        return NAN
    return -INF if x == 0 else math.log(x)


def math_pow(x, y):
    try:
        r = math.pow(x, y)
    except ValueError:
        return NAN
    except OverflowError:
        return INF
    return r


def rmin(a, b):
    return a if a < b else b


def rmax(a, b):
    return a if a > b else b


def mul(a, b):
    return a * b  # inf * 0 gives NaN in Python floats too


def asin(x):
    return math.asin(x) if -1.0 <= x <= 1.0 else NAN


def cos(x):
    return math.cos(x) if math.isfinite(x) else NAN


def log10(x):
    return div(ln(x), 2.3025850927331404) if E.ln is simcore.eln else div(ln(x), math.log(10))


def fixed(sig, f):
    return (len(sig), sig, "F", f)


# ---------------------------------------------------------------- currency


def growth(r, n):
    return pw(1.0 + r, float(n))


def payment(p, r, n):
    nn(n)  # a negative count of payments is refused
    if r == 0.0:
        return div(p, float(n))
    if r > -1.0:
        return div(p, compound.annuity_factor(r, n))  # numeric/compound.h
    w = growth(r, n)
    return div(w * (r * p), w - 1.0)


def present_value_annuity(a, r, n):
    nn(n)  # a negative count of payments is refused
    if r == 0.0:
        return float(n) * a
    if r > -1.0:
        return compound.annuity_factor(r, n) * a
    return div((1.0 - div(1.0, growth(r, n))) * a, r)


def future_value_annuity(a, r, n):
    nn(n)
    if r == 0.0:
        return float(n) * a
    if r > -1.0:
        return compound.accumulation_factor(r, n) * a
    return div((growth(r, n) - 1.0) * a, r)


def snap(b):
    return 0.0 if abs(b) < 1e-6 else b


def round_currency(amount, decimals=2):
    scale = 1.0
    i = 0
    while i < decimals and math.isfinite(scale):
        scale *= 10.0
        i += 1
    t = fma(amount, scale, 0.5)
    if not math.isfinite(t):
        return NAN
    return div(float(math.floor(t)), scale)


def loan_balance_after(p, r, n, k):
    nn(n)
    nn(k)
    if r == 0.0:
        return snap(fma(-float(k), div(p, float(n)), p))
    if r > -1.0:
        g = compound.growth_minus_one
        return snap((p * (g(r, float(k)) + 1.0)) * div(g(r, float(n) - float(k)), g(r, float(n))))
    pay = payment(p, r, n)
    u = growth(r, k)
    return snap(fma(u, p, -div(pay * (u - 1.0), r)))


def effective_rate(j, m):
    refuse_if(m < 1)  # no compounding in the year
    r = div(j, float(m))
    if r > -1.0:
        return compound.growth_minus_one(r, float(m))
    return pw(1.0 + r, float(m)) - 1.0


def rule_of_72(r):
    if not r > 0.0:
        raise Refused()  # never doubles
    return div(72.0, r * 100.0)


def cost_per_token(cost, tokens):
    if tokens < 0:
        raise Refused()  # no negative token count
    return div(cost, tokens)


CURRENCY = {
    "round_currency": ((1, 2), "FI", "F", round_currency),
    "compound_interest": (3, "FFI", "F", lambda p, r, n: growth(r, n) * p),
    "continuous_compound": (3, "FFF", "F", lambda p, r, t: exp(t * r) * p),
    "amortization_payment": (3, "FFI", "F", payment),
    "present_value": (3, "FFI", "F", lambda f, r, n: div(f, growth(r, n))),
    "present_value_annuity": (3, "FFI", "F", present_value_annuity),
    "future_value_annuity": (3, "FFI", "F", future_value_annuity),
    "effective_annual_rate": (2, "FI", "F", effective_rate),
    "discount_factor": (2, "FI", "F", lambda r, n: div(1.0, growth(r, n))),
    "rule_of_72": (1, "F", "F", rule_of_72),
    "loan_balance_after": (4, "FFII", "F", loan_balance_after),
}

# ---------------------------------------------------------------- cost_router

COST_ROUTER = {
    "request_cost_estimate": fixed("FFFF", lambda a, b, c, d: fma(c, a, d * b)),
    "latency_cost_tradeoff": fixed("FFFF", lambda a, b, c, d: fma(div(a, b + 1e-9) + div(c, d + 1e-9), -0.5, 1.0)),
    "gpu_vs_cpu_routing_score": fixed("FFFFF", lambda w, g, c, pg, pc: refuse_if(g < 0 or c < 0) or
                                      fma(div(w, c), pc, -(div(w, g) * pg))),
    "batch_vs_single_decision": fixed("FFFF", lambda a, b, c, d: -1.0 if a >= c else
                                      mul(div(b * (c - a), c), ln(d + 2.0))),
    "budget_remaining_fraction": fixed("FF", lambda B, s: (lambda t: 0.0 if t < 0 else rmin(1.0, t))(div(B - s, ps(B)))),
    "cascade_model_routing": fixed("FFFF", lambda p, th, cs, cl: cl - fma(1.0 if p < th else 0.0, cl, cs)),
    "cost_per_output_token": fixed("FF", cost_per_token),
    "moe_vs_dense_routing": fixed("FFFF", lambda a, b, c, d: mul(fma(div(b, c + 1.0), d, -1.0), ln(a + 1.0))),
    "quantized_vs_full_routing": fixed("FFFF", lambda q, l, c, d: -1.0 if 1.0 - l < q else (c + (-1.0)) + d),
    "sla_headroom_score": fixed("FF", lambda x, L: div(L - x, ps(L))),
}

# ---------------------------------------------------------------- data_pipeline


def epoch_sample_index(i, e, N, d):
    """The Int path of the description: truncations to Int, floor modulo."""
    refuse_if(not N >= 1)  # no index in fewer than one sample
    n = int(N)
    k = int(fma(e, d, i))
    r = k - n * ((abs(k) // n) * (1 if k >= 0 else -1))  # k - n trunc(k / n), exactly
    if r != 0 and k < 0:
        r += n
    return float(r)


DATA_PIPELINE = {
    "sequence_packing_efficiency": fixed("FF", lambda k, C: div(k, ps(C))),
    "deduplication_minhash_band": fixed("FF", lambda a, b: 1.0 if b == a else 0.0),
    "curriculum_difficulty_score": fixed("FFF", lambda s, n, z: div(mul(s, ln(nn(n) + 1.0)), ps(z))),
    "quality_filter_score": fixed("FFFF", lambda x, m, p, q: (refuse_if(not 0 <= p <= 1), fma(0.3, q, fma(
        rmin(1.0, rmax(0.0, 1.0 - div(x, m))), 0.4, (1.0 - p) * 0.3)))[1]),
    "dataset_mixing_weight": fixed("FFF", lambda a, b, t: (0.0 if a < b else 1.0 if a == b else math.inf)
                                   if nn(t) == 0 else exp(div(a - b, t))),
    "data_augmentation_weight": fixed("FF", lambda u, w: w if 0.5 < u else 1.0),
    "shard_balance_score": fixed("FF", lambda s, T: rmax(0.0, 1.0 - div(abs(nn(s) - T), ps(T)))),
    "streaming_buffer_fullness": fixed("FF", lambda f, C: rmin(1.0, div(f, ps(C)))),
    "token_accounting_cost": fixed("FFF", lambda n, p, m: (p * n) * m),
    "epoch_sample_index": fixed("FFFF", epoch_sample_index),
}

# ---------------------------------------------------------------- data_feedback_loop


def online_stat(m, m0, s, n):
    ps(n)
    nn(s)
    return div(m - m0, div(s, math.sqrt(n)))


DATA_FEEDBACK_LOOP = {
    "sample_informativeness": fixed("FFF", lambda a, b, c: (b * a) * c),
    "auto_label_confidence": fixed("FFF", lambda x, w, Z: div(mul(w, exp(x)), ps(Z))),
    "data_drift_detection_score": fixed("FFF", lambda a, b, s: div(abs(a - b), nn(s))),
    "retraining_trigger_score": fixed("FFFF", lambda a, b, c, d: (fma(a, 10.0, b) + ln(c + 1.0)) - d),
    "dataset_freshness_score": fixed("FF", lambda t, H: exp(div(t * -0.693, ps(H)))),
    "feedback_signal_quality": fixed("FFF", lambda a, b, n: fma(a, 0.7, b * 0.3) * (1.0 - n)),
    "annotation_effort_estimate": fixed("FFF", lambda k, e, g: (e * k) * (g + 1.0)),
    "continuous_learning_rate": fixed("FFF", lambda r, b, p: ((1.0 + b) * r) * fma(p, -0.9, 1.0)),
    "online_evaluation_stat": fixed("FFFF", online_stat),
    "deployment_readiness_score": fixed("FFFFF", lambda q, qm, l, lm, w: (1.0 if qm <= q and l <= lm else 0.0) * w),
}

# ---------------------------------------------------------------- cytology

CYTOLOGY = {
    "cell_volume_sphere": fixed("F", lambda r: r * (r * (r * 4.1887902047863905))),
    "nuclear_cytoplasmic_ratio": fixed("FF", lambda vn, vc: div(vn, nn(vc - vn))),
    "membrane_permeability": fixed("FFF", lambda j, a, dc: div(j, nn(dc * a))),
    "mitotic_index": fixed("FF", lambda m, n: div(m, ps(n))),
    "cell_viability": fixed("FF", lambda v, n: div(v, ps(n))),
    "cell_doubling_time": fixed("F", lambda k: div(0.6931471805599453, nn(k))),
    "apoptosis_rate": fixed("FFF", lambda a, n, t: (lambda f: div(f, nn(t)))(div(a, ps(n)))),
    "osmotic_fragility": fixed("FF", lambda c, c0: div(c0 - c, ps(c0))),
    "phagocytic_index": fixed("FF", lambda p, n: div(p, ps(n))),
    "cell_adhesion_strength": fixed("FF", lambda f, a: div(f, nn(a))),
}

# ---------------------------------------------------------------- corrosion

CORROSION = {
    "corrosion_rate_mpy": fixed("FFFF", lambda w, d, a, t: div(w * 534, (d * a) * t)),
    "corrosion_rate_mmpy": fixed("FFFF", lambda w, d, a, t: div(w * 87600, (d * a) * t)),
    "pitting_rate": fixed("FF", div),
    "pitting_factor": fixed("FF", div),
    "galvanic_potential_difference": fixed("FF", lambda a, b: abs(a - b)),
    "nernst_potential": fixed("FFFF", lambda e0, n, q, t: fma(div(t * -8.314, nn(n) * 96485), ln(q), e0)),
    "passivation_current_density": fixed("FF", div),
    "tafel_overpotential": fixed("FFF", lambda a, b, i: fma(b, log10(i), a)),
    "metal_loss_from_rate": fixed("FF", lambda r, t: r * t),
    "remaining_wall_thickness": fixed("FF", lambda a, b: a - b),
    "cathodic_protection_current": fixed("FF", lambda a, b: a * b),
    "service_life_estimate": fixed("FF", div),
}

# ---------------------------------------------------------------- cryology

CRYOLOGY = {
    "permafrost_thickness": fixed("FF", lambda T, g: 0.0 if ps(g) and -T <= T else div(-T, g)),
    "active_layer_depth": fixed("FFF", lambda k, I, L: sqrt(div(((I + I) * k) * 86400, nn(L)))),
    "ground_ice_content": fixed("FF", lambda i, t: div(i, ps(t))),
    "freeze_thaw_cycles": fixed("FF", lambda p, d: 0.0 if nn(p) == 0 else rmin(1.0, p) * d),
    "thermal_conductivity_frozen": fixed("FFF", lambda ki, ks, th: mul(pw(ki, th), pw(ks, 1.0 - th))),
    "ice_wedge_volume": fixed("FFF", lambda w, d, l: ((nn(w) * 0.5) * nn(d)) * nn(l)),
    "thermokarst_subsidence": fixed("FF", lambda h, f: (h * f) * 0.09),
    "permafrost_carbon_release": fixed("FFF", lambda C, r, t: (C * t) * r),
    "sea_ice_extent_anomaly": fixed("FF", lambda a, b: a - b),
    "snow_ice_albedo_feedback": fixed("FFF", lambda A, a, S: ((div(A * 1e12, -5.1e14)) * a) * S),
}

# ---------------------------------------------------------------- cryogenics


def vacuum_flux(e1, e2, s, th, tc):
    th3 = th * (th * th)
    tc4 = tc * (tc * (tc * tc))
    return div(fma(th, th3, -tc4) * s, (div(1.0, e1) + div(1.0, e2)) - 1.0)


CRYOGENICS = {
    "ideal_gas_density": fixed("FFFF", lambda p, m, t, r: div(p * m, t * r)),
    "joule_thomson_cooling": fixed("FF", lambda a, b: a * b),
    "carnot_cop_cooling": fixed("FF", lambda tc, th: div(tc, th - tc)),
    "cryocooler_input_power": fixed("FF", div),
    "heat_leak_through_wall": fixed("FFFFF", lambda k, a, tw, tc, x: div((k * a) * (tw - tc), x)),
    "boiloff_rate": fixed("FFF", lambda q, l, m: div(q, l * m) * 100),
    "liquefaction_yield": fixed("FFFF", lambda h1, h2, h3, d: div(h1 - h2, d)),
    "helium_lambda_point": fixed("", lambda: 2.17),
    "residual_resistivity_ratio": fixed("FF", div),
    "superconductor_critical_temp_estimate": fixed("FFF", lambda t, b, bc: sqrt(1.0 - div(b, bc)) * t),
    "thermal_contraction": fixed("FFF", lambda a, l, t: (a * l) * t),
    "vacuum_insulation_heat_flux": fixed("FFFFF", vacuum_flux),
}

# ---------------------------------------------------------------- cosmology

KM_PER_MPC = 3.0857e19
COSMOLOGY = {
    "hubble_velocity": fixed("FF", lambda h, d: d * h),
    "hubble_distance": fixed("FF", lambda h, v: div(v, h)),
    "lookback_time_approx": fixed("FF", lambda z, h: div(z, (z + 1.0) * (h / KM_PER_MPC))),
    "comoving_distance_approx": fixed("FFF", lambda z, c, h: div(c * z, h)),
    "luminosity_distance": fixed("FF", lambda d, z: (z + 1.0) * d),
    "angular_diameter_distance": fixed("FF", lambda d, z: div(d, z + 1.0)),
    "cosmic_scale_factor": fixed("F", lambda z: div(1.0, 1.0 + z)),
    "critical_density": fixed("F", lambda h0: (lambda h: (h * (h * 3.0)) / 1.6773591496046623e-9)(h0 / KM_PER_MPC)),
    "redshift_from_wavelength": fixed("FF", lambda o, e: div(o - e, e)),
    "schwarzschild_radius": fixed("F", lambda m: (m * 1.3348e-10) / 9e16),
    "stefan_boltzmann_luminosity": fixed("FF", lambda r, t: mul((r * (r * 12.566370614359172)) * 5.670374419e-8,
                                                                (t * t) * (t * t))),
    "wien_peak_wavelength": fixed("F", lambda t: div(0.002897771955, t)),
}

# ---------------------------------------------------------------- crystallography


def norm2(h, k, l):
    return fma(l, l, fma(h, h, k * k))


def bragg(n, lam, d):
    ps(lam)
    s = div(n * lam, d + d)
    if abs(s) > 1.0:
        raise Refused()  # no reflection of that order
    return asin(s)


def unit_triple(h, k, l):
    # a triple whose squares all underflow names the plane of its direction
    m = max(abs(h), abs(k), abs(l))
    if norm2(h, k, l) == 0 and m != 0:
        return h / m, k / m, l / m
    return h, k, l


def interplanar(h1, k1, l1, h2, k2, l2):
    h1, k1, l1 = unit_triple(h1, k1, l1)
    h2, k2, l2 = unit_triple(h2, k2, l2)
    p = sqrt(norm2(h1, k1, l1) * norm2(h2, k2, l2))
    refuse_if(norm2(h1, k1, l1) == 0 or norm2(h2, k2, l2) == 0)  # (0, 0, 0) names no plane
    c = rmax(rmin(div(fma(l1, l2, fma(h1, h2, k1 * k2)), p), 1.0), -1.0)
    return 1.5707963267948966 - asin(c)


def scherrer(K, lam, b, th):
    ps(lam)
    return div(K * lam, b * cos(th))


CRYSTALLOGRAPHY = {
    "bragg_angle": fixed("FFF", bragg),
    "d_spacing_cubic": fixed("FFFF", lambda a, h, k, l: refuse_if(norm2(h, k, l) == 0) or div(a, sqrt(norm2(h, k, l)))),
    "lattice_parameter_from_d": fixed("FFFF", lambda d, h, k, l: sqrt(norm2(h, k, l)) * d),
    "unit_cell_volume_cubic": fixed("F", lambda a: a * (a * a)),
    "unit_cell_volume_tetragonal": fixed("FF", lambda a, c: (a * a) * c),
    "unit_cell_volume_orthorhombic": fixed("FFF", lambda a, b, c: (a * b) * c),
    "density_from_crystal": fixed("FFFF", lambda z, m, v, n: div(z * m, v * n)),
    "atomic_packing_factor_bcc": fixed("", lambda: 0.6801747615878316),
    "atomic_packing_factor_fcc": fixed("", lambda: 0.740480489693061),
    "interplanar_angle_cubic": fixed("FFFFFF", interplanar),
    "scherrer_crystallite_size": fixed("FFFF", scherrer),
    "structure_factor_magnitude": fixed("FF", lambda a, b: sqrt(fma(a, a, b * b))),
}

# ---------------------------------------------------------------- cytometry

CYTOMETRY = {
    "percent_positive_gate": fixed("FF", lambda g, t: div(g, ps(t)) * 100),
    "median_fluorescence_intensity": fixed("FF", lambda x, r: div(x, nn(r))),
    "staining_index": fixed("FFF", lambda p, n, s: div(p - n, nn(s) + s)),
    "compensation_spillover": fixed("FFF", lambda o, c, x: fma(-c, x, o)),
    "absolute_count": fixed("FF", lambda p, r: (p * r) / 100),
    "coefficient_of_variation_peak": fixed("FF", lambda sd, m: div(sd, nn(m)) * 100),
    "cell_cycle_g1_fraction": fixed("FFF", lambda g1, s, g2: div(g1, ps((g1 + s) + g2))),
    "apoptosis_annexin_pi": fixed("FFF", lambda e, l, t: div(e + l, ps(t)) * 100),
    "lymphocyte_subset_ratio": fixed("FF", lambda a, b: div(a, nn(b))),
    "sensitivity_lod_cytometry": fixed("FFF", lambda m, k, sd: fma(k, sd, m)),
}

MODULES = {
    "currency": CURRENCY,
    "cost_router": COST_ROUTER,
    "data_pipeline": DATA_PIPELINE,
    "data_feedback_loop": DATA_FEEDBACK_LOOP,
    "cytology": CYTOLOGY,
    "corrosion": CORROSION,
    "cryology": CRYOLOGY,
    "cryogenics": CRYOGENICS,
    "cosmology": COSMOLOGY,
    "crystallography": CRYSTALLOGRAPHY,
    "cytometry": CYTOMETRY,
}

_model = typed_formulas_model(MODULES)


def schedule(args):
    """amortization_schedule: [] for n <= 0, the generic failure above
    500,000 periods or for a non-finite value in a row."""
    tokens = simcore.split_array(args)
    if len(tokens) != 3:
        return "arity %d 3" % len(tokens)
    try:
        p, r, n = (decode_typed(k, t) for k, t in zip("FFI", tokens))
    except Refused:
        return "generic"
    if n < 0:
        return "generic"
    if n == 0:
        return "ok []"
    if n > 500000:
        return "generic"
    pay = payment(p, r, n)
    rows, b = [], p
    for _ in range(n):
        interest = r * b
        part = pay - interest
        b = snap(b - part)
        rows.append([pay, interest, part, b])
    if not all(math.isfinite(v) for row in rows for v in row):
        return "generic"
    return "ok [" + ",".join("[" + ",".join(ftext(v) for v in row) + "]" for row in rows) + "]"


def model(module, function, args):
    if module == "currency" and function == "amortization_schedule":
        return schedule(args)
    return _model(module, function, args)


def case_file(module):
    return os.path.join(TESTS_DIR, "library", "s004", module + ".cases")


def with_math(module, function, args):
    """The model's reply with Python's math exp, ln and pow in place of the
    engine's, and whether the formula took one of them."""
    E.used = False
    E.exp, E.ln, E.pow = math_exp, math_ln, math_pow
    try:
        out = model(module, function, args)
    finally:
        E.exp, E.ln, E.pow = simcore.eexp, simcore.eln, simcore.epow
    return out, E.used


def against_math(c, module, function, args, expectation, where):
    if not expectation.startswith("ok ") or expectation.startswith("ok ["):
        return
    ref, used = with_math(module, function, args)
    if not used or not ref.startswith("ok "):
        return
    got, want = float(expectation[3:]), float(ref[3:])
    if abs(want) < 1e-300:  # the engine's e^x is 0 there, not subnormal
        return
    ok = got == want or abs(got - want) <= 1e-9 * max(abs(got), abs(want))
    c.true(where + " (math's exp/ln/pow, 1e-9)", ok, got, want)


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "--fill":
        fill_cases(sys.argv[2], model)
        return
    c = Checker()
    replay_cases(c, MODULES, case_file, model, against_math)
    c.finish()


if __name__ == "__main__":
    main()
