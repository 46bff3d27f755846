#!/usr/bin/python3
"""The unit conversion and seven formula modules of worker_s025 (units,
veterinary, urban_planning, ultrasonics, tribology, tribochemistry,
transportation, traffic_signal), modelled from their documented formulas
with Python floats: every unfused step rounded on its own, fused
multiply-adds exact through fractions, simcore's model of the runtime's e^x,
ln and power, and the C library's cos through Python's math module.
Results through e^x, ln or a fractional power are also checked against
math.exp, math.log, math.log10 and math.pow to 1e-9 relative.

The unit factor tables are checked against GNU units (`units -t`) to the
digits the table writes, when the `units` program is installed. A unit name
outside its table is refused: each invalid_arguments row of units.cases must
name the first unknown name, its argument and the table's names.

Run with no arguments: it replays tests/library/s025/<module>.cases and checks
every ok, nonfinite, generic, arity and unknown expectation against the model.
With --fill <file>, it writes the model's expectation after each call whose
expectation line is a lone "?" (a drafting aid; review what it writes).
"""
import math
import os
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from checks import (Checker, Refused, TESTS_DIR, decode_typed, div, fill_cases, known_names_note,  # noqa: E402
                    read_cases, replay_cases, split_tokens, typed_arguments, typed_formulas_model)
from simcore import eexp, eln, epow, fma, rmax, rmin  # noqa: E402

NAN = math.nan
LN10 = 2.3025850927331404


def tiny(x):
    return abs(x) < 1e-30


def mul(*xs):
    out = xs[0]
    for x in xs[1:]:
        out = out * x
    return out


def F(n, f):
    return (n, "F" * n, "F", f)


# ---------------------------------------------------------------- units

LENGTH = {"m": 1.0, "km": 1000.0, "mi": 1609.344, "ft": 0.3048, "in": 0.0254, "cm": 0.01, "mm": 0.001,
          "yd": 0.9144, "nm": 1852.0}
MASS = {"kg": 1.0, "g": 0.001, "mg": 0.000001, "lb": 0.45359237, "oz": 0.028349523125, "ton": 1000.0,
        "st": 6.35029318}
TIME = {"s": 1.0, "ms": 0.001, "us": 0.000001, "min": 60.0, "hr": 3600.0, "day": 86400.0, "week": 604800.0,
        "year": 31557600.0}
AREA = {"m2": 1.0, "km2": 1000000.0, "ft2": 0.09290304, "acre": 4046.8564224, "hectare": 10000.0}
VOLUME = {"L": 1.0, "mL": 0.001, "gal": 3.785411784, "qt": 0.946352946, "pt": 0.473176473, "cup": 0.2365882365,
          "m3": 1000.0}
SPEED = {"m/s": 1.0, "km/h": 1 / 3.6, "mph": 0.44704, "knot": 1852 / 3600, "ft/s": 0.3048}
DATA = {"B": 1.0, "KB": 2.0 ** 10, "MB": 2.0 ** 20, "GB": 2.0 ** 30, "TB": 2.0 ** 40, "PB": 2.0 ** 50}

# Each table name as GNU units writes it, with the base unit of its table.
GNU = [
    (LENGTH, "m", {"m": "m", "km": "km", "mi": "mile", "ft": "ft", "in": "inch", "cm": "cm", "mm": "mm",
                   "yd": "yard", "nm": "nauticalmile"}),
    (MASS, "kg", {"kg": "kg", "g": "g", "mg": "mg", "lb": "lb", "oz": "oz", "ton": "tonne", "st": "stone"}),
    (TIME, "s", {"s": "s", "ms": "ms", "us": "microsecond", "min": "min", "hr": "hr", "day": "day",
                 "week": "week", "year": "julianyear"}),
    (AREA, "m^2", {"m2": "m^2", "km2": "km^2", "ft2": "ft^2", "acre": "acre", "hectare": "hectare"}),
    (VOLUME, "liter", {"L": "liter", "mL": "milliliter", "gal": "usgallon", "qt": "usquart", "pt": "uspint",
                       "cup": "uscup", "m3": "m^3"}),
    (SPEED, "m/s", {"m/s": "m/s", "km/h": "km/hr", "mph": "mph", "knot": "knot", "ft/s": "ft/s"}),
    (DATA, "byte", {"B": "byte", "KB": "KiB", "MB": "MiB", "GB": "GiB", "TB": "TiB", "PB": "PiB"}),
]


def table_convert(table):
    return lambda v, a, b: v * (table[a] / table[b])


SCALES = {"C": None, "F": None, "K": None}


def convert_temperature(v, a, b):
    assert a in SCALES and b in SCALES
    c = (v - 32) * 5 / 9 if a == "F" else v - 273.15 if a == "K" else v
    return c * 9 / 5 + 32 if b == "F" else c + 273.15 if b == "K" else c


UNIT_TABLES = {"convert_length": LENGTH, "convert_mass": MASS, "convert_temperature": SCALES,
               "convert_time": TIME, "convert_area": AREA, "convert_volume": VOLUME, "convert_speed": SPEED,
               "convert_data": DATA}


def unit_refusal(function, args_text):
    """The invalid_arguments line of a call naming a unit outside its table, or None."""
    tokens = split_tokens(args_text)
    table = UNIT_TABLES[function]
    for position, word in ((2, "from"), (3, "to")):
        name = decode_typed("S", tokens[position - 1])
        if name not in table:
            raw = name.encode()
            # Names past 256 bytes are cut at a character's start, their length said.
            shown = name if len(raw) <= 256 else "%s... (%d bytes)" % (raw[:256].decode(errors="ignore"), len(raw))
            return "error invalid_arguments units.%s: unknown unit '%s' for %s (argument %d)%s" % (
                function, shown, word, position, known_names_note(name, table, "units"))
    return None


def units_refusals(c):
    for suite, calls in read_cases(case_file("units"), "units"):
        for no, mod, function, args, expectation in calls:
            if function not in UNIT_TABLES or len(split_tokens(args)) != 3:
                continue
            refused = unit_refusal(function, args)
            if refused is None and not expectation.startswith("error "):
                continue
            c.true("units:%d %s %s (unit names)" % (no, function, args[:60]), refused == expectation, refused,
                   expectation)


def U(f):
    return (3, "FSS", "F", f)


UNITS = {
    "convert_length": U(table_convert(LENGTH)),
    "convert_mass": U(table_convert(MASS)),
    "convert_temperature": U(convert_temperature),
    "convert_time": U(table_convert(TIME)),
    "convert_area": U(table_convert(AREA)),
    "convert_volume": U(table_convert(VOLUME)),
    "convert_speed": U(table_convert(SPEED)),
    "convert_data": U(table_convert(DATA)),
}

# ---------------------------------------------------------------- veterinary


def caloric(w):
    if w < 0:
        raise Refused()
    v = w * w * w
    if v <= 0:
        return 0.0
    r = v * 0.5
    for _ in range(20):
        r = (r + div(v, r)) * 0.5
    if r <= 0:
        return 0.0
    s = r * 0.5
    for _ in range(20):
        s = (s + div(r, s)) * 0.5
    return s * 70


def species_value(table, code):
    """A species' entry; a listed species (0..3) without one is refused. A code
    outside 0..3 is refused as invalid_arguments, which no ok row may hold."""
    assert 0 <= code <= 3, "species code %d outside the table" % code
    if code not in table:
        raise Refused()
    return table[code]


def anesthesia_mac(species, agent):
    """Agents 0 isoflurane and 1 sevoflurane; any other agent, like any other
    species, is refused as invalid_arguments."""
    assert agent in (0, 1), "agent code %d outside the table" % agent
    row = species_value({0: (1.3, 2.4), 1: (1.6, 3.1), 2: (1.6, 3.1), 3: (1.6, 3.1)}, species)
    return row[agent]


def coded(table):
    return (1, "I", "F", lambda code: species_value(table, code))


VETERINARY = {
    "dose_mg": F(2, lambda w, d: d * w),
    "fluid_rate_ml_hr": F(2, div),
    "fluid_deficit": F(2, lambda w, p: (p * w / 100) * 1000),
    "maintenance_fluid_dog": F(1, lambda w: w * 60),
    "caloric_requirement_dog": F(1, caloric),
    "body_condition_score_ideal": (1, "I", "F", lambda s: species_value({0: 5.0, 1: 5.0, 2: 5.0, 3: 5.0}, s)),
    "anesthesia_mac": (2, "II", "F", lambda s, a: anesthesia_mac(s, a)),
    "gestation_period_days": coded({0: 63.0, 1: 65.0, 2: 340.0, 3: 283.0}),
    "heart_rate_normal_range_low": coded({0: 60.0, 1: 120.0, 2: 28.0}),
    "heart_rate_normal_range_high": coded({0: 140.0, 1: 220.0, 2: 44.0}),
    "packed_cell_volume_normal": coded({0: 46.0, 1: 37.5}),
    "blood_volume_estimate": (2, "FI", "F", lambda w, s: w * species_value({0: 90.0, 1: 60.0}, s)),
}

# ---------------------------------------------------------------- urban_planning


def pct(a, b):
    return div(a, b) * 100


URBAN_PLANNING = {
    "population_density": F(2, div),
    "floor_area_ratio": F(2, div),
    "lot_coverage": F(2, pct),
    "green_space_ratio": F(2, pct),
    "walk_score_distance_decay": F(2, lambda d, c: rmax(0.0, 1 - div(d, c))),
    "vehicle_miles_traveled": F(2, mul),
    "parking_requirement": F(2, mul),
    "traffic_level_of_service": F(2, div),
    "housing_affordability_ratio": F(2, div),
    "jobs_housing_balance": F(2, div),
    "infrastructure_cost_per_unit": F(2, div),
    "impervious_surface_ratio": F(2, pct),
}

# ---------------------------------------------------------------- ultrasonics


def need(cond):
    """A divisor or value out of its range is refused."""
    if not cond:
        raise Refused()


def reflection(z1, z2):
    s = z1 + z2
    need(s > 0)
    q = div(z2 - z1, s)
    return q * q


ULTRASONICS = {
    "acoustic_impedance": F(2, mul),
    "reflection_coefficient": F(2, reflection),
    "attenuation_loss": F(3, mul),
    "doppler_frequency_shift": F(4, lambda f, v, a, c: div(math.cos(a) * ((f + f) * v), c)),
    "pulse_repetition_frequency": F(2, lambda d, c: need(d > 0) or div(c, 2 * (d / 100))),
    "axial_resolution": F(2, lambda a, b: need(b > 0) or div(a, 2 * b)),
    "lateral_resolution": F(3, lambda a, b, c: need(c > 0) or div(a * b, c)),
    "acoustic_pressure_spl": F(1, lambda p: need(p >= 0) or (-math.inf if p == 0 else 20 * (eln(p / 0.000001) / LN10))),
    "ultrasound_power": F(2, mul),
    "thermal_index": F(3, lambda a, b, c: div(a * b * c, 210)),
}

# ---------------------------------------------------------------- tribology

TRIBOLOGY = {
    "coulomb_friction_force": F(2, mul),
    "kinetic_friction": F(2, mul),
    "static_friction_max": F(2, mul),
    "coefficient_of_friction": F(2, div),
    "hertz_contact_pressure": F(2, lambda f, a: div(f * 3, a * (a * 6.283185307179586))),
    "archard_wear_volume": F(4, lambda a, b, c, h: div(a * b * c, h)),
    "bearing_pressure": F(2, div),
    "sommerfeld_number": F(4, lambda a, b, p, c: div(div(a * b, p), c * c)),
    "stribeck_parameter": F(3, lambda a, b, p: div(a * b, p)),
    "flash_temperature_rise": F(5, lambda a, b, c, d, e: div(a * b * c, d * e)),
    "lubrication_film_thickness": F(3, lambda a, b, c: eexp(0.6666666666666666 * eln(div(a * b, c)))),
    "friction_power_loss": F(2, mul),
}

# ---------------------------------------------------------------- tribochemistry


def pos(a, b):
    need(b > 0)
    return div(a, b)


def hertz_radius(load, r, e):
    need(r > 0 and e > 0)
    return epow(div(load * 3 * r, e * 4), 0.3333333333333333)


def ehd(a, b, alpha, e, r, load):
    need(e > 0 and r > 0 and load > 0)
    er = e * r
    er2 = r * er
    g = e * alpha
    u = div(b * a, er)
    w = div(load, er2)
    return epow(w, -0.067) * (epow(g, 0.53) * (epow(u, 0.67) * 2.69))


def flash4(a, b, c, d, e):
    den = d * 4 * e
    need(den > 0)
    return div(a * b * c, den)


TRIBOCHEMISTRY = {
    "friction_coefficient": F(2, pos),
    "archard_wear_rate": F(4, lambda a, b, c, h: pos(a * b * c, h)),
    "hertz_contact_radius": F(3, hertz_radius),
    "hertz_max_pressure": F(2, lambda f, a: need(a > 0) or div(f * 3, a * (a * 6.283185307179586))),
    "flash_temperature": F(5, flash4),
    "film_thickness_ehd": F(6, ehd),
    "lambda_ratio": F(2, pos),
    "surface_energy_work": F(1, lambda g: g + g),
    "tribocorrosion_rate": F(3, lambda a, b, c: (a + b) * (c + 1)),
    "wear_volume": F(4, lambda a, b, c, h: pos(a * b * c, h)),
}

# ---------------------------------------------------------------- transportation


def nonzero_ratio(a, b):
    need(b != 0)
    return div(a, b)


def share_pce(p, e):
    need(0 <= p <= 1)
    return fma(p, e - 1, 1.0)


def queue(a, s, t):
    need(a >= 0 and s >= 0)
    return rmax(0.0, (a - s) * t)


def delay_at_signal(c, g, v, cap):
    x = div(v, cap) if abs(cap) > 1e-30 else 1.0
    m = rmin(1.0, x)
    d = fma(-m, g, 1.0)
    if tiny(d):
        d = 1e-30
    return div(((c * 0.5) * (1 - g)) * (1 - g), d)


def stopping(s, t, f, gr):
    den = 19.62 * (f + gr)
    if den <= 0:
        return s * t if s == 0 else math.inf  # braking cannot stop a moving vehicle
    return s * t + div(s * s, den)


def headway(s, t, d):
    need(d >= 0)
    if d == 0:
        return t if s == 0 else math.inf
    return div(s, d + d) + t


def fuel(base, s, ref):
    d = s - ref
    return fma(d, 0.01 * d, 1.0) * base


TRANSPORTATION = {
    "level_of_service_density": F(2, nonzero_ratio),
    "highway_capacity": F(2, mul),
    "travel_time": F(2, nonzero_ratio),
    "delay_at_signal": F(4, delay_at_signal),
    "headway": F(3, headway),
    "stopping_distance": F(4, stopping),
    "fuel_consumption_rate": F(3, fuel),
    "passenger_car_equivalent": F(2, share_pce),
    "intersection_capacity": F(2, mul),
    "queue_length_estimate": F(3, queue),
    "vehicle_operating_cost": F(3, lambda a, b, c: nonzero_ratio(a * b, c)),
    "crash_rate": F(2, nonzero_ratio),
}

# ---------------------------------------------------------------- traffic_signal


def webster(lost, y):
    return div(fma(1.5, lost, 5.0), 1 - y)


def delay_uniform(c, g, x):
    den = fma(-rmin(1.0, x), g, 1.0)
    need(den != 0)
    return div((c * 0.5) * ((1 - g) * (1 - g)), den)


def yellow(t, v, a, gr):
    s = fma(9.81, gr, a)
    return div(v, s + s) + t


def los(d):
    for bound, cls in ((80, 6), (55, 5), (35, 4), (20, 3), (10, 2)):
        if d > bound:
            return cls
    return 1


TRAFFIC_SIGNAL = {
    "cycle_length_webster": F(2, webster),
    "effective_green": F(3, lambda d, l, e: (d - l) + e),
    "green_ratio": F(2, div),
    "capacity_lane": F(2, mul),
    "volume_to_capacity": F(2, div),
    "delay_uniform": F(3, delay_uniform),
    "pedestrian_crossing_time": F(2, div),
    "yellow_interval": F(4, yellow),
    "all_red_interval": F(3, lambda a, b, s: div(a + b, s)),
    "level_of_service_delay": (1, "F", "I", los),
    "intersection_capacity_utilization": F(3, lambda a, b, c: a + div(b, c)),
    "peak_hour_factor": F(2, lambda h, p: div(h, 4 * p)),
}

MODULES = {
    "units": UNITS,
    "veterinary": VETERINARY,
    "urban_planning": URBAN_PLANNING,
    "ultrasonics": ULTRASONICS,
    "tribology": TRIBOLOGY,
    "tribochemistry": TRIBOCHEMISTRY,
    "transportation": TRANSPORTATION,
    "traffic_signal": TRAFFIC_SIGNAL,
}

model = typed_formulas_model(MODULES)

# Functions whose results pass through e^x, ln or a fractional power, with
# the same formula in libm.
LIBM = {
    ("ultrasonics", "acoustic_pressure_spl"): lambda p: 20 * math.log10(p / 0.000001),
    ("tribology", "lubrication_film_thickness"): lambda a, b, c: math.pow(a * b / c, 2 / 3),
    ("tribochemistry", "hertz_contact_radius"): lambda f, r, e: math.pow(f * 3 * r / (e * 4), 1 / 3),
    ("tribochemistry", "film_thickness_ehd"):
        lambda a, b, al, e, r, w: 2.69 * math.pow(b * a / (e * r), 0.67) * math.pow(e * al, 0.53)
        * math.pow(w / (r * r * e), -0.067),
    ("veterinary", "caloric_requirement_dog"): lambda w: 70 * math.pow(w, 0.75) if 0.001 <= w <= 2800 else None,
}


def libm_check(c, module, function, args_text, expectation, where):
    ref_f = LIBM.get((module, function))
    if ref_f is None or not expectation.startswith("ok "):
        return
    got = float(expectation[3:])
    if got == 0:
        return  # a guard's 0 or a zero base; nothing to compare
    values = typed_arguments(MODULES[module][function][1], args_text)
    try:
        ref = ref_f(*values)
    except (ValueError, ZeroDivisionError, OverflowError):
        return
    if ref is None or not math.isfinite(ref):
        return
    c.true(where + " (libm)", abs(got - ref) <= 1e-9 * abs(ref), got, ref)


def gnu_units_check(c):
    if shutil.which("units") is None:
        print("GNU units not installed; factor tables not checked against it")
        return
    for table, base, names in GNU:
        for name, factor in table.items():
            out = subprocess.run(["units", "-t", "-d", "17", "1 " + names[name], base],
                                 capture_output=True, text=True).stdout.strip()
            ref = float(out)
            c.true("GNU units %s -> %s" % (names[name], base), abs(ref - factor) <= 1e-14 * factor, factor, ref)


def case_file(module):
    return os.path.join(TESTS_DIR, "library", "s025", module + ".cases")


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "--fill":
        fill_cases(sys.argv[2], model)
        return
    c = Checker()
    c.true("ln(10)", eln(10.0) == LN10, eln(10.0), LN10)
    c.true("km/h factor", SPEED["km/h"] == 0.2777777777777778, SPEED["km/h"], 0.2777777777777778)
    c.true("knot factor", SPEED["knot"] == 0.5144444444444445, SPEED["knot"], 0.5144444444444445)
    gnu_units_check(c)
    units_refusals(c)
    replay_cases(c, MODULES, case_file, model, libm_check)
    c.finish()


if __name__ == "__main__":
    main()
