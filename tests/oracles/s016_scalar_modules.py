#!/usr/bin/python3
"""The scalar modules of worker_s016 (observability, ophthalmology,
oceanography, optimizer_full, online_learning), modelled from their
documented formulas with Python floats: fused multiply-adds exactly through
fractions, the runtime's ln and e^x from simcore, square roots from math.

Run with no arguments: it replays tests/library/s016/<module>.cases and checks
every ok, nonfinite, generic, arity and unknown expectation against the model.
With --fill <file>, it writes the model's expectation after each call whose
expectation line is a lone "?" (a drafting aid; review what it writes).
"""
import math
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from checks import Checker, TESTS_DIR, Refused, div, fill_cases, replay_cases, split_tokens  # noqa: E402
from refusals import need, positive_div  # noqa: E402
from science_formulas import F, decode, rmax, rmin, sqrt  # noqa: E402
from simcore import eexp, eln, fma  # noqa: E402

LN10 = 2.3025850927331404


def memory_pressure(u, c, g):
    if c == 0:
        need(u > 0)  # no capacity and no use has no share
        share = 1.0  # some use of no capacity: the share's cap
    else:
        share = rmin(1.0, positive_div(u, c))
    return rmin(1.0, share + 0.2 * g)


def queue_wait(w, d, p):
    need(0 <= p < 1)
    return w + d * (-1.2816 * eln(1 - p + 1e-10))


def recip(x):
    return 0.0 if x == 0 else div(1.0, x)


def buoyancy(r0, r1, dz):
    need(r0 > 0 and dz > 0)
    n2 = div(-9.81, r0) * div(r1 - r0, dz)
    return 0.0 if n2 <= 0 else sqrt(n2)


def adadelta(theta, g, eg, ed, rho, eps):
    eg2 = fma(rho, eg, g * ((1 - rho) * g))
    r = div(sqrt(ed + eps), sqrt(eg2 + eps))
    return fma(-g, r, theta)


def sophia(theta, m, h, lr, floor, decay):
    d = floor if floor > h else h
    return fma(-theta, lr * decay, theta - div(lr * m, d))


def prodigy(a, b, d, _):
    if b <= 0:
        return d
    w = div(a, sqrt(b + 1.0))
    return w if w > d else d


def adan(theta, m, n, v, g, gp, b1, b2, b3, lr, eps):
    d = g - gp
    m2 = fma(b1, m, g * (1 - b1))
    n2 = fma(b2, n, d * (1 - b2))
    k = g + d * (1 - b2)
    v2 = fma(b3, v, k * (k * (1 - b3)))
    s = fma(1 - b2, n2, m2)
    return theta - div(s * lr, sqrt(v2) + eps)


def muon(theta, _, buf, g, lr, mu):
    u = fma(mu, fma(mu, buf, g), g)
    return fma(-u, lr, theta)


def ftrl(z, n, alpha, beta, l1, l2):
    need(n >= 0)  # a sum of squared gradients
    if abs(z) <= l1:
        return 0.0
    d = div(sqrt(n) + beta, alpha) + l2
    need(d != 0)
    sigma = l1 if z > 0 else -l1
    return div(-(z - sigma), d)


def ddm(p, s, pmin, smin, kw, kd):
    need(0 <= p <= 1 and 0 <= pmin <= 1)  # error rates
    t = s + p
    b = smin + pmin
    if t > fma(smin, kd, b):
        return 2.0
    if t > fma(smin, kw, b):
        return 1.0
    return 0.0


def pa(loss, q, c):
    need(q >= 0)
    if q <= 0:
        return 0.0
    tau = div(loss, q)
    return c if c < tau else tau


# module -> function -> (argument count, formula); every argument and result a Float64
MODULES = {
    "observability": {
        "p99_latency_estimate": (2, lambda m, s: m + 2.326 * s),
        "memory_pressure_score": (3, memory_pressure),
        "token_throughput_ema": (4, lambda e, n, t, a: a * (positive_div(n, t) * 1000) + (1 - a) * e),
        "cache_miss_rate": (2, lambda lk, k: positive_div(k, lk)),
        "batch_queue_wait_percentile": (3, queue_wait),
        "gpu_utilization_rolling": (3, lambda r, x, a: a * x + (1 - a) * r),
        "request_success_rate": (2, lambda k, n: positive_div(k, n)),
        "model_drift_alert_score": (3, lambda a, b, c: 0.4 * a + 0.4 * b + 0.2 * c),
        "cost_per_token_rolling": (4, lambda e, q, n, a: a * positive_div(q, n) + (1 - a) * e),
        "health_check_score": (4, lambda h1, _, h3, h4: rmax(0.0, 1 - (0.3 * h1 + 0.4 * h3 + 0.3 * h4))),
    },
    "ophthalmology": {
        "visual_acuity_decimal": (2, positive_div),
        "refractive_error_spherical": (1, lambda x: div(1.0, x)),
        "lens_power": (4, lambda n, m, r1, r2: need(n >= 0 and m >= 0) or (n - m) * (recip(r1) - recip(r2))),
        "intraocular_pressure": (2, lambda p, c: p + 0.07 * (550 - c)),
        "corneal_radius_from_keratometry": (1, lambda k: positive_div(337.5, k)),
        "retinal_image_size": (3, lambda h, d, n: need(h >= 0 and d > 0) or div(n * h, d) * 1000),
        "depth_of_focus": (2, lambda a, b: need(a > 0) or div(2 * b, a * 3438 / 1000)),
        "critical_flicker_frequency": (3, lambda lum, c, k: need(lum > 0) or c + k * (eln(lum) / LN10)),
        "contrast_sensitivity": (2, lambda _, t: positive_div(1.0, t)),
        "dark_adaptation_kinetics": (3, lambda t, f, r: f + 3 * eexp(-r * t)),
    },
    "oceanography": {
        "seawater_density": (2, lambda t, s: 1000 - 0.0682 * t + 0.01 * (0.00817 * t * t) + 0.7814 * s),
        "buoyancy_frequency": (3, buoyancy),
        "tidal_force": (3, lambda m, r, rad: need(r > 0) or div(m * 1.3348e-10 * rad, r * r * r)),
        "geostrophic_velocity": (3, lambda g, rho, f: need(f != 0 and rho > 0) or div(-g, rho * f)),
        "ekman_depth": (2, lambda q, f: 0.0 if q <= 0 else math.inf if f == 0
                        else 3.141592653589793 * sqrt(div(0.02, abs(f)))),
        "mixed_layer_heat_flux": (5, lambda rho, c, h, dT, dt: need(dt > 0) or div(c * rho * h * dT, dt)),
        "salinity_from_chlorinity": (1, lambda cl: 1.80655 * cl),
        "wave_celerity_shallow": (1, lambda h: need(h >= 0) or (0.0 if h <= 0 else sqrt(9.81 * h))),
        "wave_celerity_deep": (1, lambda t: need(t >= 0) or (0.0 if t <= 0 else 9.81 * t / 6.283185307179586)),
        "freshwater_flux": (3, lambda e, p, a: (e - p) * a),
    },
    "optimizer_full": {
        "lbfgs_two_loop_scale": (2, lambda sy, yy: sy / yy if yy > 0 else 1.0),
        "adadelta_update": (6, adadelta),
        "nadam_update": (7, lambda th, m, v, g, b1, lr, eps: th - div(fma(b1, m, (1 - b1) * g) * lr, sqrt(v) + eps)),
        "sophia_hessian_clip": (2, lambda h, f: f if f > h else h),
        "sophia_update": (6, sophia),
        "prodigy_d_estimate": (4, prodigy),
        "adan_update": (11, adan),
        "schedule_free_update": (6, lambda x, z, g, lr, c, lam: fma(c, x, (1 - c) * fma(-z, lr * lam, fma(-g, lr, z)))),
        "muon_orthogonal_update": (6, muon),
        "gradient_centralization": (2, lambda g, mg: g - mg),
    },
    "online_learning": {
        "exponential_moving_average": (3, lambda m, x, a: fma(a, x, (1 - a) * m)),
        "exponential_moving_variance": (4, lambda s, m, x, a: (1 - a) * fma(x - m, (x - m) * a, s)),
        "river_sgd_update": (3, lambda w, g, lr: fma(-lr, g, w)),
        "perceptron_update": (5, lambda w, x, y, yh, lr: fma(x, (y - yh) * lr, w)),
        "passive_aggressive_step": (3, pa),
        "adagrad_online_update": (5, lambda w, g, gs, lr, eps: w - div(g * lr, sqrt(fma(g, g, gs) + eps))),
        "ftrl_step": (6, ftrl),
        "streaming_mean_update": (3, lambda m, x, k: need(k > 0) or m + div(x - m, k)),
        "streaming_variance_update": (4, lambda m2, m0, m1, x: fma(x - m0, x - m1, m2)),
        "concept_drift_ddm_error": (6, ddm),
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
        out = float(f(*values))
    except Refused:
        return "generic"
    return "ok " + repr(out) if math.isfinite(out) else "nonfinite"


def case_file(module):
    return os.path.join(TESTS_DIR, "library", "s016", module + ".cases")


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "--fill":
        fill_cases(sys.argv[2], model)
        return
    c = Checker()
    replay_cases(c, MODULES, case_file, model)
    c.finish()


if __name__ == "__main__":
    main()
