#!/usr/bin/python3
"""The six formula modules of worker_s003 (compiler_theory, combustion,
contrastive_learning, concrete, composites, continuous_batching), modelled
from their documented formulas with Python floats and integers: fused
multiply-adds exactly through fractions, the runtime's ln and e^x from
simcore, sqrt from the C library, Int arithmetic as Python integers reduced
to 64 bits, floor quotients by //.

Run with no arguments: it replays tests/library/s003/<module>.cases and checks
every ok, nonfinite, generic, arity and unknown expectation against the model.
With --fill <file>, it writes the model's expectation after each call whose
expectation line is a lone "?" (a drafting aid; review what it writes).
"""
import math
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from checks import Refused, Checker, TESTS_DIR, decode_typed, div, fill_cases, replay_cases  # noqa: E402
from simcore import eexp, eln, fma, split_array  # noqa: E402

NAN = math.nan
F, B, I, L = "f", "b", "i", "l"  # Float64, Bool, Int and List[Int]


def sqrt(x):
    return math.sqrt(x) if x >= 0 else NAN


def rmin(a, b):
    """The runtime's min: a tie or a NaN answers b."""
    return a if a < b else b


def rmax(a, b):
    return a if a > b else b


def tiny(x):
    return abs(x) < 1e-30


def wrap(n):
    """An integer reduced to 64-bit two's complement."""
    n &= (1 << 64) - 1
    return n - (1 << 64) if n >> 63 else n


def pow_e_ln(x, y):
    """x^y as e^(y ln x); a NaN exponent counts as the upper clamp end."""
    return eexp(rmin(y * eln(x), 709.437))


def whole(q):
    """The quotient truncated toward zero; a zero is +0.0."""
    return float(math.trunc(q)) if math.isfinite(q) else q


# compiler_theory

def latency_sum(values, count):
    if count < 0:
        raise Refused()  # a negative count
    if count <= 0:
        return 0
    if count > len(values):
        raise Refused()
    return wrap(sum(values[:count]))


def unroll(iterations, cost, factor):
    q = 0
    if factor != 0:
        s = wrap(iterations + factor - 1)
        q = s // factor
        if q >= 2 ** 63:
            raise Refused()
    return wrap(cost * (iterations - q))


# combustion

def stoich(c, h, o):
    return div(fma(div(c, 12), 32, (h * 0.25) * 32) - o, 0.233)


def refuse_if(cond):
    if cond:
        raise Refused()


def nonneg(*xs):
    refuse_if(any(x < 0 for x in xs))


def positive(*xs):
    refuse_if(any(x <= 0 for x in xs))  # a NaN passes, to surface as non-finite


def flame_speed(s0, rt, rp, al, be):
    if (rt < 0 and al != 0) or (rp < 0 and be != 0):
        raise Refused()  # a negative ratio under a power
    return (s0 * pow_e_ln(rt, al)) * pow_e_ln(rp, be)


def heat_release(p, v, gamma, dv, dp):
    if p < 0:
        raise Refused()  # a negative absolute pressure
    g1 = gamma - 1
    return fma(dv, div(gamma, g1) * p, (div(1, g1) * v) * dp)


# contrastive_learning

def simclr_score(a, b, c, d):
    n = b * c
    if not (n == 0 and b > 0 and c > 0):  # two positive norms whose product underflows divide
        positive(n)
    positive(d)
    return div(div(a, n), d)


def barlow(a, b, c, d, e, f, g):
    positive(f, g, c)
    return div(div(a - d, f) * div(b - e, g), c)


def vicreg_cov(a, b, c):
    q = div(a, sqrt(b + 0.0001) * sqrt(c + 0.0001))
    return q * q


# composites

def fibre_fraction(a, b, c, d):
    positive(b, d)
    v = div(a, b)
    s = v + div(c, d)
    positive(s)
    return div(v, s)


def inverse_mix(a, b, c):
    positive(b, c)
    s = div(a, b) + div(1 - a, c)
    positive(s)
    return div(1, s)


def halpin_tsai(a, b, c, d):
    positive(c)
    r = div(b, c)
    s = r + d
    positive(s)
    eta = div(r - 1, s)
    den = fma(-eta, a, 1)
    positive(den)
    num = fma(eta * d, a, 1)
    return div(num * c, den)


def nonneg_div(a, b):
    nonneg(b)
    return div(a, b)


def positive_div(a, b):
    positive(b)
    return div(a, b)


# module -> function -> (accepted counts, argument kinds, result kind, formula)
MODULES = {
    "compiler_theory": {
        "is_terminal": ([1], [I], B, lambda k: k == 0),
        "is_nonterminal": ([1], [I], B, lambda k: k == 1),
        "first_follow_conflict": ([2], [B, B], B, lambda a, b: a and b),
        "lr_shift_reduce_conflict": ([2], [B, B], B, lambda a, b: a and b),
        "reduce_reduce_conflict": ([2], [B, B], B, lambda a, b: a and b),
        "grammar_is_ambiguous": ([2], [B, B], B, lambda a, b: a or b),
        "ast_depth": ([2], [I, I], I, lambda l, r: wrap(max(l, r) + 1)),
        "ast_node_count": ([2], [I, I], I, lambda l, r: wrap(l + r + 1)),
        "register_pressure": ([3], [I] * 3, I, lambda a, b, c: wrap(a + b - c)),
        "instruction_latency_sum": ([2], [L, I], I, latency_sum),
        "basic_block_throughput": ([2], [I, I], F, lambda a, b: div(float(a), float(b))),
        "loop_unroll_benefit": ([3], [I] * 3, I, unroll),
    },
    "combustion": {
        "adiabatic_flame_temp_estimate": ([4], [F] * 4, F, lambda t0, q, m, c: t0 + div(q, c * m)),
        "brake_specific_fuel_consumption": ([2], [F] * 2, F, div),
        "carnot_efficiency": ([2], [F] * 2, F, lambda th, tc: 1 - div(tc, th)),
        "combustion_efficiency": ([2], [F] * 2, F, div),
        "equivalence_ratio": ([2], [F] * 2, F, lambda a, b: div(b, a)),
        "excess_air_percentage": ([1], [F], F, lambda phi: (div(1, phi) - 1) * 100),
        "flame_speed_laminar": ([5], [F] * 5, F,
                                lambda s0, rt, rp, al, be: flame_speed(s0, rt, rp, al, be)),
        "heat_release_rate": ([5], [F] * 5, F, heat_release),
        "lower_heating_value_methane": ([0], [], F, lambda: 50.0),
        "nox_formation_rate": ([2], [F] * 2, F, lambda t, k: eexp(div(-38000.0, t)) * k),
        "stoichiometric_air_fuel_ratio": ([3], [F] * 3, F, stoich),
        "thermal_efficiency": ([2], [F] * 2, F, div),
    },
    "contrastive_learning": {
        "infonce_loss": ([2], [F] * 2, F, lambda a, b: positive(b) or eln(b) - a),
        "simclr_positive_score": ([4], [F] * 4, F, simclr_score),
        "simclr_temperature_scale": ([2], [F] * 2, F, positive_div),
        "triplet_margin_loss": ([3], [F] * 3, F, lambda a, b, c: rmax(0.0, (a - b) + c)),
        "nt_xent_denominator_term": ([2], [F] * 2, F, lambda a, b: eexp(positive_div(a, b))),
        "moco_momentum_update": ([3], [F] * 3, F, lambda a, b, c: fma(a, c, (1 - c) * b)),
        "byol_ema_update": ([3], [F] * 3, F, lambda a, b, c: fma(a, c, (1 - c) * b)),
        "vicreg_variance_loss": ([2], [F] * 2, F, lambda a, b: rmax(0.0, b - sqrt(a + 0.0001))),
        "vicreg_covariance_term": ([3], [F] * 3, F, vicreg_cov),
        "barlow_twins_cross_corr": ([7], [F] * 7, F, barlow),
    },
    "concrete": {
        "water_cement_ratio": ([2], [F] * 2, F, div),
        "compressive_strength_abrams": ([3], [F] * 3, F, lambda a, b, c: eexp((-b) * c) * a),
        "cement_content": ([2], [F] * 2, F, div),
        "aggregate_volume": ([4], [F] * 4, F, lambda a, b, c, d: ((a - b) - c) + (a * d) / -100),
        "slump_estimate": ([1], [F], F, lambda a: rmax(0.0, (a - 0.3) * 300)),
        "maturity_nurse_saul": ([3], [F] * 3, F, lambda a, b, c: 0.0 if b - c < 0 else (b - c) * a),
        "modulus_of_elasticity": ([1], [F], F, lambda a: nonneg(a) or sqrt(a) * 4700),
        "splitting_tensile_strength": ([1], [F], F, lambda a: nonneg(a) or sqrt(a) * 0.56),
        "drying_shrinkage_estimate": ([2], [F] * 2, F, lambda a, b: ((a - 0.2) * 0.001) * (1 - b / 100)),
        "carbonation_depth": ([2], [F] * 2, F, lambda a, b: nonneg(b) or (0.0 if b == 0 else sqrt(b) * a)),
        "rebar_development_length": ([3], [F] * 3, F,
                                     lambda a, b, c: nonneg(c) or div(a * b, sqrt(c) * 2.24)),
        "concrete_density_estimate": ([4], [F] * 4, F, lambda a, b, c, d: ((a + b) + c) * (1 - d / 100)),
    },
    "composites": {
        "rule_of_mixtures_modulus": ([3], [F] * 3, F, lambda a, b, c: fma(a, b, (1 - a) * c)),
        "composite_density": ([3], [F] * 3, F, lambda a, b, c: fma(a, b, (1 - a) * c)),
        "fiber_volume_fraction": ([4], [F] * 4, F, fibre_fraction),
        "inverse_rule_of_mixtures": ([3], [F] * 3, F, inverse_mix),
        "laminate_thickness": ([2], [F] * 2, F, lambda a, b: a * b),
        "specific_stiffness": ([2], [F] * 2, F, nonneg_div),
        "specific_strength": ([2], [F] * 2, F, nonneg_div),
        "halpin_tsai": ([4], [F] * 4, F, halpin_tsai),
        "critical_fiber_length": ([3], [F] * 3, F, lambda a, b, c: nonneg(c) or div(a * b, 2 * c)),
        "shear_lag_stress_transfer": ([3], [F] * 3, F, lambda a, b, c: ((b * c) * 0.5 + 1) * a),
        "impact_energy_charpy": ([2], [F] * 2, F, nonneg_div),
        "void_content": ([2], [F] * 2, F, lambda a, b: positive_div(a - b, a) * 100),
    },
    "continuous_batching": {
        "iteration_level_batch_size": ([2], [F] * 2, F, lambda a, b: whole(nonneg_div(a, b))),
        "preemption_score": ([3], [F] * 3, F, lambda a, b, c: positive_div(c, (b + 1) * a)),
        "admission_control_accept": ([3], [F] * 3, F, lambda a, b, c: 1.0 if a <= (1 - c) * b else 0.0),
        "chunked_prefill_chunks": ([2], [F] * 2, F, lambda a, b: whole(positive_div((b + a) - 1, b))),
        "decode_throughput_tokens": ([2], [F] * 2, F, lambda a, b: nonneg(b) or div(a, b / 1000)),
        "streaming_first_token_latency": ([2], [F] * 2, F, nonneg_div),
        "sequence_completion_fraction": ([2], [F] * 2, F, positive_div),
        "head_of_line_blocking_score": ([2], [F] * 2, F, positive_div),
        "beam_memory_per_request": ([6], [F] * 6, F, lambda a, b, c, d, e, f: (((((2 * b) * c) * d) * e) * f) * a),
        "batching_efficiency": ([2], [F] * 2, F, lambda a, b: rmin(1.0, positive_div(a, b))),
    },
}


def decode(kind, token):
    """One argument read strictly, as the library's binder reads its kind."""
    return decode_typed({B: "B", I: "I", L: "N", F: "F"}[kind], token)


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
        out = f(*[decode(k, t) for k, t in zip(kinds, tokens)])
    except Refused:
        return "generic"
    if result == B:
        return "ok " + ("true" if out else "false")
    if result == I:
        return "ok %d" % out
    out = float(out)
    return "ok " + repr(out) if math.isfinite(out) else "nonfinite"


def case_file(module):
    return os.path.join(TESTS_DIR, "library", "s003", module + ".cases")


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "--fill":
        fill_cases(sys.argv[2], model)
        return
    c = Checker()
    replay_cases(c, MODULES, case_file, model)
    c.finish()


if __name__ == "__main__":
    main()
