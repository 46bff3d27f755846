#!/usr/bin/python3
"""The formula modules ecophysiology, electrical, electrochemistry,
electrostatics, elevator, encryption_modes and endocrinology of worker_s006,
modelled from their documented formulas: Python floats in the written order,
fused multiply-adds exactly through fractions, the engine's exp, ln and x^y
from simcore, cos from the C library (Python's math calls it), sqrt correctly
rounded, and Int arithmetic wrapped to 64 bits with floor division.

Run with no arguments: it replays tests/library/s006/<module>.cases and checks
every ok, nonfinite, generic, arity and unknown expectation against the model,
then the values the module descriptions state in approximate form (to their
printed digits) and a few textbook cross-checks in exact arithmetic. With
--fill <file>, it writes the model's expectation after each call whose
expectation line is a lone "?" (a drafting aid; review what it writes).
"""
import math
import os
import sys
from fractions import Fraction

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from checks import Checker, Refused, TESTS_DIR, div, fill_cases, replay_cases, typed_formulas_model  # noqa: E402
from simcore import eexp, eln, epow, fma, sqrt  # noqa: E402

NAN = math.nan
TWO_PI = 6.283185307179586
F = 96485.0
R = 8.314
K = 8987551792.3
EPS0 = 8.854187817e-12


def cos(x):
    return math.cos(x) if math.isfinite(x) else NAN


def rt_max(a, b):
    """The runtime's max: a tie or a NaN answers b."""
    return a if a > b else b


def guard(cond, value, fallback=0.0):
    return fallback if cond else value


def refuse_if(cond):
    if cond:
        raise Refused()


def nn(*xs):
    """Values that may not be negative; the last one passed through."""
    refuse_if(any(x < 0 for x in xs))
    return xs[-1]


# ---------------------------------------------------------------- ecophysiology

def q10(r1, r2, t1, t2):
    refuse_if(r1 <= 0 or r2 <= 0 or t2 == t1)
    return epow(r2 / r1, div(10, t2 - t1))


ECOPHYSIOLOGY = {
    "metabolic_rate_kleiber": ("f", lambda m: 0.0 if nn(m) == 0 else epow(m, 0.75) * 70),
    "thermal_conductance": ("fff", lambda q, b, a: div(q, b - a)),
    "q10_temperature_coefficient": ("ffff", q10),
    "evaporative_water_loss": ("fff", lambda a, b, c: nn(a, b, c) and (a * b) * c),
    "aerobic_scope": ("ff", lambda a, b: rt_max(0.0, a - b)),
    "hypoxia_tolerance": ("ff", lambda a, b: div(a, nn(b))),
    "osmoregulation_cost": ("fff", lambda a, b, c: nn(a, b) and (a * b) * c),
    "heart_rate_fick": ("fff", lambda v, a, c: div(v, nn(a - c) * 10)),
    "oxygen_consumption_rate": ("fff", lambda a, b, c: div((a * 0.001) * b, nn(c))),
    "field_metabolic_rate": ("fff", lambda m, a, b: 0.0 if nn(m) == 0 or nn(a) == 0 else epow(m, b) * a),
}

# ---------------------------------------------------------------- electrical


def parallel(rs):
    s = 0.0
    for r in rs:
        s = s + div(1.0, r)
    return div(1.0, s)  # no path (an empty list) has no finite resistance


def series(rs):
    s = 0.0
    for r in rs:
        s = s + r
    return s


ELECTRICAL = {
    "ohms_law_v": ("ff", lambda i, r: i * r),
    "ohms_law_i": ("ff", div),
    "ohms_law_r": ("ff", div),
    "power_dc": ("ff", lambda v, i: v * i),
    "series_resistance": ("l", series),
    "parallel_resistance": ("l", parallel),
    "rc_time_constant": ("ff", lambda r, c: r * c),
    "rc_voltage": ("ffff", lambda vs, r, c, t: (1.0 - eexp(div(-t, c * r))) * vs),
    "rlc_resonance": ("ff", lambda l, c: div(1.0, sqrt(l * c) * TWO_PI)),
    "impedance_magnitude": ("ff", lambda r, x: sqrt(fma(r, r, x * x))),
    "power_factor": ("ff", div),
    "capacitive_reactance": ("ff", lambda a, b: div(1.0, (b * TWO_PI) * a)),
    "inductive_reactance": ("ff", lambda a, b: (b * TWO_PI) * a),
    "voltage_divider": ("fff", lambda v, r1, r2: div(r2 * v, r2 + r1)),
}

# ---------------------------------------------------------------- electrochemistry


def nernst(e0, n, t, q):
    if t <= 0 or n <= 0 or q <= 0:
        raise Refused()  # no potential (ln Q, or R T / (n F), undefined)
    return fma(div(t * -R, n * F), eln(q), e0)


def electrons(n):
    refuse_if(n <= 0)  # no electron count to divide by
    return n


ELECTROCHEMISTRY = {
    "nernst_cell_potential": ("ffff", nernst),
    "faraday_mass_deposited": ("ffff", lambda i, t, m, n: ((t * i) * m) / (electrons(n) * F)),
    "battery_capacity": ("ff", lambda a, b: a * b),
    "energy_density": ("fff", lambda c, v, m: 0.0 if m <= 0 else (v * c) / m),
    "corrosion_rate": ("ffff", lambda i, m, n, rho: 0.0 if electrons(n) <= 0 or rho <= 0
                       else div(m * i, n * (rho * F)) * 128800.0),
    "tafel_slope": ("fff", lambda a, n, t: 0.0 if electrons(n) <= 0 or a <= 0 or t <= 0
                    else div(t * 19.147142, (a * n) * F)),
    "exchange_current_density": ("ffff", lambda k0, c1, c2, a: 0.0 if k0 <= 0 or c1 <= 0 or c2 <= 0
                                 else epow(c2, 1.0 - a) * (epow(c1, a) * (k0 * F))),
    "charge_transfer_resistance": ("fff", lambda i0, n, t: 0.0 if electrons(n) <= 0 or i0 <= 0 or t <= 0
                                   else div(t * R, i0 * (n * F))),
    "diffusion_limiting_current": ("ffff", lambda n, d, c, dl: 0.0 if nn(n) < 0 or dl <= 0 else (((n * F) * d) * c) / dl),
    "coulombic_efficiency": ("ff", lambda d, c: 0.0 if c <= 0 else d / c),
}

# ---------------------------------------------------------------- electrostatics

ELECTROSTATICS = {
    "coulomb_force": ("fff", lambda a, b, r: div((a * K) * b, nn(r) * r)),
    "electric_field_point": ("ff", lambda q, r: div(q * K, nn(r) * r)),
    "electric_potential": ("ff", lambda q, r: div(q * K, nn(r))),
    "capacitance_parallel_plate": ("fff", lambda a, d, e: div(nn(a) * (e * EPS0), nn(d))),
    "energy_stored_capacitor": ("ff", lambda c, v: v * ((nn(c) * 0.5) * v)),
    "electric_flux": ("fff", lambda e, a, th: (a * e) * cos(th)),
    "surface_charge_density": ("ff", lambda q, a: div(q, nn(a))),
    "dielectric_polarization": ("ff", lambda er, e: ((er - 1.0) * EPS0) * e),
    "breakdown_voltage": ("ff", lambda s, t: nn(t) * s),
    "image_charge_force": ("ff", lambda q, d: div(q * (q * -8987551792.3), nn(d) * (d * 4.0))),
}

# ---------------------------------------------------------------- elevator


def rtt(n, h, v, _ignored, ts, tt):
    nn(n)
    t = div((n * h) + (n * h), v)
    return fma(tt, 2.0, fma(n, ts, t))


def stops(n, p):
    if n <= 0:
        return 0.0
    b = 1.0 - (1.0 / n)
    if b <= 0:
        return n
    return n * (1.0 - eexp(p * eln(b)))


ELEVATOR = {
    "round_trip_time": ("ffffff", rtt),
    "handling_capacity": ("ff", lambda load, t: div(load * 300.0, t)),
    "interval_time": ("ff", div),
    "probable_stops": ("ff", stops),
    "motor_power": ("ffff", lambda m, v, g, e: div((g * m) * v, e)),
    "counterweight_mass": ("fff", lambda car, load, q: fma(load, q, car)),
    "shaft_area": ("fff", lambda w, d, c: (c + nn(w)) * (c + d)),
    "annual_energy_consumption": ("ffff", lambda a, b, c, d: (((b * a) * c) * d) / 3600.0),
    "waiting_time_average": ("f", lambda i: i * 0.5),
    "traffic_intensity": ("ff", div),
    "rope_factor_of_safety": ("ff", div),
    "pit_depth_requirement": ("f", lambda v: ((v * v) / 19.62) + 0.5),  # v^2 / (2 g) + 0.5 m
}

# ---------------------------------------------------------------- encryption_modes


def wrap(v):
    return (v + 2 ** 63) % 2 ** 64 - 2 ** 63


def block(b):
    refuse_if(b <= 0)  # no block size
    return b


def ecb(n, b):
    block(b)
    return wrap(nn(n) + b - 1) // b


def cbc(n, b):
    # The IV, the plaintext and its PKCS#7 padding (1 to b bytes).
    block(b)
    return wrap(b + nn(n) + (b - n % b))


ENCRYPTION_MODES = {
    "ecb_block_count": ("ii", ecb, "i"),
    "cbc_iv_required": ("", lambda: True, "b"),
    "ctr_nonce_size": ("i", lambda b: nn(b) // 2, "i"),
    "gcm_tag_length_default": ("", lambda: 16, "i"),
    "padding_pkcs7_bytes": ("ii", lambda n, b: block(b) - nn(n) % b, "i"),
    "ciphertext_length_cbc": ("ii", cbc, "i"),
    "ciphertext_length_gcm": ("ii", lambda n, t: wrap(nn(n) + t), "i"),
    "aead_overhead": ("ii", lambda n, t: wrap(n + t), "i"),
    # other key sizes are refused (invalid_arguments rows, not replayed)
    "key_schedule_rounds_aes": ("i", lambda bits: {128: 10, 192: 12, 256: 14}[bits], "i"),
    "throughput_estimate": ("if", lambda n, r: (float(nn(n)) * r) / 1000000.0, "f"),
    "parallel_blocks_ctr": ("ii", ecb, "i"),
    "security_margin_bits": ("ii", lambda a, r: wrap(a - r), "i"),
}

# ---------------------------------------------------------------- endocrinology


def feedback_gain(g, h):
    d = fma(g, h, 1.0)
    return div(g, nn(d))


def cortisol(t, peak, trough):
    m = (peak + trough) * 0.5
    a = (peak - trough) * 0.5
    return fma(cos(((t + -8.0) * TWO_PI) / 24.0), a, m)


def testosterone(total, shbg, alb):
    u = (alb / 0.0665) * 1000.0
    d = fma(u, 3.6e-05, fma(shbg, 0.597, 1.0))
    refuse_if(not d > 0)
    return total / d


def hill_slope(x, n):
    p = n * epow(x, n - 1.0)
    q = epow(epow(x, n) + 1.0, 2.0)
    return div(p, q)


ENDOCRINOLOGY = {
    "hormone_clearance_rate": ("ff", lambda r, c: div(r, nn(c))),
    "receptor_binding_bmax": ("fff", lambda b, l, kd: b + div(b * kd, nn(l))),
    "feedback_gain": ("ff", feedback_gain),
    "hormone_pulsatility": ("ff", lambda a, m: div(a, nn(m))),
    "cortisol_circadian": ("fff", cortisol),
    "insulin_sensitivity_index": ("ff", lambda i, g: ((g / 6.0) * i) / 22.5),
    "thyroid_free_fraction": ("fff", lambda _t, p, ka: (lambda d: refuse_if(not d > 0) or 1.0 / d)(fma(ka, p, 1.0))),
    "growth_rate_igf": ("fff", lambda igf, base, k: fma(k, igf, base)),
    "testosterone_free": ("fff", testosterone),
    "negative_feedback_strength": ("ff", hill_slope),
}

MODULES = {
    "ecophysiology": ECOPHYSIOLOGY,
    "electrical": ELECTRICAL,
    "electrochemistry": ELECTROCHEMISTRY,
    "electrostatics": ELECTROSTATICS,
    "elevator": ELEVATOR,
    "encryption_modes": ENCRYPTION_MODES,
    "endocrinology": ENDOCRINOLOGY,
}


def as_typed(modules):
    """The tables here as typed_formulas_model reads them: (kinds, f) or
    (kinds, f, result), lower-case kind letters."""
    return {m: {name: (len(e[0]), e[0].upper(), (e[2] if len(e) > 2 else "f").upper(), e[1])
                for name, e in table.items()} for m, table in modules.items()}


model = typed_formulas_model(as_typed(MODULES))


def case_file(module):
    return os.path.join(TESTS_DIR, "library", "s006", module + ".cases")


# (module, function, args, stated value, digits): values the module
# descriptions give as "about"; the model must agree within one unit of the
# last stated digit (some are cut off rather than rounded: -0.0591).
STATED = [
    ("electrochemistry", "nernst_cell_potential", [0, 1, 298.15, 10], -0.0591, 4),
    ("electrochemistry", "tafel_slope", [0.5, 1, 298.15], 0.118334, 6),
    ("electrostatics", "coulomb_force", [1e-6, 1e-6, 1], 0.0089876, 7),
    ("electrostatics", "electric_potential", [1e-9, 1], 8.98755, 5),
    ("electrostatics", "energy_stored_capacitor", [1e-6, 10], 5e-5, 10),
    ("electrostatics", "image_charge_force", [1e-6, 0.5], -0.0089876, 7),
    ("elevator", "probable_stops", [10, 8], 5.6953, 4),
    ("elevator", "pit_depth_requirement", [1], 0.55097, 5),
    ("endocrinology", "cortisol_circadian", [14, 20, 4], 12.0, 12),
    ("endocrinology", "insulin_sensitivity_index", [10, 5.5], 0.40741, 5),
    ("endocrinology", "testosterone_free", [20, 40, 43], 0.41530, 5),
]


def textbook_checks(c):
    """Closed forms in exact or library arithmetic against the model."""
    # Expected distinct stops: N (1 - (1 - 1/N)^P), exactly in fractions.
    exact = float(10 * (1 - (1 - Fraction(1, 10)) ** 8))
    got = stops(10.0, 8.0)
    c.true("probable_stops(10,8) textbook (ln/exp within 1e-9)", abs(got - exact) <= 1e-9 * exact, got, exact)
    # Hill repression slope n x^(n-1) / (1 + x^n)^2 at x = 0.5, n = 3, exactly.
    x, n = Fraction(1, 2), 3
    exact = float(n * x ** (n - 1) / (1 + x ** n) ** 2)
    c.true("negative_feedback_strength(0.5,3) textbook", hill_slope(0.5, 3.0) == exact, hill_slope(0.5, 3.0), exact)
    # rc_voltage at t = rc: vs (1 - 1/e), the engine's e^x within 1e-9.
    ref = 10 * (1 - math.exp(-1))
    got = ELECTRICAL["rc_voltage"][1](10.0, 1000.0, 0.001, 1.0)
    c.true("rc_voltage at one time constant", abs(got - ref) <= 1e-9 * ref, got, ref)
    # The flux at a right angle is 200 times cos(pi/2) of the C library.
    c.true("electric_flux(100,2,pi/2)", ELECTROSTATICS["electric_flux"][1](100.0, 2.0, math.pi / 2)
           == 1.2246467991473532e-14, ELECTROSTATICS["electric_flux"][1](100.0, 2.0, math.pi / 2),
           1.2246467991473532e-14)
    # Block counts as ceilings in unbounded integers, away from the wrap.
    for n, b in [(0, 16), (1, 16), (16, 16), (17, 16), (10 ** 12 + 3, 7)]:
        c.true("ecb_block_count(%d,%d) ceiling" % (n, b), ecb(n, b) == -((-n) // b), ecb(n, b), -((-n) // b))


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "--fill":
        fill_cases(sys.argv[2], model)
        return
    c = Checker()
    for module, function, args, about, digits in STATED:
        got = model(module, function, "[" + ",".join(repr(float(a)) for a in args) + "]")
        value = float(got[3:]) if got.startswith("ok ") else NAN
        c.true("%s.%s%s about %r" % (module, function, tuple(args), about),
               abs(value - about) < 10.0 ** -digits, got, about)
    textbook_checks(c)
    replay_cases(c, MODULES, case_file, model)
    c.finish()


if __name__ == "__main__":
    main()
