#!/usr/bin/python3
"""The five formula modules of worker_s021 (sparse_attention, soil_mechanics,
solar_energy, soil_science, silviculture), modelled from their documented
formulas with Python floats: fused multiply-adds exactly through fractions,
the runtime's e^x and powers from simcore, sin, cos, tan and sqrt from the C
library (math), Python's floor modulo for the block hash.

Terzaghi's bearing-capacity factors are also checked against the textbook
closed form evaluated with mpmath at 200 bits, and against the tabulated
values at 30 degrees.

Run with no arguments: it replays tests/library/s021/<module>.cases and checks
every ok, nonfinite, generic, arity and unknown expectation against the model.
With --fill <file>, it writes the model's expectation after each call whose
expectation line is a lone "?" (a drafting aid; review what it writes).
"""
import math
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from checks import (Checker, Refused, TESTS_DIR, decode_typed, div, fill_cases, read_cases, replay_cases,  # noqa: E402
                    split_tokens)
from s020_formulas import fma  # noqa: E402  (signed-zero aware)
from science_formulas import F, B, decode, rmax, sqrt  # noqa: E402
from simcore import eexp, epow  # noqa: E402

QUARTER_PI = 0.7853981633974483
RAD = 0.017453292519943295


# sparse_attention
def to_int(x):
    """Truncation to an Int; outside the Int range the call is refused."""
    if not (-2.0 ** 63 <= x < 2.0 ** 63):
        raise Refused()
    return int(x)


def bigbird(x1, x2, x3, x4):
    h, b = to_int(fma(31.0, x1, x3)), to_int(x2)
    if b == 0:
        raise Refused()  # no blocks to pick from
    r = 0 if b == -1 else h % b  # Python's % is the floor modulo
    return 1.0 if float(r) < x4 else 0.0


# soil_mechanics
def terzaghi(c, g, d, b, phi):
    if b < 0:
        raise Refused()  # a footing has no negative width
    t = math.tan(phi)
    cs = math.cos(phi / 2 + QUARTER_PI)
    nq = div(eexp((4.71238898038469 - phi) * t), 2 * (cs * cs))
    nc = div(nq - 1, t) if t > 1e-10 else 5.7
    ng = (nq - 1) * t
    return c * nc + g * d * nq + 0.5 * g * b * ng


def consolidation(tv):
    if tv < 0:
        raise Refused()
    if tv < 0.217:
        return math.sqrt(4 * tv / 3.14159)
    return 1 - 0.8105694691387022 * eexp(-9.869604401089358 * tv * 0.25)


def rel_density(e, emax, emin):
    span = emax - emin
    if span <= 0:
        raise Refused()
    r = div(emax - e, span)
    return 0.0 if r < 0 else (1.0 if r > 1 else r)


def ka(phi):
    t = math.tan(-0.5 * phi + QUARTER_PI)
    return t * t


# solar_energy
def series(z):
    return 1 + z * (0.16666666666666666 + z * (0.075 + z * (0.044642857142857144 + z * 105 / 3456)))


def altitude(lat, dec, h):
    p, d, hh = lat * RAD, dec * RAD, h * RAD
    s = math.sin(p) * math.sin(d) + math.cos(p) * math.cos(d) * math.cos(hh)
    s = min(max(s, -1.0), 1.0)
    a = abs(s)
    if a <= 0.7:
        arc = a * series(s * s)
    else:
        y = math.sqrt(1 - s * s)
        arc = 1.5707963267948966 - y * series(y * y)
    if s < 0:
        arc = -arc
    return arc / RAD


def ratio(n, d):
    """n / d, refused for a zero divisor."""
    if d == 0:
        raise Refused()
    return div(n, d)


def capacity_factor(e, c, h):
    """e / (c h), refused for a zero c or h; a product below the normal range divides one factor at a time."""
    if c == 0 or h == 0:
        raise Refused()
    if abs(c * h) < sys.float_info.min:
        return div(div(e, c), h)
    return div(e, c * h)


def string_voltage(v, n):
    if n < 0:
        raise Refused()  # a negative module count
    return v * n


def payback(inv, s):
    if inv == 0 and s == 0:
        raise Refused()
    return math.inf if s == 0 else div(inv, s)


def checked(cond, f):
    """f() when cond holds, else refused."""
    if not cond:
        raise Refused()
    return f()


MODULES = {
    "sparse_attention": {
        "local_window_mask": (4, F, lambda q, k, b, a: 0.0 if -b <= k - q <= a else -1e9),
        "longformer_global_score": (4, F, lambda a, b, s, _: checked(s > 0, lambda: div(b * a, sqrt(s)))),
        "bigbird_random_block_select": (4, F, bigbird),
        "streaming_llm_sink_score": (4, F, lambda p, s, w, n: 1.0 if p < s or n - w <= p else 0.0),
        "landmark_token_score": (3, F, lambda s, f, flag: s if flag > 0.5 else s * f),
        "chunk_cross_attention_weight": (4, F, lambda a, b, s1, s2: checked(s2 > 0, lambda: div(b * a, sqrt(s2 * s1)))),
        "linear_attention_kernel": (1, F, lambda x: x + 1 if x >= 0 else eexp(x)),
        "recurrent_memory_update": (4, F, lambda m, v, wv, wm: fma(wv, v, wm * m)),
        "block_sparse_density": (2, F, lambda a, t: checked(t > 0, lambda: div(a, t))),
        "hyper_attention_estimate": (5, F, lambda e, s, c, n, t:
                                     checked(t > 0 and n >= 0, lambda: e + s * div(t - c, n + 1e-6))),
    },
    "soil_mechanics": {
        "bearing_capacity_terzaghi": (5, F, terzaghi),
        "settlement_elastic": (4, F, lambda q, b, e, nu: checked(b >= 0 and e > 0, lambda: div(q * b * (1 - nu * nu) * 0.82, e))),
        "consolidation_degree": (1, F, consolidation),
        "void_ratio": (3, F, lambda w, gs, s: checked(w >= 0 and gs > 0 and s > 0, lambda: div(gs * w, s))),
        "relative_density": (3, F, rel_density),
        "liquid_limit_plasticity": (2, F, lambda ll, pl: rmax(0.0, ll - pl)),
        "shear_strength_mohr_coulomb": (3, F, lambda c, s, phi: c + s * math.tan(phi)),
        "lateral_earth_pressure_ka": (1, F, ka),
        "compression_index": (1, F, lambda ll: rmax(0.0, (ll - 10) * 0.009)),
        "hydraulic_conductivity_hazen": (1, F, lambda d: checked(d >= 0, lambda: d * d)),
    },
    "solar_energy": {
        "solar_irradiance_on_surface": (2, F, lambda i, f: i * f),
        "panel_power_output": (3, F, lambda i, a, e: i * a * e),
        "temperature_derate": (4, F, lambda p, g, t, tr: p * (1 + g * (t - tr))),
        "cell_temperature_noct": (3, F, lambda ta, n, g: ta + g * ((n - 20) / 800)),
        "solar_declination": (1, F, lambda n: 23.45 * math.sin((n + 284) * 6.283185307179586 / 365)),
        "hour_angle": (1, F, lambda t: (t - 12) * 15),
        "solar_altitude": (3, F, altitude),
        "capacity_factor_solar": (3, F, capacity_factor),
        "lcoe": (2, F, ratio),
        "payback_period": (2, F, payback),
        "inverter_efficiency": (2, F, ratio),
        "string_voltage": (2, F, string_voltage),
    },
    "soil_science": {
        "soil_texture_sand_silt_clay": (3, B, lambda sa, si, cl: abs(si + sa + cl - 100) <= 1),
        "bulk_density": (2, F, div),
        "particle_density_typical": (0, F, lambda: 2.65),
        "total_porosity": (2, F, lambda b, p: 1 - div(b, p)),
        "volumetric_water_content": (2, F, div),
        "gravimetric_water_content": (2, F, div),
        "field_capacity_estimate": (1, F, lambda c: 0.15 + 0.005 * c),
        "wilting_point_estimate": (1, F, lambda c: 0.04 + 0.003 * c),
        "available_water": (3, F, lambda fc, wp, d: (fc - wp) * d / 100),
        "cation_exchange_capacity_estimate": (2, F, lambda c, om: 0.5 * c + 2 * om),
        "soil_organic_carbon": (1, F, lambda om: om / 1.724),
        "infiltration_rate_horton": (4, F, lambda f0, fc, k, t: fc + (f0 - fc) * eexp(-k * t)),
    },
    "silviculture": {
        "basal_area": (1, F, lambda d: checked(d >= 0, lambda: (d * 0.5) * ((d * 0.5) * math.pi))),
        "stand_basal_area": (2, F, lambda d, n: checked(d >= 0 and n >= 0,
                                                       lambda: (d / 200) * ((d / 200) * math.pi) * n)),
        "site_index": (3, F, lambda h, a, ab: checked(h >= 0 and a > 0, lambda: h * epow(ab / a, 0.5))),
        "volume_scribner": (2, F, lambda d, l: checked(d >= 0 and l >= 0,
                                                      lambda: (0.79 * (d * d) - 2 * d - 4) * l * 0.0625)),
        "timber_yield_per_ha": (2, F, lambda v, n: checked(v >= 0 and n >= 0, lambda: v * n)),
        "relative_density_index": (2, F, lambda n, dq: checked(n >= 0 and dq >= 0,
                                                              lambda: div(n, epow(div(25.4, dq), 1.6)))),
        "reineke_sdi": (2, F, lambda n, dq: checked(n >= 0 and dq >= 0, lambda: n * epow(dq / 25.4, 1.605))),
        "mean_annual_increment": (2, F, lambda v, a: checked(a > 0, lambda: v / a)),
        "current_annual_increment": (3, F, lambda e, s, y: checked(y > 0, lambda: (e - s) / y)),
        "thinning_ratio": (2, F, lambda b, a: checked(b > 0 and a <= b, lambda: (b - a) / b)),
    },
}


def model(module, function, args_text):
    """The expectation line the model derives for one call."""
    table = MODULES[module]
    if function not in table:
        return "unknown"
    count, result, f = table[function]
    tokens = split_tokens(args_text)
    if len(tokens) != count:
        return "arity %d %d" % (len(tokens), count)
    try:
        values = [decode(F, t) for t in tokens]
        out = f(*values)
    except Refused:
        return "generic"
    except OverflowError:
        out = math.inf
    if result == B:
        return "ok " + ("true" if out else "false")
    out = float(out)
    return "ok " + repr(out) if math.isfinite(out) else "nonfinite"


def case_file(module):
    return os.path.join(TESTS_DIR, "library", "s021", module + ".cases")


def terzaghi_reference(c):
    """The worker's Nc (c = 1, gamma = 0) and Nq (gamma = D = 1, c = B = 0)
    replies against Terzaghi's closed form, written the textbook way:
    Nq = a^2 / (2 cos^2(45 deg + phi/2)), a = e^((3pi/4 - phi/2) tan phi),
    Nc = (Nq - 1) cot phi; the libm tan and cos of the worker make ~1e-12."""
    import mpmath
    mpmath.mp.prec = 200
    seen = 0
    for _, calls in read_cases(case_file("soil_mechanics"), "soil_mechanics"):
        for no, _, function, args, expectation in calls:
            if function != "bearing_capacity_terzaghi" or not expectation.startswith("ok "):
                continue
            cc, g, d, b, phi = (decode_typed("F", t) for t in split_tokens(args))
            # Below 0.1 rad, Nc = (Nq - 1) / tan phi cancels: compared apart below.
            if phi < 0.1 or b != 0 or not ((cc, g, d) in ((1, 0, 0), (0, 1, 1))):
                continue
            p = mpmath.mpf(phi)
            a = mpmath.e ** ((3 * mpmath.pi / 4 - p / 2) * mpmath.tan(p))
            nq = a ** 2 / (2 * mpmath.cos(mpmath.pi / 4 + p / 2) ** 2)
            ref = float((nq - 1) / mpmath.tan(p)) if cc == 1 else float(nq)
            got = float(expectation[3:])
            seen += 1
            c.true("soil_mechanics:%d terzaghi %s vs closed form" % (no, "Nc" if cc == 1 else "Nq"),
                   abs(got - ref) <= 1e-11 * abs(ref), got, ref)
    c.true("terzaghi closed-form rows present", seen >= 6, seen, ">= 6")
    # Tabulated at 30 degrees: Nc = 37.16, Nq = 22.46; and Nc -> 3pi/2 + 1 as phi -> 0+.
    p30 = math.pi / 6
    c.true("terzaghi Nc at 30 deg", round(terzaghi(1, 0, 0, 0, p30), 2) == 37.16, terzaghi(1, 0, 0, 0, p30), 37.16)
    c.true("terzaghi Nq at 30 deg", round(terzaghi(0, 1, 1, 0, p30), 2) == 22.46, terzaghi(0, 1, 1, 0, p30), 22.46)
    small = terzaghi(1, 0, 0, 0, 1e-8)
    c.true("terzaghi Nc near 0+", abs(small - (1.5 * math.pi + 1)) < 1e-6, small, 1.5 * math.pi + 1)


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "--fill":
        fill_cases(sys.argv[2], model)
        return
    c = Checker()
    terzaghi_reference(c)
    replay_cases(c, MODULES, case_file, model)
    c.finish()


if __name__ == "__main__":
    main()
