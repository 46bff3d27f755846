#!/usr/bin/python3
"""The calculator, voting and watchmaking modules of worker_s026, modelled
from their documented formulas with Python floats and integers.

- welding, wind_energy, workflow_engine, water_chemistry, wood_science and
  weight_loader: the C library's functions through math (log, log10, pow),
  exp as math.exp of the argument clamped to [-709.436139303, 709.437]; so
  are virology's decay rate and viticulture's molecular SO2 (with the
  correctly rounded ln 10).
- virology, viticulture, volcanology, wastewater, watchmaking and voting:
  the runtime's x^y from simcore (checked here against math.pow at 1e-9
  relative), sin and sqrt from math, Int arithmetic as Python integers
  masked to 64 bits.
- Fused multiply-adds exactly through fractions.

Run with no arguments: it replays tests/library/s026/<module>.cases and
checks every ok, nonfinite, generic, arity and unknown expectation against
the model. With --fill <file>, it writes the model's expectation after each
call whose expectation line is a lone "?" (a drafting aid; review it).
"""
import math
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from checks import Checker, Refused, TESTS_DIR, div, fill_cases, replay_cases, typed_formulas_model  # noqa: E402
from s000_science import clog, clog10, cpow, tiny, wrap64  # noqa: E402
from simcore import epow, fma, rmax, rmin, sqrt  # noqa: E402

INF = math.inf
NAN = math.nan
PI = 3.141592653589793
LN10 = 2.302585092994046  # correctly rounded, as the C library's log gives it

F, B, I, IL = "F", "B", "I", "N"  # Float64, Bool, Int, List[Int] (checks.decode_typed kinds)


def floor_div(a, m):
    """Int floor division; a zero divisor gives 0, INT64_MIN / -1 wraps."""
    return 0 if m == 0 else wrap64(a // m)


def E(x):
    """The C library's exp of the clamped argument; NaN stays NaN."""
    if x != x:
        return x
    return math.exp(min(max(x, -709.436139303), 709.437))


def trunc0(x):
    """Truncation toward zero as a conversion through Int gives it (+0.0)."""
    return float(math.trunc(x)) + 0.0 if math.isfinite(x) else x


def ftrunc(x):
    """Truncation toward zero in floating point (keeps -0.0)."""
    return math.copysign(float(math.trunc(x)), x) if math.isfinite(x) else x


def weibull_mean(scale, shape):
    """scale * Gamma(1 + 1/shape), Gamma correctly rounded (mpmath); a shape of zero or below is refused."""
    import mpmath
    if not shape > 0:
        raise Refused()
    with mpmath.workprec(200):
        return scale * float(mpmath.gamma(mpmath.mpf(1.0 + 1.0 / shape)))


def capacity_factor(e, p, t):
    """e / (t p), refused for a p or t of 0; a product below the normal range divides in turn."""
    need(p != 0 and t != 0)
    d = t * p
    return e / d if abs(d) >= 2.2250738585072014e-308 else (e / p) / t


def plurality(votes, n):
    if n < 0:
        raise Refused()
    if n < 1:
        return -1
    counts = {}
    for v in votes:
        if 0 <= v < n:
            counts[v] = counts.get(v, 0) + 1
    if not counts:
        return -1
    top = max(counts.values())
    return min(v for v, c in counts.items() if c == top)


def rupture(a, b, c, d):
    """3 P L / (2 b d^2); a denominator that underflows to 0 from a positive width and a non-zero
    depth is divided out factor by factor."""
    den = d * ((c + c) * d)
    if den == 0 and c > 0 and d != 0:
        return div(div(div((a * 3.0) * b, c + c), d), d)
    need(den > 0)
    return div((a * 3.0) * b, den)


def elasticity(a, b, c, d, e):
    """P L^3 / (4 b d^3 delta); a denominator that underflows to 0 from non-zero factors of a
    positive product is divided out factor by factor."""
    den = (cpow(d, 3.0) * (c * 4.0)) * e
    if den == 0 and c != 0 and d != 0 and e != 0 and ((d < 0) + (c < 0) + (e < 0)) % 2 == 0:
        return div(div(div(div(div(cpow(b, 3.0) * a, c * 4.0), d), d), d), e)
    need(den > 0)
    return div(cpow(b, 3.0) * a, den)


def need(cond):
    """An argument out of its range is refused."""
    if not cond:
        raise Refused()


def nonneg_quotient(a, b):
    """a / b for b >= 0: an infinity for b = 0, refused for 0 / 0."""
    need(b >= 0 and not (a == 0 and b == 0))
    return div(a, b)


def zero_inf_quotient(a, b):
    """a / b: an infinity for b = 0, refused for 0 / 0."""
    need(not (a == 0 and b == 0))
    return div(a, b)


def borda(ranks, n, c):
    need(0 <= c < n)
    return wrap64(sum(n - 1 - ranks[b * n + c] for b in range(len(ranks) // n)))


def approvals(lst, k):
    if k < 0:
        raise Refused()
    if k <= 0:
        return 0
    if k > len(lst):
        raise Refused()
    return sum(1 for v in lst[:k] if v == 1)


def ic50(c1, c2, r1, r2):
    need(r1 != r2)
    s = div(r1 - r2, c1 - c2)
    need(s != 0.0)
    return c2 + div(50.0 - r2, s)


def infection(dose, th, k):
    need(th > 0)
    v = div((dose - th) * k, th) + 0.5
    return 0.0 if v < 0 else 1.0 if v > 1.0 else v


def pos(d):
    return d if d > 0 else 0.0


def wake(a, b, c, d):
    if tiny(d):
        return a
    w = div(c * 0.075, d) + 1.0
    s = 1.0 - sqrt(1.0 - b)
    return a * (1.0 - div(s, w * w))


def lazy(a, b, c):
    d = a - c
    return div(1.0, 1.0 - d) if d < 0 else div(b, d + 1.0)


MODULES = {
    "welding": {
        "heat_input": ([3], [F] * 3, F, lambda a, b, c: div(b * a, c)),
        "heat_input_kj": ([3], [F] * 3, F, lambda a, b, c: div((b * a) * 60.0, c * 1000.0)),
        "preheat_carbon_equivalent": ([7], [F] * 7, F,
                                      lambda a, b, c, d, e, f, g: ((b / 6 + a) + ((d + c) + e) / 5) + (g + f) / 15),
        "cooling_rate_2d": ([3], [F] * 3, F, lambda a, b, c: div((c - b) * (c - b), a)),
        "weld_dilution": ([2], [F] * 2, F, lambda a, b: div(a, a + b) * 100.0),
        "electrode_consumption": ([2], [F] * 2, F, lambda a, b: b * a),
        "welding_speed_from_deposition": ([3], [F] * 3, F, lambda a, b, c: div(a, c * b)),
        "joint_efficiency": ([2], [F] * 2, F, lambda a, b: div(a, b) * 100.0),
        "throat_thickness_fillet": ([1], [F], F, lambda a: a * 0.707),
        "allowable_shear_fillet": ([3], [F] * 3, F, lambda a, b, c: (b * a) * c),
        "interpass_temperature_max": ([1], [F], F, lambda a: fma(a, -200.0, 350.0)),
        "hydrogen_cracking_risk": ([3], [F] * 3, F, lambda a, b, c: fma(a, 10.0, b * 0.5) + c),
    },
    "wind_energy": {
        "wind_power_available": ([3], [F] * 3, F, lambda a, b, c: c * (c * (((a * 0.5) * b) * c))),
        "betz_limit": ([0], [], F, lambda: 16.0 / 27.0),
        "power_coefficient": ([2], [F] * 2, F, lambda a, b: need(b != 0) or a / b),
        "tip_speed_ratio": ([3], [F] * 3, F, lambda a, b, c: need(c != 0) or (b * a) / c),
        "swept_area": ([1], [F], F, lambda a: a * (a * PI)),
        "capacity_factor": ([3], [F] * 3, F, capacity_factor),
        "annual_energy_production": ([3], [F] * 3, F, lambda a, b, c: (b * a) * c),
        "weibull_mean_wind_speed": ([2], [F] * 2, F, weibull_mean),
        "wind_shear_power_law": ([4], [F] * 4, F,
                                 lambda a, b, c, d: need(b >= 0 and c > 0) or (0.0 if b == 0 else a * E(d * clog(b / c)))),
        "wake_velocity": ([4], [F] * 4, F, wake),
        "rotor_thrust": ([4], [F] * 4, F, lambda a, b, c, d: d * ((((a * 0.5) * b) * c) * d)),
        "energy_density": ([2], [F] * 2, F, lambda a, b: b * (b * ((a * 0.5) * b))),
    },
    "workflow_engine": {
        "dag_node_ready_score": ([3], [F] * 3, F,
                                 lambda a, b, c: 1.0 if not c > 0.5 and (a <= 0 or a <= b) else 0.0),
        "retry_backoff_delay": ([4], [F] * 4, F,
                                lambda a, b, c, d: fma(0.5, d, 1.0) * rmin(c, b * E(0.693 * a))),
        "step_timeout_remaining_ms": ([3], [F] * 3, F, lambda a, b, c: c - (b - a)),
        "workflow_completion_fraction": ([3], [F] * 3, F, lambda a, b, c: div(a - c, b) if b > 0 else 1.0),
        "parallel_step_efficiency": ([3], [F] * 3, F,
                                     lambda a, b, c: need(b > 0 and c > 0) or div(a, b * c)),
        "pipeline_stage_throughput": ([3], [F] * 3, F,
                                      lambda a, b, c: need(rmax(a, b) >= 0) or zero_inf_quotient(c, rmax(a, b))),
        "dependency_resolution_order": ([3], [F] * 3, F, lambda a, b, c: need(c > 0) or div(b * a, c)),
        "conditional_branch_score": ([3], [F] * 3, F, lambda a, b, c: fma(b, a, -c)),
        "chain_output_compatibility": ([4], [F] * 4, F, lambda a, b, c, d: E(-abs(a - b)) if c == d else 0.0),
        "workflow_cost_accumulator": ([4], [F] * 4, F, lambda a, b, c, d: ((a + b) + c) + d),
    },
    "water_chemistry": {
        "ph_from_hydrogen_ion": ([1], [F], F, lambda a: -clog10(a)),
        "hydrogen_ion_from_ph": ([1], [F], F, lambda a: cpow(10.0, -a)),
        "water_hardness": ([2], [F] * 2, F, lambda a, b: fma(a, 2.497, b * 4.118)),
        "alkalinity_as_caco3": ([3], [F] * 3, F, lambda a, b, c: fma(c, 2.94, fma(a, 0.82, b * 1.67))),
        "langelier_saturation_index": ([2], [F] * 2, F, lambda a, b: a - b),
        "turbidity_ntu_to_sdd": ([1], [F], F, lambda a: div(1.13, cpow(a, 0.59))),
        "chlorine_demand": ([2], [F] * 2, F, lambda a, b: 0.0 if a - b < 0 else a - b),
        "dissolved_oxygen_deficit": ([2], [F] * 2, F, lambda a, b: 0.0 if a - b < 0 else a - b),
        "conductivity_tds": ([2], [F] * 2, F, lambda a, b: need(a >= 0 and b >= 0) or a * b),
        "bod_removal": ([2], [F] * 2, F,
                        lambda a, b: need(a > 0) or (0.0 if div(a - b, a) * 100.0 < 0 else div(a - b, a) * 100.0)),
    },
    "wood_science": {
        "moisture_content": ([2], [F] * 2, F, lambda a, b: need(b > 0) or div(a - b, b) * 100.0),
        "fiber_saturation_point": ([1], [F], F, lambda a: fma(a + -0.4, -5.0, 30.0)),
        "shrinkage_coefficient": ([3], [F] * 3, F, lambda a, b, c: need(0 < c * b) or a / (c * b)),
        "modulus_of_rupture": ([4], [F] * 4, F, rupture),
        "modulus_of_elasticity": ([5], [F] * 5, F, elasticity),
        "wood_density_at_mc": ([2], [F] * 2, F,
                               lambda a, b: need(1.0 + b / 30.0 > 0) or div(a * (1.0 + b / 100.0), 1.0 + b / 30.0)),
        "thermal_conductivity_wood": ([2], [F] * 2, F, lambda a, b: (a * 1.864e-05) * fma(0.024, b, 1.0)),
        "charring_rate": ([2], [F] * 2, F, lambda a, b: need(a >= 0 and b >= 0) or cpow(a, 0.813) * b),
        "section_modulus": ([2], [F] * 2, F, lambda a, b: need(a >= 0 and b >= 0) or (b * (b * a)) / 6.0),
        "wood_hardness_janka": ([1], [F], F, lambda a: fma(a, a * 6139.0, a * -766.0) + 35.0),
    },
    "weight_loader": {
        "shard_offset_bytes": ([3], [F] * 3, F, lambda a, b, c: (a * b) * c),
        "safetensors_header_size": ([2], [F] * 2, F, lambda a, b: (b + 64.0) * a),
        "gguf_quantized_block_size": ([2], [F] * 2, F, lambda a, b: ftrunc((a * b) * 0.125 + 0.5) + 2.0),
        "hf_model_index_shards": ([3], [F] * 3, F,
                                  lambda a, b, c: need(b > 0) or trunc0(div(fma(a, c, b) - 1.0, b))),
        "checkpoint_resume_step": ([2], [F] * 2, F, lambda a, b: b),
        "adapter_merge_ratio": ([3], [F] * 3, F, lambda a, b, c: fma(b, c, (1.0 - c) * a)),
        "lazy_load_priority": ([3], [F] * 3, F, lazy),
        "partial_load_coverage": ([2], [F] * 2, F, lambda a, b: need(b > 0) or a / b),
        "weight_diff_norm": ([2], [F] * 2, F, lambda a, b: (a - b) * (a - b)),
        "weight_hash_verify": ([3], [F] * 3, F, lambda a, b, c: fma(c, a, trunc0(fma(10000.0, b, 0.5)))),
    },
    "virology": {
        "basic_reproduction_number": ([3], [F] * 3, F, lambda p, c, d: need(0 <= p <= 1) or (d * p) * c),
        "viral_doubling_time": ([1], [F], F, lambda r: nonneg_quotient(0.6931471805599453, r)),
        "herd_immunity_threshold_viro": ([1], [F], F, lambda r: 1.0 - 1.0 / r if r > 1.0 else 0.0),
        "burst_size": ([2], [F] * 2, F, lambda v, n: need(n > 0) or v / n),
        "eclipse_period": ([2], [F] * 2, F, lambda t1, t0: need(t1 - t0 >= 0) or pos(t1 - t0)),
        "plaque_forming_units": ([3], [F] * 3, F,
                                 lambda n, d, v: need(n >= 0 and d > 0 and v > 0) or div(n, d * v)),
        "neutralisation_titre": ([1], [F], F, lambda k: epow(2.0, k)),
        "antiviral_ic50": ([4], [F] * 4, F, ic50),
        "infection_threshold": ([3], [F] * 3, F, infection),
        "virus_decay_rate": ([3], [F] * 3, F,
                             lambda a, b, c: need(a > 0 and c > 0 and b >= 0)
                             or (math.inf if b == 0 else div(clog(a / b), c))),
    },
    "viticulture": {
        "brix_to_potential_alcohol": ([1], [F], F, lambda b: b * 0.55),
        "chaptalization_sugar": ([3], [F] * 3, F, lambda t, c, v: ((t - c) * v) * 1.7),
        "fermentation_progress": ([2], [F] * 2, F, lambda i, c: div(i - c, i) * 100.0),
        "growing_degree_days_wine": ([3], [F] * 3, F, lambda a, b, base: pos((a + b) * 0.5 - base)),
        "winkler_index_daily": ([1], [F], F, lambda x: x),
        "must_volume_from_grapes": ([2], [F] * 2, F, lambda m, f: m * f),
        "ph_buffer_capacity": ([2], [F] * 2, F, lambda a, ph: div(a * 0.3, ph - 2.5)),
        "sulfite_molecular_so2": ([2], [F] * 2, F, lambda f, ph: f / (E((ph - 1.81) * LN10) + 1.0)),
        "total_acidity_as_tartaric": ([1], [F], F, lambda x: x),
        "yield_tonnes_per_hectare": ([2], [F] * 2, F, lambda kg, ha: div(kg, ha * 1000.0)),
        "vine_density": ([3], [F] * 3, F, lambda a, b, area: div(a * b, area)),
        "pruning_weight_ratio": ([2], [F] * 2, F, lambda c, p: div(c, p)),
    },
    "volcanology": {
        "vei_energy_estimate": ([1], [F], F, lambda v: epow(10.0, v + 7.0)),
        "lava_flow_velocity": ([5], [F] * 5, F,
                               lambda th, eta, h, rho, g: div(h * (h * (math.sin((th * PI) / 180.0) * (g * rho))),
                                                              eta * 3.0)),
        "magma_viscosity_estimate": ([1], [F], F, lambda x: epow(10.0, (x - 40.0) * 0.1)),
        "eruption_column_height": ([2], [F] * 2, F, lambda q, w: epow(q, 0.25) * 0.25),
        "effusion_rate": ([2], [F] * 2, F, div),
        "tephra_fallout_thickness": ([2], [F] * 2, F, div),
        "pyroclastic_flow_runout": ([2], [F] * 2, F, lambda h, f: need(h >= 0) or (h * f) * 10.0),
        "lahar_velocity": ([2], [F] * 2, F, lambda d, s: sqrt((s * 9.81) * d)),
        "caldera_collapse_volume": ([2], [F] * 2, F, lambda d, depth: ((d * 0.5) * ((d * 0.5) * PI)) * depth),
        "volcanic_gas_emission_rate": ([2], [F] * 2, F, lambda a, b: a * b),
        "recurrence_interval": ([2], [F] * 2, F, lambda n, span: need(n >= 0) or div(span, n)),
        "alert_level": ([3], [F] * 3, F, lambda a, b, c: rmax(rmax(a, b), c)),
    },
    "wastewater": {
        "bod_removal_efficiency": ([2], [F] * 2, F, lambda i, o: need(i != 0) or ((i - o) / i) * 100.0),
        "hydraulic_retention_time": ([2], [F] * 2, F, zero_inf_quotient),
        "solids_retention_time": ([6], [F] * 6, F,
                                  lambda v, x, qw, xw, qe, xe: zero_inf_quotient(x * v, fma(xw, qw, qe * xe))),
        "food_to_microorganism_ratio": ([4], [F] * 4, F,
                                        lambda q, s0, v, x: zero_inf_quotient(s0 * q, x * v)),
        "sludge_production": ([4], [F] * 4, F, lambda s, y, b, kd: fma(y, s, -(kd * b))),
        "sludge_volume_index": ([2], [F] * 2, F, lambda sv, m: zero_inf_quotient(sv * 1000.0, m)),
        "oxygen_demand": ([4], [F] * 4, F, lambda q, s0, s, f: ((s0 - s) * q) * f),
        "detention_time_settling": ([2], [F] * 2, F, zero_inf_quotient),
        "trickling_filter_efficiency": ([2], [F] * 2, F,
                                        lambda w, r: need(w >= 0)
                                        or div(1.0, fma(sqrt(div(w, 1.0 + r)), 0.4432, 1.0))),
        "ct_value": ([2], [F] * 2, F, lambda c, t: c * t),
        "chlorine_demand": ([2], [F] * 2, F, lambda d, r: d - r),
        "alkalinity_consumption": ([1], [F], F, lambda n: need(n >= 0) or n * 7.14),
    },
    "watchmaking": {
        "gear_ratio": ([2], [F] * 2, F, lambda a, b: div(b, a)),
        "gear_train_ratio": ([1], [F], F, lambda x: x),
        "balance_wheel_period": ([2], [F] * 2, F, lambda i, k: sqrt(div(i, k)) * 6.283185307179586),
        "beats_per_hour": ([1], [F], F, lambda f: (f * 3600.0) + (f * 3600.0)),
        "frequency_from_bph": ([1], [F], F, lambda b: b / 7200.0),
        "escapement_error_spd": ([2], [F] * 2, F, lambda m, n: div(m - n, n) * 86400.0),
        "mainspring_torque": ([2], [F] * 2, F, lambda r, a: r * a),
        "power_reserve_hours": ([2], [F] * 2, F, div),
        "crown_winding_turns": ([2], [F] * 2, F, lambda l, d: div(l, d * PI)),
        "jewel_count_minimum": ([1], [I], I, lambda n: need(n >= 0) or wrap64(2 * n + 1)),
        "case_diameter_mm": ([1], [F], F, lambda l: l * 2.2558),
        "water_resistance_atm": ([1], [F], F, lambda d: d / 10.0 + 1.0),
    },
    "voting": {
        "plurality_winner": ([2], [IL, I], I, plurality),
        "borda_score": ([3], [IL, I, I], I, borda),
        "approval_score": ([2], [IL, I], I, approvals),
        "condorcet_pairwise": ([2], [I, I], I, lambda a, b: 1 if a > b else -1 if a < b else 0),
        "majority_threshold": ([1], [I], I, lambda n: (need(n >= 0), wrap64(floor_div(n, 2) + 1))[1]),
        "quota_hare": ([2], [I, I], F, lambda v, s: div(float(v), float(s))),
        "quota_droop": ([2], [I, I], I, lambda v, s: wrap64(floor_div(v, wrap64(s + 1)) + 1)),
        "dhondt_divisor": ([1], [I], I, lambda s: wrap64(s + 1)),
        "sainte_lague_divisor": ([1], [I], I, lambda s: wrap64(2 * s + 1)),
        "power_index_banzhaf": ([3], [I, I, I], F, lambda a, b, t: div(float(wrap64(a - b)), float(t))),
        "spoiler_effect": ([2], [I, I], B, lambda a, b: a != b),
    },
}


model = typed_formulas_model(MODULES)


def references(c):
    """The runtime's x^y agrees with the C library's to 1e-9 relative on the
    values the cases use (the runtime's own routine is exact in the model)."""
    for x, y in [(2.0, 3.0), (2.0, -1.0), (2.0, 0.5), (10.0, 7.0), (10.0, 2.0), (10.0, 0.1), (10000.0, 0.25),
                 (2.0, 10.5), (10.0, -1.5), (2.0, 1023.0), (0.5, 0.25)]:
        got, ref = epow(x, y), math.pow(x, y)
        c.true("pow(%r, %r) within 1e-9 of the C library" % (x, y), abs(got - ref) <= 1e-9 * abs(ref), got, ref)


def case_file(module):
    return os.path.join(TESTS_DIR, "library", "s026", module + ".cases")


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
