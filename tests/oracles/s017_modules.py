#!/usr/bin/python3
"""The seven utility modules of worker_s017 modelled from their documented
rules, replaying tests/library/s017/<module>.cases.

- persistence: a Python dict beside the entry lists (the dict answers every
  lookup; the lists give the entry order);
- pattern: Python bytes methods, the glob translated to a `re` pattern on
  the texts' characters (`*` -> `.*`, `?` -> `.`, every other character
  escaped; not fnmatch), pad widths counted in characters;
- pde: NumPy arrays stepped in loops, every fused step exact through
  fractions, the runtime's e^x from simcore;
- perceptual_hash: NumPy block means for the reduction, the DCT with exact
  fused steps and a literal insertion sort; each phash checked against the
  bits of scipy.fft.dctn on the same reduced grid (scale-free, so the same
  bits where no coefficient ties its median);
- paged_kv_cache, petri_net, pandas_groupby: the formulas in Python floats
  and 64-bit wrapped integers; a streamed group checked against statistics.

Arguments are read strictly, as the worker reads them (checks.decode_typed,
decode_record); args that are not JSON are refused before the call
(checks.not_json).

With --fill <file> it writes the model's line after each lone "?" call.
"""
import bisect
import itertools
import math
import operator
import os
import re
import statistics
import sys

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from checks import (Checker, TESTS_DIR, Refused, TooLarge, decode_record, decode_typed, div, fill_cases,  # noqa: E402
                    not_json, read_cases, too_large, typed_reader)
from refusals import need  # noqa: E402
from simcore import ArgumentRefused, arg_list, eexp, eln, fma, ftext, json_escape, split_array  # noqa: E402

CAP = 64 * 1024 * 1024


def wrap(v):
    v &= (1 << 64) - 1
    return v - (1 << 64) if v >= 1 << 63 else v


def finite(x):
    return not (math.isinf(x) or math.isnan(x))


# ---------------------------------------------------------------- decoding
# Arguments are read strictly, as the worker reads them (checks.decode_typed).

d_float, d_int, d_bool, d_flist, d_ilist, d_matrix = (typed_reader(k) for k in "FIBLNM")


d_uint = typed_reader("U")


def d_str(tok):
    return decode_typed("S", tok).encode("utf-8")


def d_slist(tok):
    try:
        return [d_str(t) for t in arg_list(tok)]
    except ArgumentRefused:
        raise Refused()


def d_store(tok):
    return decode_record("KVStore", "NLI", tok)


# ---------------------------------------------------------------- encoding

def e_float(x):
    if not finite(x):
        raise Refused()
    return ftext(x)


def e_flist(xs):
    return "[" + ",".join(e_float(x) for x in xs) + "]"


def e_str(b):
    return '"' + json_escape(b.decode("utf-8", errors="replace")) + '"'


def e_store(s):
    return ('{"__corvane_struct":"KVStore","v":[[' + ",".join(str(k) for k in s[0]) + "]," + e_flist(s[1]) +
            "," + str(s[2]) + "]}")


def e_bool(b):
    return "true" if b else "false"


# ---------------------------------------------------------------- persistence

def visited(s):
    """size, refused when negative or past the end of either list."""
    if s[2] < 0 or s[2] > len(s[0]) or s[2] > len(s[1]):
        raise Refused()
    return s[2]


def find(s, key):
    """The first visited position holding key; the dict model answers
    membership, the scan checks the positions it reaches exist."""
    first = {}
    n = visited(s)
    for i in range(n):
        if i >= len(s[0]):
            if key not in first:
                raise Refused()
            break
        first.setdefault(s[0][i], i)
        if key in first:
            break
    return first.get(key)


def consistent(s):
    if s[2] < 0 or len(s[0]) != s[2] or len(s[1]) != s[2]:
        raise Refused()


def kv_put(s, key, value):
    consistent(s)
    i = find(s, key)
    if i is None:
        s[0].append(key)
        s[1].append(value)
        s[2] += 1
    else:
        s[1][i] = value
    return "null", s


def kv_get(s, key):
    i = find(s, key)
    if i is None:
        raise Refused()  # an absent key: any stand-in could be a stored value
    if i >= len(s[1]):
        raise Refused()
    v = s[1][i]
    return "nonfinite" if not finite(v) else ftext(v)


def kv_delete(s, key):
    consistent(s)
    i = find(s, key)
    if i is None:
        return "false", s
    s[0][i], s[1][i] = s[0][-1], s[1][-1]
    s[0].pop()
    s[1].pop()
    s[2] -= 1
    return "true", s


def kv_keys(s):
    if visited(s) > len(s[0]):
        raise Refused()
    return "[" + ",".join(str(k) for k in s[0][:visited(s)]) + "]"


def kv_values(s):
    if visited(s) > len(s[1]):
        raise Refused()
    return e_flist(s[1][:visited(s)])


def snapshot(s):
    n = visited(s)
    if n > len(s[0]) or n > len(s[1]):
        raise Refused()
    return "[" + ",".join("[%s,%s]" % (e_float(float(s[0][i])), e_float(s[1][i])) for i in range(n)) + "]"


def to_int_trunc(x):
    if not finite(x) or not (-2.0 ** 63 <= x < 2.0 ** 63):
        return -(1 << 63)
    return int(x)


def restore(pairs):
    for p in pairs:
        if len(p) < 2:
            raise Refused()
    return e_store([[to_int_trunc(p[0]) for p in pairs], [p[1] for p in pairs], len(pairs)])


PERSISTENCE = {
    "kv_create": ("", lambda: e_store([[], [], 0])),
    "kv_put": ("SIF", kv_put),
    "kv_get": ("SI", kv_get),
    "kv_delete": ("SI", kv_delete),
    "kv_contains": ("SI", lambda s, k: e_bool(find(s, k) is not None)),
    "kv_size": ("S", lambda s: str(visited(s))),
    "kv_keys": ("S", kv_keys),
    "kv_values": ("S", kv_values),
    "kv_clear": ("S", lambda s: ("null", [[], [], 0])),
    "snapshot": ("S", snapshot),
    "restore": ("M", restore),
}


# ---------------------------------------------------------------- pattern

def check_size(n):
    # a string result of n bytes: {"result":, its quotes and the closing
    # brace
    least = n + 12
    if least + 1 > CAP:
        raise TooLarge(least + 1)


def check_text(b):
    check_size(len(b))
    return e_str(b)


def chars(b):
    """The characters of a text: code points, and a byte that begins no
    well-formed character as one of its own (a lone surrogate here)."""
    return b.decode("utf-8", "surrogateescape")


def glob_match(p, t):
    rx = "".join(".*" if c == "*" else "." if c == "?" else re.escape(c) for c in chars(p))
    return e_bool(re.fullmatch(rx, chars(t), re.DOTALL) is not None)


def count_occ(t, n):
    return str(t.count(n)) if n else "0"


def replaced(text, old, new):
    """text with each match of old replaced, left to right; refused at the
    first match whose text, built so far with its new text, cannot fit."""
    pieces = text.split(old)
    if len(pieces) == 1:
        return text
    final = len(text) + (len(pieces) - 1) * (len(new) - len(old))
    if final + 12 >= CAP:
        built = list(itertools.accumulate(map(operator.add, map(len, pieces[:-1]), itertools.repeat(len(new)))))
        j = bisect.bisect_left(built, CAP - 12)
        if j < len(built):
            check_size(built[j])
        check_size(final)
    return new.join(pieces)


def replace_all(t, old, new):
    if not old:
        return check_text(t)
    return check_text(replaced(t, old, new))


def template(tmpl, keys, values):
    check_size(len(tmpl))
    if len(values) < len(keys):
        return e_str(tmpl)
    text = tmpl
    for k, v in zip(keys, values):
        text = replaced(text, b"{{" + k + b"}}", v)
    return e_str(text)


def split_string(t, sep):
    parts = [t] if not sep or not t else t.split(sep)
    return "[" + ",".join(e_str(x) for x in parts) + "]"


def pad(t, width, fill, left):
    n = len(chars(t))
    if width <= n:
        return check_text(t)
    if fill < 0 or fill > 0x10FFFF or 0xD800 <= fill <= 0xDFFF:
        raise Refused()
    unit = chr(fill).encode("utf-8")
    check_size((width - n) * len(unit) + len(t))
    return check_text(unit * (width - n) + t if left else t + unit * (width - n))


PATTERN = {
    "glob_match": ("TT", glob_match),
    "starts_with": ("TT", lambda t, a: e_bool(t.startswith(a))),
    "ends_with": ("TT", lambda t, a: e_bool(t.endswith(a))),
    "contains": ("TT", lambda t, n: e_bool(n in t)),
    "count_occurrences": ("TT", count_occ),
    "replace_all": ("TTT", replace_all),
    "template_substitute": ("TXX", template),
    "split_string": ("TT", split_string),
    "join_strings": ("XT", lambda ps, sep: check_text(sep.join(ps))),
    "pad_left": ("TIi", lambda t, w, f=32: pad(t, w, f, True)),
    "pad_right": ("TIi", lambda t, w, f=32: pad(t, w, f, False)),
    "trim": ("T", lambda t: check_text(t.strip(b" \t\n\r"))),
}


# ---------------------------------------------------------------- pde

BUDGET = 1 << 32


def flist_or_refuse(xs):
    return e_flist(list(xs))


def heat(u, alpha, dx, dt, steps):
    n = len(u)
    if n <= 2 or steps <= 0:
        return e_flist(u)
    # Each step is paid as it begins: 2 steps an updated point and 16 a
    # time step; a field that cycles without settling runs to its count or
    # until that budget ends it.
    each = (n - 2) * 2 + 16
    r = div(alpha * dt, dx * dx)
    w = np.array(u, dtype=np.float64)
    seen = {}
    s = 0
    while s < steps:
        if (s + 1) * each > BUDGET:
            raise Refused()
        key = w.tobytes()
        if key in seen:
            if steps * each > BUDGET:
                raise Refused()
            period = s - seen[key]
            s += (steps - s) // period * period
            seen = {}
            if s >= steps:
                break
        seen[key] = s
        s += 1
        nw = np.zeros(n)
        for i in range(1, n - 1):
            nw[i] = fma(r, fma(w[i], -2.0, w[i + 1]) + w[i - 1], w[i])
        if not all(finite(x) for x in nw):
            raise Refused()
        if nw.tobytes() == w.tobytes():
            break
        w = nw
    return e_flist(w)


def wave(u, v, c, dx, dt, steps):
    n = len(u)
    if n <= 2 or len(v) < n:
        return e_flist(u)
    # The whole run is charged to the call's meter first: 16 steps an updated
    # point and 16 a time step.
    if max(steps, 1) * ((n - 2) * 16 + 16) > BUDGET:
        raise Refused()
    s = div(c * dt, dx)
    c2 = s * s
    h = c2 * 0.5
    prev = np.array(u, dtype=np.float64)
    cur = np.zeros(n)
    for k in range(1, n - 1):
        cur[k] = fma(fma(u[k], -2.0, u[k + 1]) + u[k - 1], h, fma(v[k], dt, u[k]))
    for _ in range(2, steps + 1):
        nxt = np.zeros(n)
        for m in range(1, n - 1):
            nxt[m] = fma(fma(cur[m], -2.0, cur[m + 1]) + cur[m - 1], c2, fma(cur[m], 2.0, -prev[m]))
        prev, cur = cur, nxt
    return e_flist(cur)


def laplace(grid, iterations):
    rows = len(grid)
    w = len(grid[0]) if rows else 0
    if rows < 3 or w < 3:
        return "[" + ",".join(e_flist(r) for r in grid) + "]"
    if any(len(r) < w for r in grid):
        raise Refused()
    u = np.array([r[:w] for r in grid], dtype=np.float64)
    # Each sweep is paid as it begins: 4 steps a cell, 16 and one a row more.
    each = (rows - 2) * (w - 2) * 4 + 16 + rows
    for k in range(max(iterations, 0)):
        if (k + 1) * each > BUDGET:
            raise Refused()
        nw = u.copy()
        for i in range(1, rows - 1):
            for j in range(1, w - 1):
                nw[i, j] = 0.25 * (((u[i + 1, j] + u[i - 1, j]) + u[i, j + 1]) + u[i, j - 1])
        if nw.tobytes() == u.tobytes():
            break
        u = nw
    return "[" + ",".join(e_flist(r) for r in u) + "]"


def cfl(a, dx):
    """dx^2 / (2 alpha); infinite without diffusion, refused for a negative alpha."""
    if a < 0:
        raise Refused()
    return math.inf if a == 0 else (dx * dx) / (a + a)


def wave_cfl(c, dx):
    if c < 0:
        raise Refused()
    return math.inf if c == 0 else dx / c


def fscalar(x):
    return e_float(x) if finite(x) else "nonfinite"


def fd2(u, dx):
    n = len(u)
    out = [0.0] * n
    if n >= 3:
        for j in range(1, n - 1):
            num = fma(u[j], -2.0, u[j + 1]) + u[j - 1]
            d = dx * dx
            out[j] = num / d if d != 0 else (math.nan if num == 0 else math.copysign(math.inf, num))
    return e_flist(out)


def gauss(n, center, width):
    if n < 0 or width < 0:
        raise Refused()  # a negative count or width
    w2 = width * width

    def value(d):
        num = d * (-d)
        if w2 == 0:
            q = math.nan if num == 0 else -math.inf
        else:
            q = num / w2
        return eexp(q)

    if n <= 1:
        return e_flist([value(0.0 - center)])
    # n values of at least "0.0" with their commas and brackets, between
    # {"result": and the closing brace
    if 4 * n + 12 > CAP:
        raise TooLarge(4 * n + 12)
    h = 1.0 / (n - 1)
    return e_flist([value(fma(float(i), h, -center)) for i in range(n)])


def max_norm(u):
    m = 0.0
    for x in u:
        if abs(x) > m:
            m = abs(x)
    return fscalar(m)


def energy(u, dx):
    s = 0.0
    for x in u:
        s = fma(dx, x * x, s)
    return fscalar(s)


PDE = {
    "heat_equation_1d": ("LFFFI", heat),
    "wave_equation_1d": ("LLFFFI", wave),
    "laplace_2d": ("MI", laplace),
    "diffusion_cfl": ("FF", lambda a, dx: fscalar(cfl(a, dx))),
    "wave_cfl": ("FF", lambda c, dx: fscalar(wave_cfl(c, dx))),
    "is_stable_heat": ("FFF", lambda a, dx, dt: e_bool(a == 0 or cfl(a, dx) >= dt)),
    "finite_difference_second": ("LF", fd2),
    "gaussian_initial": ("IFF", gauss),
    "max_norm": ("L", max_norm),
    "energy": ("LF", energy),
}


# ---------------------------------------------------------------- perceptual_hash

def blocks(n_out, n_in):
    out = []
    for i in range(n_out):
        lo = i * n_in // n_out
        hi = min(max((i + 1) * n_in // n_out, lo + 1), n_in)
        out.append((lo, hi))
    return out


def downscale(grid, width, height):
    """Block means with NumPy over the block (summed in scan order)."""
    if not grid or not grid[0] or width < 1 or height < 1:
        return None
    w = len(grid[0])
    if any(len(r) < w for r in grid):
        raise Refused()
    g = np.array([r[:w] for r in grid], dtype=np.float64)
    out = np.zeros((height, width))
    with np.errstate(all="ignore"):
        for r, (r0, r1) in enumerate(blocks(height, len(grid))):
            for c, (c0, c1) in enumerate(blocks(width, w)):
                s = 0.0
                for v in g[r0:r1, c0:c1].ravel():
                    s += v
                out[r, c] = s / float((r1 - r0) * (c1 - c0))
    return out


def hash_cells(pixels, width, height, ow, oh):
    """A flat image to hash: a side below 1 is no image."""
    if width < 1 or height < 1:
        raise Refused()
    return flat_downscale(pixels, width, height, ow, oh)


def flat_downscale(pixels, width, height, ow, oh):
    """The flat image without building it: the padded zeros add nothing."""
    if width < 1 or height < 1:
        return None
    out = np.zeros((oh, ow))
    n = len(pixels)
    with np.errstate(all="ignore"):
        for r, (r0, r1) in enumerate(blocks(oh, height)):
            for c, (c0, c1) in enumerate(blocks(ow, width)):
                s = 0.0
                for y in range(r0, min(r1, (n + width - 1) // width)):
                    for x in range(c0, min(c1, n - y * width)):
                        s += pixels[y * width + x]
                out[r, c] = s / float((r1 - r0) * (c1 - c0))
    return out


def bits_of(flags):
    h = 0
    for f in flags:
        h = (h << 1) | (1 if f else 0)
    return h


def ahash_of(s):
    if s is None:
        return "0"
    total = 0.0
    for v in s.ravel():
        total += v
    mean = total * 0.015625
    return str(bits_of(v >= mean for v in s.ravel()))


def dhash_of(s):
    if s is None:
        return "0"
    return str(bits_of(s[r, c + 1] > s[r, c] for r in range(8) for c in range(8)))


def insertion_sort(xs):
    xs = list(xs)
    for i in range(1, len(xs)):
        key, j = xs[i], i
        while j > 0 and xs[j - 1] > key:
            xs[j] = xs[j - 1]
            j -= 1
        xs[j] = key
    return xs


def dct_coefficients(s):
    cos = [[math.cos((((2 * x + 1) * float(u)) * 3.141592653589793) * 0.015625) for x in range(32)] for u in range(8)]
    t = [[0.0] * 32 for _ in range(8)]
    for v in range(8):
        for x in range(32):
            acc = 0.0
            for y in range(32):
                acc = fma(s[y, x], cos[v][y], acc)
            t[v][x] = acc
    d = [0.0] * 64
    for u in range(8):
        for v in range(8):
            acc = 0.0
            for x in range(32):
                acc = fma(t[v][x], cos[u][x], acc)
            d[8 * u + v] = acc
    return d


PHASH_CHECKS = []


def phash_of(s):
    if s is None:
        return "0"
    d = dct_coefficients(s)
    thr = insertion_sort(d[1:])[31]
    h = bits_of(x > thr for x in d)
    if all(finite(x) for x in s.ravel()):
        PHASH_CHECKS.append((s, h, d, thr))
    return str(h)


def phash_scipy_bits(s):
    """scipy.fft.dctn on the reduced grid: entry [y-frequency v, x-frequency u]
    is 4x D[8u + v]; the bits compare with the median, so the scale drops out."""
    import scipy.fft
    full = scipy.fft.dctn(np.asarray(s, dtype=np.float64), type=2)
    d = [full[v, u] for u in range(8) for v in range(8)]
    thr = sorted(d[1:])[31]
    return bits_of(x > thr for x in d)


HASH = {
    "ahash": ("M", lambda g: ahash_of(downscale(g, 8, 8))),
    "dhash": ("M", lambda g: dhash_of(downscale(g, 9, 8))),
    "phash": ("M", lambda g: phash_of(downscale(g, 32, 32))),
    "hamming_distance": ("UU", lambda a, b: str(bin(a ^ b).count("1"))),
    "is_duplicate": ("UUI", lambda a, b, t: e_bool(bin(a ^ b).count("1") <= t)),
    "ahash_flat": ("LII", lambda p, w, h: ahash_of(hash_cells(p, w, h, 8, 8))),
    "dhash_flat": ("LII", lambda p, w, h: dhash_of(hash_cells(p, w, h, 9, 8))),
    "phash_flat": ("LII", lambda p, w, h: phash_of(hash_cells(p, w, h, 32, 32))),
}


# ---------------------------------------------------------------- formula modules

def kv_scale(a1, a2, a3):
    need(a2 > 0)
    r = a1 / a2
    return 1.0 if r <= 1 else eexp(a3 * eln(r))


def fl(f):
    def g(*a):
        try:
            return fscalar(float(f(*a)))
        except OverflowError:
            return "nonfinite"
    return g


PAGED = {
    "page_table_lookup": ("FF", lambda a1, a2: ftext(a2)),
    "cache_compaction_gain": ("FFFFFF", fl(lambda a1, a2, a3, a4, a5, a6: (lambda p: ((p + p) * a1) * 0.5)(
        (((a4 * a2) * a5) * a6) * a3))),
    "prefix_sharing_savings": ("FFFFFF", fl(lambda a1, a2, a3, a4, a5, a6: 0.0 if a2 <= 1.0 else
                                            (a2 - 1.0) * (((((a1 + a1) * a3) * a4) * a5) * a6))),
    "speculative_branch_memory": ("FFFFFF", fl(lambda a1, a2, a3, a4, a5, a6: (lambda q: q + q)(
        ((((a2 * a1) * a3) * a4) * a5) * a6))),
    "cache_eviction_lru_score": ("FF", fl(lambda a1, a2: a2 - a1)),
    "cache_eviction_beladys_score": ("FF", fl(lambda a1, a2: math.inf if a1 < a2 else a1 - a2)),
    "block_copy_cost": ("FFFFFF", fl(lambda a1, a2, a3, a4, a5, a6: need(a6 > 0) or
                                     ((((((a1 + a1) * a2) * a3) * a4) * a5) / (a6 * 1e9)) * 1000)),
    "cache_hit_latency_saving": ("FF", fl(lambda a1, a2: need(a2 > 0) or a1 / a2)),
    "dynamic_ntk_rope_scale": ("FFF", fl(kv_scale)),
    "context_extension_factor": ("FF", fl(lambda a1, a2: need(a1 > 0) or a2 / a1)),
}


def at(lst, i):
    if i >= len(lst):
        raise Refused()
    return lst[i]


def enabled_list(m, pre, n):
    if n < 0:
        raise Refused()  # a negative place count
    for i in range(max(n, 0)):
        if at(m, i) < at(pre, i):
            return "false"
    return "true"


def fire_list(m, pre, post, n):
    if n < 0:
        raise Refused()  # a negative place count
    s = 0
    for i in range(max(n, 0)):
        s = wrap(s + at(m, i) + at(post, i) - at(pre, i))
    return str(s)


def live(a, b):
    need(b != 0)
    return ftext(float(a) / float(b))


def not_negative(x):
    """A count that may not be negative; True (to chain with and) where it is not."""
    if x < 0:
        raise Refused()
    return True


PETRI = {
    "is_transition_enabled_2p": ("IIII", lambda m0, m1, p0, p1: e_bool(m0 >= p0 and m1 >= p1)),
    "fire_transition_2p": ("IIIIII", lambda m0, m1, p0, p1, q0, q1: str(wrap(m0 + m1 - (p0 + p1) + q0 + q1))),
    "token_count_3p": ("III", lambda a, b, c: str(wrap(a + b + c))),
    "is_deadlocked_1t_2p": ("IIII", lambda m0, m1, p0, p1: e_bool(m0 < p0 or m1 < p1)),
    "is_deadlocked_2t_2p": ("IIIIII", lambda m0, m1, a0, a1, b0, b1: e_bool((m0 < a0 or m1 < a1) and
                                                                           (m0 < b0 or m1 < b1))),
    "reachable_from_firing": ("III", lambda m, p, q: not_negative(m) and str(wrap(m - p + q))),
    "place_bounded": ("II", lambda t, b: not_negative(t) and e_bool(t <= b)),
    "is_live_transition": ("II", live),
    "coverability_check": ("II", lambda t, g: not_negative(t) and e_bool(t >= g)),
    "incidence_value": ("II", lambda q, p: str(wrap(q - p))),
    "siphon_empty_3p": ("IIIBBB", lambda m0, m1, m2, i0, i1, i2: e_bool(all(not f or m <= 0 for m, f in
                                                                            ((m0, i0), (m1, i1), (m2, i2))))),
    "is_transition_enabled_list": ("JJI", enabled_list),
    "fire_transition_list": ("JJJI", fire_list),
}


def median_step(est, n, x):
    need(n >= 0)
    if n <= 0:
        return x
    step = 1 / (n + 1)
    return est + step if x > est else est - step if x < est else est


GROUPBY = {
    "group_mean_update": ("FFF", fl(lambda m, x, n: need(n > 0) or m + (x - m) / n)),
    "group_variance_update": ("FFFF", fl(lambda m2, mb, x, ma: fma(x - ma, x - mb, m2))),
    "group_min_update": ("FF", fl(lambda c, x: x if x < c else c)),
    "group_max_update": ("FF", fl(lambda c, x: x if x > c else c)),
    "group_sum_update": ("FF", fl(lambda s, x: s + x)),
    "group_count_update": ("F", fl(lambda c: not_negative(c) and c + 1)),
    "group_std_from_variance": ("FFF", fl(lambda m2, n, d: need(n - d > 0) or
                                          (math.sqrt(m2 / (n - d)) if m2 / (n - d) >= 0 else math.nan))),
    "weighted_group_mean": ("FF", fl(lambda s, w: need(w > 0) or s / w)),
    "group_median_approx": ("FFF", fl(median_step)),
    "group_skewness_term": ("FFF", fl(lambda x, m, sd: need(sd > 0) or (lambda d: d * d * d)((x - m) / sd))),
}

MODULES = {"persistence": PERSISTENCE, "pattern": PATTERN, "pde": PDE, "perceptual_hash": HASH,
           "paged_kv_cache": PAGED, "petri_net": PETRI, "pandas_groupby": GROUPBY}

DECODERS = {"F": d_float, "I": d_int, "i": d_int, "B": d_bool, "U": d_uint, "L": d_flist, "M": d_matrix,
            "S": d_store, "T": d_str, "X": d_slist, "J": d_ilist}


def model(module, function, args_text):
    refused = not_json(module, function, args_text)
    if refused:
        return refused
    table = MODULES[module]
    if function not in table:
        return "unknown"
    kinds, f = table[function]
    tokens = split_array(args_text)
    need = len(kinds.rstrip("i"))
    if not need <= len(tokens) <= len(kinds):
        counts = " or ".join(str(k) for k in range(need, len(kinds) + 1))
        return "arity %d %s" % (len(tokens), counts)
    try:
        values = [DECODERS[k](t) for k, t in zip(kinds, tokens)]
        out = f(*values)
    except Refused:
        return "generic"
    except TooLarge as e:
        return too_large(e.size)
    except (ZeroDivisionError, OverflowError):
        return "nonfinite"
    if isinstance(out, tuple):
        try:
            return "mutated %s | {\"0\":%s}" % (out[0], e_store(out[1]))
        except Refused:
            return "generic"
    return out if out in ("nonfinite", "generic") else "ok " + out


def case_file(module):
    return os.path.join(TESTS_DIR, "library", "s017", module + ".cases")


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "--fill":
        fill_cases(sys.argv[2], model)
        return
    c = Checker()
    for module in MODULES:
        for suite, calls in read_cases(case_file(module), module):
            for no, mod, function, args, expectation in calls:
                if function == "raw" or mod not in MODULES:
                    continue
                where = "%s:%d %s %s" % (mod, no, function, args[:80])
                got = model(mod, function, args)
                c.true(where, got == expectation, got, expectation)
    # args that are not JSON, against the replies docs/errors.md shows
    for args, at, size, what in (("[NaN]", 82, 87, "'NaN' is not a JSON value: the only bare literals JSON defines "
                                  "are true, false and null (Infinity, -Infinity and NaN are not JSON -- send null "
                                  "for a missing value, or a finite number)"),
                                 ("[13abc]", 84, 89, "expected ',' or ']'.")):
        message = "the request is not JSON at offset %d of its %d bytes: %s" % (at, size, what)
        c.equal("hour_angle %s is not JSON" % args, not_json("solar_energy", "hour_angle", args),
                '= {"error":"invalid_arguments: %s","error_code":"invalid_arguments","error_message":"%s"}'
                % (message, message), literal="")
    # phash against scipy's DCT where no coefficient ties the median
    for s, h, d, thr in PHASH_CHECKS:
        if sum(1 for x in d if x == thr) == 1 and min(abs(x - thr) for x in d if x != thr) > 1e-9 * max(
                1.0, max(abs(x) for x in d)):
            c.true("phash bits against scipy.fft.dctn", phash_scipy_bits(s) == h, phash_scipy_bits(s), h)
    # the streamed group against statistics
    values = [2, 4, 4, 4, 5, 5, 7, 9]
    mean, m2 = 0.0, 0.0
    for n, x in enumerate(values, 1):
        before = mean
        mean = mean + (x - mean) / n
        m2 = fma(x - mean, x - before, m2)
    c.true("streamed mean = statistics.fmean", mean == statistics.fmean(values), mean, statistics.fmean(values))
    c.true("streamed sd = statistics.pstdev", math.sqrt(m2 / 8) == statistics.pstdev(values), math.sqrt(m2 / 8),
           statistics.pstdev(values))
    c.true("streamed sample sd = statistics.stdev", math.sqrt(m2 / 7) == statistics.stdev(values),
           math.sqrt(m2 / 7), statistics.stdev(values))
    c.finish()


if __name__ == "__main__":
    main()
