#!/usr/bin/python3
"""The ten formula modules of worker_s020 (scheduler_ops, scipy_stats_ops,
scipy_optimize_ops, security_governance, semiconductors, rheology,
seismology, sedimentology, rubber, robotics), modelled from their documented
formulas with Python floats: fused multiply-adds exactly through fractions,
the runtime's ln, e^x and powers from simcore, sin, cos, acos and sqrt from
the C library (math). The densities are first checked against SciPy.

Run with no arguments: it replays tests/library/s020/<module>.cases and checks
every ok, nonfinite, generic, arity and unknown expectation against the model.
With --fill <file>, it writes the model's expectation after each call whose
expectation line is a lone "?" (a drafting aid; review what it writes).
"""
import math
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from checks import Checker, Refused, TESTS_DIR, div, fill_cases, replay_cases, split_tokens  # noqa: E402
from science_formulas import F, decode, rmax, rmin, sqrt  # noqa: E402
from simcore import eexp, eln, epow  # noqa: E402
from simcore import fma as _fma  # noqa: E402

LN10 = 2.3025850927331404
LN2 = 0.6931471805599453
NAN = math.nan


def fma(a, b, c):
    """a*b + c with one rounding and IEEE signed zeros: an exact zero is -0.0
    only when the product is a negative zero and c is -0.0."""
    r = _fma(a, b, c)
    if r == 0 and math.isfinite(r):
        p = float(a) * float(b)
        neg = p == 0 and math.copysign(1, p) < 0 and c == 0 and math.copysign(1, c) < 0
        return -0.0 if neg else 0.0
    return r


def log10(x):
    return div(eln(x), LN10)


def exp10(x):
    """10^x with a NaN exponent counted as the upper clamp end."""
    return eexp(rmin(x * LN10, 709.437))


def refuse_if(cond):
    if cond:
        raise Refused()


def positive_div(a, b):
    """a / b, refused for a divisor at or below 0."""
    refuse_if(b <= 0)
    return div(a, b)


def nonzero_div(a, b):
    """a / b, refused for a divisor of 0."""
    refuse_if(b == 0)
    return div(a, b)


def rheology_power_law(k, g, n):
    refuse_if(k < 0 or g < 0 or n < 0)
    if k == 0:
        return 0.0  # no consistency: no viscosity at any rate
    return epow(g, n - 1) * k


def rheology_reynolds(rho, v, d, k, n):
    refuse_if(d <= 0 or k <= 0 or n < 0)
    return div(epow(d, n) * (epow(v, 2 - n) * rho), k)


def rheology_creep(j, t, lam):
    refuse_if(lam < 0)
    return j if lam == 0 else j * (1 - eexp(div(-t, lam)))


def rheology_relaxation(g, t, lam):
    refuse_if(lam < 0)
    return 0.0 if lam == 0 else g * eexp(div(-t, lam))


def rheology_arrhenius(a, ea, t):
    refuse_if(a < 0 or t <= 0)
    return a * eexp(div(ea, t * 8.314))


# scheduler_ops
def timeout_score(e, t, base):
    refuse_if(t <= 0)
    r = rmin(1.0, div(e, t))
    return fma(r, r, 1.0) * base


def steal(own, other, th):
    if own <= 0:
        return 1.0 if other > 0 else 0.0
    return 1.0 if div(other, own) > th else 0.0


def wait(req, avail, rate):
    d = req - avail
    if d <= 0:
        return 0.0
    if rate <= 0:
        raise Refused()  # never filled
    return div(d, rate)


# scipy_stats_ops
def normal_pdf(x, mu, s):
    refuse_if(s <= 0)
    z = div(x - mu, s)
    return div(eexp(z * (z * -0.5)), s * 2.5066282746310002)


def normal_cdf(x, mu, s):
    refuse_if(s < 0)
    if s == 0:
        return 1.0 if x >= mu else 0.0
    z = div(x - mu, s)
    a = 0.7978845608 * z * (1 + 0.044715 * (z * z))
    if a > 20:
        return 1.0
    if a < -20:
        return 0.0
    e = eexp(2 * a)
    return (div(e - 1, e + 1) + 1) * 0.5


def t_pdf(t, nu):
    refuse_if(nu <= 0)
    return eexp((nu + 1) * -0.5 * eln(div(t * t, nu) + 1))


def chi2(x, k):
    refuse_if(k <= 0)
    if x < 0:
        return 0.0
    if x == 0:
        # x^(k/2 - 1) at 0
        return 1.0 if k == 2 else (math.inf if k < 2 else 0.0)
    return eexp(fma(k * 0.5 - 1, eln(x), -0.5 * x))


def expo(x, lam):
    refuse_if(lam <= 0)
    if x < 0:
        return 0.0
    return lam * eexp(-lam * x)


def poisson(k, lam):
    if lam < 0:
        raise Refused()
    if k < 0:
        return -math.inf  # ln 0
    if k == 0:
        return 0.0 if lam == 0 else -lam
    if lam == 0:
        return -math.inf
    return fma(eln(lam), k, -lam) - (fma(k, eln(k), -k) + 0.5 * eln(6.283185307 * k))


def beta_pdf(x, a, b):
    refuse_if(a <= 0 or b <= 0)
    if x <= 0 or x >= 1:
        return 0.0
    return eexp(fma(a - 1, eln(x), (b - 1) * eln(1 - x)))


def gamma_pdf(x, k, th):
    refuse_if(k <= 0 or th <= 0)
    if x <= 0:
        return 0.0
    return eexp(fma(k - 1, eln(x), -(x * th)))


def logistic(x, mu, s):
    refuse_if(s <= 0)
    e = eexp(div(-(x - mu), s))
    return div(e, (e + 1) * (s * (e + 1)))


def weibull(x, k, lam):
    refuse_if(k <= 0 or lam <= 0)
    if x < 0:
        return 0.0
    if x == 0:
        return math.inf if k < 1 else (div(1, lam) if k == 1 else 0.0)
    lr = eln(div(x, lam))
    return eexp(fma(lr, k - 1, -eexp(k * lr))) * div(k, lam)


# scipy_optimize_ops
def secant(x0, x1, f0, f1):
    w = f1 - f0
    refuse_if(w == 0)
    return x1 - div((x1 - x0) * f1, w)


def golden(lo, hi, sel):
    u = (hi - lo) * 0.6180339887498949
    return hi - u if sel > 0.5 else lo + u


# security_governance
def dp_noise(d, eps, delta):
    if eps <= 0 or delta <= 0:
        raise Refused()  # unbounded noise
    q = div(1.25, delta)
    lq = eln(q)
    return div(d * sqrt(lq + lq), eps)


def retention(t, period):
    refuse_if(period <= 0)
    x = div(t, period)
    return 0.0 if x >= 1 else 1 - x


def output_safety(a, b, c):
    s = fma(1 - c, 0.2, fma(a, 0.5, b * 0.3))
    return 0.0 if s < 0 else rmin(1.0, s)


# semiconductors
def not_negative(x):
    refuse_if(x < 0)
    return x


def junction(c0, v, vbi, m):
    refuse_if(vbi == 0)
    x = 1 - div(v, vbi)
    if x <= 0:
        return math.inf  # at or past the built-in potential: no finite value
    p = eexp(m * eln(x))
    return math.inf if p == 0 else div(c0, p)


# seismology
def epicenter(t, vp, vs):
    den = div(1, vs) - div(1, vp)
    refuse_if(den == 0 or den != den)
    return div(t, den)


# sedimentology
def stokes(d, rs, r, nu):
    den = r * (nu * 18)
    refuse_if(den <= 0)
    return div(d * (d * ((rs - r) * 9.81)), den)


def shields(tau, d, rs, r):
    den = ((rs - r) * 9.81) * d
    refuse_if(den <= 0)
    return div(tau, den)


def rouse(ca, a, z, p, h):
    refuse_if(not (0 <= z <= h) or not (0 < a < h) or p < 0)
    r = div(a * (h - z), z * (h - a))
    return epow(r, p) * ca


def grain_phi(d):
    refuse_if(d < 0)
    return math.inf if d == 0 else div(eln(d), -0.6931471805599453)


def skew(p84, p16, p50, p95, p5):
    i, o = p84 - p16, p95 - p5
    refuse_if(i == 0 or o == 0)
    return div((p84 + p16) - (p50 + p50), i + i) + div((p95 + p5) - (p50 + p50), o + o)


# robotics
def ik(l1, l2, x, y):
    num = fma(-l2, l2, fma(-l1, l1, fma(x, x, y * y)))
    c = div(num, (l1 + l1) * l2)
    if c > 1:
        c = 1.0
    if c < -1:
        c = -1.0
    return NAN if c != c else math.acos(c)


MODULES = {
    "scheduler_ops": {
        "priority_fair_score": (3, lambda a1, a2, a3: fma(a3, a1, a2)),
        "weighted_fair_queue_credit": (3, lambda a1, a2, a3: fma(a3, a2, a1)),
        "backpressure_load_factor": (2, lambda l, c: 1.0 if c <= 0 else rmin(1.0, div(l, c))),
        "token_bucket_tokens": (4, lambda t, r, e, c: rmin(c, fma(r, e, t))),
        "rate_limiter_wait_time": (3, wait),
        "work_stealing_threshold": (3, steal),
        "request_timeout_score": (3, timeout_score),
        "pipeline_stage_utilization": (2, lambda b, c: rmin(1.0, positive_div(b, c))),
        "latency_sla_headroom": (4, lambda a1, a2, a3, a4: fma(-a4, a3, a1 - a2)),
        "exponential_backoff_delay": (4, lambda a, b, c, j: (j + 1.0) * rmin(c, b * eexp(a * LN2))),
    },
    "scipy_stats_ops": {
        "normal_pdf": (3, normal_pdf),
        "normal_cdf_approx": (3, normal_cdf),
        "t_distribution_pdf": (2, t_pdf),
        "chi2_pdf": (2, chi2),
        "exponential_pdf": (2, expo),
        "poisson_pmf": (2, poisson),
        "beta_pdf_unnorm": (3, beta_pdf),
        "gamma_pdf_unnorm": (3, gamma_pdf),
        "logistic_pdf": (3, logistic),
        "weibull_pdf": (3, weibull),
    },
    "scipy_optimize_ops": {
        "bfgs_hessian_update_term": (3, lambda _a, _b, c: div(1, c) if c > 0 else 0.0),
        "conjugate_gradient_beta_fr": (2, lambda a, b: div(a, b) if b > 0 else 0.0),
        "conjugate_gradient_beta_pr": (3, lambda a, b, c: div(a * (a - b), c) if c > 0 else 0.0),
        "armijo_condition": (5, lambda f1, f0, c, s, g: 1.0 if f1 <= fma(s, g * c, f0) else 0.0),
        "wolfe_curvature_condition": (3, lambda g1, c, g0: 1.0 if abs(g1) <= abs(g0 * c) else 0.0),
        "golden_section_midpoint": (3, golden),
        "newton_step": (2, lambda f, d: nonzero_div(-f, d)),
        "secant_step": (4, secant),
        "bisection_midpoint": (2, lambda a, b: (a + b) * 0.5),
        "trust_region_step_norm": (3, lambda g, c, r: r if c <= 0 else rmin(r, div(g, c))),
    },
    "security_governance": {
        "model_provenance_hash": (4, lambda a, b, c, d: (fma(a, 1000003, b * 999983) + c) + d),
        "prompt_policy_score": (3, lambda a, b, c: rmin(1.0, fma(c, 0.2, fma(a, 0.4, b * 0.4)))),
        "output_safety_score": (3, output_safety),
        "tenant_quota_remaining": (4, lambda q, u, _c, _d: rmax(0.0, q - u)),
        "audit_log_hash": (4, lambda a, b, c, d: (fma(a, 1000003, b * 997) + c) + d),
        "pii_sensitivity_score": (4, lambda a, b, c, d: rmin(1.0, fma(d, 0.4, fma(c, 0.4, fma(a, 0.2, b * 0.2))))),
        "differential_privacy_noise": (3, dp_noise),
        "permission_access_check": (3, lambda h, r, k: 1.0 if r <= h and k <= 0.5 else 0.0),
        "data_retention_decay": (2, retention),
        "governance_compliance_score": (4, lambda a, b, c, d: fma(d, 0.25, fma(c, 0.25, fma(a, 0.25, b * 0.25)))),
    },
    "semiconductors": {
        "intrinsic_carrier_concentration": (4, lambda n, eg, k, t: eexp(div(-eg, (k + k) * t)) * not_negative(n)),
        "drift_velocity": (2, lambda mu, e: e * mu),
        "resistivity": (3, lambda q, n, mu: div(1, (not_negative(n) * q) * mu)),
        "conductivity": (3, lambda q, n, mu: (not_negative(n) * q) * mu),
        "depletion_width": (5, lambda e, v, na, nd, q: sqrt(div(((e + e) * v) * (na + nd), nd * (na * q)))),
        "built_in_potential": (4, lambda vt, na, nd, ni: vt * eln(div(na * nd, ni * ni))),
        "thermal_voltage": (3, lambda k, t, q: div(t * k, q)),
        "diode_current": (4, lambda i, v, n, vt: (refuse_if(not n > 0), (eexp(div(v, vt * n)) - 1) * i)[1]),
        "mosfet_saturation_current": (3, lambda k, vg, vt: (vg - vt) * ((k * 0.5) * (vg - vt))),
        "junction_capacitance": (4, junction),
        "diffusion_length": (2, lambda d, t: sqrt(t * d)),
        "band_gap_temperature": (4, lambda e0, a, b, t: e0 - div(t * (t * a), t + b)),
    },
    "rheology": {
        "shear_stress": (2, positive_div),
        "shear_rate": (2, positive_div),
        "dynamic_viscosity": (2, positive_div),
        "power_law_viscosity": (3, rheology_power_law),
        "bingham_yield_stress": (3, lambda t, mu, g: refuse_if(mu < 0) or rmax(0.0, fma(-mu, g, t))),
        "reynolds_number_non_newton": (5, rheology_reynolds),
        "creep_compliance": (3, rheology_creep),
        "stress_relaxation_modulus": (3, rheology_relaxation),
        "viscosity_arrhenius": (3, rheology_arrhenius),
        "thixotropy_index": (2, positive_div),
    },
    "seismology": {
        "richter_magnitude": (2, lambda a, d: (log10(a) + 3 * log10(d)) - 2.92),
        "moment_magnitude": (1, lambda m0: fma(0.6666666666666666, log10(m0), -10.7)),
        "seismic_moment": (1, lambda mw: exp10(fma(1.5, mw, 16.05))),
        "energy_from_magnitude": (1, lambda m: exp10(fma(1.5, m, 4.8))),
        "peak_ground_acceleration": (3, lambda m, r, k: k * exp10(fma(0.5, m, -1.5 * log10(r)) - 0.5)),
        "travel_time_p_wave": (2, div),
        "travel_time_s_wave": (2, div),
        "ts_tp_difference": (3, lambda d, vp, vs: (div(1, vs) - div(1, vp)) * d),
        "epicenter_distance_from_ts_tp": (3, epicenter),
        "intensity_mmi_from_pga": (1, lambda a: fma(2, log10(a), 1)),
        "gutenberg_richter_rate": (3, lambda a, b, m: exp10(fma(-b, m, a))),
        "recurrence_interval": (1, lambda r: div(1, r)),
    },
    "sedimentology": {
        "settling_velocity_stokes": (4, stokes),
        "shields_parameter": (4, shields),
        "critical_shear_stress": (3, lambda d, rs, r: (((rs - r) * 0.047) * 9.81) * d),
        "bedload_transport": (5, lambda t, tc, _a, _b, _c: 0.0 if t - tc <= 0 else 8 * epow(t - tc, 1.5)),
        "suspended_load_rouse": (5, rouse),
        "grain_size_phi": (1, grain_phi),
        "phi_to_mm": (1, lambda p: epow(2.0, -p)),
        "sorting_coefficient": (4, lambda a, b, c, d: (a - b) * 0.25 + div(c - d, 6.6)),
        "skewness_folk_ward": (5, skew),
        "sediment_budget": (3, lambda i, o, s: (i - o) + s),
    },
    "rubber": {
        "shore_a_to_youngs_modulus": (1, lambda h: eexp(h * 0.04) * 0.5),
        "mooney_viscosity_index": (2, lambda r, _x: r),
        "tensile_set": (3, lambda ls, l0, lr: nonzero_div(lr - l0, ls - l0) * 100),
        "compression_set": (3, lambda t0, tn, t1: nonzero_div(t0 - t1, t0 - tn) * 100),
        "elongation_at_break": (2, lambda lb, l0: positive_div(lb - l0, l0) * 100),
        "tear_strength": (2, positive_div),
        "resilience_rebound": (2, lambda hd, hr: positive_div(hr, hd) * 100),
        "hardness_change_aging": (2, lambda b, a: a - b),
        "swelling_percentage": (2, lambda ms, m0: positive_div(ms - m0, m0) * 100),
        "crosslink_density_estimate": (3, lambda e, r, t: nonzero_div(e, (t * 3) * r)),
        "abrasion_loss_volume": (2, positive_div),
        "heat_buildup": (3, lambda p, q, r: div((q * p) * r, 1000)),
    },
    "robotics": {
        "forward_kinematics_2dof": (4, lambda l1, l2, t1, t2: fma(math.cos(t1), l1, math.cos(t1 + t2) * l2)),
        "forward_kinematics_2dof_y": (4, lambda l1, l2, t1, t2: fma(math.sin(t1), l1, math.sin(t1 + t2) * l2)),
        "inverse_kinematics_2dof_theta2": (4, ik),
        "jacobian_2dof_j11": (4, lambda l1, l2, t1, t2: fma(-l1, math.sin(t1), -(math.sin(t1 + t2) * l2))),
        "pid_control": (6, lambda kp, ki, kd, e, i, d: fma(kd, d, fma(kp, e, ki * i))),
        "dead_reckoning_x": (4, lambda x, v, h, dt: fma(math.cos(h) * v, dt, x)),
        "dead_reckoning_y": (4, lambda y, v, h, dt: fma(math.sin(h) * v, dt, y)),
        "wheel_odometry_distance": (3, lambda n, r, per: div((n * 6.283185307179586) * r, per)),
        "differential_drive_omega": (3, lambda vl, vr, b: div(vr - vl, b)),
        "differential_drive_velocity": (2, lambda vl, vr: (vr + vl) * 0.5),
        "workspace_radius": (2, lambda l1, l2: l2 + l1),
        "manipulability_index": (1, abs),
    },
}


def model(module, function, args_text):
    """The expectation line the model derives for one call."""
    table = MODULES[module]
    if function not in table:
        return "unknown"
    count, f = table[function]
    tokens = split_tokens(args_text)
    if len(tokens) != count:
        return "arity %d %d" % (len(tokens), count)
    try:
        values = [decode(F, t) for t in tokens]
    except Refused:
        return "generic"
    try:
        out = float(f(*values))
    except OverflowError:
        out = math.inf
    except Refused:
        return "generic"
    return "ok " + repr(out) if math.isfinite(out) else "nonfinite"


def references(c):
    """The density models against SciPy, normalising constants put back
    (the runtime's ln is within about 1.2e-9 absolute of libm's, which exp
    can carry to a few 1e-9 relative)."""
    from scipy import special, stats

    def close(name, got, ref, rel=1e-8):
        c.true(name, abs(got - ref) <= rel * abs(ref), got, ref)
    for x, mu, s in ((0.0, 0.0, 1.0), (1.5, 0.5, 2.0), (-3.0, 1.0, 0.7)):
        close("normal pdf %g" % x, normal_pdf(x, mu, s), stats.norm.pdf(x, mu, s))
        close("logistic pdf %g" % x, logistic(x, mu, s), stats.logistic.pdf(x, mu, s))
    # The tanh approximation of the normal distribution function is within
    # about 2e-4 of the exact one.
    for z in (-2.5, -1.0, 0.3, 1.0, 2.0):
        c.true("normal cdf approx %g" % z, abs(normal_cdf(z, 0.0, 1.0) - stats.norm.cdf(z)) < 2e-4,
               normal_cdf(z, 0.0, 1.0), stats.norm.cdf(z))
    for t, nu in ((1.5, 4.0), (-0.7, 1.0), (2.0, 9.5)):
        close("t pdf %g" % t, t_pdf(t, nu) * stats.t.pdf(0.0, nu), stats.t.pdf(t, nu))
    for x, k in ((2.5, 5.0), (0.4, 1.0), (7.0, 3.0)):
        norm = 1.0 / (2 ** (k / 2) * special.gamma(k / 2))
        close("chi2 pdf %g" % x, chi2(x, k) * norm, stats.chi2.pdf(x, k))
    for x, lam in ((1.2, 2.5), (0.0, 3.0)):
        close("exponential pdf %g" % x, expo(x, lam), stats.expon.pdf(x, scale=1 / lam))
    for x, a, b in ((0.3, 2.0, 5.0), (0.8, 0.5, 1.5)):
        close("beta pdf %g" % x, beta_pdf(x, a, b) / special.beta(a, b), stats.beta.pdf(x, a, b))
    for x, k, th in ((2.0, 3.0, 0.5), (0.7, 1.5, 2.0)):
        norm = th ** k / special.gamma(k)
        close("gamma pdf %g" % x, gamma_pdf(x, k, th) * norm, stats.gamma.pdf(x, k, scale=1 / th))
    for x, k, lam in ((1.3, 1.5, 2.0), (0.4, 0.8, 1.0), (3.0, 2.0, 2.5)):
        close("weibull pdf %g" % x, weibull(x, k, lam), stats.weibull_min.pdf(x, k, scale=lam))
    # Stirling's ln k! without correction terms is within 1/(12k) of the exact.
    for k, lam in ((4.0, 2.5), (10.0, 7.0)):
        exact = stats.poisson.logpmf(k, lam)
        c.true("poisson log pmf %g" % k, abs(poisson(k, lam) - (exact + 1 / (12 * k))) < 1e-3 / k,
               poisson(k, lam), exact)


def case_file(module):
    return os.path.join(TESTS_DIR, "library", "s020", module + ".cases")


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
