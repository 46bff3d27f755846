#!/usr/bin/python3
"""The seven calculator modules of worker_s002 (cardiology, brewing,
bryology, cartography, chromatography, ceramics, climate), modelled from
their documented formulas with Python floats: fused multiply-adds exactly
through fractions (signed zeros kept); exp, log, sqrt, pow, sin, cos, acos
and atan from the C library (math); the wet-bulb estimate as Stull's (2011)
fit with its four arctangents.

Run with no arguments: it checks a few published reference values (Stull's
wet-bulb table values, the NWS heat index, the Magnus curve), then replays
tests/library/s002/<module>.cases and checks every ok, nonfinite, generic,
arity and unknown expectation against the model. With --fill <file>, it
writes the model's expectation after each call whose expectation line is a
lone "?" (a drafting aid; review what it writes).
"""
import math
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from checks import Checker, Refused, TESTS_DIR, div, fill_cases, replay_cases  # noqa: E402
from refusals import refuse_if, nonneg, nonneg_div, share  # noqa: E402
from s020_formulas import fma  # noqa: E402
from science_formulas import F, I, decode, rmax, rmin, sqrt, tiny  # noqa: E402
from simcore import split_array  # noqa: E402

NAN = math.nan


def log(x):
    if x != x or x < 0:
        return NAN
    if x == 0:
        return -math.inf
    return math.log(x)


def exp(x):
    try:
        return math.exp(x)
    except OverflowError:
        return math.inf


def power(x, y):
    """A fractional power as exp(y ln x)."""
    return exp(y * log(x))


def cpow(x, y):
    """The C library's pow (NaN for a negative base and a fractional y)."""
    try:
        return math.pow(x, y)
    except ValueError:
        return NAN
    except OverflowError:
        return math.inf


# The module's own refusal of a value: the generic failure.
Refusal = Refused


def pos(a, b, otherwise=0.0):
    """a / b when b is above zero."""
    return otherwise if b <= 0 else div(a, b)


def untiny(a, b, otherwise=0.0):
    """a / b unless |b| is below 1e-30."""
    return otherwise if tiny(b) else div(a, b)


# cardiology
def svr(m, c, o):
    nonneg(o)
    return div(m - c, o) * 80


def fick(v, a, b):
    g = a - b
    nonneg(g)
    return div(v, g * 10)


# brewing
def calories(og, fg):
    inner = (fma(og, 0.8114, fg * 0.1886) - 1) * 3.55
    return ((fg * 3621) * fma((og - fg) * 2.75, 7, inner)) / 12


def priming(vol, t, litres):
    dissolved = fma(t * 0.00026555, t, fma(t, -0.050062, 3.0378))
    return (rmax(0.0, vol - dissolved) * litres) * 4


def utilization(g, minutes):
    return (1.65 * exp(-8.987196820662199 * (g - 1))) * ((1 - exp(-0.04 * minutes)) / 4.15)


# bryology
def growth(a, b, t):
    nonneg(a, b, t)
    return div(log(div(b, a)), t)


def photosynthesis(light, vmax, half, water):
    refuse_if(light + half <= 0)
    return div(light * vmax, light + half) * rmin(1.0, exp(water * 0.5))


# cartography
def utm_zone(deg):
    """Zones of 6 degrees from -180; the antimeridian (and the longitudes
    just below it whose (x + 180) / 6 rounds to 60) in the last zone."""
    refuse_if(not -180 <= deg <= 180)
    return min(math.floor((deg + 180) / 6) + 1, 60)


def mercator(lat):
    angle = lat * 0.5 + 0.7853981633974483
    s, c = math.sin(angle), math.cos(angle)
    if tiny(c):
        raise Refusal()  # at or past a pole
    t = s / c
    if t <= 0:
        raise Refusal()  # at or past a pole
    return log(t)


def great_circle(la1, lo1, la2, lo2, radius):
    c = fma(math.sin(la2), math.sin(la1), math.cos(lo2 - lo1) * (math.cos(la2) * math.cos(la1)))
    c = max(-1.0, min(1.0, c))
    return math.acos(c) * radius


# chromatography
def plate_count(t, w):
    nonneg(w)
    q = div(t, w)
    return q * (q * 16)


def peak_capacity(n, last, first):
    nonneg(first)
    refuse_if(first > last)
    return fma(sqrt(n) * 0.25, log(div(last, first)), 1)


def kovats(t, before, after, carbons):
    nonneg(t, before)
    refuse_if(before >= after)
    return (carbons + div(log(div(t, before)), log(div(after, before)))) * 100


def van_deemter(a, b, c, u):
    nonneg(u)
    if u == 0 and b == 0:
        return a  # no B term to grow
    return fma(c, u, a + div(b, u))


# ceramics
def weibull(s, s0, m):
    refuse_if(s0 <= 0)
    r = s / s0
    if r < 0:
        return 0.0  # below the distribution
    return 1 - exp(-exp(m * log(r)))


def toughness(h, crack, load, k, e):
    nonneg(crack)
    root = cpow(div(e, h), 0.5)
    den = cpow(crack, 1.5)
    return div((k * root) * load, den)


# climate
def magnus(t):
    return 6.1078 * exp(div(t * 17.27, t + 237.3))


def heat_index(t, r):
    s = 0.5 * fma(r, 0.094, fma(t - 68, 1.2, t + 61))
    if s < 80:
        return s
    h = fma(2.04901523, t, -42.379)
    for a, b in ((10.14333127, r), (r, -0.22475541 * t), (t, -0.00683783 * t), (r, -0.05481717 * r),
                 (r, t * (t * 0.00122874)), (r, (t * 0.00085282) * r), (r, r * (t * (t * -1.99e-06)))):
        h = fma(a, b, h)
    if 80 <= t <= 112 and r < 13:
        return fma((13 - r) * -0.25, sqrt((17 - abs(t - 95)) / 17), h)
    if 80 <= t <= 87 and r > 85:
        return h + ((87 - t) / 5) * ((r - 85) / 10)
    return h


def wind_chill(t, v):
    if t > 50 or v < 3:
        return t
    p = power(v, 0.16)
    return fma(0.4275 * t, p, fma(-35.75, p, fma(0.6215, t, 35.74)))


def dew_point(t, rh):
    g = div(t * 17.27, t + 237.3) + log(rh / 100)
    return div(g * 237.3, 17.27 - g)


def stull(t, rh):
    """Stull (2011), J. Appl. Meteor. Climatol. 50, 2267-2269, eq. 1."""
    a = t * math.atan(0.151977 * sqrt(rh + 8.313659))
    b = math.atan(t + rh)
    c = math.atan(rh - 1.676331)
    d = (power(rh, 1.5) * 0.00391838) * math.atan(0.023101 * rh)
    return (((a + b) - c) + d) - 4.686035


def rel_humidity(t, dew):
    return div(magnus(dew) * 100, magnus(t))


def apparent(t, rh, wind):
    e = ((rh / 100) * 6.105) * exp(div(t * 17.27, t + 237.7))
    return fma(-0.7, wind, fma(0.33, e, t)) - 4


# module -> function -> (argument kinds, result kind, formula)
MODULES = {
    "cardiology": {
        "cardiac_output": ([F] * 2, F, lambda a, b: (a * b) / 1000),
        "stroke_volume": ([F] * 2, F, lambda a, b: rmax(0.0, a - b)),
        "ejection_fraction": ([F] * 2, F, lambda a, b: refuse_if(a <= 0) or div(a - b, a)),
        "mean_arterial_pressure": ([F] * 2, F, lambda s, d: d + (s - d) / 3),
        "pulse_pressure": ([F] * 2, F, lambda s, d: s - d),
        "systemic_vascular_resistance": ([F] * 3, F, svr),
        "rate_pressure_product": ([F] * 2, F, lambda a, b: a * b),
        "left_ventricular_work": ([F] * 2, F, lambda a, b: ((a * b) * 0.0136) * 1000),
        "coronary_perfusion_pressure": ([F] * 2, F, lambda a, b: a - b),
        "fick_cardiac_output": ([F] * 3, F, fick),
    },
    "brewing": {
        "original_gravity_to_plato": ([F], F, lambda g: ((g - 1) * 1000) * 0.25),
        "plato_to_gravity": ([F], F, lambda p: (p * 4) / 1000 + 1),
        "abv_from_og_fg": ([F] * 2, F, lambda a, b: (a - b) * 131.25),
        "apparent_attenuation": ([F] * 2, F, lambda a, b: share(a - b, a - 1) * 100),
        "real_attenuation": ([F], F, lambda a: a * 0.8192),
        "ibu_tinseth": ([F] * 4, F, lambda u, a, m, v: div(((u * a) * m) * 7490, v)),
        "utilization_tinseth": ([F] * 2, F, utilization),
        "mash_water_volume": ([F] * 2, F, lambda a, b: a * b),
        "strike_water_temp": ([F] * 3, F, lambda t, g, r: fma(div(0.2, r), t - g, t)),
        "color_srm_from_mcu": ([F], F, lambda m: nonneg(m) or (0.0 if m == 0 else 1.4922 * exp(0.6859 * log(m)))),
        "calories_per_12oz": ([F] * 2, F, calories),
        "priming_sugar_g": ([F] * 3, F, priming),
    },
    "bryology": {
        "sphagnum_water_holding": ([F] * 2, F, lambda d, w: nonneg_div(w - d, d)),
        "moss_growth_rate": ([F] * 3, F, growth),
        "carbon_accumulation_peatland": ([F] * 2, F, lambda a, b: a - b),
        "bryophyte_desiccation_recovery": ([F] * 3, F, lambda t, k, full: (1 - exp(-k * t)) * full),
        "nitrogen_deposition_effect": ([F] * 2, F,
                                       lambda d, o: refuse_if(o <= 0) or rmax(0.0, 1 - div(abs(d - o), o))),
        "moss_photosynthesis_rate": ([F] * 4, F, photosynthesis),
        "peat_accumulation_rate": ([F] * 2, F, lambda p, f: (1 - f) * p),
        "sphagnum_acidity": ([F] * 2, F, lambda _unused, x: (x + x) / 100 + 3),
        "patch_colonisation_probability": ([F] * 3, F, lambda a, b, c: rmin(1.0, (a * b) * c)),
        "biomass_to_litter_ratio": ([F] * 2, F, nonneg_div),
    },
    "cartography": {
        "scale_factor": ([F] * 2, F, untiny),
        "representative_fraction": ([F] * 2, F, lambda g, m: untiny(m, g)),
        "ground_distance_from_map": ([F] * 2, F, lambda a, b: a * b),
        "map_distance_from_ground": ([F] * 2, F, untiny),
        "latitude_to_utm_zone": ([F], I, utm_zone),
        "mercator_y": ([F], F, mercator),
        "equirectangular_x": ([F] * 3, F, lambda lon, c, s: (lon - c) * s),
        "equirectangular_y": ([F], F, lambda lat: lat),
        "great_circle_distance": ([F] * 5, F, great_circle),
        "map_area_at_scale": ([F] * 2, F, lambda a, d: untiny(a, d * d)),
        "contour_interval_suggestion": ([F] * 2, F, untiny),
        "declination_correction": ([F] * 2, F, lambda a, b: a + b),
    },
    "chromatography": {
        "retention_factor": ([F] * 2, F, lambda t, t0: nonneg_div(t - t0, t0)),
        "selectivity_factor": ([F] * 2, F, nonneg_div),
        "plate_count": ([F] * 2, F, plate_count),
        "plate_height": ([F] * 2, F, nonneg_div),
        "resolution": ([F] * 4, F, lambda t2, t1, w1, w2: nonneg_div((t2 - t1) + (t2 - t1), w1 + w2)),
        "van_deemter_h": ([F] * 4, F, van_deemter),
        "peak_capacity": ([F] * 3, F, peak_capacity),
        "separation_number": ([F] * 4, F,
                              lambda t1, t2, w1, w2: nonneg(w1 + w2) or div(t2 - t1, (w2 + w1) * 0.5) - 1),
        "retention_index_kovats": ([F] * 4, F, kovats),
        "mobile_phase_velocity": ([F] * 2, F, nonneg_div),
    },
    "ceramics": {
        "weibull_failure_probability": ([F] * 3, F, weibull),
        "weibull_characteristic_strength": ([F] * 2, F, lambda m, _k: m * 1.1),
        "thermal_shock_resistance": ([F] * 4, F, lambda s, e, a, nu: div((1 - nu) * s, a * e)),
        "youngs_modulus_porosity": ([F] * 3, F, lambda e0, p, b: exp(-b * p) * e0),
        "sintering_shrinkage": ([F] * 2, F, lambda g, s: share(g - s, g) * 100),
        "density_from_archimedes": ([F] * 4, F, lambda d, w, s, rho: div(rho * d, w - s)),
        "relative_density": ([F] * 2, F, lambda m, t: share(m, t) * 100),
        "porosity_from_density": ([F] * 2, F, lambda m, t: (1 - share(m, t)) * 100),
        "fracture_toughness_indentation": ([F] * 5, F, toughness),
        "dielectric_constant_mixture": ([F] * 4, F, lambda e1, f1, e2, f2: fma(f1, e1, f2 * e2)),
        "coefficient_of_thermal_expansion": ([F] * 3, F, lambda d, l0, dt: div(d, dt * l0)),
        "glass_transition_estimate": ([F], F, lambda t: t * 0.6666666666666666),
    },
    "climate": {
        "celsius_to_fahrenheit": ([F], F, lambda c: (c * 9) / 5 + 32),
        "fahrenheit_to_celsius": ([F], F, lambda f: ((f - 32) * 5) / 9),
        "heat_index": ([F] * 2, F, heat_index),
        "wind_chill": ([F] * 2, F, wind_chill),
        "saturation_vapor_pressure": ([F], F, magnus),
        "dew_point": ([F] * 2, F, dew_point),
        "wet_bulb_approx": ([F] * 2, F, stull),
        "relative_humidity": ([F] * 2, F, rel_humidity),
        "apparent_temperature": ([F] * 3, F, apparent),
        "cloud_base_height": ([F] * 2, F, lambda t, d: ((t - d) / 2.5) * 304.8),
        "pressure_altitude": ([F], F, lambda p: (1 - power(p / 1013.25, 0.190284)) * 44307.694),
    },
}


def model(module, function, args_text):
    """The expectation line the model derives for one call."""
    table = MODULES[module]
    if function not in table:
        return "unknown"
    kinds, result, f = table[function]
    tokens = split_array(args_text)
    if len(tokens) != len(kinds):
        return "arity %d %d" % (len(tokens), len(kinds))
    try:
        values = [decode(k, t) for k, t in zip(kinds, tokens)]
    except Exception:  # noqa: BLE001 - any refused token
        return "generic"
    try:
        out = f(*values)
    except OverflowError:
        out = math.inf
    except Refusal:
        return "generic"
    if result == I:
        return "ok %d" % out
    out = float(out)
    return "ok " + repr(out) if math.isfinite(out) else "nonfinite"


def references(c):
    """Published values the formulas must reproduce, independent of the
    cases: Stull's check value (20 deg C, 50 %: 13.7 deg C), the NWS heat
    index table (90 F, 50 %: 95 F; 85 F, 90 %: 102 F), the wind chill
    chart (30 F, 10 mph: 21 F), the standard-atmosphere pressure altitude
    of 500 hPa (about 5574 m), and Magnus at 20 deg C (23.38 hPa)."""
    def near(name, got, ref, tol):
        c.true(name, abs(got - ref) <= tol, got, ref)
    near("stull 20 50", stull(20.0, 50.0), 13.7, 0.05)
    near("stull below dry bulb 30 90", stull(30.0, 90.0), 28.6, 0.3)
    near("heat index 90 50", heat_index(90.0, 50.0), 95.0, 0.5)
    near("heat index 85 90", heat_index(85.0, 90.0), 102.0, 0.5)
    near("wind chill 30 10", wind_chill(30.0, 10.0), 21.0, 0.5)
    near("pressure altitude 500", 44307.694 * (1 - (500 / 1013.25) ** 0.190284), 5574.0, 3.0)
    near("magnus 20", magnus(20.0), 23.38, 0.01)


def case_file(module):
    return os.path.join(TESTS_DIR, "library", "s002", module + ".cases")


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "--fill":
        fill_cases(sys.argv[2], model)
        return
    c = Checker()
    references(c)
    replay_cases(c, MODULES, case_file, model)
    c.finish()


if __name__ == "__main__":
    main()
