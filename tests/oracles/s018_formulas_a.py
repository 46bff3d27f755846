#!/usr/bin/python3
"""Seven formula modules of worker_s018 (project_management, procurement,
printing, power_systems, population_genetics, population, polymer), modelled
from their documented formulas with Python floats: every unfused step rounded
on its own, fused multiply-adds exact through fractions, simcore's model of
the runtime's e^x and ln, the runtime's max (a NaN operand answers the second
one). The simplified Tajima's D runs its harmonic loop step by step and is
refused above 2^30 sample counts (4 of the call's 2^32 steps a term, paid
before the first); the two simulations are refused when even
the shortest number texts could not fit the 64 MB reply, and when the
computed text does not. Results through e^x or ln are also checked against
math.exp and math.log to 1e-8 relative.

Run with no arguments: it replays tests/library/s018/<module>.cases and checks
every ok, nonfinite, generic, arity and unknown expectation against the model.
With --fill <file>, it writes the model's expectation after each call whose
expectation line is a lone "?" (a drafting aid; review what it writes).
"""
import math
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from checks import Checker, Refused, TESTS_DIR, div, fill_cases, replay_cases, typed_arguments, typed_formulas_model  # noqa: E402
from refusals import need, share  # noqa: E402
from simcore import eexp, eln, ftext  # noqa: E402
from s015_calculators import rmax, sqrt  # noqa: E402
import simcore  # noqa: E402

NAN = math.nan
INF = math.inf
PI = 3.141592653589793
REPLY_BYTES = 64 * 1024 * 1024


def fma(a, b, c):
    """simcore's exact fma, with IEEE's sign for a zero sum of two zeros
    (-0 * x + -0 is -0; the fraction arithmetic has no signed zero)."""
    r = simcore.fma(a, b, c)
    if r == 0 and (a == 0 or b == 0) and c == 0:
        return float(a) * float(b) + float(c)
    return r


# ---------------------------------------------------------------- project_management

PROJECT_MANAGEMENT = {
    "earned_value": lambda a, b: div(a * b, 100.0),
    "schedule_variance": lambda a, b: a - b,
    "cost_variance": lambda a, b: a - b,
    "schedule_performance_index": share,
    "cost_performance_index": share,
    "estimate_at_completion": share,
    "estimate_to_complete": lambda a, b: a - b,
    "variance_at_completion": lambda a, b: a - b,
    "to_complete_performance_index": lambda a, b, c: div(a - b, a - c),
    "critical_path_duration": lambda a: a,
    "float_time": lambda a, b: a - b,
    "pert_estimate": lambda a, b, c: (fma(b, 4.0, a) + c) / 6.0,
}

# ---------------------------------------------------------------- procurement


def eoq(a1, a2, a3):
    return sqrt(div((a1 + a1) * a2, a3))


def discount(a1, a2, a3):
    d = a1 / 100.0
    n = a2 - a3
    need(n != 0 and d < 1)
    return (div(d, 1 - d) * div(365.0, n)) * 100.0


PROCUREMENT = {
    "total_cost_of_ownership": lambda a, b, c, d: ((a + b) + c) + d,
    "price_variance": lambda a, b, c: (a - b) * c,
    "purchase_price_variance_pct": lambda a, b: share(a - b, b) * 100,
    "inventory_turnover": share,
    "days_inventory_outstanding": lambda a: div(365.0, a),
    "economic_order_quantity": eoq,
    "reorder_point": lambda a, b, c: fma(a, b, c),
    "safety_stock": lambda a, b, c: (a * b) * sqrt(c),
    "supplier_score_weighted": share,
    "savings_percentage": lambda a, b: share(a - b, a) * 100,
    "maverick_spend_ratio": lambda a, b: share(a, b) * 100,
    "payment_discount_annualized": discount,
}

# ---------------------------------------------------------------- printing


def delta_e(l1, a1, b1, l2, a2, b2):
    dl, da, db = l1 - l2, a1 - a2, b1 - b2
    s = da * da
    s = fma(dl, dl, s)
    s = fma(db, db, s)
    return sqrt(s)


PRINTING = {
    "dpi_to_lpi": share,
    "pixel_count": lambda w, h, r: need(w >= 0 and h >= 0) or (w * r) * (h * r),
    "file_size_uncompressed": lambda a, b, c, d: ((a * b) * (c * 0.125)) * d,
    "bleed_area": lambda w, h, b: need(w >= 0 and h >= 0) or (w + (b + b)) * (h + (b + b)),
    "spine_width": lambda a, b: (a * b) * 0.5,
    "ink_coverage": lambda a, b, c, d: ((a + b) + c) + d,
    "paper_weight_gsm_to_lb": lambda a: a * 0.67,
    "cost_per_page": share,
    "imposition_pages": share,
    "color_delta_e": delta_e,
    "dot_gain_apparent": lambda a, b: a - b,
}

# ---------------------------------------------------------------- power_systems

POWER_SYSTEMS = {
    "active_power": lambda v, i, pf: (v * i) * pf,
    "reactive_power": lambda v, i, pf: (v * i) * sqrt(fma(-pf, pf, 1.0)),
    "apparent_power": lambda v, i: v * i,
    "power_factor_from_pq": share,
    "three_phase_power": lambda v, i, pf: ((v * 1.7320508075688772) * i) * pf,
    "transformer_turns_ratio": share,
    "transformer_secondary_voltage": share,
    "line_loss": lambda i, r: (i * i) * r,
    "voltage_drop": lambda i, r, l: ((i + i) * r) * l,
    "power_efficiency": share,
    "capacitor_reactive_power": lambda v, f, c: ((((v * v) + (v * v)) * PI) * c) * f,
    "load_factor": share,
}

# ---------------------------------------------------------------- population_genetics

# The harmonic loop's terms, 4 steps each, are paid before the first.
HARMONIC_BUDGET = 2 ** 32 // 4


def tajima(n, s, k):
    need(n > 1 and s > 0)
    if n > HARMONIC_BUDGET:
        raise Refused()
    den = sqrt(fma(s, 0.05, 0.001))
    h, i = 0.0, 1.0
    while True:
        h += 1.0 / i
        i += 1.0
        if not n > i:
            break
    return div(k - div(s, h), den)


def drift(p, n):
    need(not (n <= 0 or p < 0 or p > 1))
    return sqrt(div(p * (1 - p), n + n))


def selection(p, a2, a3):
    need(not (p > 1 or p < 0))
    q = 1 - p
    return (q * (p * a2)) * fma(q, a3, p)


def inbreeding(p, h):
    e = (p + p) * (1 - p)
    need(e > 0)
    return 1 - div(h, e)


POPULATION_GENETICS = {
    "hardy_weinberg_freq": lambda p: need(not (p > 1 or p < 0)) or (p + p) * (1 - p),
    "allele_frequency_drift": drift,
    "selection_coefficient": selection,
    "effective_population_size": lambda a, b: need(a + b > 0) or div((a * 4) * b, a + b),
    "nucleotide_diversity": lambda n, d: need(not n < 2) or div(d, (n * (n - 1)) * 0.5),
    "tajimas_d_simplified": tajima,
    "fst_wright": lambda a, b: need(a > 0) or rmax(0.0, div(a - b, a)),
    "inbreeding_coefficient": inbreeding,
    "mutation_load": lambda a, b: need(b > 0) or div(a, b + b),
    "linkage_disequilibrium": lambda a, b, c: need(0 <= a <= 1 and 0 <= b <= 1 and 0 <= c <= 1) or fma(-b, c, a),
}

# ---------------------------------------------------------------- population


def same(a, b):
    return a == b and math.copysign(1, a) == math.copysign(1, b)


def text_bytes(values):
    return sum(len(ftext(v)) + 1 for v in values)


def logistic_simulate(x, r, k, steps):
    if steps <= 0:
        return [x]
    if steps * 4 > REPLY_BYTES:
        raise Refused()
    out = [x]
    cycle = []
    for _ in range(steps):
        x = rmax(0.0, fma(x * r, 1 - div(x, k), x))
        out.append(x)
        # The map is deterministic: once a value repeats the one one or two
        # steps back, the rest of the trajectory is that cycle.
        if len(out) >= 3 and (same(x, out[-2]) or same(x, out[-3])):
            cycle = out[-1:] if same(x, out[-2]) else out[-2:]
            break
    rest = steps + 1 - len(out)
    if all(math.isfinite(v) for v in out):
        size = text_bytes(out) + 64
        if cycle:
            size += text_bytes(cycle) * (rest // len(cycle)) + text_bytes(cycle[:rest % len(cycle)])
        if size > REPLY_BYTES:
            raise Refused()
    while len(out) < steps + 1:
        out.extend(cycle)
    return out[:steps + 1]


def lv_next(x, y, a3, a4, a5, a6, a7):
    nx = fma(a7, fma(x, a3, -(y * (x * a4))), x)
    ny = fma(fma(y, x * a5, -(y * a6)), a7, y)
    return rmax(0.0, nx), rmax(0.0, ny)


def lv_simulate(x, y, a3, a4, a5, a6, a7, steps):
    if steps <= 0:
        return [[x, y]]
    if steps * 10 > REPLY_BYTES:
        raise Refused()
    rows = [[x, y]]
    for _ in range(steps):
        x, y = lv_next(x, y, a3, a4, a5, a6, a7)
        rows.append([x, y])
    flat = [v for row in rows for v in row]
    if all(math.isfinite(v) for v in flat) and text_bytes(flat) + 2 * len(rows) + 64 > REPLY_BYTES:
        raise Refused()
    return rows


def capacity(values):
    need(values)
    m = values[0]
    for e in values[1:]:
        if e > m:
            m = e
    return m * 1.1


def growth_rate(n1, n2, k):
    d = n1 * (1 - div(n1, k))
    need(d != 0)
    return div(n2 - n1, d)


def competition(n1, n2, r1, r2, k1, k2, a12, a21):
    m1 = fma(n1 * r1, 1 - div(fma(n2, a12, n1), k1), n1)
    m2 = fma(n2 * r2, 1 - div(fma(a21, n1, n2), k2), n2)
    return [rmax(0.0, m1), rmax(0.0, m2)]


POPULATION = {
    "exponential_growth": (3, "FFF", "F", lambda a, r, t: a * eexp(r * t)),
    "logistic_growth": (3, "FFF", "F", lambda n, r, k: need(n >= 0) or fma(n * r, 1 - div(n, k), n)),
    "logistic_simulate": (4, "FFFI", "L", logistic_simulate),
    "lotka_volterra_step": (7, "FFFFFFF", "L", lambda *a: list(lv_next(*a))),
    "lotka_volterra_simulate": (8, "FFFFFFFI", "M", lv_simulate),
    "carrying_capacity_estimate": (1, "L", "F", capacity),
    "growth_rate_estimate": (3, "FFF", "F", growth_rate),
    "competition_model": (8, "FFFFFFFF", "L", competition),
    "population_doubling_time": (1, "F", "F", lambda r: div(0.6931471805599453, r)),
    "extinction_risk": (2, "FF", "B", lambda a, b: need(a >= 0) or a < b),
}

# ---------------------------------------------------------------- polymer


def mark_houwink(k, m, a):
    need(m > 0)
    return k * eexp(a * eln(m))


def fox(w1, t1, w2, t2):
    need(t1 != 0 and t2 != 0)
    s = div(w1, t1) + div(w2, t2)
    return share(1.0, s)


def flory(phi, n, chi):
    need(0 <= phi <= 1 and n > 0)
    if phi <= 0 or phi >= 1:
        return 0.0
    r = 1 - phi
    return fma(r, phi * chi, fma(r, eln(r), div(phi * eln(phi), n)))


POLYMER = {
    "degree_of_polymerization": share,
    "number_average_mw": lambda a, b: a * b,
    "weight_average_mw": lambda a, b: a * b,
    "polydispersity_index": share,
    "mark_houwink": mark_houwink,
    "glass_transition_fox": fox,
    "flory_huggins_free_energy": flory,
    "end_to_end_distance": lambda n, b: need(n >= 0) or (0.0 if n <= 0 else math.sqrt(n) * b),
    "radius_of_gyration": lambda r: r / 2.449489742783178,
    "carothers_conversion": lambda x: 1 - share(1.0, x),
    "melt_flow_index_approx": lambda a, b: share(b, a),
    "tensile_modulus_rule_of_mixtures": lambda v, ef, em: fma(v, ef, (1 - v) * em),
}


def all_float(table, result="F"):
    import inspect

    out = {}
    for name, f in table.items():
        n = len(inspect.signature(f).parameters)
        out[name] = (n, "F" * n, result, f)
    return out


MODULES = {
    "project_management": all_float(PROJECT_MANAGEMENT),
    "procurement": all_float(PROCUREMENT),
    "printing": dict(all_float(PRINTING), sheets_per_ream=(0, "", "I", lambda: 500)),
    "power_systems": all_float(POWER_SYSTEMS),
    "population_genetics": all_float(POPULATION_GENETICS),
    "population": POPULATION,
    "polymer": all_float(POLYMER),
}

_typed = typed_formulas_model(MODULES)


def model(module, function, args_text):
    """The shared typed model; the list of pairs ("M") is flattened for it and
    written back as rows here."""
    entry = MODULES[module].get(function)
    if entry is None or entry[2] != "M":
        return _typed(module, function, args_text)
    count, kinds, _, f = entry
    rows = []

    def flat(*args):
        rows[:] = f(*args)
        return [v for row in rows for v in row]

    out = typed_formulas_model({module: {function: (count, kinds, "L", flat)}})(module, function, args_text)
    if not out.startswith("ok "):
        return out
    return "ok [" + ",".join("[" + ",".join(ftext(v) for v in row) + "]" for row in rows) + "]"


# The same formulas with the C library's e^x and ln where the runtime's enter.
LIBM = {
    ("population", "exponential_growth"): lambda a, r, t: a * math.exp(r * t),
    ("polymer", "mark_houwink"): lambda k, m, a: k * m ** a,
    ("polymer", "flory_huggins_free_energy"):
        lambda p, n, c: p / n * math.log(p) + (1 - p) * math.log(1 - p) + c * p * (1 - p),
}


def libm_check(c, module, function, args_text, expectation, where):
    ref_f = LIBM.get((module, function))
    if ref_f is None or not expectation.startswith("ok "):
        return
    got = float(expectation[3:])
    if got == 0:
        return
    values = typed_arguments(MODULES[module][function][1], args_text)
    try:
        ref = ref_f(*values)
    except (ValueError, ZeroDivisionError, OverflowError):
        return
    if not math.isfinite(ref):
        return
    c.true(where + " (libm)", abs(got - ref) <= 1e-8 * abs(ref), got, ref)


def case_file(module):
    return os.path.join(TESTS_DIR, "library", "s018", module + ".cases")


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "--fill":
        fill_cases(sys.argv[2], model)
        return
    c = Checker()
    c.true("ln(1) = +0", math.copysign(1, eln(1.0)) == 1, eln(1.0), 0.0)
    # The documented harmonic sums: 1 + 1/2 + 1/3 makes 11 / h exactly 6.
    c.true("tajima(4, 11, 6)", tajima(4.0, 11.0, 6.0) == 0.0, tajima(4.0, 11.0, 6.0), 0.0)
    c.true("tajima(4.5, 11, 6)", tajima(4.5, 11.0, 6.0) == 0.9699664147459045, tajima(4.5, 11.0, 6.0),
           0.9699664147459045)
    replay_cases(c, MODULES, case_file, model, libm_check)
    c.finish()


if __name__ == "__main__":
    main()
