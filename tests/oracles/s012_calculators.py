#!/usr/bin/python3
"""The science and operations calculators of worker_s012 (lidar_mapping,
linguistics, laundry, inventory, limnochemistry, kinetics, lidar,
limnology), modelled from their documented formulas with Python floats:
fused multiply-adds exactly through fractions, the runtime's ln and e^x from
simcore (clamped to [-709.436139303, 709.437], a NaN exponent counting as the
upper end), sin, cos, tan, atan and sqrt from the C library. Arguments are
read strictly, as the worker reads them (checks.decode_typed): a token that
is no finite JSON number where a number belongs is refused.

Run with no arguments: it replays tests/library/s012/<module>.cases and checks
every ok, nonfinite, generic, arity and unknown expectation against the model.
With --fill <file>, it writes the model's expectation after each call whose
expectation line is a lone "?" (a drafting aid; review what it writes).
"""
import math
import os
import sys

import mpmath

mpmath.mp.dps = 60

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from checks import Checker, Refused, TESTS_DIR, decode_typed as decode, div, fill_cases, replay_cases  # noqa: E402
from simcore import eexp, eln, fma, split_array  # noqa: E402

NAN = math.nan
LN10 = 2.3025850927331404
PI = 3.141592653589793


def sqrt(x):
    return math.sqrt(x) if x >= 0 else NAN


def rmax(a, b):
    """The runtime's max: a tie or a NaN answers b."""
    return a if a > b else b


def exp_nan_high(x):
    """e^x counting a NaN exponent as the upper clamp end."""
    return eexp(x if x < 709.437 else 709.437)


def power(x, y):
    """x^y as e^(y ln x), with no whole-number path."""
    return exp_nan_high(y * eln(x))


def exp10_runtime(x):
    return eexp(x * LN10)


def pow10(x):
    """10^x rounded once: exact decimal text for a whole x, mpmath elsewhere."""
    if x == int(x) and abs(x) <= 400:
        return float("1e%d" % int(x))
    return float(mpmath.power(10, mpmath.mpf(x)))


def log10(x):
    return div(eln(x), LN10)


# ------------------------------------------------------------------ inventory

def normal_cdf(x):
    """Abramowitz and Stegun 26.2.17."""
    if x < -8:
        return 0.0
    if x > 8:
        return 1.0
    a = abs(x)
    t = 1 / (1 + 0.2316419 * a)
    p = t * (0.31938153 + t * (-0.356563782 + t * (1.781477937 + t * (-1.821255978 + t * 1.330274429))))
    q = 1 - (eexp(-a * a / 2) / 2.5066282746310002) * p
    return q if x >= 0 else 1 - q


BSM_C = [0.3374754822726147, 0.9761690190917186, 0.1607979714918209, 0.0276438810333863,
         0.0038405729373609, 0.0003951896511919, 0.0000321767881768, 0.0000002888167364,
         0.0000003960315187]


def normal_quantile(p):
    """Beasley-Springer-Moro."""
    if p <= 0:
        p = 1e-10
    if p >= 1:
        p = 0.9999999999
    y = p - 0.5
    if abs(y) < 0.42:
        r = y * y
        num = 2.506628277459 + r * (-18.61500062529 + r * (41.39119773534 + r * (-25.44106049637)))
        den = 1 + r * (-8.4735109309 + r * (23.08336743743 + r * (-21.06224101826 + r * 3.13082909833)))
        return y * num / den
    q = 1 - p if y > 0 else p
    s = eln(-eln(q))
    x = BSM_C[8]
    for c in reversed(BSM_C[:8]):
        x = c + s * x
    return x if y >= 0 else -x


def refused():
    """The module's own refusal (a negative concentration or depth)."""
    raise Refused()


def nonneg(*xs):
    """A negative size, rate or concentration is refused."""
    if any(x < 0 for x in xs):
        refused()


def positive(*xs):
    """A whole (or a factor) at or below 0 is refused."""
    if any(not x > 0 for x in xs):
        refused()


def checked(check, f):
    """f after the argument check: check(*args) raises for refused ones."""
    def g(*a):
        check(*a)
        return f(*a)
    return g


def newsvendor(mean, sd, cu, co):
    if cu + co <= 0:
        return mean
    return mean + normal_quantile(cu / (cu + co)) * sd


def abc(values):
    if any(not math.isfinite(v) for v in values):
        raise Refused()
    total = 0.0
    for v in values:
        total += v
    order = sorted(range(len(values)), key=lambda i: -values[i])  # sorted() is stable
    classes, running = [0] * len(values), 0.0
    for i in order:
        running += values[i]
        share = running / total if total > 0 else 1.0
        classes[i] = 0 if share <= 0.2 else 1 if share <= 0.5 else 2
    return classes


# ------------------------------------------------------------------ limnology

def oxygen_saturation(t, s):
    tk = t + 273.15
    t2 = tk * tk
    t3 = (tk * tk) * tk
    t4 = (tk * tk) * (tk * tk)
    a = div(157570.1, tk) + -139.34411
    a = a - div(66423080.0, t2)
    a = a + div(12438000000.0, t3)
    a = a - div(862194900000.0, t4)
    g = (0.017674 - div(10.754, tk)) + div(2140.7, t2)
    return exp_nan_high(fma(-s, g, a))


def lai(gap, zenith):
    if not (0 <= gap <= 1):
        refused()
    if gap == 1:
        return 0.0
    v = eln(gap) * -math.cos(zenith)
    return v + v


def spin(rpm, r):
    w = rpm * 6.283185307179586 / 60
    return w * w * r / 9.81


def delta_e(l1, a1, b1, l2, a2, b2):
    dl, da, db = l1 - l2, a1 - a2, b1 - b2
    return sqrt(dl * dl + da * da + db * db)


def activation_energy(k1, k2, t1, t2):
    positive(k1, k2, t1, t2)
    d = 1 / t1 - 1 / t2
    return div(eln(div(k2, k1)) * 8.314, d)


def collision(d, n, t, mu):
    nonneg(d, n, t, mu)
    z = n * (((d * d) * PI) * n)
    v = div(t * 1.1045192e-22, mu * PI)
    return z * sqrt(v)


def first_order(c0, k, t):
    nonneg(c0)  # a negative k (growth) or t (back-extrapolation) is computed
    return c0 * eexp(t * -k)


def swath(h, fov):
    th = ((fov * 0.5) * PI) / 180
    return (h + h) * div(math.sin(th), math.cos(th))


def davies(i, z):
    r = sqrt(i)
    return exp10_runtime((z * (z * -0.5085)) * (div(r, r + 1) - 0.3 * i))


F, I, L = "F", "I", "L"  # Float64, Int, List[Float64] arguments; L result: List[Int]
F2, F3, F4 = [F] * 2, [F] * 3, [F] * 4

# module -> function -> (accepted counts, argument kinds, result kind, formula)
MODULES = {
    "lidar_mapping": {
        "range_from_time_of_flight": ([1], [F], F, lambda t: ((t * 2.998e8) * 1e-9) * 0.5),
        "point_density": ([2], F2, F, checked(lambda p, a: nonneg(p, a), div)),
        "canopy_height_model": ([2], F2, F, lambda s, g: rmax(0.0, s - g)),
        "leaf_area_index_from_lidar": ([2], F2, F, lai),
        "ground_filter_threshold": ([2], F2, F, lambda a, d: math.tan(a) * d),
        "beam_divergence_footprint": ([2], F2, F, lambda r, g: (g * r) * 0.001),
        "pulse_return_intensity": ([3], F3, F, checked(lambda rf, r, e: nonneg(r),
                                                        lambda rf, r, e: div(e * rf, r * r))),
        "scan_line_spacing": ([3], F3, F, checked(lambda _f, s, v: nonneg(s), lambda _f, s, v: div(v, s))),
        "vertical_accuracy": ([2], F2, F, lambda m, r: m - r),
        "surface_roughness_lidar": ([2], F2, F, checked(lambda v, _s: nonneg(v), lambda v, _s: sqrt(v))),
    },
    "linguistics": {
        "type_token_ratio": ([2], F2, F, div),
        "hapax_legomena_ratio": ([2], F2, F, checked(lambda h, t: nonneg(h, t), div)),
        "yules_k": ([2], F2, F, checked(lambda n, m2: nonneg(n), lambda n, m2: div((m2 - n) * 10000, n * n))),
        "heaps_law": ([3], F3, F, checked(lambda k, b, n: nonneg(n), lambda k, b, n: k * power(n, b))),
        "zipfs_frequency": ([3], F3, F, checked(lambda r, c, s: nonneg(r), lambda r, c, s: div(c, power(r, s)))),
        "flesch_reading_ease": ([3], F3, F, lambda w, s, y: 206.835 - div(w, s) * 1.015 - div(y, w) * 84.6),
        "flesch_kincaid_grade": ([3], F3, F, lambda w, s, y: div(w, s) * 0.39 + div(y, w) * 11.8 - 15.59),
        "gunning_fog_index": ([3], F3, F, lambda w, s, c: (div(w, s) + div(c * 100, w)) * 0.4),
        "automated_readability_index": ([3], F3, F, lambda c, w, s: div(c, w) * 4.71 + div(w, s) * 0.5 - 21.43),
        "coleman_liau_index": ([2], F2, F, lambda l, s: l * 0.0588 - s * 0.296 - 15.8),
        "lexical_density": ([2], F2, F, div),
        "mean_word_length": ([2], F2, F, div),
    },
    "laundry": {
        "water_usage_liters": ([2], F2, F, lambda a, b: b * a),
        "detergent_dose_ml": ([3], F3, F, lambda a, b, c: (c * a) * b),
        "wash_temperature_energy": ([3], F3, F, lambda a, b, c: (b * a * c) / 3600),
        "spin_g_force": ([2], F2, F, spin),
        "moisture_retention": ([2], F2, F, lambda w, d: div(w - d, d) * 100),
        "drying_time_estimate": ([2], F2, F, div),
        "energy_per_cycle": ([2], F2, F, lambda p, m: (m * p) / 60),
        "cost_per_wash": ([4], F4, F, lambda q1, q2, p1, p2: q1 * p1 + q2 * p2),
        "fabric_wear_cycles": ([3], F3, F, lambda i, l, e: div(i - e, l)),
        "stain_removal_efficiency": ([2], F2, F, lambda i, r: div(i - r, i) * 100),
        "color_fastness_delta_e": ([6], [F] * 6, F, delta_e),
        "water_hardness_compensation": ([3], F3, F, lambda d, h, f: d * (1 + f * h / 1000)),
    },
    "inventory": {
        "eoq": ([3], F3, F, lambda d, s, h: 0.0 if h <= 0 else sqrt((2 * d) * s / h)),
        "reorder_point": ([3], F3, F, lambda d, l, s: d * l + s),
        "safety_stock": ([3], F3, F, lambda z, sd, l: (sd * z) * sqrt(l)),
        "total_inventory_cost": ([4], F4, F,
                                 lambda d, q, s, h: 0.0 if q <= 0 else div(d, q) * s + (q * 0.5) * h),
        "newsvendor_qty": ([4], F4, F, newsvendor),
        "service_level": ([1], [F], F, normal_cdf),
        "abc_classify": ([1], [L], L, abc),
        # plain quotients: a zero divisor has no finite answer; a negative demand is refused
        "days_of_supply": ([2], F2, F, checked(lambda _stock, demand: nonneg(demand), div)),
        "inventory_turnover": ([2], F2, F, div),
        "fill_rate": ([2], [I, I], F, lambda f, d: div(float(f), float(d))),
        "periodic_review_order": ([3], F3, F, lambda s, h, o: rmax(0.0, s - h - o)),
    },
    "limnochemistry": {
        "carbonate_alkalinity": ([4], F4, F, lambda b, c, h, p: ((2 * c + b) + h) - p),
        "ionic_strength": ([2], F2, F, lambda _u, s: 0.5 * s),
        "activity_coefficient_davies": ([2], F2, F, davies),
        "pow_10": ([1], [F], F, pow10),
        "saturation_index_calcite": ([4], F4, F, lambda ca, alk, ph, t: refused() if ca < 0 or alk < 0
                                     else -math.inf if ca == 0 or alk == 0
                                     else ph - (((11.73 - 0.053 * t) - log10(ca)) - log10(alk))),
        "silicon_weathering_flux": ([3], F3, F,
                                    checked(lambda c, q, a: nonneg(a),
                                            lambda c, q, a: div((((c * 1e-6) * q) * 1000) * 31557600, a))),
        "redox_pe_eh": ([2], F2, F, lambda eh, t: div((eh / 1000) * div(11604.5, t + 273.15), math.log(10))),
        "phosphorus_fractionation": ([2], F2, F, lambda tp, dp: 0.0 if tp - dp < 0 else tp - dp),
        "nitrogen_speciation": ([3], F3, F, lambda a, b, c: (a + b) + c),
        "doc_light_attenuation": ([2], F2, F, lambda d, k: d * k),
        "epilimnion_mixing_depth": ([3], F3, F, lambda x, y, e: div(e, x - y) if x - y > 0 else e),
    },
    "kinetics": {
        "reaction_rate_first_order": ([2], F2, F, checked(nonneg, lambda k, c: k * c)),
        "reaction_rate_second_order": ([3], F3, F, checked(nonneg, lambda k, a, b: (k * a) * b)),
        "arrhenius_rate_constant": ([3], F3, F, checked(lambda a, ea, t: nonneg(a, t),
                                                        lambda a, ea, t: a * eexp(div(ea, t * -8.314)))),
        "half_life_first_order": ([1], [F], F, checked(nonneg, lambda k: div(0.6931471805599453, k))),
        "half_life_second_order": ([2], F2, F, checked(nonneg, lambda k, c: div(1, k * c))),
        "concentration_first_order": ([3], F3, F, first_order),
        "activation_energy": ([4], F4, F, activation_energy),
        "collision_frequency": ([4], F4, F, collision),
        "michaelis_menten_rate": ([3], F3, F, checked(lambda v, s, km: positive(s + km),
                                                      lambda v, s, km: div(s * v, s + km))),
        "turnover_number": ([2], F2, F, checked(lambda v, e: nonneg(e), div)),
    },
    "lidar": {
        "range_from_tof": ([1, 2], F2, F, lambda t, c=300000000.0: (c * t) * 0.5),
        "point_density": ([2], F2, F, checked(lambda p, a: nonneg(a), div)),
        "scan_swath_width": ([2], F2, F, checked(lambda h, fov: nonneg(h), swath)),
        "footprint_diameter": ([2], F2, F, checked(lambda h, g: nonneg(h), lambda h, g: (g * h) / 1000)),
        "pulse_repetition_frequency_to_point_rate": ([1, 2, 3], F3, F, lambda f, *_: f),
        "ground_sampling_distance": ([3], F3, F, checked(lambda h, fl, px: nonneg(h, fl, px),
                                                         lambda h, fl, px: div(px * h, fl))),
        "vegetation_index_from_returns": ([2], F2, F, checked(lambda r, g: positive(r),
                                                              lambda r, g: div(r - g, r) * 100)),
        "canopy_height": ([2], F2, F, lambda s, g: s - g),
        "slope_from_elevation": ([2], F2, F,
                                 lambda r, u: (math.atan(div(r, u)) * 180) / PI),
        "intensity_normalization": ([3], F3, F, checked(lambda i, g, r: nonneg(r),
                                                        lambda i, g, r: div(g, r) * (div(g, r) * i))),
        "overlap_percentage": ([2], F2, F, checked(lambda w, s: positive(w), lambda w, s: div(w - s, w) * 100)),
        "point_cloud_file_size_mb": ([2], F2, F, lambda p, b: (b * p) / 1000000),
    },
    "limnology": {
        "lake_volume_ellipsoid": ([3], F3, F, checked(nonneg, lambda a, b, c: 0.0 if min(a, b, c) == 0
                                                      else ((a * 4.1887902047863905) * b) * c)),
        "hydraulic_retention_time": ([2], F2, F, checked(lambda v, q: nonneg(q), div)),
        "thermal_stratification_index": ([3], F3, F, checked(lambda s, b, d: nonneg(d),
                                                             lambda s, b, d: div(s - b, d))),
        "secchi_depth_estimate": ([1], [F], F, lambda c: refused() if c < 0 else math.inf if c == 0
                                  else div(4.6, fma(c, 0.025, 0.177 * sqrt(c)))),
        "trophic_state_index": ([1], [F], F, lambda sd: refused() if sd < 0 else math.inf if sd == 0
                                else fma(eln(sd), -14.41, 60.0)),
        "phosphorus_loading": ([2], F2, F, checked(nonneg, lambda a, b: (a * b) / 1000.0)),
        "oxygen_saturation": ([2], F2, F, oxygen_saturation),
        "attenuation_coefficient": ([1], [F], F, checked(nonneg, lambda sd: div(1.7, sd))),
        "lake_flushing_rate": ([2], F2, F, checked(lambda v, q: nonneg(v), lambda v, q: div(q, v))),
        "nitrogen_fixation_rate": ([2], F2, F, checked(lambda t, s: nonneg(s), lambda t, s: 0.0 if s == 0 or t < 15.0
                                   else div(s, s + 100.0) * (eexp((t - 25.0) * 0.07) * 10.0))),
    },
}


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
        out = f(*values)
    except Refused:
        return "generic"
    if result == L:
        return "ok [" + ",".join(str(v) for v in out) + "]"
    out = float(out)
    return "ok " + repr(out) if math.isfinite(out) else "nonfinite"


def case_file(module):
    return os.path.join(TESTS_DIR, "library", "s012", module + ".cases")


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "--fill":
        fill_cases(sys.argv[2], model)
        return
    c = Checker()
    replay_cases(c, MODULES, case_file, model)
    c.finish()


if __name__ == "__main__":
    main()
