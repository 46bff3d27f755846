#!/usr/bin/env python3
"""Model of the simulation engines (monte_carlo serial, streaming and
parallel, lhs, qmc_sobol, time_series) and of their shared core (Philox
stream, statistics, envelope and result hash).

Run with no arguments: every golden value of tests/engines/simulation_engines_test.cpp
and tests/engines/simulation_core_test.cpp that this model covers is derived
here and compared with the literal the test states; the exit status is 1 on
any mismatch.
"""
import math
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import simcore as sc  # noqa: E402
from checks import Checker, cstr  # noqa: E402

# ---------------------------------------------------------------- quantiles


def _std_normal_quantile(u):
    q = u if u < 0.5 else 1 - u
    t = math.sqrt(-2 * sc.eln(q))
    r = t - (2.515517 + 0.802853 * t + 0.010328 * t * t) / (1 + 1.432788 * t + 0.189269 * t * t + 0.001308 * t * t * t)
    return r if u >= 0.5 else -r


def inverse_cdf(kind, u, p0, p1, p2):
    u = max(min(u, 0.9999999999), 1e-10)
    if kind == 0:
        return p0 + p1 * _std_normal_quantile(u)
    if kind == 1:
        return p0 + (p1 - p0) * u
    if kind == 2:
        lo, mode, hi = p0, p1, p2
        if hi - lo == 0:
            return lo
        f = (mode - lo) / (hi - lo)
        if u < f:
            return lo + math.sqrt(u * (hi - lo) * (mode - lo))
        return hi - math.sqrt((1 - u) * (hi - lo) * (hi - mode))
    if kind == 3:
        return sc.eexp(p0 + p1 * _std_normal_quantile(u))
    if kind == 4:
        return p0
    if kind == 7:
        return -sc.eln(1 - u) / p0
    if kind == 8:
        return p1 * sc.epow(-sc.eln(1 - u), 1 / p0)
    return u


# ---------------------------------------------------------------- shared engine steps


def _objective(req, index=0):
    text = req["objectives"][index]
    if req["variables"] and text:
        return sc.Formula(text, [v.name for v in req["variables"]])
    return None


def _outcome(formula, values):
    if formula is not None:
        return formula.eval(values)
    return values[0] if values else 0.0


SAMPLED_BY_STREAM = (5, 9, 10, 11, 12, 13)  # lhs and sobol draw these from the random state


def _quantile_or_draw(rng, var, u):
    q = inverse_cdf(var.kind, u, var.p[0], var.p[1], var.p[2])
    if var.kind in SAMPLED_BY_STREAM:
        return var.draw(rng)
    if var.kind >= 14:
        raise NotImplementedError("kinds from student_t on are not modelled for lhs / qmc_sobol")
    return q


# ---------------------------------------------------------------- monte carlo


class XorShift:
    def __init__(self, chunk):
        self.x = (0xA341316CAABB3D29 + chunk * 0x5851F42D4C957F2D) & sc.MASK64
        for _ in range(3):
            self.step()

    def step(self):
        x = self.x
        x ^= (x << 13) & sc.MASK64
        x ^= x >> 7
        x ^= (x << 17) & sc.MASK64
        self.x = x
        return x

    def uniform(self):
        return (self.step() >> 11) * 2.0 ** -53

    def uniform_positive(self):
        return sc.fma(float(self.step() >> 11), 2.0 ** -53, 1e-300)

    def normal_pair(self):
        r = math.sqrt(-2 * sc.eln(self.uniform_positive()))
        u2 = self.uniform()
        return r, r * math.cos(2 * math.pi * u2), u2


def _kernel_hypergeometric(s, N, K, n):
    """Draw by draw while every count is finite and at most 2^31, one uniform a
    draw; else mean + sd * z (z = r cos of one normal pair) rounded to even and
    kept inside the support."""
    if n <= 0 or K <= 0 or N <= 0:
        return 0.0
    if not all(math.isfinite(v) for v in (N, K, n)) or max(N, K, n) > 2.0 ** 31:
        q = K / N
        mean = n * q
        var = n * q * (1 - q) * (N - n) / (N - 1)
        _, z, _ = s.normal_pair()
        x = float(round(mean + sc.sqrt(sc.rmax(var, 0.0)) * z))
        return sc.rmax(sc.rmin(x, sc.rmin(n, K)), sc.rmax(0.0, n + K - N))
    return sc.hypergeometric_walk(N, K, n, s.uniform)


def _kernel_draw(s, var):
    p0, p1, p2, _ = var.p
    k = var.kind
    if k == 0:
        r, _, u2 = s.normal_pair()
        return p0 + (p1 * r) * math.cos(2 * math.pi * u2)
    if k == 1:
        return p0 + s.uniform() * (p1 - p0)
    if k == 3:
        _, z, _ = s.normal_pair()
        return sc.eexp(p0 + p1 * z)
    if k in (4, 6, 13, 26) or k > 26:
        return p0
    if k == 7:
        return -sc.eln(s.uniform_positive()) / p0
    if k == 11:
        return 1.0 if s.uniform() < p0 else 0.0
    if k == 20:
        h = math.sin(math.pi * s.uniform() / 2.0)
        return p0 + (p1 - p0) * (h * h)
    if k == 25:
        return _kernel_hypergeometric(s, p0, p1, p2)
    raise NotImplementedError("kind %d is not modelled in the parallel kernel" % k)


def parallel_samples(req, formula, workers):
    runs = req["runs"]
    out = [0.0] * runs
    per = runs // workers
    for a in range(workers):
        start = a * per
        end = start + per if a < workers - 1 else runs
        if start >= end:
            continue
        s = XorShift(a)
        for i in range(start, end):
            values = []
            for var in req["variables"]:
                values.append(_kernel_draw(s, var))
                s.step()
            out[i] = _outcome(formula, values)
    return out


def run_monte_carlo(req, rng):
    """(reply text, lines written to standard output)."""
    variables = req["variables"]
    formulas = [_objective(req, i) for i in range(len(req["objectives"]))]
    normals = [v for v in variables if v.kind == 0]
    correlated = req["correlation_count"] >= 1 and len(normals) >= 2
    if correlated:
        raise NotImplementedError("correlated runs are not modelled")
    discrete = any(v.kind in (13, 26) for v in variables)
    w_ev, w_dr = req["w_ev"], req["w_dr"]
    if not discrete and len(formulas) == 1 and req["runs"] >= 1000 and not req["stream"]:
        workers = req["workers"] if req["workers"] >= 1 else (os.cpu_count() or 1)
        samples = parallel_samples(req, formulas[0], workers)
        fragment = '"parallel":true,"workers":%d' % workers
        env, _ = sc.summarize(samples, "0.7.0-vorn-parallel", "monte_carlo", "monte_carlo", w_ev, w_dr, fragment)
        return env, []
    results, per_objective, lines = [], [[] for _ in formulas], []
    n, mean, m2, lo, hi, losses = 0, 0.0, 0.0, 1e300, -1e300, 0
    runs = req["runs"]
    for _ in range(runs):
        values = [v.draw(rng) for v in variables]
        x = _outcome(formulas[0], values)
        results.append(x)
        if req["stream"]:
            n += 1
            losses += x < 0
            delta = x - mean
            mean = mean + delta / n
            m2 = sc.fma(delta, x - mean, m2)
            lo = x if x < lo else lo
            hi = x if x > hi else hi
            if n % req["checkpoint_every"] == 0 or n == runs:
                std = math.sqrt(m2 / (n - 1)) if n >= 2 else 0.0
                lines.append('{"type":"progress","runs_completed":%d,"runs_total":%d,"progress":%s,"mean":%s,'
                             '"std":%s,"min":%s,"max":%s,"probability_of_loss":%s}'
                             % (n, runs, sc.ftext(n / runs), sc.ftext(mean), sc.ftext(std), sc.ftext(lo),
                                sc.ftext(hi), sc.ftext(losses / n)))
        if len(formulas) >= 2:
            for i, f in enumerate(formulas):
                per_objective[i].append(_outcome(f, values))
    version = "0.7.0-vorn-streaming" if req["stream"] else "0.7.0-vorn-universal"
    # The envelope names the model: the members after it, each led by a comma.
    fragment = ''
    if req["stream"]:
        fragment += ',"streamed":true,"checkpoint_every":%d' % req["checkpoint_every"]
    if len(formulas) >= 2:
        items = []
        for text, vals in zip(req["objectives"], per_objective):
            ordered = sorted(vals)
            items.append('{"objective":"%s","mean":%s,"p5":%s,"p50":%s,"p95":%s}'
                         % (sc.json_escape(text), sc.ftext(sc.stats_mean(vals)),
                            sc.ftext(sc.percentile_sorted(ordered, 5)), sc.ftext(sc.percentile_sorted(ordered, 50)),
                            sc.ftext(sc.percentile_sorted(ordered, 95))))
        fragment += ',"multi_output":[' + ",".join(items) + "]"
    env, _ = sc.summarize(results, version, "monte_carlo", "monte_carlo", w_ev, w_dr, fragment[1:])
    if req["stream"]:
        lines.append('{"type":"final","result":' + env + "}")
        return "", lines
    return env, lines


# ---------------------------------------------------------------- latin hypercube


def run_lhs(req, rng):
    n, variables = req["runs"], req["variables"]
    formula = _objective(req)
    perms = []
    for _ in variables:
        perm = list(range(n))
        for i in range(n - 1, 0, -1):
            j = min(int(rng.uniform() * (i + 1)), i)
            perm[i], perm[j] = perm[j], perm[i]
        perms.append(perm)
    outcomes = []
    for r in range(n):
        values = []
        for v, var in enumerate(variables):
            u = (perms[v][r] + rng.uniform()) / n
            values.append(_quantile_or_draw(rng, var, u))
        outcomes.append(_outcome(formula, values))
    env, _ = sc.summarize(outcomes, "0.7.0-vorn-lhs", "lhs", "lhs", req["w_ev"], req["w_dr"], '')
    return env


# ---------------------------------------------------------------- sobol

SOBOL_TABLE = {2: (1, 0, [1]), 3: (2, 1, [1, 1]), 4: (3, 1, [1, 1, 1]), 5: (3, 2, [1, 1, 3]),
               6: (4, 1, [1, 1, 3, 3]), 7: (4, 4, [1, 1, 5, 5]), 8: (5, 2, [1, 1, 5, 5, 17])}


def sobol_directions(dim):
    if dim == 1:
        return [1 << (31 - k) for k in range(32)]
    s, a, m = SOBOL_TABLE[dim]
    v = [m[k] << (31 - k) for k in range(s)]
    for k in range(s, 32):
        x = v[k - s] ^ (v[k - s] >> s)
        for j in range(1, s):
            if (a >> (s - 1 - j)) & 1:
                x ^= v[k - j]
        v.append(x)
    return v


def run_qmc_sobol(req, rng):
    n, variables = req["runs"], req["variables"]
    dims = min(max(len(variables), 1), 8)
    dirs = {d: sobol_directions(d) for d in range(1, dims + 1)}
    formula = _objective(req)
    state = [0] * len(variables)
    outcomes = []
    for i in range(n):
        c = 0
        while (i >> c) & 1:
            c += 1
        points = []
        for d in range(len(variables)):
            dim = d + 1 if d < dims else 1
            state[d] ^= dirs[dim][c]
            points.append(state[d] * 2.0 ** -32)
        values = []
        for v, var in enumerate(variables):
            u = points[v] if v < dims else rng.uniform()
            values.append(_quantile_or_draw(rng, var, u))
        outcomes.append(_outcome(formula, values))
    env, _ = sc.summarize(outcomes, "0.7.0-vorn-qmc-sobol", "qmc_sobol", "qmc_sobol", req["w_ev"], req["w_dr"], '')
    return env


# ---------------------------------------------------------------- time series


def run_time_series(req, rng):
    if not req["has_time_series_config"]:
        return '{"error":"time_series_config required for time_series engine"}'
    horizons, levels = req["horizons"], req["pct_levels"]
    x0, mu, sigma, dt = req["initial_value"], req["drift"], req["volatility"], req["dt"]
    rho, theta, level = req["autocorrelation"], req["ou_theta"], req["ou_mu"]
    n_steps = horizons[0]
    for h in horizons[1:]:
        n_steps = max(n_steps, h)
    a = sc.fma(sigma, -0.5 * sigma, mu) * dt
    b = mu * dt
    c = sigma * math.sqrt(dt)
    one_minus = sc.fma(-rho, rho, 1.0)
    k = math.sqrt(one_minus if one_minus > 0 else 0.0)
    recorded = [[] for _ in horizons]
    terminal = []
    model = req["model"]
    for _ in range(req["runs"]):
        x = x0
        eps = 0.0
        for t in range(1, n_steps + 1):
            z = rng.normal()
            eps = sc.fma(rho, eps, k * z)
            e = eps * c
            if model in ("arithmetic", "abm"):
                x = (x + b) + e
            elif model == "ou":
                x = sc.fma((level - x) * theta, dt, x) + e
            elif model == "compound":
                x = x * ((e + b) + 1)
            else:
                x = x * sc.eexp(e + a)
            for j, h in enumerate(horizons):
                if h == t:
                    recorded[j].append(x)
        terminal.append(x)
    gran = sc.json_escape(req["granularity"])
    fan = []
    for h, vals in zip(horizons, recorded):
        if not vals:
            fan.append('{"t":%d}' % h)
            continue
        ordered = sorted(vals)
        m = sc.stats_mean(ordered)
        sd = math.sqrt(sc.stats_sample_variance(ordered, m))
        pcts = "".join(',"p%d":%s' % (lv, sc.ftext(sc.percentile_sorted(ordered, lv))) for lv in levels)
        loss = sum(1 for v in vals if v < x0) / len(vals)
        fan.append('{"t":%d,"granularity":"%s","mean":%s,"std":%s%s,"probability_of_loss":%s}'
                   % (h, gran, sc.ftext(m), sc.ftext(sd), pcts, sc.ftext(loss)))
    ordered = sorted(terminal)
    m = sc.stats_mean(ordered)
    sd = math.sqrt(sc.stats_sample_variance(ordered, m))
    pl = sum(1 for v in terminal if v < x0) / len(terminal)

    def q(p):
        return sc.ftext(sc.percentile_sorted(ordered, p))

    cvar = sc.tail_mean_at_or_below(ordered, 5)
    score = sc.score_of(m, pl, req["w_ev"], req["w_dr"])
    return ('{"_proto":1,"engine_version":"0.7.0-vorn-time-series","engine_type":"time_series",'
            '"simulation_model":"time_series","scenarios_run":%d' % req["runs"]
            + ',"summary":{"mean":%s,"median":%s,"std":%s,"variance":%s}' % (sc.ftext(m), q(50), sc.ftext(sd), sc.ftext(sd * sd))
            + ',"percentiles":{' + ",".join('"p%d":%s' % (p, q(p)) for p in (5, 10, 25, 50, 75, 90, 95, 99)) + "}"
            + ',"risk":{"probability_of_loss":%s,"var_95":%s,"cvar_95":%s}' % (sc.ftext(pl), q(5), sc.ftext(cvar))
            + ',"score":%s,' % sc.ftext(score)
            + '"time_series_result":{"model":"%s","granularity":"%s","dt_years":%s,"initial_value":%s,"n_steps":%d'
            % (sc.json_escape(model), gran, sc.ftext(dt), sc.ftext(x0), n_steps)
            + ',"fan_chart":[' + ",".join(fan) + "]"
            + ',"terminal":{"mean":%s,"std":%s,"p5":%s,"p25":%s,"p50":%s,"p75":%s,"p95":%s,"probability_of_loss":%s}}}'
            % (sc.ftext(m), sc.ftext(sd), q(5), q(25), q(50), q(75), q(95), sc.ftext(pl)))


# ---------------------------------------------------------------- router


def run(request, rng=None):
    """Reply text and standard-output lines of one engine request."""
    rng = rng or sc.RandomState()
    req = sc.parse_request(request, rng)
    engine = req["engine_type"]
    if engine == "lhs":
        return run_lhs(req, rng), []
    if engine == "qmc_sobol":
        return run_qmc_sobol(req, rng), []
    if engine == "time_series":
        return run_time_series(req, rng), []
    return run_monte_carlo(req, rng)


def reply(request):
    return run(request)[0]


def member(text, *path):
    for key in path[:-1]:
        text = sc.get_object_text(text, key)
    return sc.get_float(text, path[-1], math.nan)


# ---------------------------------------------------------------- checks


def check_core(c):
    kat = sc.philox4x32_10([0, 0, 0, 0], (0, 0))
    for i, lit in enumerate(("0x6627e8d5u", "0xe169c58du", "0xbc57ac4cu", "0x9b00dbd8u")):
        c.equal("philox counter 0 key 0, word %d" % i, "0x%08xu" % kat[i], lit)
    ones = sc.philox4x32_10([sc.MASK32] * 4, (sc.MASK32, sc.MASK32))
    c.equal("philox all ones, word 0", "0x%08xu" % ones[0], "0x408f276du")
    c.equal("philox all ones, word 3", "0x%08xu" % ones[3], "0x6d5451fdu")
    rng = sc.RandomState()
    words = ", ".join("0x%08xu" % rng.word() for _ in range(5))
    c.equal("first five words after seed 0", words, "0x6627e8d5u, 0xe169c58du, 0xbc57ac4cu, 0x9b00dbd8u, 0xf8e4cca4u")
    c.equal("first uniform after seed 0", sc.RandomState(0).uniform(), 0.3990464708489645)
    c.equal("first uniform after seed 42", sc.RandomState(42).uniform(), 0.6129598811894158)

    v = [1.0, 2.0, 3.0, 4.0]
    c.equal("mean of 1..4", sc.stats_mean(v), 2.5)
    c.equal("mean of the first two", sc.stats_mean(v[:2]), 1.5)
    c.equal("sample variance of 1..4", sc.stats_sample_variance(v, 2.5), 1.6666666666666667)
    c.equal("percentile 150", sc.percentile_sorted(v, 150), 4.0)
    c.equal("percentile -10", sc.percentile_sorted(v, -10), 1.0)
    big = [float(i) for i in range(10000)]
    c.equal("percentile 5 of 0..9999", sc.percentile_sorted(big, 5), 499.0)
    c.equal("percentile 99 of 0..9999", sc.percentile_sorted(big, 99), 9899.0)

    c.equal("digest of the documented line", sc.sha256_hex("0.7.0-vorn-lhs|lhs|10000|1.25|0.5|0.0062|0.99752"),
            "9a89dac1b1a2a4a2e1540f8b15e00412ddb044350cc83370f5b3851a5768c917")
    zeros, _ = sc.summarize([0.0] * 5, "v", "t", "m", 0.6, 0.4, "")
    c.contains("score of five zeros", zeros, '"score":0.7,', literal=cstr('"score":0.7,'))
    neg, _ = sc.summarize([-2.0] * 3, "v", "t", "m", 0.6, 0.4, "")
    c.contains("three losses: share", neg, '"probability_of_loss":1.0', literal=cstr('"probability_of_loss":1.0'))
    c.contains("three losses: score", neg, '"score":0.0,', literal=cstr('"score":0.0,'))
    c.contains("three equal losses: no extra cdf point", neg, '"n_points":3', literal=cstr('"n_points":3'))

    c.equal("inverse_cdf gamma 0.3", inverse_cdf(9, 0.3, 5, 5, 0), 0.3, literal="sim::kGamma, 0.3, 5, 5, 0), 0.3")
    c.equal("inverse_cdf constant", inverse_cdf(4, 0.3, 9, 0, 0), 9.0, literal="sim::kConstant, 0.3, 9, 0, 0), 9.0")
    c.equal("inverse_cdf triangular", inverse_cdf(2, 0.25, 0, 0, 1), 1 - math.sqrt(0.75), literal="1 - std::sqrt(0.75)")
    c.equal("inverse_cdf uniform", inverse_cdf(1, 0.25, 2, 6, 0), 3.0, literal="sim::kUniform, 0.25, 2, 6, 0), 3.0")
    for u, want, tol, lit in ((0.0, -6.3609, 1e-3, "-6.3609, 1e-3"), (1.0, 6.3609, 1e-3, "6.3609, 1e-3"),
                              (0.5, -1.01e-7, 2e-9, "-1.01e-7, 2e-9"), (0.975, 1.959964, 4.5e-4, "1.959964, 4.5e-4")):
        got = inverse_cdf(0, u, 0, 1, 0)
        c.true("normal quantile at %r within %g of %r" % (u, tol, want), abs(got - want) <= tol and c.in_tests(lit), got, want)
    got = inverse_cdf(7, 0.5, 2, 0, 0)
    c.true("exponential quantile at 0.5, rate 2", abs(got - math.log(2) / 2) <= 1e-9, got, math.log(2) / 2)

    uni = sc.parse_request('{"runs":1000,"variables":[{"name":"x","distribution":"uniform","params":{"low":0,"high":1}}]}',
                           sc.RandomState())
    s = parallel_samples(uni, None, 1)
    for i, lit in enumerate((0.3255999917610545, 0.6786178994129528, 0.315419156382741)):
        c.equal("parallel kernel sample %d (one chunk)" % i, s[i], lit)

    # hypergeometric then a uniform: the sample shows the count and, through
    # the uniform, how many words the draw took
    for case in HYPERGEOMETRIC_KERNEL_CASES:
        hyp = sc.parse_request('{"runs":1000,"variables":[{"name":"x","distribution":"hypergeometric","params":'
                               '{"N":%s,"K":%s,"n":%s}},{"name":"y","distribution":"uniform","params":{"low":0,"high":1}}],'
                               '"objective_function":"x + y"}' % case, sc.RandomState())
        s = parallel_samples(hyp, _objective(hyp), 2)
        lit = "{%s, %s, %s, %r, %r, %r}" % (case + (s[0], s[1], s[999]))
        c.true("parallel kernel hypergeometric %s, %s, %s: samples 0, 1, 999" % case, c.in_tests(lit), lit,
               "the row in the test")


# N, K, n: small and large counts, K = N, n = N, n > N, non-integer, none drawn
HYPERGEOMETRIC_KERNEL_CASES = (("50", "20", "10"), ("10", "10", "3"), ("10", "4", "10"), ("10", "4", "15"),
                               ("10.5", "4.2", "3.7"), ("2.5", "2.5", "9"), ("0", "5", "3"), ("10", "0", "3"),
                               ("10", "5", "-2"), ("1e12", "3e11", "1e6"), ("3e9", "1e9", "5"), ("2147483649", "1000", "3"))


def check_engines(c):
    e9 = reply('{"engine_type":"monte_carlo","runs":1,"variables":[{"name":"x","distribution":"constant","params":{"value":3.5}}]}')
    c.true("constant run: envelope head", e9.startswith(
        '{"_proto":1,"engine_version":"0.7.0-vorn-universal","engine_type":"monte_carlo","simulation_model":"monte_carlo",'
        '"scenarios_run":1,"summary":{"mean":3.5,"median":3.5,"std":0.0,"variance":0.0},')
        and c.in_tests('"scenarios_run":1,"summary":{"mean":3.5,"median":3.5,"std":0.0,"variance":0.0},'), e9[:200], "head as in the test")
    c.contains("constant run: second bin", e9, '{"bin_lo":3.52,"count":0}')
    c.contains("constant run: cdf and hash", e9, '"cdf_data":{"n_points":1,"points":[{"x":3.5,"cdf":1.0}]},"result_hash":"90db1f9f7eee3121ccfa4ab4e8cf9e54347e81d6db9df659c2eb6fdafc6b1206"}')

    sobol = '{"engine_type":"qmc_sobol","runs":3,"variables":[{"name":"x","distribution":"uniform","params":{"low":0,"high":1}}]}'
    e10 = reply(sobol)
    head = ('{"_proto":1,"engine_version":"0.7.0-vorn-qmc-sobol","engine_type":"qmc_sobol","simulation_model":"qmc_sobol","scenarios_run":3,"summary":{"mean":0.5,"median":0.5,"std":0.25,"variance":0.0625},"percentiles":{"p5":0.25,"p10":0.25,"p25":0.25,"p50":0.5,"p75":0.5,"p90":0.5,"p95":0.5,"p99":0.5},"risk":{"probability_of_loss":0.0,"var_95":0.25,"cvar_95":0.25},"score":1.0,"histogram_data":{"n_bins":50,"bins":[{"bin_lo":0.25,"count":1},{"bin_lo":0.26,"count":0},')
    c.true("sobol 3 runs: envelope head", e10.startswith(head) and c.in_tests(head), e10[:200], "head as in the test")
    c.contains("sobol 3 runs: bin 16", e10, '{"bin_lo":0.41000000000000003,"count":0}')
    c.contains("sobol 3 runs: tail and hash", e10, '{"bin_lo":0.74,"count":1}]},"cdf_data":{"n_points":3,"points":[{"x":0.25,"cdf":0.3333333333333333},{"x":0.5,"cdf":0.6666666666666666},{"x":0.75,"cdf":1.0}]},"result_hash":"823e93c4704fb72dad09f4bb2d830e82cefc5c6971c7acc003157c414d29cc8e"}')
    c.true("sobol ignores the seed", reply(sobol[:-1] + ',"seed":77}') == e10, "same envelope", "same envelope")

    ts = reply('{"engine_type":"time_series","runs":2,"time_series_config":{"horizons":[0]}}')
    c.equal("time series without steps", ts, '{"_proto":1,"engine_version":"0.7.0-vorn-time-series","engine_type":"time_series","simulation_model":"time_series","scenarios_run":2,"summary":{"mean":100.0,"median":100.0,"std":0.0,"variance":0.0},"percentiles":{"p5":100.0,"p10":100.0,"p25":100.0,"p50":100.0,"p75":100.0,"p90":100.0,"p95":100.0,"p99":100.0},"risk":{"probability_of_loss":0.0,"var_95":100.0,"cvar_95":100.0},"score":1.0,"time_series_result":{"model":"gbm","granularity":"month","dt_years":0.08333333333333333,"initial_value":100.0,"n_steps":0,"fan_chart":[{"t":0}],"terminal":{"mean":100.0,"std":0.0,"p5":100.0,"p25":100.0,"p50":100.0,"p75":100.0,"p95":100.0,"probability_of_loss":0.0}}}')
    c.equal("time series without config", reply('{"engine_type":"time_series"}'),
            '{"error":"time_series_config required for time_series engine"}')

    lhs = reply('{"engine_type":"lhs","runs":1,"seed":0,"variables":[{"name":"x","distribution":"uniform","params":{"low":0,"high":4}}]}')
    c.equal("lhs seed 0: mean", member(lhs, "summary", "mean"), 1.596185883395858)
    c.equal("lhs seed 0: hash", sc.get_string(lhs, "result_hash"), "fe266fcffa4f230f3d0bb619788dda02022fca02870e14d1fe49c22c15104447")
    mc = reply('{"engine_type":"monte_carlo","runs":1,"seed":0,"variables":[{"name":"x","distribution":"uniform","params":{"low":0,"high":4}}]}')
    c.equal("monte carlo seed 0: hash", sc.get_string(mc, "result_hash"), "2adff963e6ff63c24b445c3551c195ad0afd59a1569676fbf5e334e2c4cc34df")

    par = '{"engine_type":"monte_carlo","runs":1000,"workers":1,"variables":[{"name":"x","distribution":"uniform","params":{"low":0,"high":1}}]}'
    p1 = reply(par)
    c.equal("parallel: version", sc.get_string(p1, "engine_version"), "0.7.0-vorn-parallel")
    c.equal("parallel: mean", member(p1, "summary", "mean"), 0.5127084135560311)
    c.equal("parallel: median", member(p1, "summary", "median"), 0.5265918125852029)
    c.contains("parallel: fragment and hash", p1, '"parallel":true,"workers":1,"result_hash":"f421e10dcbde6fd72f280be1f622eee2b4db0a3dbb84816d31aaf4c081b29898"}')
    c.true("parallel ignores the seed", reply(par[:-1] + ',"seed":5}') == p1, "same envelope", "same envelope")
    many = reply('{"runs":1000,"workers":5000,"variables":[{"name":"x","distribution":"uniform","params":{"low":0,"high":1}}]}')
    c.contains("parallel with more chunks than runs", many, '"parallel":true,"workers":5000,')
    serial = reply('{"runs":999,"seed":1,"variables":[{"name":"x","distribution":"normal","params":{"mean":0,"std":1}}]}')
    c.equal("999 runs stay serial", sc.get_string(serial, "engine_version"), "0.7.0-vorn-universal")
    two = reply('{"runs":1000,"seed":1,"variables":[{"name":"x","distribution":"normal","params":{"mean":0,"std":1}}],"objective_function":"x | x*2"}')
    c.equal("two objectives stay serial", sc.get_string(two, "engine_version"), "0.7.0-vorn-universal")
    c.contains("two objectives: first item", two, '"multi_output":[{"objective":"x","mean":')
    c.contains("two objectives: second item", two, '},{"objective":"x*2","mean":')

    _, lines = run('{"engine_type":"monte_carlo","runs":3,"seed":30,"stream":true,"variables":[{"name":"x","distribution":"discrete","params":{"values":[-1,0,2],"probabilities":[0.3333333333333333,0.3333333333333333,0.3333333333333333]}}]}')
    c.equal("stream of three: progress line", lines[0], '{"type":"progress","runs_completed":3,"runs_total":3,"progress":1.0,"mean":0.33333333333333337,"std":1.5275252316519465,"min":-1.0,"max":2.0,"probability_of_loss":0.3333333333333333}')
    c.true("stream of three: final line head",
           lines[1].startswith('{"type":"final","result":{"_proto":1,"engine_version":"0.7.0-vorn-streaming",'),
           lines[1][:80], '{"type":"final","result":{"_proto":1,"engine_version":"0.7.0-vorn-streaming",')
    c.contains("stream of three: final line tail", lines[1], '"streamed":true,"checkpoint_every":1000,"result_hash":"c1ca6c6403f9e062021bd24de3c400fbf9c9c5dfaa3713aa4b3fec073fc72df5"}}')
    c.equal("stream of three: line count", len(lines), 2, literal="final_line.find('\\n'), final_line.size() - 1")
    _, lines = run('{"runs":250,"seed":2,"stream":true,"checkpoint_every":5,"variables":[{"name":"x","distribution":"normal","params":{"mean":1,"std":1}}]}')
    got = [sc.get_int(line, "runs_completed", -1) for line in lines[:3]] + [sc.get_string(lines[3], "type")]
    c.equal("stream of 250: checkpoints", got, [100, 200, 250, "final"], literal="ASSERT_EQ(seen.size(), 4u)")

    lhs4 = reply('{"engine_type":"lhs","runs":4,"seed":8,"variables":[{"name":"x","distribution":"uniform","params":{"low":0,"high":4}}]}')
    xs = [sc.get_float(p, "x", -1) for p in sc.split_array(sc.get_array_text(sc.get_object_text(lhs4, "cdf_data"), "points"))]
    c.true("lhs 4 runs: one outcome per stratum", len(xs) == 4 and all(k <= x < k + 1 for k, x in enumerate(xs)),
           xs, "x[k] in [k, k+1)")


def _risk(text):
    r = sc.get_object_text(text, "risk")
    return sc.get_float(r, "var_95", math.nan), sc.get_float(r, "cvar_95", math.nan)


def check_cvar(c):
    """var_95 and cvar_95 of the envelopes the test states: the model's own
    tail mean, and NumPy's on the outcomes the model summarised."""
    def u(high):
        return '"variables":[{"name":"x","distribution":"uniform","params":{"low":0,"high":%d}}]' % high

    normal = '"variables":[{"name":"x","distribution":"normal","params":{"mean":0,"std":1}}]'
    cases = (
        ('{"engine_type":"lhs","runs":20,"seed":1,' + u(20) + ',"objective_function":"floor(x)+1"}', "1.0, 1.0"),
        ('{"engine_type":"lhs","runs":101,"seed":1,' + u(101) + ',"objective_function":"floor(x)+1"}', "6.0, 3.5"),
        ('{"engine_type":"qmc_sobol","runs":127,' + u(1) + "}", "0.0546875, 0.03125"),
        ('{"engine_type":"qmc_sobol","runs":127,' + u(1) + ',"objective_function":"floor((x*128+1)/4)"}', "2.0, 1.2"),
        ('{"engine_type":"qmc_sobol","runs":127,' + u(1) + ',"objective_function":"-floor(x*128)"}', "-121.0, -124.0"),
        ('{"engine_type":"monte_carlo","runs":20000,"workers":1,' + normal + "}", None),
        ('{"engine_type":"monte_carlo","runs":20000,"seed":3,' + normal + ',"objective_function":"x | 2*x"}', None),
        ('{"engine_type":"time_series","runs":20000,"seed":7,"time_series_config":{"drift":0.1,"volatility":0.2,'
         '"dt":0.25,"horizons":[4]}}', None),
    )
    try:
        import numpy as np
    except ImportError:
        np = None
    summarised = []
    real = sc.tail_mean_at_or_below

    def keep(sorted_values, p):
        summarised.append(list(sorted_values))
        return real(sorted_values, p)

    for request, hand in cases:
        summarised.clear()
        sc.tail_mean_at_or_below = keep
        try:
            text = reply(request)
        finally:
            sc.tail_mean_at_or_below = real
        var, cvar = _risk(text)
        tail = request[request.index('"runs"'):]
        derived = "%r, %r" % (var, cvar)
        want = hand if hand is not None else derived
        name = "cvar_95 of %s" % request[:90]
        c.equal(name, derived, want, literal=want + "}")
        c.true(name + ": at or below var_95", cvar <= var, cvar, "<= %r" % var)
        if hand is None:  # (the test writes the hand cases' requests in pieces)
            c.true(name + ": request in the test", c.in_tests(tail), tail[:80], "the request in the test")
        if np is None:
            continue
        x = np.array(summarised[-1])
        ordered = np.sort(x)
        v = ordered[(5 * (x.size - 1)) // 100]
        t = ordered[ordered <= v]
        c.true(name + ": NumPy's var_95 and sequential tail mean", v == var and np.cumsum(t)[-1] / t.size == cvar,
               (var, cvar), (float(v), float(np.cumsum(t)[-1] / t.size)))
        c.true(name + ": NumPy's tail mean", abs(t.mean() - cvar) <= 1e-13 * abs(cvar), cvar, float(t.mean()))


def main():
    c = Checker(["engines/simulation_engines_test.cpp", "engines/simulation_core_test.cpp"])
    check_core(c)
    check_engines(c)
    check_cvar(c)
    c.finish()


if __name__ == "__main__":
    main()
