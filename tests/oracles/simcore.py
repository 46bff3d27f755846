"""Shared pieces of the engine models: exact arithmetic helpers, the engine's
own ln / e^x / x^y, the Philox-4x32-10 random state with its samplers, the
sample statistics, the result envelope with its hash, the JSON text scanners
and the typed member readers of a request, the strict readers of a library
call's arguments and the model-formula language.

Written from the documented behaviour, not from the C++ sources. Only the
standard library is used, so every script runs on a bare python3.
"""
import hashlib
import math
import re
from fractions import Fraction

# ---------------------------------------------------------------- arithmetic


def fma(a, b, c):
    """a*b + c with a single rounding."""
    a, b, c = float(a), float(b), float(c)
    if not all(math.isfinite(v) for v in (a, b, c)):
        return a * b + c
    exact = Fraction(a) * Fraction(b) + Fraction(c)
    try:
        return float(exact)
    except OverflowError:
        return math.inf if exact > 0 else -math.inf


def ftext(x):
    """The shared number text of a Float64 (shortest round trip)."""
    return repr(float(x))


LN2 = 0.6931471805599453
_LN_POLY = [0.070376836292, -0.1151461031, 0.1167699874, -0.12420140846, 0.14249322787,
            -0.16668057665, 0.20000714765, -0.24999993993, 0.33333331174]
_EXP_POLY = [2.08767569878681e-09, 2.505210838544172e-08, 2.755731922398589e-07,
             2.7557319223985893e-06, 2.48015873015873e-05, 0.0001984126984126984,
             0.001388888888888889, 0.008333333333333333, 0.041666666666666664,
             0.16666666666666666, 0.5, 1.0, 1.0]


def _ln_reduce(x):
    """The logarithm's reduction and polynomial for positive finite x:
    (e, s) with x = 2^e (1 + f) and s the polynomial's ln(1 + f)."""
    m, e = math.frexp(x)  # m in [0.5, 1)
    if m < 0.7071067811865476:
        z = 2 * m - 1
        e -= 1
    else:
        z = m - 1
    p = _LN_POLY[0]
    for c in _LN_POLY[1:]:
        p = fma(p, z, c)
    z2 = z * z
    y = (z * z2) * p
    y = fma(-0.5, z2, y)
    return float(e), z + y


def _log_edges(x):
    if x != x or x < 0:
        return math.nan
    if x == 0:
        return -math.inf
    if math.isinf(x):
        return x
    return None


def eln(x):
    """The engine's natural logarithm (polynomial on the mantissa)."""
    x = float(x)
    edge = _log_edges(x)
    if edge is not None:
        return edge
    e, y = _ln_reduce(x)
    return fma(e, LN2, y)


def elog2(x):
    """The engine's fused base-2 logarithm: ln's reduction finished as
    s * log2(e) + e in one fused multiply-add."""
    x = float(x)
    edge = _log_edges(x)
    if edge is not None:
        return edge
    e, y = _ln_reduce(x)
    return fma(y, 1.4426950408889634, e)


def eexp(x):
    """The engine's e^x."""
    x = float(x)
    if x != x:
        return x
    x = min(max(x, -709.436139303), 709.437)
    k = math.floor(fma(x, 1.4426950408889634, 0.5))
    r = fma(-float(k), 0.693147180559663, x)
    p = _EXP_POLY[0]
    for c in _EXP_POLY[1:]:
        p = fma(p, r, c)
    # 2^k is built in the exponent bits: k = 1024 gives +inf, k = -1023 gives 0
    if k >= 1024:
        return p * math.inf
    if k <= -1023:
        return p * 0.0
    return math.ldexp(p, k)


def epow(x, y):
    """The engine's x^y: repeated squaring for small whole exponents."""
    x, y = float(x), float(y)
    if math.isfinite(y) and y == math.floor(y) and abs(y) < 2.0 ** 31:
        n = int(abs(y))
        result, base = 1.0, x
        while n:
            if n & 1:
                result *= base
            n >>= 1
            if n:
                base *= base
        if y < 0:
            return math.inf if result == 0 else 1.0 / result
        return result
    if x < 0:
        return math.nan
    return eexp(y * eln(x))


def taylor_sin11(x):
    """The runtime's degree-11 Taylor sine (no range reduction), term by term
    as the library evaluates it."""
    v = x * x
    x3 = x * v
    x5 = v * x3
    x7 = v * x5
    x9 = v * x7
    x11 = v * x9
    t = x - x3 / 6.0
    t = t + x5 / 120.0
    t = t - x7 / 5040.0
    t = t + x9 / 362880.0
    t = t + x11 / -39916800.0
    return t


def trunc64(x):
    if x != x or x < -2.0 ** 63 or x >= 2.0 ** 63:
        return -(2 ** 63)
    return int(x)


def sha256_hex(text):
    return hashlib.sha256(text.encode("utf-8")).hexdigest()


def json_escape(s):
    out = []
    for ch in s:
        o = ord(ch)
        if ch == '"':
            out.append('\\"')
        elif ch == "\\":
            out.append("\\\\")
        elif ch == "\t":
            out.append("\\t")
        elif ch == "\n":
            out.append("\\n")
        elif ch == "\r":
            out.append("\\r")
        elif o < 0x20:
            out.append("\\u00%02X" % o)
        else:
            out.append(ch)
    return "".join(out)


# ---------------------------------------------------------------- Philox-4x32-10

PHILOX_M0, PHILOX_M1 = 0xD2511F53, 0xCD9E8D57
PHILOX_W0, PHILOX_W1 = 0x9E3779B9, 0xBB67AE85
MASK32 = 0xFFFFFFFF
MASK64 = 0xFFFFFFFFFFFFFFFF


def philox4x32_10(ctr, key):
    """One block: ctr is four 32-bit words, key two 32-bit words."""
    c0, c1, c2, c3 = ctr
    k0, k1 = key
    for rnd in range(10):
        if rnd:
            k0 = (k0 + PHILOX_W0) & MASK32
            k1 = (k1 + PHILOX_W1) & MASK32
        p0 = PHILOX_M0 * c0
        p1 = PHILOX_M1 * c2
        c0, c1, c2, c3 = ((p1 >> 32) ^ c1 ^ k0, p1 & MASK32, (p0 >> 32) ^ c3 ^ k1, p0 & MASK32)
    return [c0, c1, c2, c3]


def philox4x64_10(ctr, key):
    """One block: ctr is four 64-bit words, key two 64-bit words."""
    m64 = (1 << 64) - 1
    c0, c1, c2, c3 = ctr
    k0, k1 = key
    for rnd in range(10):
        if rnd:
            k0 = (k0 + 0x9E3779B97F4A7C15) & m64
            k1 = (k1 + 0xBB67AE8584CAA73B) & m64
        p0 = 0xD2E7470EE14C6C93 * c0
        p1 = 0xCA5A826395121157 * c2
        c0, c1, c2, c3 = ((p1 >> 64) ^ c1 ^ k0, p1 & m64, (p0 >> 64) ^ c3 ^ k1, p0 & m64)
    return [c0, c1, c2, c3]


def hypergeometric_walk(big_n, k, n, uniform):
    """The hypergeometric count drawn item by item (all counts positive): a
    success while K / N exceeds the item's uniform, until n, K or N runs out."""
    count = 0.0
    while True:
        if k / big_n > uniform():
            k -= 1
            count += 1
        n -= 1
        if n <= 0 or k <= 0:
            break
        big_n -= 1
        if big_n <= 0:
            break
    return count


class RandomState:
    """The process-wide stream: Philox blocks, four words each."""

    def __init__(self, seed=0):
        self.reseed(seed)

    def reseed(self, seed):
        self.key = seed & MASK64
        self.counter = 0
        self.buffer = [0, 0, 0, 0]
        self.next = 4

    def word(self):
        if self.next >= 4:
            ctr = [(self.counter >> (32 * i)) & MASK32 for i in range(4)]
            self.buffer = philox4x32_10(ctr, (self.key & MASK32, self.key >> 32))
            self.counter = (self.counter + 1) & ((1 << 128) - 1)
            self.next = 0
        w = self.buffer[self.next]
        self.next += 1
        return w

    def uniform(self):
        a = self.word()
        b = self.word()
        return (((a << 32) | b) >> 11) * 2.0 ** -53

    def normal(self, mean=0.0, std=1.0):
        u1 = self.uniform()
        u2 = self.uniform()
        while not u1 > 0:
            u1 = self.uniform()
        r = math.sqrt(-2.0 * eln(u1))
        return mean + (r * std) * math.cos(2 * math.pi * u2)

    # -- samplers by kind code

    def gamma(self, shape, scale):
        if shape < 1:
            u = max(self.uniform(), 1e-15)
            scale = scale * epow(u, 1.0 / shape)
            shape = shape + 1
        d = shape - 1.0 / 3.0
        c = 1.0 / math.sqrt(9.0 * d)
        while True:
            while True:
                z = self.normal()
                v = 1 + c * z
                if not v <= 0:
                    break
            u = self.uniform()
            w = v * v * v
            if u < 1 - 0.0331 * (z * z) * (z * z):
                break
            if eln(u) < 0.5 * z * z + d * (1 - w + eln(w)):
                break
        return (d * scale) * w

    def poisson(self, lam):
        if lam <= 0:
            return 0.0
        if lam > 30:
            x = lam + math.sqrt(lam) * self.normal()
            return max(0.0, float(round(x)))
        limit = eexp(-lam)
        k, p = 0, 1.0
        while p > limit:
            k += 1
            p *= self.uniform()
        return float(k - 1) if k else 0.0

    def sample(self, kind, values, cumulative, p0, p1, p2, p3):
        if kind == 0:
            return p0 + p1 * self.normal()
        if kind == 1:
            return p0 + (p1 - p0) * self.uniform()
        if kind == 2:
            u = self.uniform()
            lo, mode, hi = p0, p1, p2
            if hi == lo:
                return lo
            f = (mode - lo) / (hi - lo)
            if u < f:
                return lo + math.sqrt(u * (hi - lo) * (mode - lo))
            return hi - math.sqrt((1 - u) * (hi - lo) * (hi - mode))
        if kind == 3:
            return eexp(p0 + p1 * self.normal())
        if kind == 5:
            x = self.gamma(p0, 1.0)
            y = self.gamma(p1, 1.0)
            return 0.5 if x + y == 0 else x / (x + y)
        if kind == 7:
            return -eln(max(self.uniform(), 1e-15)) / p0
        if kind == 8:
            return p1 * epow(-eln(max(self.uniform(), 1e-15)), 1.0 / p0)
        if kind == 9:
            return self.gamma(p0, p1)
        if kind == 11:
            return 1.0 if self.uniform() < p0 else 0.0
        if kind == 12:
            return self.poisson(p0)
        if kind in (13, 26):
            u = self.uniform()
            if not cumulative:
                return 0.0
            for j, c in enumerate(cumulative):
                if u <= c:
                    return values[j] if kind == 13 else float(j)
            return values[-1] if kind == 13 else float(len(cumulative) - 1)
        if kind == 14:
            z = self.normal()
            g = self.gamma(p0 / 2, 2.0)
            return p1 if g <= 0 else p1 + p2 * z / math.sqrt(g / p0)
        if kind == 15:
            u = min(max(self.uniform(), 1e-10), 0.9999999999)
            return p0 + p1 * math.tan(math.pi * (u - 0.5))
        if kind == 16:
            v = self.uniform() - 0.5
            m = eln(1 - 2 * abs(v))
            return p0 - p1 * m if v >= 0 else p0 + p1 * m
        if kind == 17:
            return p1 * epow(max(self.uniform(), 1e-15), -1.0 / p0)
        if kind == 18:
            u = min(max(self.uniform(), 1e-15), 0.999999999999999)
            return p0 - p1 * eln(-eln(u))
        if kind == 19:
            return p0 * math.sqrt(-2 * eln(max(self.uniform(), 1e-15)))
        if kind == 20:
            s = math.sin(math.pi * self.uniform() / 2.0)
            return p0 + (p1 - p0) * (s * s)
        if kind == 21:
            u = min(max(self.uniform(), 1e-15), 0.999999999999999)
            return p0 + p1 * eln(u / (1 - u))
        if kind == 22:
            return abs(p0 * self.normal())
        if kind == 24:
            lam = self.gamma(p0, (1 - p1) / p1)
            return self.poisson(lam)
        if kind == 25:
            if p2 <= 0 or p1 <= 0 or p0 <= 0:
                return 0.0
            return hypergeometric_walk(p0, p1, p2, self.uniform)
        if kind == 10:
            raise NotImplementedError("pert is not modelled")
        if kind == 23:
            raise NotImplementedError("vonmises is not modelled")
        return p0  # constant kind and unknown codes


# ---------------------------------------------------------------- statistics


def stats_mean(values):
    total = 0.0
    for v in values:
        total += v
    return total / len(values) if values else math.nan


def stats_sample_variance(values, mean):
    if len(values) < 2:
        return 0.0
    acc = 0.0
    for v in values:
        d = v - mean
        acc = fma(d, d, acc)
    return acc / (len(values) - 1)


def percentile_sorted(sorted_values, p):
    n = len(sorted_values)
    if n == 0:
        return 0.0
    k = (p * (n - 1)) // 100
    k = max(min(k, n - 1), 0)
    return sorted_values[k]


def tail_mean_at_or_below(sorted_values, p):
    """cvar_95 for p = 5: the mean of the outcomes at or below the p-th
    percentile (ties with it included), added one by one in ascending order."""
    if not sorted_values:
        return 0.0
    t = percentile_sorted(sorted_values, p)
    if t != t:
        return t
    total, count = 0.0, 0
    for x in sorted_values:
        if x <= t:
            total += x
            count += 1
    return total / count


def score_of(mean, loss_share, w_ev, w_dr):
    if mean == 0 or mean != mean:
        s = 0.5
    else:
        s = min(max((mean + abs(mean)) / (abs(mean) + abs(mean)), 0.0), 1.0)
    return fma(1 - loss_share, w_dr, s * w_ev)


def summarize(samples, version, engine_type, model, w_ev, w_dr, fragment):
    """The result envelope text; also returns the digest line."""
    xs = sorted(samples)
    n = len(xs)
    mean = stats_mean(xs)
    var = stats_sample_variance(xs, mean)
    pct = {p: percentile_sorted(xs, p) for p in (5, 10, 25, 50, 75, 90, 95, 99)}
    cvar = tail_mean_at_or_below(xs, 5)
    loss = (sum(1 for x in xs if x < 0) / n) if n else math.nan
    score = score_of(mean, loss, w_ev, w_dr)
    std = math.sqrt(var) if var > 0 else 0.0
    out = ['{"_proto":1,"engine_version":"%s","engine_type":"%s","simulation_model":"%s","scenarios_run":%d'
           % (version, engine_type, model, n)]
    out.append(',"summary":{"mean":%s,"median":%s,"std":%s,"variance":%s}'
               % (ftext(mean), ftext(pct[50]), ftext(std), ftext(var)))
    out.append(',"percentiles":{' + ",".join('"p%d":%s' % (p, ftext(pct[p])) for p in (5, 10, 25, 50, 75, 90, 95, 99)) + "}")
    out.append(',"risk":{"probability_of_loss":%s,"var_95":%s,"cvar_95":%s}'
               % (ftext(loss), ftext(pct[5]), ftext(cvar)))
    out.append(',"score":' + ftext(score))
    if n:
        lo, hi = xs[0], xs[-1]
        top = lo + 1 if lo == hi else hi
        width = (top - lo) / 50
        if width <= 0:
            width = 1.0
        counts = [0] * 50
        for x in xs:
            q = (x - lo) / width
            b = int(q) if math.isfinite(q) else (49 if q > 0 else 0)
            counts[min(max(b, 0), 49)] += 1
        bins = ",".join('{"bin_lo":%s,"count":%d}' % (ftext(fma(k, width, lo)), counts[k]) for k in range(50))
        out.append(',"histogram_data":{"n_bins":50,"bins":[' + bins + "]}")
        step = n // 100
        if step < 2:
            step = 1
        points = [(xs[i], (i + 1) / n) for i in range(0, n, step)]
        if not points[-1][0] == xs[-1]:
            points.append((xs[-1], 1.0))
        out.append(',"cdf_data":{"n_points":%d,"points":[' % len(points)
                   + ",".join('{"x":%s,"cdf":%s}' % (ftext(x), ftext(p)) for x, p in points) + "]}")
    if fragment:
        out.append("," + fragment)
    digest = "|".join([version, engine_type, str(n), ftext(mean), ftext(std), ftext(loss), ftext(score)])
    out.append(',"result_hash":"%s"}' % sha256_hex(digest))
    return "".join(out), digest


# ---------------------------------------------------------------- JSON text scanners

_WS = " \t\n\r"


def _skip_ws(t, i):
    while i < len(t) and t[i] in _WS:
        i += 1
    return i


def skip_value(t, i):
    i = _skip_ws(t, i)
    if i >= len(t):
        return len(t)
    ch = t[i]
    if ch == '"':
        i += 1
        while i < len(t):
            if t[i] == "\\":
                i += 2
                continue
            if t[i] == '"':
                return i + 1
            i += 1
        return len(t)
    if ch in "{[":
        depth, in_str = 0, False
        while i < len(t):
            c = t[i]
            if in_str:
                if c == "\\":
                    i += 1
                elif c == '"':
                    in_str = False
            elif c == '"':
                in_str = True
            elif c in "{[":
                depth += 1
            elif c in "}]":
                depth -= 1
                if depth == 0:
                    return i + 1
            i += 1
        return len(t)
    while i < len(t) and t[i] not in ",]}" + _WS:
        i += 1
    return i


def find_member(t, key):
    """Position of the value of a top-level member, or -1."""
    i = _skip_ws(t, 0)
    if i >= len(t) or t[i] != "{":
        return -1
    i += 1
    while True:
        i = _skip_ws(t, i)
        if i >= len(t) or t[i] != '"':
            return -1
        end = skip_value(t, i)
        name = t[i + 1:end - 1]
        i = _skip_ws(t, end)
        if i >= len(t) or t[i] != ":":
            return -1
        i = _skip_ws(t, i + 1)
        if name == key:
            return i
        i = _skip_ws(t, skip_value(t, i))
        if i < len(t) and t[i] == ",":
            i += 1
            continue
        return -1


def _value_text(t, key):
    pos = find_member(t, key)
    if pos < 0:
        return None
    return t[pos:skip_value(t, pos)]


# ---------------------------------------------------------------- library arguments
# A library call's arguments are read strictly: a number argument is a JSON
# number token and nothing else, a Float64 finite, an Int the whole number
# its token is (a fraction cut toward zero) within its range.

class ArgumentRefused(Exception):
    """An argument the worker's binder refuses (the generic failure)."""


_JSON_NUMBER = re.compile(r"-?(?:0|[1-9]\d*)(?:\.\d+)?(?:[eE][+-]?\d+)?\Z")


def arg_float64(token):
    t = token.strip()
    if not _JSON_NUMBER.match(t):
        raise ArgumentRefused(t)
    x = float(t)
    if math.isinf(x):
        raise ArgumentRefused(t)
    return x


FLOAT32_MAX = 3.4028234663852886e38


def arg_float32(token):
    """A Float32 argument as the Float64 it reads, refused past the Float32
    range (its magnitude above the largest Float32); rounding it is the
    caller's."""
    x = arg_float64(token)
    if abs(x) > FLOAT32_MAX:
        raise ArgumentRefused(token.strip())
    return x


def arg_int(token, lo=-(1 << 63), hi=(1 << 63) - 1):
    """An Int (or, with its bounds, an unsigned) argument."""
    import decimal
    t = token.strip()
    if not _JSON_NUMBER.match(t):
        raise ArgumentRefused(t)
    d = decimal.Decimal(t)
    if d.is_zero() or d.adjusted() < 0:
        v = 0
    elif d.adjusted() > 20:
        raise ArgumentRefused(t)
    else:
        v = int(d.to_integral_value(rounding=decimal.ROUND_DOWN))
    if not lo <= v <= hi:
        raise ArgumentRefused(t)
    return v


def arg_list(token):
    """The element texts of a list argument: null is the empty list; a token
    that is no list is refused."""
    t = token.strip()
    if t == "null":
        return []
    if not t.startswith("["):
        raise ArgumentRefused(t)
    return split_array(t)


def strict_loads(text):
    """A JSON text (an args array, say) as Python values, a number past the
    Float64 range (or a NaN or Infinity literal) raising ArgumentRefused: as
    the worker refuses such a token wherever a number is read (a String
    argument alone would take it as its text)."""
    import json

    def number(t):
        x = float(t)
        if math.isinf(x):
            raise ArgumentRefused(t)
        return x

    def constant(t):
        raise ArgumentRefused(t)

    return json.loads(text, parse_float=number, parse_constant=constant)


def get_int(t, key, default):
    """An Int member, read as an Int argument is (arg_int); absent or null:
    the default. A member of another type raises ArgumentRefused."""
    v = _value_text(t, key)
    if v is None or v.startswith("null"):
        return default
    return arg_int(v)


def get_float(t, key, default):
    """A number member, read as a Float64 argument is (arg_float64); absent
    or null: the default. A member of another type raises ArgumentRefused."""
    v = _value_text(t, key)
    if v is None or v.startswith("null"):
        return default
    return arg_float64(v)


def _unescape(body):
    out, i = [], 0
    while i < len(body):
        c = body[i]
        if c == "\\" and i + 1 < len(body):
            n = body[i + 1]
            out.append({"n": "\n", "r": "\r", "t": "\t"}.get(n, n))
            i += 2
        else:
            out.append(c)
            i += 1
    return "".join(out)


def get_string(t, key):
    v = _value_text(t, key)
    if v is None or len(v) < 2 or v[0] != '"':
        return ""
    return _unescape(v[1:-1])


def get_object_text(t, key):
    v = _value_text(t, key)
    return v if v and v[0] == "{" else ""


def get_array_text(t, key):
    v = _value_text(t, key)
    return v if v and v[0] == "[" else ""


def split_array(t):
    i = _skip_ws(t, 0)
    if i >= len(t) or t[i] != "[":
        return []
    items, i = [], i + 1
    while True:
        i = _skip_ws(t, i)
        if i >= len(t) or t[i] == "]":
            return items
        end = skip_value(t, i)
        items.append(t[i:end])
        i = _skip_ws(t, end)
        if i < len(t) and t[i] == ",":
            i += 1


# ---------------------------------------------------------------- simulation request

# name -> (code, [(member, default)] for the slots p0..p3)
KINDS = {
    "normal": (0, [("mean", 0), ("std", 0)]),
    "uniform": (1, [("low", 0), ("high", 0)]),
    "triangular": (2, [("low", 0), ("mode", 0), ("high", 0)]),
    "lognormal": (3, [("mean", 0), ("std", 0)]),
    "beta": (5, [("alpha", 2), ("beta", 2)]),
    "exponential": (7, [("rate", 1)]),
    "weibull": (8, [("shape", 1), ("scale", 1)]),
    "gamma": (9, [("shape", 1), ("scale", 1)]),
    "pert": (10, [("low", 0), ("likely", 0.5), ("high", 1), ("gamma", 4)]),
    "bernoulli": (11, [("p", 0.5)]),
    "poisson": (12, [("lambda", 1)]),
    "discrete": (13, []),
    "student_t": (14, [("df", 5), ("loc", 0), ("scale", 1)]),
    "cauchy": (15, [("location", 0), ("scale", 1)]),
    "laplace": (16, [("mu", 0), ("b", 1)]),
    "pareto": (17, [("alpha", 1), ("x_min", 1)]),
    "gumbel": (18, [("mu", 0), ("beta", 1)]),
    "rayleigh": (19, [("sigma", 1)]),
    "arcsine": (20, [("low", 0), ("high", 1)]),
    "logistic": (21, [("mu", 0), ("scale", 1)]),
    "halfnormal": (22, [("sigma", 1)]),
    "vonmises": (23, [("mu", 0), ("kappa", 1)]),
    "neg_binomial": (24, [("r", 1), ("p", 0.5)]),
    "negative_binomial": (24, [("r", 1), ("p", 0.5)]),
    "hypergeometric": (25, [("N", 100), ("K", 50), ("n", 10)]),
    "categorical": (26, []),
}


class Variable:
    def __init__(self, name, kind, slots, values=(), cumulative=()):
        self.name = name
        self.kind = kind
        self.p = (list(slots) + [0.0] * 4)[:4]
        self.values = list(values)
        self.cumulative = list(cumulative)

    def draw(self, rng):
        return rng.sample(self.kind, self.values, self.cumulative, *self.p)


def _running_sums(items):
    out, total = [], 0.0
    for v in items:
        total += v
        out.append(total)
    return out


_STRIP = " \t\n\v\f\r\x1c\x1d\x1e"


def parse_request(text, rng):
    """The request record of a simulation-engine request (applies the seed)."""
    r = {}
    r["engine_type"] = get_string(text, "engine_type") or "monte_carlo"
    runs = get_int(text, "runs", 10000)
    r["runs"] = 1 if runs < 2 else runs
    r["seed"] = -1
    pos = find_member(text, "seed")
    if pos >= 0 and pos < len(text) and not text[pos:].startswith("n"):
        r["seed"] = get_int(text, "seed", -1)
        if r["seed"] >= 0:
            rng.reseed(r["seed"])
    r["workers"] = get_int(text, "workers", 0)
    pos = find_member(text, "stream")
    r["stream"] = pos >= 0 and text[pos:pos + 1] == "t"
    ce = get_int(text, "checkpoint_every", 1000)
    r["checkpoint_every"] = 100 if ce < 101 else ce
    scoring = get_object_text(text, "scoring")
    r["w_ev"] = get_float(scoring, "expected_value", 0.6)
    r["w_dr"] = get_float(scoring, "downside_risk", 0.4)
    variables = []
    for item in split_array(get_array_text(text, "variables")):
        name = get_string(item, "name")
        dist = get_string(item, "distribution")
        params = get_object_text(item, "params")
        code, slots = KINDS.get(dist, (4, [("value", 0)]))
        p = [get_float(params, m, float(d)) for m, d in slots]
        if code == 13:
            vals = [arg_float64(v) for v in split_array(get_array_text(params, "values"))]
            probs = [arg_float64(v) for v in split_array(get_array_text(params, "probabilities"))]
            probs = (probs + [0.0] * len(vals))[:len(vals)]
            variables.append(Variable(name, 13, [], vals, _running_sums(probs)))
        elif code == 26:
            probs = [arg_float64(v) for v in split_array(get_array_text(params, "probabilities"))]
            variables.append(Variable(name, 26, [], [float(i) for i in range(len(probs))], _running_sums(probs)))
        else:
            variables.append(Variable(name, code, p))
    r["variables"] = variables
    r["correlation_count"] = len(split_array(get_array_text(text, "correlations")))
    objective = get_string(text, "objective_function")
    r["objectives"] = [piece.strip(_STRIP) for piece in objective.split("|")]
    ts = get_object_text(text, "time_series_config")
    r["has_time_series_config"] = len(ts) >= 3
    if r["has_time_series_config"]:
        r["model"] = get_string(ts, "model") or "gbm"
        r["initial_value"] = get_float(ts, "initial_value", 100.0)
        r["drift"] = get_float(ts, "drift", 0.0)
        r["volatility"] = get_float(ts, "volatility", 0.2)
        r["dt"] = get_float(ts, "dt", 1 / 12)
        r["ou_theta"] = get_float(ts, "ou_theta", 0.5)
        r["ou_mu"] = get_float(ts, "ou_mu", r["initial_value"])
        r["autocorrelation"] = get_float(ts, "autocorrelation", 0.0)
        r["granularity"] = get_string(ts, "granularity") or "month"
        r["horizons"] = [arg_int(v) for v in split_array(get_array_text(ts, "horizons"))] or [1]
        r["pct_levels"] = ([arg_int(v) for v in split_array(get_array_text(ts, "pct_levels"))]
                           or [5, 10, 25, 50, 75, 90, 95])
    r["scenario_config"] = get_object_text(text, "scenario_config")
    r["decision_tree_config"] = get_object_text(text, "decision_tree_config")
    return r


# ---------------------------------------------------------------- model formulas

_NUMBER = re.compile(r"\+?-?(?:\d+\.?\d*|\.\d+)(?:[eE][+-]?\d+)?\Z")
FUNCTIONS = [("ln", 8), ("log10", 9), ("log2", 10), ("exp", 11), ("sqrt", 12), ("abs", 13), ("floor", 14),
             ("ceil", 15), ("round", 16), ("min", 17), ("max", 18), ("clip", 19), ("if", 20), ("pow", 7),
             ("log", 8), ("sin", 22), ("cos", 23), ("tan", 24), ("asin", 25), ("acos", 26), ("atan", 27),
             ("gamma", 28), ("erf", 29), ("norm_cdf", 30), ("norm_pdf", 31), ("factorial", 32), ("comb", 33),
             ("fibonacci", 34), ("fib", 34), ("sign", 35), ("hypot", 36), ("log1p", 37), ("expm1", 38)]


def _close_paren(s, start):
    """Position of the ")" that closes depth 1 from start, or -1."""
    depth = 1
    for i in range(start, len(s)):
        if s[i] == "(":
            depth += 1
        elif s[i] == ")":
            if depth == 1:
                return i
            depth -= 1
    return -1


def _split_args(t):
    pieces, depth, cur = [], 0, []
    for ch in t:
        if ch in "([":
            depth += 1
        elif ch in ")]":
            depth -= 1
        if ch == "," and depth == 0:
            pieces.append("".join(cur).strip(_STRIP))
            cur = []
        else:
            cur.append(ch)
    last = "".join(cur).strip(_STRIP)
    if last:
        pieces.append(last)
    return pieces


class Formula:
    """A parsed formula: nodes are (op, value, var_index, left, right, extra)."""

    def __init__(self, text, names):
        self.nodes = []
        self.names = list(names)
        self.root = self._parse(text)

    def _add(self, op, value=0.0, var=-1, left=-1, right=-1, extra=-1):
        self.nodes.append((op, value, var, left, right, extra))
        return len(self.nodes) - 1

    def _scan(self, s, ops):
        depth = 0
        for i in range(len(s) - 1, 0, -1):
            ch = s[i]
            if ch == ")":
                depth += 1
            elif ch == "(":
                depth -= 1
            elif depth == 0 and ch in ops:
                return i
        return -1

    def _parse(self, text):
        s = text.strip(_STRIP)
        if not s:
            return self._add(0, 0.0)
        if _NUMBER.match(s):
            return self._add(0, float(s[1:] if s[0] == "+" else s))
        if s in self.names:
            return self._add(1, var=self.names.index(s))
        for name, op in FUNCTIONS:
            if len(s) > len(name) + 1 and s.startswith(name) and s[len(name)] == "(":
                close = _close_paren(s, len(name) + 1)
                if close != len(s) - 1:
                    continue
                args = _split_args(s[len(name) + 1:close])
                if 1 <= len(args) <= 3:
                    roots = [self._parse(a) for a in args] + [-1, -1]
                    return self._add(op, left=roots[0], right=roots[1], extra=roots[2])
        for ops, codes in (("+-", {"+": 2, "-": 3}), ("*/%", {"*": 4, "/": 5, "%": 21}), ("^", {"^": 7})):
            i = self._scan(s, ops)
            if i > 0:
                left = self._parse(s[:i])
                right = self._parse(s[i + 1:])
                return self._add(codes[s[i]], left=left, right=right)
        if len(s) >= 3 and s[0] == "(" and s[-1] == ")":
            return self._parse(s[1:-1])
        if len(s) >= 2 and s[0] == "-":
            return self._add(6, left=self._parse(s[1:]))
        return self._add(0, 0.0)

    def eval(self, values, i=None):
        i = self.root if i is None else i
        if i < 0 or i >= len(self.nodes):
            return 0.0
        op, value, var, left, right, extra = self.nodes[i]
        if op == 0:
            return value
        if op == 1:
            return values[var] if 0 <= var < len(values) else 0.0
        if op == 20:
            return self.eval(values, right if self.eval(values, left) > 0 else extra)
        a = self.eval(values, left)
        b = self.eval(values, right)
        if op == 2:
            return a + b
        if op == 3:
            return a - b
        if op == 4:
            return a * b
        if op == 5:
            return 0.0 if b == 0 else a / b
        if op == 6:
            return -a
        if op == 7:
            return 0.0 if (a < 0 or a != a) else epow(a, b)
        if op == 8:
            return eln(_max(a, 1e-300))
        if op == 9:
            return eln(_max(a, 1e-300)) / 2.302585092994046
        if op == 10:
            return eln(_max(a, 1e-300)) / 0.6931471805599453
        if op == 11:
            return eexp(_min(a, 709.0))
        if op == 12:
            return math.sqrt(_max(a, 0.0))
        if op == 13:
            return abs(a)
        if op == 14:
            return float(math.floor(a)) if math.isfinite(a) else a
        if op == 17:
            return _min(a, b)
        if op == 18:
            return _max(a, b)
        if op == 21:
            return 0.0 if b == 0 else fma(-float(trunc64(a / b)), b, a)
        if op == 35:
            return 1.0 if a > 0 else (-1.0 if a < 0 else 0.0)
        raise NotImplementedError("formula opcode %d is not modelled" % op)


def _min(a, b):
    return a if a < b else b


def _max(a, b):
    return a if a > b else b


def rmin(a, b):
    """The runtime's min: a tie or a NaN answers b."""
    return a if a < b else b


def rmax(a, b):
    """The runtime's max: a tie or a NaN answers b."""
    return a if a > b else b


def sqrt(x):
    """The C library's sqrt: NaN for a negative argument (Python raises)."""
    return math.sqrt(x) if x >= 0 else math.nan
