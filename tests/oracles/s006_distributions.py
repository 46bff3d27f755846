#!/usr/bin/python3
"""Modules distribution_fit, encoding, discrete_event.warmup and the
deterministic calls of distributions (worker_s006), modelled from their
documented rules and replayed over tests/library/s006/*.cases.

- distribution_fit: the fits, log-likelihoods, AIC, BIC (one fused step,
  exact through fractions), best_fit and the Q-Q residuals, with the
  runtime's ln from simcore. Beside the model: every fit_normal case equals
  scipy.stats.norm.fit, every fit_exponential case of positive data equals
  1 / scipy.stats.expon.fit(floc=0) scale, every Q-Q residual lies within the
  a = 0.147 approximation's error of the one from scipy.special.erfinv, and
  every best_fit case agrees with the AIC scores of scipy.stats' logpdf sums
  (exponential left out for data below 0).
- encoding: vocabularies, codes and frequencies by dict insertion order and
  collections.Counter.
- discrete_event.warmup: the MSER model of s005_event_runs.py and the bias
  audit written out here.
- distributions: acos_approx, arities and unknown names (draws are checked
  by tests/library/s006/samplers_test.cpp against Random123 and SciPy).

Run with --fill <file> to draft the expectation of each lone "?" line.
"""
import collections
import json
import math
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import checks  # noqa: E402
from checks import Checker, decode_rows, fill_cases, read_cases, split_tokens, typed_reader  # noqa: E402
from simcore import eln, fma  # noqa: E402
from s005_event_runs import mser  # noqa: E402

import numpy as np  # noqa: E402
from scipy import special, stats  # noqa: E402

TESTS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")


REPLY_LIMIT = 64 * 1024 * 1024  # bytes of one reply frame


class Refused(Exception):
    pass


class NonFinite(Exception):
    pass


def num(x):
    if not math.isfinite(x):
        raise Refused()
    return repr(float(x))


def scalar(x):
    if not math.isfinite(x):
        raise NonFinite()
    return repr(float(x))


def flist(v):
    return "[" + ",".join(num(x) for x in v) + "]"


def ilist(v):
    return "[" + ",".join(str(x) for x in v) + "]"


def slist(v):
    return "[" + ",".join(json.dumps(x, ensure_ascii=False) for x in v) + "]"


# The arguments as the binder reads them (checks.decode_typed): a Float64 a
# finite JSON number, an Int the whole number its token is (a fraction cut
# toward zero) within Int64, a list a JSON array (null empty) of such.
f64 = typed_reader("F", Refused)
int_arg = typed_reader("I", Refused)
data_of = typed_reader("L", Refused)
ints = typed_reader("N", Refused)


# ---------------------------------------------------------------- distribution_fit


def mean(d):
    s = 0.0
    for x in d:
        s += x
    return s / len(d)


def fit_normal(d):
    if not d:
        return []
    m = mean(d)
    s = 0.0
    for x in d:
        s += (x - m) * (x - m)
    return [m, math.sqrt(s / len(d)) if s / len(d) >= 0 else math.nan]


def fit_exponential(d):
    if not d:
        return 0.0
    m = mean(d)
    return 1.0 / m if m > 0 else math.inf  # no finite rate: refused as non-finite


def fit_uniform(d):
    if not d:
        return []
    lo = hi = d[0]
    for x in d:
        lo = x if x < lo else lo
        hi = x if x > hi else hi
    return [lo, hi]


def gamma_approx(x):
    if x <= 0:
        return 1.0
    if x < 1:
        return gamma_approx(x + 1) / x
    if x >= 2:
        return gamma_approx(x - 1) * (x - 1)
    t = x - 1
    return (1 - 0.4552 * t) + 0.4552 * (t * t)


def fit_weibull(d):
    if not d:
        return []
    m, sd = fit_normal(d)
    cv = sd / m if m > 0 else 1.0
    k = 1.2 / cv if cv > 0 else 1.0
    k = k if k > 0.1 else 0.1
    g = gamma_approx(1 + 1 / k)
    return [k, m / g if g > 0 else m]


def ll_normal(d, mu, sigma):
    if not d:
        return 0.0
    s = 1e-10 if sigma <= 0 else sigma
    n = float(len(d))
    ll = (-0.5 * n) * 1.8378770664093453 - n * eln(s)
    for x in d:
        ll -= ((x - mu) * (x - mu)) / (2 * (s * s))
    return ll


def ll_exponential(d, rate):
    if not d:
        return 0.0
    r = 1e-10 if rate <= 0 else rate
    ll = len(d) * eln(r)
    for x in d:
        ll -= r * x
    return ll


def best_fit(d):
    if not d:
        return -1
    n = float(len(d))
    m, s = fit_normal(d)
    aic_n = 4 - 2 * ll_normal(d, m, s)
    aic_e = math.inf if any(x < 0 for x in d) or fit_exponential(d) == math.inf else \
        2 - 2 * ll_exponential(d, fit_exponential(d))
    lo, hi = fit_uniform(d)
    inside = all(lo <= x <= hi for x in d)
    aic_u = 4 - (2 * (-n * eln(hi - lo)) if hi - lo > 0 and inside else -2e18)
    choice = 1 if aic_n > aic_e else 0
    smaller = aic_e if aic_e < aic_n else aic_n
    return 2 if aic_u < smaller else choice


def quantile_approx(y):
    """sqrt(2) erfinv(y) by the a = 0.147 closed form, with the given ln."""
    lnv = eln(1 - y * y)
    m = 0.5 * lnv + 4.330746750799873
    w = math.sqrt(math.sqrt(m * m - lnv / 0.147) - m)
    return 1.4142135623730951 * (-w if y < 0 else w)


def y_of(i, n):
    y = 2 * ((i + 0.5) / n) - 1
    return -0.9999 if y <= -1 else 0.9999 if y >= 1 else y


def qq_residuals(d, mu, sigma):
    s = sorted(d)  # stable
    return [x - (mu + sigma * quantile_approx(y_of(i, len(s)))) for i, x in enumerate(s)]


FIT_ARITY = {"fit_normal": 1, "fit_exponential": 1, "fit_uniform": 1, "fit_weibull": 1,
             "log_likelihood_normal": 3, "log_likelihood_exponential": 2, "aic": 2, "bic": 3,
             "best_fit": 1, "qq_residuals": 3}


def fit_model(function, t):
    if function == "fit_normal":
        return flist(fit_normal(data_of(t[0])))
    if function == "fit_exponential":
        if not data_of(t[0]):
            raise Refused()  # no data, no fit
        return scalar(fit_exponential(data_of(t[0])))
    if function == "fit_uniform":
        return flist(fit_uniform(data_of(t[0])))
    if function == "fit_weibull":
        return flist(fit_weibull(data_of(t[0])))
    if function == "log_likelihood_normal":
        return scalar(ll_normal(data_of(t[0]), f64(t[1]), f64(t[2])))
    if function == "log_likelihood_exponential":
        return scalar(ll_exponential(data_of(t[0]), f64(t[1])))
    if function == "aic":
        ll = f64(t[0])
        if int_arg(t[1]) < 0:
            raise Refused()  # a negative parameter count
        return scalar(fma(float(int_arg(t[1])), 2.0, -(ll + ll)))
    if function == "bic":
        ll, k, n = f64(t[0]), int_arg(t[1]), int_arg(t[2])
        if k < 0 or n < 1:
            raise Refused()  # a negative parameter count, no observations
        lnn = eln(float(n)) if n > 0 else (-math.inf if n == 0 else math.nan)
        if not math.isfinite(lnn):
            return scalar(float(k) * lnn - 2 * ll)
        return scalar(fma(float(k), lnn, -(2 * ll)))
    if function == "best_fit":
        if not data_of(t[0]):
            raise Refused()
        return str(best_fit(data_of(t[0])))
    d, mu, sigma = data_of(t[0]), f64(t[1]), f64(t[2])
    return flist(qq_residuals(d, mu, sigma))


def fit_references(c, function, t, expectation, where):
    """scipy's fits and erfinv beside the model, for each ok case."""
    if not expectation.startswith("ok ") or function not in ("fit_normal", "fit_exponential", "qq_residuals",
                                                             "best_fit"):
        return
    got = json.loads(expectation[3:])
    d = data_of(t[0])
    if function == "fit_normal" and d:
        loc, scale = stats.norm.fit(np.array(d))
        c.true(where + " norm.fit", np.allclose(got, [loc, scale], rtol=1e-12, atol=1e-300), got, [loc, scale])
    elif function == "fit_exponential" and d and min(d) > 0:
        _, scale = stats.expon.fit(np.array(d), floc=0)
        c.true(where + " expon.fit", math.isclose(got, 1 / scale, rel_tol=1e-12), got, 1 / scale)
    elif function == "qq_residuals" and d:
        mu, sigma = f64(t[1]), f64(t[2])
        s = sorted(d)
        # sqrt(2) times the a = 0.147 form is within 0.0073 of the normal
        # quantile over the clamped range; the residuals inherit that times sigma.
        ref = [x - (mu + sigma * math.sqrt(2) * special.erfinv(y_of(i, len(s)))) for i, x in enumerate(s)]
        ok = all(abs(g - r) <= 0.0075 * abs(sigma) + 1e-12 for g, r in zip(got, ref))
        c.true(where + " erfinv", ok and len(got) == len(ref), got, ref)
    elif function == "best_fit" and d and all(math.isfinite(x) for x in d):
        a = np.array(d)
        m, s = stats.norm.fit(a)
        s = s if s > 0 else 1e-10
        scores = [4 - 2 * stats.norm.logpdf(a, m, s).sum()]
        rate = fit_exponential(d)
        scores.append(math.inf if min(d) < 0 else 2 - 2 * (len(d) * math.log(rate) - rate * a.sum()))
        w = a.max() - a.min()
        scores.append(4 + 2 * len(d) * math.log(w) if w > 0 else 4 + 2e18)
        ref = 2 if scores[2] < min(scores[:2]) else (1 if scores[0] > scores[1] else 0)
        # Near-ties could fall either way between libm and the runtime's ln.
        gap = min(abs(scores[0] - scores[1]), abs(scores[2] - min(scores[:2])))
        c.true(where + " scipy AIC", got == ref or gap < 1e-6, got, ref)


# ---------------------------------------------------------------- encoding

ENC_ARITY = {"build_vocabulary": 1, "label_encode": 1, "label_decode": 2, "one_hot_encode": 2,
             "ordinal_encode": 2, "binary_encode": 2, "frequency_encode": 1}


def strings(token):
    """A List[String]: string elements their text, any other its own text."""
    try:
        return decode_rows("S", token)
    except checks.Refused:
        raise Refused()


def enc_model(function, t):
    if function == "build_vocabulary":
        return slist(list(dict.fromkeys(strings(t[0]))))
    if function == "label_encode":
        labels = strings(t[0])
        codes = {k: i for i, k in enumerate(dict.fromkeys(labels))}
        return ilist([codes[x] for x in labels])
    if function == "label_decode":
        codes, vocab = ints(t[0]), strings(t[1])
        return slist([vocab[k] if 0 <= k < len(vocab) else "?" for k in codes])
    if function == "ordinal_encode":
        labels, cats = strings(t[0]), strings(t[1])
        first = {}
        for i, k in enumerate(cats):
            first.setdefault(k, i)
        return ilist([first.get(x, -1) for x in labels])
    if function == "binary_encode":
        value, width = int_arg(t[0]) % (1 << 64), int_arg(t[1])
        if width < 0 or width * 2 > REPLY_LIMIT:
            raise Refused()
        return ilist([(value >> ((width - 1 - k) % 64)) & 1 for k in range(max(width, 0))])
    if function == "frequency_encode":
        labels = strings(t[0])
        counts = collections.Counter(labels)
        return flist([counts[x] / float(len(labels)) for x in labels])
    labels, n = ints(t[0]), int_arg(t[1])
    if max(n, 0) * len(labels) * 3 > REPLY_LIMIT:
        raise Refused()
    return "[" + ",".join(flist([1.0 if j == k else 0.0 for j in range(n)]) for k in labels) + "]"


# ---------------------------------------------------------------- warm-up


def wire(v):
    if isinstance(v, bool):
        return "true" if v else "false"
    if isinstance(v, float):
        return num(v)
    if isinstance(v, list):
        return flist(v)
    return str(v)


def bias_audit(values, n, t):
    zero = lambda code: [code, 0, 0, 0, False, 0.0, False, 0.0, False, 0.0, False, 0.0]  # noqa: E731
    if n > len(values):
        return zero(403)
    if n < 1:
        return zero(402)
    if n > 1 << 20:
        return zero(404)
    if t < 0 or t >= n:
        return zero(416)
    if not all(math.isfinite(v) for v in values[:n]):
        return zero(401)
    full, kept = mean(values[:n]), mean(values[t:n])
    fv, tv = math.isfinite(full), math.isfinite(kept)
    full, kept = (full if fv else 0.0), (kept if tv else 0.0)
    bias = full - kept
    bv = fv and tv and math.isfinite(bias)
    bias = bias if bv else 0.0
    rv, rel = False, 0.0
    if bv and kept != 0:
        q = bias / kept
        rv = math.isfinite(q)
        rel = abs(q) if rv else 0.0
    return [400, n, t, n - t, fv, full, tv, kept, bv, bias, rv, rel]


def warmup_model(function, t):
    values = data_of(t[0])
    n, m = int_arg(t[1]), int_arg(t[2])
    if function == "warmup_mser_flat":
        return '{"__corvane_struct":"WarmupReport","v":[%s]}' % ",".join(wire(v) for v in mser(values, n, m))
    return '{"__corvane_struct":"BiasAudit","v":[%s]}' % ",".join(wire(v) for v in bias_audit(values, n, m))


# ---------------------------------------------------------------- distributions


def acos_approx(x):
    c = max(min(x, 1.0), -1.0)
    t = c * (c * (3 * c))
    return 1.5707963267948966 - ((c + ((c * c) * c) / 6) + ((t * c) * c) / 40)


DIST_ARITY = {"acos_approx": 1, "sample_arcsine": 2, "sample_bernoulli": 1, "sample_beta": 2, "sample_cauchy": 2,
              "sample_exponential": 1, "sample_gamma_mt": 2, "sample_gumbel": 2, "sample_halfnormal": 1,
              "sample_hypergeometric": 3, "sample_laplace": 2, "sample_logistic": 2, "sample_lognormal": 2,
              "sample_neg_binomial": 2, "sample_normal": 2, "sample_one": 7, "sample_pareto": 2, "sample_pert": 4,
              "sample_poisson": 1, "sample_rayleigh": 1, "sample_student_t": 3, "sample_triangular": 3,
              "sample_uniform": 2, "sample_vonmises": 2, "sample_weibull": 2}


class NotModelled(Exception):
    pass


def dist_model(function, t):
    if function != "acos_approx":
        raise NotModelled()
    return scalar(acos_approx(f64(t[0])))


MODULES = {"distribution_fit": (FIT_ARITY, fit_model), "encoding": (ENC_ARITY, enc_model),
           "discrete_event.warmup": ({"warmup_mser_flat": 3, "warmup_bias_audit": 3}, warmup_model),
           "distributions": (DIST_ARITY, dist_model)}


def model(module, function, args):
    arity, f = MODULES[module]
    if function not in arity:
        return "unknown"
    t = split_tokens(args)
    if len(t) != arity[function]:
        return "arity %d %d" % (len(t), arity[function])
    try:
        return "ok " + f(function, t)
    except Refused:
        return "generic"
    except NonFinite:
        return "nonfinite"


def case_file(module):
    return os.path.join(TESTS, "library", "s006", module + ".cases")


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "--fill":
        module = os.path.basename(sys.argv[2])[:-len(".cases")]
        fill_cases(sys.argv[2], model if module in MODULES else None)
        return
    c = Checker()
    for module in MODULES:
        for _suite, calls in read_cases(case_file(module), module):
            for no, mod, function, args, expectation in calls:
                if function == "raw" or expectation.split(" ")[0] not in ("ok", "nonfinite", "generic", "arity",
                                                                          "unknown"):
                    continue
                where = "%s:%d %s %s" % (mod, no, function, args)
                try:
                    got = model(mod, function, args)
                except NotModelled:
                    continue
                c.true(where, got == expectation, got, expectation)
                if mod == "distribution_fit" and function in FIT_ARITY and got.startswith("ok"):
                    fit_references(c, function, split_tokens(args), expectation, where)
    c.finish()


if __name__ == "__main__":
    main()
