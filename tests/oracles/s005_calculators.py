#!/usr/bin/python3
"""The five calculator modules of worker_s005 (dendrochronology,
demographics, diffusion_models, dentistry, dendrology), modelled from their
documented formulas with Python floats: fused multiply-adds exactly through
fractions (signed zeros kept), the runtime's e^x and x^y from simcore, cos
and sqrt from the C library (math), Int sums exact (refused past the Int range).

Run with no arguments: it checks the exponential and power models against
the C library at 1e-9 relative, then replays
tests/library/s005/<module>.cases and checks every ok, nonfinite, generic,
arity and unknown expectation against the model. With --fill <file>, it
writes the model's expectation after each call whose expectation line is a
lone "?" (a drafting aid; review what it writes).
"""
import math
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from checks import Checker, Refused, TESTS_DIR, decode_typed, div, fill_cases, replay_cases, split_tokens  # noqa: E402
from s020_formulas import fma  # noqa: E402
from science_formulas import F, I, rmin, sqrt  # noqa: E402
from simcore import eexp, epow  # noqa: E402

PI = 3.141592653589793


def nonneg(x):
    """A negative count or size is refused, passed through otherwise."""
    if x < 0:
        raise Refused()
    return x


def pos_div(a, b):
    """a / b; a b at or below zero is refused."""
    if not b > 0:
        raise Refused()
    return div(a, b)


def scaled(a, b, scale):
    """(a / b) * scale; a b at or below zero is refused."""
    return pos_div(a, b) * scale


# dendrochronology
def standardise(w, a, k, t):
    if a <= 0:
        raise Refused()  # no growth curve
    return div(w, a * eexp(t * -k))


def crossdating(r, n):
    q = r * r
    if n <= 2.0 or q > 1.0:
        raise Refused()  # too few years, or no correlation
    return div(r * sqrt(n - 2), sqrt(1 - q))


def eps_signal(r, n):
    p = r * n
    return pos_div(p, (1 - r) + p)


# diffusion_models
def ccos(x):
    """The C library's cos: NaN for an infinite or NaN argument."""
    return math.cos(x) if math.isfinite(x) else math.nan


def cos2(u):
    c = ccos((u * PI) * 0.5)
    return c * c


def cosine_schedule(t, steps, s):
    ut = div(div(t, steps) + s, s + 1)
    u0 = div(s, s + 1)
    q = div(cos2(ut), cos2(u0))
    return 1.0 if 1.0 < q else q


def open_unit(*xs):
    if not all(0 < x < 1 for x in xs):
        raise Refused()  # a signal fraction outside (0, 1)


def reverse_mean(xt, e, a, ab, b):
    if a <= 0 or ab >= 1:
        raise Refused()
    return div(1, sqrt(a)) * fma(-e, div(b, sqrt(1 - ab)), xt)


def posterior_variance(b, ab, abp):
    open_unit(ab)
    return b * div(1 - abp, 1 - ab)


def ddim(xt, e, ab, abp, eta):
    open_unit(ab)
    if not 0 < abp <= 1:
        raise Refused()  # alpha_bar_prev outside (0, 1]
    x0 = div(xt - e * sqrt(1 - ab), sqrt(ab))
    sigma = sqrt(div(1 - abp, 1 - ab) * (1 - div(ab, abp))) * eta
    return fma(e, sqrt(fma(-sigma, sigma, 1 - abp)), x0 * sqrt(abp))


def to_x0(xt, e, ab):
    return div(fma(-sqrt(1 - ab), e, xt), sqrt(ab)) if ab > 0 else pos_div(0.0, ab)


# dendrology
def sin_series(x):
    x2 = x * x
    return x * ((1 - x2 / 6) + (x2 * x2) / 120)


def cos_series(x):
    x2 = x * x
    return (x2 * -0.5 + 1) + (x2 * x2) / 24


def tan_series(x):
    x2 = x * x
    return div(x * ((x2 / -6 + 1) + (x2 * x2) / 120), cos_series(x) + 1e-15)


def height(dist, top, base):
    return (tan_series((top * PI) / 180) + tan_series((base * PI) / 180)) * dist


# dentistry
def dmft(d, m, f):
    """An exact sum of counts: a negative count or a sum past the Int range is refused."""
    if min(d, m, f) < 0 or d + m + f > 2 ** 63 - 1:
        raise Refused()
    return d + m + f


# module -> function -> (argument kinds, result kind, formula)
MODULES = {
    "dendrochronology": {
        "ring_width_index": ([F] * 2, F, pos_div),
        "basal_area_increment": ([F] * 2, F, lambda big, r: fma(big, big, -(r * r)) * PI),
        "standardise_negative_exp": ([F] * 4, F, standardise),
        "sensitivity_coefficient": ([F] * 2, F, lambda x0, x1: pos_div(x1, x0)),
        "first_order_autocorrelation": ([F] * 4, F, lambda _a, _b, x2, x3: pos_div(x2, x3)),
        "expressed_population_signal": ([F] * 2, F, eps_signal),
        "signal_free_mean": ([F] * 2, F, lambda x, w: fma(-w, x - 1, x)),
        "pointer_year_threshold": ([F] * 3, F, lambda m, s, c: fma(-c, s, m)),
        "crossdating_t_value": ([F] * 2, F, crossdating),
        "temperature_response": ([F] * 5, F, lambda x0, x1, *_: pos_div(x0, x1)),
    },
    "demographics": {
        "crude_birth_rate": ([F] * 2, F, lambda b, p: scaled(b, p, 1000.0)),
        "crude_death_rate": ([F] * 2, F, lambda d, p: scaled(d, p, 1000.0)),
        "natural_increase_rate": ([F] * 2, F, lambda a, b: a - b),
        "total_fertility_rate": ([F] * 2, F, lambda a, b: b * a),
        "infant_mortality_rate": ([F] * 2, F, lambda d, b: scaled(d, b, 1000.0)),
        "life_expectancy_approx": ([F] * 2, F, pos_div),
        "dependency_ratio": ([F] * 3, F, lambda y, o, w: scaled(o + y, w, 100.0)),
        "sex_ratio": ([F] * 2, F, lambda m, f: scaled(m, f, 100.0)),
        "population_growth_rate": ([F] * 4, F, lambda b, d, g, p: scaled((b - d) + g, p, 100.0)),
        "doubling_time": ([F], F, lambda r: pos_div(70.0, r)),
        "urbanization_rate": ([F] * 2, F, lambda u, t: scaled(u, t, 100.0)),
        "median_age_estimate": ([F] * 2, F, lambda q0, q1: fma(q1 / 100, -10.0, fma(1 - q0 / 100, 50.0, 15.0))),
    },
    "diffusion_models": {
        "linear_beta_schedule": ([F] * 4, F, lambda t, n, b0, b1: b0 + div((b1 - b0) * t, n)),
        "cosine_beta_schedule": ([F] * 3, F, cosine_schedule),
        "alpha_from_beta": ([F] * 2, F, lambda b, abp: (1 - b) * abp),
        "forward_diffusion_sample": ([F] * 3, F, lambda x0, e, ab: fma(sqrt(ab), x0, sqrt(1 - ab) * e)),
        "ddpm_reverse_mean": ([F] * 5, F, reverse_mean),
        "ddpm_posterior_variance": ([F] * 3, F, posterior_variance),
        "ddim_step": ([F] * 5, F, ddim),
        "noise_prediction_to_x0": ([F] * 3, F, to_x0),
        "snr": ([F], F, lambda ab: div(ab, 1 - ab)),
        "edm_preconditioning": ([F] * 2, F, lambda s, sd: div(sd * sd, fma(s, s, sd * sd))),
    },
    "dentistry": {
        "dmft_index": ([I] * 3, I, dmft),
        "dmft_prevalence": ([I] * 2, F, lambda a, e: scaled(float(a), float(e), 100)),
        "plaque_index_score": ([F, I], F, lambda s, n: pos_div(s, float(n))),
        "gingival_index": ([F, I], F, lambda s, n: pos_div(s, float(n))),
        "attachment_loss": ([F] * 2, F, lambda a, b: a + b),
        "bone_loss_percentage": ([F] * 2, F, lambda a, b: pos_div(a - b, a) * 100),
        "fluoride_concentration_ppm": ([F] * 2, F, pos_div),
        "anesthesia_dose_mg": ([F] * 3, F, lambda a, b, c: (a * b) * c),
        "max_anesthesia_dose": ([F] * 2, F, lambda a, b: a * b),
        "restoration_longevity_estimate": ([F] * 2, F, lambda a, b: (a * 10) * pos_div(1, b)),
        "tooth_surface_area_estimate": ([I, F], F, lambda n, a: float(nonneg(n)) * a),
        "treatment_cost_estimate": ([I, F, F], F, lambda n, a, b: (float(nonneg(n)) * a) * b),
    },
    "dendrology": {
        "tree_height_from_hypsometer": ([F] * 3, F, height),
        "sin_approx": ([F], F, sin_series),
        "cos_approx": ([F], F, cos_series),
        "crown_area": ([F] * 2, F, lambda a, b: (a * PI) * b),
        "crown_competition_factor": ([F] * 2, F, lambda d, n: epow(d, 1.7) * (nonneg(n) * 0.001257)),
        "stem_taper_percentage": ([F] * 2, F, lambda a, b: pos_div(b, a)),
        "heartwood_ratio": ([F] * 2, F, lambda a, b: pos_div(a, b) * div(a, b)),
        "sapwood_area_from_dbh": ([F] * 2, F, lambda d, k: epow(d, 1.8) * k),
        "root_biomass_allometric": ([F], F, lambda d: (epow(d, 2.42) * 0.0673) * 0.26),
        "leaf_biomass_allometric": ([F] * 2, F, lambda d, h: sqrt(nonneg(h)) * (epow(d, 1.6) * 0.11)),
        "tree_age_from_rings": ([F] * 2, F, lambda a, b: a + b),
        "foliar_nitrogen_content": ([F] * 2, F, pos_div),
    },
}


def decode(kind, token):
    """One argument read strictly: a Float64 a finite JSON number, an Int the
    whole number its token is (a fraction cut toward zero) within Int64."""
    return decode_typed({F: "F", I: "I"}[kind], token)


def model(module, function, args_text):
    """The expectation line the model derives for one call."""
    table = MODULES[module]
    if function not in table:
        return "unknown"
    kinds, result, f = table[function]
    tokens = split_tokens(args_text)
    if len(tokens) != len(kinds):
        return "arity %d %d" % (len(tokens), len(kinds))
    try:
        values = [decode(k, t) for k, t in zip(kinds, tokens)]
    except Refused:
        return "generic"
    try:
        out = f(*values)
    except OverflowError:
        out = math.inf
    except Refused:
        return "generic"
    if result == I:
        return "ok %d" % out
    out = float(out)
    return "ok " + repr(out) if math.isfinite(out) else "nonfinite"


def references(c):
    """The runtime's e^x, as modelled, within 1e-9 relative of the C
    library's, and its fractional powers e^(y ln x) within 4e-9 (ln's
    absolute error of about 1.2e-9 scaled by y up to 2.42)."""
    def close(name, got, ref, rel=1e-9):
        c.true(name, abs(got - ref) <= rel * abs(ref), got, ref)
    for x in (-700.0, -35.5, -0.5, -1e-3, 0.25, 3.0, 88.0, 700.0):
        close("exp %g" % x, eexp(x), math.exp(x))
    for d in (0.5, 2.0, 10.0, 20.0, 37.5, 1e3):
        for y in (1.6, 1.7, 1.8, 2.42):
            close("pow %g %g" % (d, y), epow(d, y), math.pow(d, y), 4e-9)


def case_file(module):
    return os.path.join(TESTS_DIR, "library", "s005", module + ".cases")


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
