#!/usr/bin/python3
"""The twelve science calculator modules of worker_s000 (acoustics,
adhesives, aerospace, agriculture, agronomy, antenna, apiculture,
aquaculture, archaeology, astrobiology, astronomy, atmospheric_chemistry),
modelled from their documented formulas with Python floats: every unfused
step rounded on its own, fused multiply-adds exact through fractions (signed
zeros kept), the elementary functions from the C library (math) with its IEEE
edge values (log of 0 is -inf, of a negative value NaN; exp overflows to
inf), antenna's log10 and 10^y as ln(x) / ln 10 and exp(y ln 10) with one
ln 10, Int arguments read within the Int range and Int steps wrapped to 64
bits.

Run with no arguments: it checks independent references (the documented
approximate values, Julian dates from Python's calendar, Kepler solutions and
equatorial coordinates by the textbook arcsine and atan2 forms, the FAO-56
equation in its usual form), then replays tests/library/s000/<module>.cases
and checks every ok, nonfinite, generic, arity and unknown expectation
against the model: exactly for plain arithmetic and fused steps, to 1e-10
relative where an elementary function takes part (their last digits are the
platform's). With --fill <file>, it writes the model's expectation after each
call whose expectation line is a lone "?" (a drafting aid; review what it
writes).
"""
import datetime
import math
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from checks import Checker, Refused, TESTS_DIR, decode_typed, div, fill_cases, read_cases  # noqa: E402
from s020_formulas import fma  # noqa: E402
from simcore import split_array  # noqa: E402

INF = math.inf
NAN = math.nan
F, I = "f", "i"  # Float64 and Int arguments


# ------------------------------------------------- the C library's functions


def clog(x):
    if x != x or x < 0:
        return NAN
    return -INF if x == 0 else math.log(x)


def clog10(x):
    if x != x or x < 0:
        return NAN
    return -INF if x == 0 else math.log10(x)


def cexp(x):
    try:
        return math.exp(x)
    except OverflowError:
        return INF


def csqrt(x):
    return math.sqrt(x) if x >= 0 or x != x else NAN


def _odd_integer(y):
    return math.isfinite(y) and y == math.floor(y) and math.fmod(y, 2) != 0


def cpow(x, y):
    try:
        return math.pow(x, y)
    except OverflowError:
        return -INF if x < 0 and _odd_integer(y) else INF
    except ValueError:
        if x == 0 and y < 0:
            return -INF if math.copysign(1, x) < 0 and _odd_integer(y) else INF
        return NAN


def _trig(f):
    def g(x):
        try:
            return f(x)
        except ValueError:
            return NAN
    return g


ccos, csin, ctan, cacos = _trig(math.cos), _trig(math.sin), _trig(math.tan), _trig(math.acos)

LN10 = math.log(10.0)


def log10_ln(x):
    """antenna's log10: the natural logarithm over ln 10."""
    return div(clog(x), LN10)


def exp10_ln(y):
    return cexp(y * LN10)


def wrap64(v):
    v &= (1 << 64) - 1
    return v - (1 << 64) if v >= 1 << 63 else v


def tiny(x):
    return abs(x) < 1e-30


def nonneg(*xs):
    """A negative size, rate or amount is refused."""
    if any(x < 0 for x in xs):
        raise Refused()


def pos_max(d):
    """max(0, d), a difference of -0.0 answering +0.0."""
    return d if d > 0 else 0.0


# ---------------------------------------------------------------- acoustics


def level(scale, x, ref):
    return scale * clog10(div(x, ref))


def intensity_level(x, ref):
    if x < 0:
        raise Refused()  # a negative intensity
    return level(10, x, ref)


def inverse_square(db, r1, r2):
    return fma(-20.0, clog10(div(r2, r1)), db)


def doppler(f, c, vs, vo):
    return div((c + vo) * f, c + vs)


def decibel_sum(a, b):
    return 10 * clog10(cpow(10.0, a / 10) + cpow(10.0, b / 10))


# ---------------------------------------------------------------- adhesives


def pot_life(life, t, ref, k):
    if not k > 0:
        raise Refused()  # no temperature factor
    return life * cexp(((ref - t) / 10) * clog(k))


def cure_time(time, t, ref, k):
    if not k > 0:
        raise Refused()
    return div(time, cexp(((t - ref) / 10) * clog(k)))


def viscosity(v, e, r, t, ref):
    return v * cexp(div(e, r) * (div(1.0, t) - div(1.0, ref)))


def surface_energy(tension, deg):
    s = ccos((deg * 3.141592653589793) / 180) + 1
    return (s * (s * tension)) * 0.25


# ---------------------------------------------------------------- aerospace

G0 = 9.80665


def tsiolkovsky(isp, wet, dry):
    if wet <= 0:
        raise Refused()
    nonneg(dry)
    return (isp * G0) * clog(div(wet, dry))


def root_ratio(a, r):
    nonneg(r)
    return csqrt(div(a, r))


def hohmann(mu, r1, r2):
    nonneg(r1, r2)
    s = r1 + r2
    dv1 = csqrt(div(mu, r1)) * (csqrt(div(r2 + r2, s)) - 1)
    dv2 = csqrt(div(mu, r2)) * (1 - csqrt(div(r1 + r1, s)))
    return abs(dv1) + abs(dv2)


# ---------------------------------------------------------------- agronomy


def share(part, whole):
    """A share of a zero whole is refused."""
    if whole == 0:
        raise Refused()
    return div(part, whole)


def refuse_share(s):
    if not 0 <= s <= 100:
        raise Refused()  # a share outside 0 to 100 percent


def nonneg_ratio(a, b):
    nonneg(b)
    return div(a, b)


def positive_share(a, b):
    if b <= 0:
        raise Refused()
    return div(a, b)


def yield_potential(a, b, c):
    nonneg(a, b)
    return (a * b) * c


def decay(m, k, t):
    nonneg(k, t)
    return m * cexp(t * -k)


def penman(rn, t, u2, vpd):
    s = t + 237.3
    delta = div((cexp(div(t * 17.27, s)) * 0.6108) * 4098, s * s)
    den = fma(0.0665, fma(u2, 0.34, 1.0), delta)
    if den <= 0:
        raise Refused()
    num = fma(vpd, u2 * (div(900.0, t + 273) * 0.0665), rn * (delta * 0.408))
    return div(num, den)


def cwsi(tc, lo, hi):
    d = hi - lo
    if d <= 0:
        raise Refused()
    u = div(tc - lo, d)
    return 0.0 if u < 0 else 1.0 if u > 1 else u


def cation_exchange(clay, om):
    nonneg(clay, om)
    return fma(om, 3.5, clay * 0.7)


# ---------------------------------------------------------------- antenna

FOUR_PI = 12.566370614359172


def free_space(km, mhz):
    return fma(20.0, log10_ln(mhz), fma(20.0, log10_ln(km), 32.45))


# ---------------------------------------------------------------- archaeology


def radiocarbon(r, lam):
    nonneg(r)
    if lam <= 0:
        raise Refused()
    return div(-clog(r), lam)


def radiocarbon_one(r):
    """The one-argument form as written: ln(r) / -0.000121."""
    nonneg(r)
    return div(clog(r), -0.000121)


def margalef(s, n):
    if n <= 1:
        raise Refused()
    return div(s - 1, clog(n))


def product_ratio(x, a, b):
    p = a * b
    nonneg(p)
    return div(x, p)


# ---------------------------------------------------------------- astrobiology


def equilibrium(flux, albedo):
    q = div((1 - albedo) * flux, 2.268e-07)
    nonneg(q)
    return cpow(q, 0.25)


# ---------------------------------------------------------------- astronomy

K = 0.017453292519943295
R = 57.29577951308232


def julian_date(year, month, day):
    if month < 3:
        y, m = wrap64(year - 1), wrap64(month + 13)
    else:
        y, m = year, wrap64(month + 1)
    a = math.floor(float(y) / 100.0)
    b = math.floor(float(a) * 0.25) - a + 2
    days = float(math.floor(30.6001 * float(m))) + float(math.floor(365.25 * float(wrap64(y + 4716))))
    return ((days + float(day)) + float(b)) - 1524.5


def reduce_degrees(r):
    v = r - 360 * float(math.floor(r / 360)) if math.isfinite(r) else NAN
    return v + 360 if v < 0 else v


def sidereal(jd, lon):
    d = jd - 2451545.0
    t = d / 36525.0
    theta = 280.46061837 + 360.98564736629 * d + 0.000387933 * t * t + (t * t * t) / (-38710000.0) + lon
    return reduce_degrees(theta) / 15


def declination(n):
    return -23.45 * ccos((float(wrap64(n + 10)) * 0.9863013698630136) * K)


def hour_angle(lat, dec):
    c = -ctan(lat * K) * ctan(dec * K)
    if c < -1:
        return 180.0
    if c > 1:
        return 0.0
    return cacos(c) * R


def day_length(lat, n):
    c = -ctan(lat * K) * ctan(declination(n) * K)
    if c < -1:
        return 24.0
    if c > 1:
        return 0.0
    h = cacos(c) * R
    return (h + h) / 15


def kepler(m, e, tol=1e-10):
    ecc = m
    for _ in range(100):
        d = div(ecc - e * csin(ecc) - m, 1 - e * ccos(ecc))
        ecc = ecc - d
        if abs(d) < tol:
            break
    return ecc


def ecliptic(lon, lat, obl):
    lam, beta, eps = lon * K, lat * K, obl * K
    y = ccos(eps) * csin(lam) - ctan(beta) * csin(eps)
    x = ccos(lam)
    h = csqrt(x * x + y * y)
    alpha = 0.0
    if not h < 1e-15:
        alpha = cacos(div(x, h)) * R
        if y < 0:
            alpha = -alpha
    s = ccos(eps) * csin(beta) + csin(eps) * ccos(beta) * csin(lam)
    s = -1.0 if s < -1 else 1.0 if s > 1 else s
    dec = cacos(csqrt(1 - s * s)) * R
    if s < 0:
        dec = -dec
    return [reduce_degrees(alpha), dec]


# ---------------------------------------------------------------- atmospheric chemistry


def acid_rain(a, b):
    s = a + b
    nonneg(s)
    return 5.6 - clog10(s / 100 + 1)


def forcing(c, c0):
    nonneg(c, c0)
    return 5.35 * clog(div(c, c0))


# Each function: (accepted counts, argument kinds, f, elementary). With an
# optional last argument, f receives only the arguments present.
def fx(n, f, elem=False):
    return ((n,), [F] * n, f, elem)


MODULES = {
    "acoustics": {
        "sound_pressure_level": fx(2, lambda a, b: level(20, a, b), True),
        "sound_intensity_level": fx(2, intensity_level, True),
        "sound_power_level": fx(2, lambda a, b: level(10, a, b), True),
        "inverse_square_law_pressure": fx(3, inverse_square, True),
        "wavelength": fx(2, div),
        "resonant_frequency_pipe_open": fx(2, lambda c, length: div(c, length + length)),
        "resonant_frequency_pipe_closed": fx(2, lambda c, length: div(c, length * 4)),
        "doppler_frequency": fx(4, doppler),
        "reverberation_time_sabine": fx(2, lambda v, a: div(v * 0.161, a)),
        "noise_reduction_coefficient": fx(4, lambda a, b, c, d: (((a + b) + c) + d) * 0.25),
        "distance_doubling_attenuation": fx(0, lambda: 6.0),
        "decibel_sum_2": fx(2, decibel_sum, True),
    },
    "adhesives": {
        "lap_shear_strength": fx(2, div),
        "peel_strength": fx(2, lambda f, w: (nonneg(w), div(f, w))[1]),
        "bond_line_thickness": fx(1, lambda t: t),
        "coverage_rate": fx(2, div),
        "pot_life_temperature_adjusted": fx(4, pot_life, True),
        "cure_time_temperature": fx(4, cure_time, True),
        "joint_efficiency": fx(2, lambda a, b: div(a, b) * 100),
        "thermal_cycle_life": fx(4, lambda a, b, c, d: div(a, (b * c) * d)),
        "viscosity_temperature": fx(5, viscosity, True),
        "surface_energy_contact_angle": fx(2, surface_energy, True),
        "open_time_estimate": fx(2, lambda b, t: (b / 100) * fma(25 - t, 0.05, 1.0)),
        "bond_area_from_load": fx(3, lambda load, s, k: div(k * load, s)),
    },
    "aerospace": {
        "dynamic_pressure": fx(2, lambda rho, v: ((rho * 0.5) * v) * v),
        "lift_force": fx(3, lambda a, b, c: (a * b) * c),
        "drag_force": fx(3, lambda a, b, c: (a * b) * c),
        "lift_to_drag_ratio": fx(2, div),
        "thrust_required": fx(2, div),
        "specific_impulse": fx(2, lambda t, m: div(t, m * G0)),
        "tsiolkovsky_delta_v": fx(3, tsiolkovsky, True),
        "mach_number": fx(2, div),
        "speed_of_sound": fx(3, lambda a, b, c: csqrt((a * b) * c), True),
        "orbital_velocity": fx(2, root_ratio, True),
        "escape_velocity": fx(2, lambda mu, r: root_ratio(mu + mu, r), True),
        "hohmann_delta_v": fx(3, hohmann, True),
    },
    "agriculture": {
        "growing_degree_days": fx(3, lambda a, b, base: pos_max(((a + b) * 0.5) - base)),
        "crop_water_need": fx(2, lambda a, b: a * b),
        "irrigation_efficiency": fx(2, lambda applied, used: share(used, applied)),
        "fertilizer_rate": fx(4, lambda a, b, c, d: div(fma(a, b, -c), d)),
        "seed_rate": fx(3, lambda t, a, b: div(t, a * b)),
        "harvest_index": fx(2, share),
        "yield_per_hectare": fx(2, div),
        "soil_ph_lime_requirement": fx(3, lambda ph, target, k: (target - ph) * k),
        "water_use_efficiency": fx(2, div),
        "photosynthetically_active_radiation": fx(1, lambda r: r * 0.48),
        "leaf_area_index": fx(2, div),
        "nitrogen_use_efficiency": fx(2, div),
    },
    "agronomy": {
        "crop_yield_potential": fx(3, yield_potential),
        "nitrogen_uptake_efficiency": fx(2, positive_share),
        "soil_organic_matter_decay": fx(3, decay, True),
        "leaf_area_index": fx(2, nonneg_ratio),
        "light_use_efficiency": fx(2, nonneg_ratio),
        "evapotranspiration_penman": fx(4, penman, True),
        "crop_water_stress_index": fx(3, cwsi),
        "irrigation_requirement": fx(3, lambda d, r, o: pos_max((d - r) - o)),
        "soil_cation_exchange": fx(2, cation_exchange),
        "growing_degree_days": fx(3, lambda a, b, base: pos_max(((a + b) * 0.5) - base)),
    },
    "antenna": {
        "dipole_length": fx(1, lambda w: w * 0.5),
        "wavelength_from_freq": ((1, 2), [F, F], lambda f, c=300000000.0: div(c, f), False),
        "friis_path_loss": fx(2, lambda d, w: 20 * log10_ln(div(d * FOUR_PI, w)), True),
        "eirp": fx(2, lambda p, g: p + g),
        "received_power": fx(3, lambda e, l, g: (e - l) + g),
        "directivity_from_beamwidths": fx(2, lambda a, b: div(41253.0, b * a)),
        "antenna_efficiency": fx(2, div),
        "effective_aperture": fx(2, lambda g, w: (w * (w * g)) / FOUR_PI),
        "link_budget_margin": fx(2, lambda r, s: r - s),
        "noise_figure_to_noise_temp": ((1, 2), [F, F], lambda nf, t=290.0: t * (exp10_ln(nf / 10) - 1), True),
        "free_space_loss_db": fx(2, free_space, True),
        "beamwidth_from_aperture": fx(2, lambda w, d: div(w * 70, d)),
    },
    "apiculture": {
        "honey_yield_per_hive": fx(2, div),
        "colony_strength_estimate": fx(2, lambda f, b: b * f),
        "varroa_infestation_rate": fx(2, lambda m, b: div(m, b) * 100),
        "sugar_syrup_ratio": fx(2, lambda s, w: div(s, s + w)),
        "foraging_range_area": fx(1, lambda r: r * (r * 3.141592653589793)),
        "nectar_to_honey_ratio": fx(1, lambda n: n * 0.25),
        "brood_viability": fx(2, lambda v, c: div(v, c) * 100),
        "winter_feed_requirement": fx(3, lambda st, use, n: fma(n, use, -(st - 15))),
        "queen_laying_rate": fx(1, lambda r: r),
        "pollination_value": fx(2, lambda v, s: (refuse_share(s), (v * s) / 100)[1]),
        "hive_density_per_hectare": fx(2, div),
        "overwintering_survival_rate": fx(2, lambda a, b: div(a, b) * 100),
    },
    "aquaculture": {
        "stocking_density": fx(2, div),
        "feed_conversion_ratio": fx(2, div),
        "specific_growth_rate": fx(3, lambda w1, w0, d: div(clog(w1) - clog(w0), d) * 100, True),
        "dissolved_oxygen_consumption": fx(2, lambda b, r: r * b),
        "water_exchange_rate": fx(2, lambda e, v: div(e, v) * 100),
        "ammonia_production": fx(2, lambda b, f: ((f * b) / 100) * 0.03),
        "carrying_capacity": fx(2, div),
        "harvest_weight": fx(3, lambda w, g, d: w * cexp((d * g) / 100), True),
        "survival_rate": fx(2, lambda s, n: div(s, n) * 100),
        "production_per_cycle": fx(3, lambda n, w, s: ((w * n) * s) / 100),
        "biofilter_capacity": fx(2, lambda a, r: r * a),
        "cost_per_kg_produced": fx(2, div),
    },
    "archaeology": {
        "radiocarbon_age_bp": ((1, 2), [F, F], lambda r, *lam: radiocarbon(r, *lam) if lam else radiocarbon_one(r),
                               True),
        "calibrated_date_linear": ((1, 2), [F, F], lambda a, *c: (1950 - a) + c[0] if c else 1950 - a, False),
        "artifact_density": fx(2, lambda a, b: (nonneg(a), nonneg_ratio(a, b))[1]),
        "site_area_from_scatter": fx(2, lambda a, b: (nonneg(a, b), a * b)[1]),
        "stratigraphy_depth_to_age_linear": fx(2, nonneg_ratio),
        "ceramic_seriation_similarity": fx(3, lambda c, a, b: positive_share(2 * c, a + b)),
        "dating_uncertainty_combined": fx(2, lambda a, b: csqrt(a * a + b * b), True),
        "occupation_span": fx(2, lambda s, e: e - s),
        "discard_rate": fx(3, lambda x, a, b: (nonneg(x), product_ratio(x, a, b))[1]),
        "surveyed_area_coverage": fx(2, lambda s, t: positive_share(s, t) * 100),
        "excavation_volume": fx(3, lambda a, b, c: (nonneg(a, b, c), (a * b) * c)[1]),
        "artifact_diversity_index": fx(2, margalef, True),
    },
    "astrobiology": {
        "habitable_zone_inner": fx(1, lambda lum: csqrt(lum / 1.1), True),
        "habitable_zone_outer": fx(1, lambda lum: csqrt(lum / 0.36), True),
        "stellar_luminosity": fx(2, lambda r, t: cpow(t / 5778, 4.0) * (r * r), True),
        "planetary_equilibrium_temp": fx(2, equilibrium, True),
        "water_activity": fx(2, lambda a, b: pos_max(1 - 0.018 * (a * b))),
        "radiation_dose_rate": fx(3, lambda a, b, c: (((a * b) * c) * 86400) * 0.001),
        "metabolism_rate_q10": fx(4, lambda r, t, ref, q: r * cpow(q, (t - ref) / 10), True),
        "pressure_tolerance_depth": fx(1, lambda p: (p - 1) * 10),
        "uv_penetration_depth": fx(2, lambda _, k: nonneg_ratio(4.605170186247496, k)),
        "panspermia_survival_fraction": fx(2, lambda k, t: cexp(-(k * t)), True),
    },
    "astronomy": {
        "julian_date": ((3,), [I, I, I], julian_date, False),
        "modified_julian_date": fx(1, lambda jd: jd - 2400000.5),
        "sidereal_time": fx(2, sidereal),
        "solar_declination": ((1,), [I], declination, True),
        "sunrise_hour_angle": fx(2, hour_angle, True),
        "day_length": ((2,), [F, I], day_length, True),
        "parallax_correction": fx(2, lambda d, b: nonneg(d) or div(b, d * 149600000000.0) * 206265.0),
        "kepler_equation": ((2, 3), [F, F, F], kepler, True),
        "orbital_period": fx(1, lambda a: cpow(a, 1.5), True),
        "apparent_magnitude": fx(2, lambda m, d: nonneg(d) or 5 * clog10(d) + m - 5, True),
        "distance_from_magnitude": fx(2, lambda m, ap: cpow(10.0, ((ap - m) + 5) / 5), True),
        "ecliptic_to_equatorial": fx(3, ecliptic, True),
    },
    "atmospheric_chemistry": {
        "ozone_column_dobson": fx(1, lambda x: (x * 6.022e+23) / 2.687e+20),
        "photolysis_rate": fx(3, lambda a, b, c: (a * b) * c),
        "hydroxyl_steady_state": fx(3, product_ratio),
        "mixing_ratio_to_conc": fx(3, lambda ppm, t, p: nonneg(t) or div((ppm * 1e-06) * p, t * 1.380649e-23)),
        "residence_time": fx(2, nonneg_ratio),
        "aerosol_optical_depth": fx(2, lambda a, b: a * b),
        "smog_formation_index": fx(2, lambda a, b: a * b),
        "acid_rain_ph": fx(2, acid_rain, True),
        "greenhouse_forcing": fx(2, forcing, True),
        "lifetime_from_oh": fx(2, lambda k, oh: product_ratio(1.0, k, oh)),
    },
}

def ftext(x):
    return repr(float(x))


def model(module, function, args_text):
    """The expectation line the model derives for one call."""
    table = MODULES[module]
    if function not in table:
        return "unknown"
    counts, kinds, f, _ = table[function]
    tokens = split_array(args_text)
    if len(tokens) not in counts:
        return "arity %d %s" % (len(tokens), " or ".join(str(n) for n in counts))
    try:
        values = [decode_typed("I" if kind == I else "F", tok) for kind, tok in zip(kinds, tokens)]
        out = f(*values)
    except Refused:
        return "generic"
    if isinstance(out, list):
        if not all(math.isfinite(v) for v in out):
            return "generic"
        return "ok [" + ",".join(ftext(v) for v in out) + "]"
    return "ok " + ftext(out) if math.isfinite(out) else "nonfinite"


def numbers(line):
    body = line[3:].strip()
    if body.startswith("["):
        return [float(v) for v in body[1:-1].split(",")]
    return [float(body)]


def agrees(got_line, model_line, elementary):
    """Exact, or to 1e-10 relative where an elementary function takes part
    (signs of zeros must still agree)."""
    if got_line == model_line:
        return True
    if not elementary or not got_line.startswith("ok ") or not model_line.startswith("ok "):
        return False
    a, b = numbers(got_line), numbers(model_line)
    if len(a) != len(b):
        return False
    for x, y in zip(a, b):
        if y == 0 or x == 0:
            if x != y or math.copysign(1, x) != math.copysign(1, y):
                return False
        elif abs(x - y) > 1e-10 * abs(y):
            return False
    return True


def case_file(module):
    return os.path.join(TESTS_DIR, "library", "s000", module + ".cases")


def replay(c):
    for module in MODULES:
        for _suite, calls in read_cases(case_file(module), module):
            for no, mod, function, args, expectation in calls:
                if function == "raw" or mod not in MODULES:
                    continue
                if expectation.split(" ")[0] not in ("ok", "nonfinite", "generic", "arity", "unknown"):
                    continue
                got = model(mod, function, args)
                entry = MODULES[mod].get(function)
                elementary = entry is not None and entry[3]
                c.true("%s:%d %s %s" % (mod, no, function, args), agrees(expectation, got, elementary),
                       got, expectation)


def near(c, name, got, ref, rel=1e-4, absolute=0.0):
    ok = abs(got - ref) <= max(rel * abs(ref), absolute)
    c.true(name, ok, got, ref)


def printed(c, name, got, text):
    """got rounds to the value as printed: within half a unit of its last
    written digit (of its mantissa's last digit in e-notation)."""
    mant, _, exp = text.partition("e")
    places = len(mant.partition(".")[2])
    tol = 0.5 * 10.0 ** (int(exp or 0) - places) * (1 + 1e-9)
    c.true(name + " ~ " + text, abs(got - float(text)) <= tol, got, text)


def references(c):
    """Values the formulas must reproduce, independent of the case files: the
    documented approximations, and textbook forms of the same quantities."""
    # The documented approximate values (to the digits written).
    printed(c, "spl 0.2/2e-5 about 80 dB", level(20, 0.2, 0.00002), "80")
    printed(c, "spl 1/1e-30 about 600 dB", level(20, 1.0, 1e-30), "600")
    near(c, "inverse square 94,1,2", inverse_square(94.0, 1.0, 2.0), 94 - 20 * math.log10(2), 1e-15)
    printed(c, "doppler 440,343,-10,10", doppler(440.0, 343.0, -10.0, 10.0), "466.43")
    printed(c, "decibel sum 90+90", decibel_sum(90.0, 90.0), "93.0103")
    printed(c, "viscosity 1,50000,8.314,300,350", viscosity(1, 50000, 8.314, 300, 350), "17.528")
    printed(c, "pot life 60,30,20,2", pot_life(60, 30, 20, 2), "30")
    printed(c, "dynamic pressure", 1.225 * 0.5 * 100 * 100, "6125")
    printed(c, "isp 300/0.1", div(300, 0.1 * G0), "305.91")
    printed(c, "tsiolkovsky 300,10,1", tsiolkovsky(300, 10, 1), "6774.19")
    printed(c, "speed of sound", csqrt(1.4 * 287 * 288.15), "340.26")
    printed(c, "orbital velocity", root_ratio(3.986004418e14, 6.771e6), "7672.6")
    printed(c, "escape velocity", root_ratio(2 * 3.986004418e14, 6.371e6), "11186.1")
    printed(c, "hohmann LEO-GEO", hohmann(3.986004418e14, 6.678e6, 42.164e6), "3892.6")
    printed(c, "fertilizer 8,20,40,0.46", div(fma(8, 20, -40), 0.46), "260.87")
    printed(c, "seed rate", 300000 / (0.9 * 0.95), "350877.19")
    printed(c, "organic matter decay", decay(100, 0.1, 5), "60.6531")
    printed(c, "penman 15,20,2,1", penman(15, 20, 2, 1), "5.04695")
    printed(c, "penman 0,25,2,1.5", penman(0, 25, 2, 1.5), "2.00570")
    printed(c, "noise temp 3", 290 * (exp10_ln(0.3) - 1), "288.626")
    printed(c, "noise temp 3,300", 300 * (exp10_ln(0.3) - 1), "298.579")
    printed(c, "friis 1000,0.125", 20 * log10_ln(1000 * FOUR_PI / 0.125), "100.046")
    printed(c, "free space 1 km 2400 MHz", free_space(1, 2400), "100.054")
    printed(c, "directivity 30,60", 41253 / 1800, "22.9183")
    printed(c, "effective aperture", 0.125 * 0.125 * 10 / FOUR_PI, "0.0124340")
    printed(c, "foraging area 3", 9 * math.pi, "28.2743")
    printed(c, "sgr 50,10,30", div(clog(50) - clog(10), 30) * 100, "5.36479")
    printed(c, "harvest weight", 10 * cexp(0.6), "18.2212")
    printed(c, "radiocarbon 0.5", radiocarbon_one(0.5), "5728.49")
    printed(c, "radiocarbon 0.25", radiocarbon_one(0.25), "11456.98")
    printed(c, "margalef 10,100", margalef(10, 100), "1.954")
    printed(c, "habitable inner", csqrt(1 / 1.1), "0.9535")
    printed(c, "equilibrium 1361,0.3", equilibrium(1361, 0.3), "254.6")
    printed(c, "uv depth", 4.605170186247496 / 0.5, "9.2103")
    printed(c, "panspermia", cexp(-1.0), "0.3679")
    printed(c, "hydroxyl", product_ratio(1e6, 1e-11, 2.5e11), "400000")
    printed(c, "mixing ratio", div(400e-6 * 101325, 288.15 * 1.380649e-23), "1.0188e22")
    printed(c, "acid rain 50,50", acid_rain(50, 50), "5.299")
    printed(c, "acid rain 5,5", acid_rain(5, 5), "5.5586")
    printed(c, "forcing 560,280", forcing(560, 280), "3.7083")
    printed(c, "ozone", 6.022e23 / 2.687e20, "2241.16")
    printed(c, "sidereal J2000", sidereal(2451545.0, 0), "18.697374558")
    printed(c, "declination 172", declination(172), "23.449")
    printed(c, "day length 45,172", day_length(45, 172), "15.43")
    printed(c, "parallax", 6.378e6 / 149600000000.0 * 206265.0, "8.794")
    printed(c, "kepler 1,0.5", kepler(1, 0.5), "1.4987")
    c.true("ln(100) constant vs math.log(100)", abs(4.605170186247496 - math.log(100)) < 3e-10,
           4.605170186247496, math.log(100))
    # FAO-56 written in its usual closed form.
    for rn, t, u, vpd in ((15, 20, 2, 1), (0, 25, 2, 1.5), (22.5, 31.2, 4.1, 2.7), (3, -5, 0.5, 0.1)):
        d = 4098 * (0.6108 * math.exp(17.27 * t / (t + 237.3))) / (t + 237.3) ** 2
        ref = (0.408 * d * rn + 0.0665 * (900 / (t + 273)) * u * vpd) / (d + 0.0665 * (1 + 0.34 * u))
        near(c, "penman closed form %r" % ((rn, t, u, vpd),), penman(rn, t, u, vpd), ref, 1e-12)
    # Julian dates at 0 h against Python's proleptic Gregorian calendar.
    for y, m, d in ((2000, 1, 1), (1957, 10, 4), (2001, 1, 1), (1900, 3, 1), (1600, 2, 29), (2024, 12, 31),
                    (1, 1, 1), (9999, 12, 31), (1582, 10, 15)):
        ref = datetime.date(y, m, d).toordinal() + 1721424.5
        c.true("julian date %d-%02d-%02d" % (y, m, d), julian_date(y, m, d) == ref, julian_date(y, m, d), ref)
    # Kepler's equation solved: E - e sin E = M.
    for m, e in ((1.0, 0.5), (0.3, 0.1), (3.0, 0.9), (-2.0, 0.7), (6.0, 0.2)):
        ecc = kepler(m, e)
        c.true("kepler residual %r" % ((m, e),), abs(ecc - e * math.sin(ecc) - m) < 1e-12, ecc, m)
    # Ecliptic to equatorial against the atan2 / arcsine form.
    for lon, lat, obl in ((90, 0, 23.44), (270, 0, 23.44), (0, 90, 23.44), (123.4, -5.6, 23.44),
                          (300, 45, 23.44), (10, -80, 23.44)):
        lam, beta, eps = map(math.radians, (lon, lat, obl))
        ra = math.degrees(math.atan2(math.sin(lam) * math.cos(eps) - math.tan(beta) * math.sin(eps), math.cos(lam)))
        dec = math.degrees(math.asin(math.sin(beta) * math.cos(eps) + math.cos(beta) * math.sin(eps) * math.sin(lam)))
        got = ecliptic(lon, lat, obl)
        ok = abs(got[0] - ra % 360) < 1e-9 and abs(got[1] - dec) < 1e-6
        c.true("ecliptic %r" % ((lon, lat, obl),), ok, got, [ra % 360, dec])


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "--fill":
        fill_cases(sys.argv[2], model)
        return
    c = Checker()
    references(c)
    replay(c)
    c.finish()


if __name__ == "__main__":
    main()
