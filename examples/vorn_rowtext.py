"""Rows of a float64 array as JSON text, fast: number_rows_text(arr), and of
mixed number and text columns: rows_text(columns).

    >>> number_rows_text(np.array([[1.0, 0.5], [float("nan"), -2.25]]))
    '[[1,5e-1],[null,-225e-2]]'
    >>> rows_text([(np.array([1, -1, 0]), ['"a"', '"b"']), np.array([1.0, 2.0, 3.5])])
    '[["b",1e0],[null,2e0],["a",35e-1]]'

A column whose every non-NaN value is a whole number below 2**53 in magnitude
(and no -0.0) is written as integers; any other column as <digits>e<exp>, at
most 17 significant digits, which reads back (float(), json.loads) as the same
double, -0.0 and subnormals included. Values of 15 significant digits or fewer
(0.1, 12.34) come out in that short form, bar those exactly halfway between
two doubles (7.95e21). NaN is null; an infinity raises ValueError as
json.dumps(allow_nan=False) does.

Everything is whole-array NumPy. Each cell's text is built as little-endian
uint64 words into a fixed-width slot of a per-block byte buffer, unused bytes
left zero, and bytearray.translate drops the zeros. A text column's slot is
its token's bytes, looked up by code in per-column word tables.
"""

import math
import threading

import numpy as np

__all__ = ["number_rows_text", "rows_text"]

_BLOCK_ROWS = 1 << 14
_U = np.uint64

# --- decimal scaling -----------------------------------------------------------
#
# For a = |x| = m * 2**e2 (m in [0.5, 1)) with 10**K <= a < 10**(K+1), the
# integer d = round(a * 10**(16-K)) lies in [1e16, 1e17] and d * 10**(K-16) is
# written. We compute a * 10**q as m * W, W = 2**e2 * 10**q, a double-double
# (hi + lo) from a table: W is within [1e16, 2e17], so nothing under- or
# overflows, subnormal a included. The binade of e2 holds at most one power of
# ten, so K is k0(e2) or k0(e2) + 1, the latter when a >= _THR (the least double
# at or above that power).
#
# Round trip: hi + lo is within 2**-105 W and m * hi is exact (Dekker), so the
# computed y = m * W is off by < 1e-14 and |d - a * 10**q| < 0.5 + 1e-14. The
# double nearest d * 10**-q is a as long as that is below half the gap from a
# to its neighbours, in units of 10**-q. Half a gap is at least a * 2**-54 (the
# one below a power of two is exactly that, all others are larger, subnormal
# ones larger still), and a * 10**q >= 1e16, so the bound is >= 0.555.

_E2_MIN, _E2_MAX = -1073, 1024  # frexp exponents of finite nonzero doubles
_NIDX = _E2_MAX - _E2_MIN + 2  # the last entry catches NaN's exponent field
_IDX_FROM_BE = 51  # table index = biased exponent + 51 for normal doubles


def _ratio(e2, q):
    """2**e2 * 10**q as (numerator, denominator)."""
    num = (1 << max(e2, 0)) * 10 ** max(q, 0)
    den = (1 << max(-e2, 0)) * 10 ** max(-q, 0)
    return num, den


def _nearest(num, den):
    """The double nearest num / den (Python's int division rounds correctly)
    and what is left over, (num', den')."""
    v = num / den
    a, b = v.as_integer_ratio()
    return v, (num * b - a * den, den * b)


def _tables():
    thr = np.full(_NIDX, np.inf)
    w = np.full(2 * _NIDX, 1e16)
    wl = np.zeros(2 * _NIDX)
    q = np.zeros(2 * _NIDX, dtype=np.int64)
    log2 = math.log10(2.0)
    for i in range(_NIDX - 1):
        e2 = _E2_MIN + i

        def below(k):  # 10**k <= 2**(e2 - 1), the binade's low end
            num, den = _ratio(e2 - 1, -k)
            return num >= den

        k0 = math.floor((e2 - 1) * log2)
        while not below(k0):
            k0 -= 1
        while below(k0 + 1):
            k0 += 1
        num, den = _ratio(-e2, k0 + 1)  # 10**(k0+1) / 2**e2
        if num < den:  # that power of ten is in the binade
            t, (rn, rd) = _nearest(*_ratio(0, k0 + 1))
            thr[i] = t if rn <= 0 else math.nextafter(t, math.inf)
        for up in (0, 1):
            qq = 16 - (k0 + up)
            hi, rest = _nearest(*_ratio(e2, qq))
            w[2 * i + up] = hi
            wl[2 * i + up] = rest[0] / rest[1]
            q[2 * i + up] = qq
    c = w * 134217729.0  # Dekker split, 2**27 + 1
    wh = c - (c - w)
    return thr, w, wh, w - wh, wl, q


_THR, _W, _WH, _WM, _WL, _Q = _tables()

# --- text tables ---------------------------------------------------------------


def _word(b, at=0):
    return int.from_bytes(b, "little") << (8 * at)


def _digit_words(width, at, strip_leading=False):
    """uint64 table: the width-digit text of 0 .. 10**width - 1 at byte `at`."""
    out = np.empty(10**width, dtype=np.uint64)
    for v in range(10**width):
        s = b"%0*d" % (width, v)
        if strip_leading:
            s = (b"%d" % v).rjust(width, b"\0") if v else b"\0" * (width - 1) + b"0"
        out[v] = _word(s, at)
    return out


_D4_0 = _digit_words(4, 0)
_D4_4 = _digit_words(4, 4)
_D3_1 = _digit_words(3, 1)
_D4_NZ = _digit_words(4, 0, strip_leading=True)  # leading zeros as pad
_D4_NZ0 = _D4_NZ.copy()  # the same, 0 as all pad: a leading group
_D4_NZ0[0] = 0
# the last two of 17 digits without their trailing zeros, and how many those are
_TZ2 = np.array([2] + [int(v % 10 == 0) for v in range(1, 100)], dtype=np.int64)
_D2_TRIM = np.array([_word((b"%02d" % v)[: 2 - _TZ2[v]]) for v in range(100)], dtype=np.uint64)

# Decimal exponents written: -340 (5e-324 is 49406564584124654e-340) .. 308.
_E_MIN, _E_MAX = -350, 330
_EXP = np.array([_word(b"e%d" % e, 2) for e in range(_E_MIN, _E_MAX + 1)], dtype=np.uint64)
_EIDX = -_Q - _E_MIN  # exponent index for d as is (no trailing zeros dropped)

# Float slot, 24 bytes: [sign][17 digits][e-340][separator]. After dropping
# tz trailing zeros the digits kept are 1 .. 17 - tz: keep-masks per word.
_KEEP = np.zeros((3, 18), dtype=np.uint64)
for _tz in range(18):
    _b = bytearray(b"\xff" * 24)
    _b[18 - _tz : 18] = b"\0" * _tz
    for _k in range(3):
        _KEEP[_k, _tz] = _word(_b[8 * _k : 8 * _k + 8])

_FW = 24
_ASCII0 = _U(0x3030303030303030)
_LOW_BYTES = np.array([(1 << (8 * k)) - 1 for k in range(9)], dtype=np.uint64)


def _used_bytes(z, fbuf, out):
    """Bytes of uint64 z up to its highest nonzero one (0 for z == 0), every
    byte below 16: rounding z to a double cannot then carry into another byte."""
    np.copyto(fbuf, z, casting="unsafe")
    np.right_shift(fbuf.view(np.int64), 52, out=out)
    out -= 1023
    out >>= 3
    out += 1
    return np.maximum(out, 0, out=out)
_NULL = _word(b"null")
_MINUS = _U(ord("-"))


class _Work:
    """Scratch arrays for one block, reused column after column: fresh
    temporaries would be page-faulted in again and again (glibc hands freed
    top-of-heap memory back), which costs more than the arithmetic."""

    def __init__(self, n):
        self.n = n
        self.f = [np.empty(n) for _ in range(8)]
        self.i = [np.empty(n, dtype=np.int64) for _ in range(9)]
        self.b = [np.empty(n, dtype=bool) for _ in range(4)]
        self.x = np.empty(n)
        self.w = []

    def get(self, n):
        f = [v[:n] for v in self.f]
        i = [v[:n] for v in self.i]
        b = [v[:n] for v in self.b]
        return f, i, [v.view(np.uint64) for v in i], b

    def words(self, k):
        """k uint64 arrays for a text slot's words."""
        while len(self.w) < k:
            self.w.append(np.empty(self.n, dtype=np.uint64))
        return self.w[:k]


def _float_words(x, work):
    """Three uint64 arrays (in work): the 24-byte slots of float column x (no
    infinities), separator byte left zero."""
    n = len(x)
    f, i, u, b = work.get(n)
    bits = x.view(np.int64)
    nan = np.isnan(x, out=b[0])
    a = np.abs(x, out=f[0])
    be = np.right_shift(bits, 52, out=i[0])
    be &= 0x7FF
    m = np.bitwise_and(bits, 0x000FFFFFFFFFFFFF, out=i[1])
    m |= 0x3FE0000000000000  # [0.5, 1) for normal x
    m = m.view(np.float64)
    idx = np.add(be, _IDX_FROM_BE, out=i[2])
    tiny = np.flatnonzero(np.equal(be, 0, out=b[1]))  # zeros, subnormals
    if tiny.size:
        mt, et = np.frexp(a[tiny])
        m[tiny] = mt
        idx[tiny] = et - _E2_MIN
    thr = np.take(_THR, idx, out=f[1], mode="clip")
    idx += idx
    idx += np.greater_equal(a, thr, out=b[1])
    w = np.take(_W, idx, out=f[1], mode="clip")
    wh = np.take(_WH, idx, out=f[2], mode="clip")  # w = wh + wm, 26 bits each
    wm = np.take(_WM, idx, out=f[3], mode="clip")
    # y = m * w + m * wl, with m * w == p + e exactly (Dekker)
    c = np.multiply(m, 134217729.0, out=f[4])
    mh = np.subtract(c, np.subtract(c, m, out=f[5]), out=f[4])
    ml = np.subtract(m, mh, out=f[5])
    p = np.multiply(m, w, out=f[6])
    yl, t = f[7], f[0]  # |x| is not needed below
    np.multiply(mh, wh, out=yl)
    yl -= p
    yl += np.multiply(mh, wm, out=t)
    yl += np.multiply(ml, wh, out=t)
    yl += np.multiply(ml, wm, out=t)
    yl += np.multiply(np.take(_WL, idx, out=t), m, out=t)
    rl = np.rint(yl, out=f[2])
    d = i[3]
    np.copyto(d, p, casting="unsafe")
    np.copyto(i[4], rl, casting="unsafe")
    d += i[4]
    r0 = np.subtract(rl, yl, out=f[7])  # d - y
    # The 15-digit rounding where it reads back: within the half gap (w * 2**-54,
    # halved below a power of two), less a margin far above the error of r0.
    lim = np.multiply(w, 2.0**-54 * (1 - 2.0**-30), out=f[1])
    np.multiply(lim, 0.5, out=lim, where=np.equal(m, 0.5, out=b[1]))
    d15 = np.add(d, 50, out=i[4])
    d15 //= 100
    d15 *= 100
    r15 = f[3]
    np.copyto(r15, np.subtract(d15, d, out=i[5]), casting="unsafe")
    r15 += r0
    np.copyto(d, d15, where=np.less(np.abs(r15, out=r15), lim, out=b[1]))
    eidx = np.take(_EIDX, idx, out=i[8], mode="clip")
    top = np.greater_equal(d, 10**17, out=b[1])
    if top.any():  # rounded up to 1e17
        np.copyto(d, 10**16, where=top)
        np.add(eidx, 1, out=eidx, where=top)
    # digits: 7 | 8 | 2
    t7 = np.floor_divide(d, 10**10, out=i[0])
    r = np.subtract(d, np.multiply(t7, 10**10, out=i[4]), out=i[4])
    m8 = np.floor_divide(r, 100, out=i[5])
    l2 = np.subtract(r, np.multiply(m8, 100, out=i[6]), out=i[4])
    a3 = np.floor_divide(t7, 10**4, out=i[6])
    b4 = np.subtract(t7, np.multiply(a3, 10**4, out=i[7]), out=i[7])
    w0 = np.take(_D3_1, a3, out=u[0], mode="clip")
    w0 |= np.take(_D4_4, b4, out=u[6], mode="clip")
    h4 = np.floor_divide(m8, 10**4, out=i[6])
    l4 = np.subtract(m8, np.multiply(h4, 10**4, out=i[7]), out=i[7])
    w1 = np.take(_D4_0, h4, out=u[1], mode="clip")
    w1 |= np.take(_D4_4, l4, out=u[6], mode="clip")
    # trailing zeros dropped: those of the last two digits by table, more
    # (d a multiple of 100: short values, zero) on those cells alone
    w2 = np.take(_D2_TRIM, l2, out=u[5], mode="clip")
    eidx += np.take(_TZ2, l2, out=i[6], mode="clip")
    deep = np.equal(l2, 0, out=b[1])
    rows = np.flatnonzero(deep)
    if 8 * rows.size > n:  # many: by the digit bytes, on every cell
        ub1 = _used_bytes(np.bitwise_xor(w1, _ASCII0, out=u[6]), f[0], i[7])
        z0 = np.bitwise_xor(w0, _ASCII0, out=u[6])
        z0 &= _U(~0xFF & (2**64 - 1))  # not the sign byte
        ub0 = _used_bytes(z0, f[2], i[2])
        more = np.greater(ub1, 0, out=b[2])  # a nonzero digit among 8 .. 15
        t = np.subtract(16, ub0, out=i[6])
        np.subtract(8, ub1, out=t, where=more)
        np.add(eidx, t, out=eidx, where=deep)
        np.bitwise_and(w1, np.take(_LOW_BYTES, ub1, out=u[6], mode="clip"), out=w1, where=deep)
        np.logical_and(deep, np.logical_not(more, out=b[2]), out=b[2])
        np.bitwise_and(w0, np.take(_LOW_BYTES, ub0, out=u[6], mode="clip"), out=w0, where=b[2])
    elif rows.size:
        s = d[rows] // 100
        t = np.zeros(rows.size, dtype=np.int64)
        for k in (16, 8, 4, 2, 1):
            qk = s // 10**k
            z = qk * 10**k == s
            s = np.where(z, qk, s)
            t += z * k
        np.minimum(t, 14, out=t)  # d is 0 or >= 1e16
        w0[rows] &= _KEEP[0, t + 2]
        w1[rows] &= _KEEP[1, t + 2]
        eidx[rows] += t
    w2 |= np.take(_EXP, eidx, out=u[6], mode="clip")
    sign = np.right_shift(bits, 63, out=i[6])  # 0 or -1
    sign &= ord("-")
    w0 |= sign.view(np.uint64)
    zero = np.flatnonzero(np.equal(x, 0, out=b[1]))
    if zero.size:
        w0[zero] = (w0[zero] & _U(0xFF)) | _U(ord("0") << 8)
        w1[zero] = 0
        w2[zero] = _EXP[-_E_MIN]
    if nan.any():
        w0[nan] = _NULL
        w1[nan] = 0
        w2[nan] = 0
    return [w0, w1, w2]


def _pack(fields, total):
    """Concatenate byte fields into ceil(total / 8) uint64 words.

    fields: (words, nbytes) with words a list of uint64 arrays or ints holding
    a little-endian byte string, of which the first nbytes are used."""
    nw = -(-total // 8)
    out = [None] * nw
    at = 0
    for words, nbytes in fields:
        for i, wd in enumerate(words):
            lo, hi = 8 * i, min(8 * i + 8, nbytes)
            if lo >= hi:
                break
            if isinstance(wd, int):
                wd = _U(wd)
            if hi - lo < 8:
                wd = wd & _U((1 << (8 * (hi - lo))) - 1)
            start = at + lo  # output byte of this word's first byte
            for k in range(start // 8, (start + hi - lo - 1) // 8 + 1):
                sh = 8 * (start - 8 * k)
                moved = (wd << _U(sh)) if sh >= 0 else (wd >> _U(-sh))
                if isinstance(moved, np.ndarray) or moved:
                    out[k] = moved if out[k] is None else out[k] | moved
        at += nbytes
    return [_U(0) if o is None else o for o in out]


def _int_words(x, ndig, signed, width, work):
    """Words of the whole-number column x's slots: [spill][sign][digits][sep],
    the separator byte left zero; width counts sign, digits and separator."""
    if width - 1 - signed <= 4:
        return _short_int_word(x, signed, width, work)
    nan = np.isnan(x)
    has_nan = nan.any()
    if has_nan:
        x = np.where(nan, 0.0, x)
    v = x.astype(np.int64)
    u = np.abs(v)
    f = width - 1 - signed
    groups = []  # most significant first
    g = -(-f // 4)
    rest = u
    for _ in range(g):
        nxt = rest // 10**4
        groups.append(rest - nxt * 10**4)
        rest = nxt
    groups.reverse()
    words = []
    higher = None  # some more significant group is nonzero
    for j, gj in enumerate(groups):
        lead = _D4_NZ if j == g - 1 else _D4_NZ0
        if higher is None:
            wj = lead[gj]
            higher = gj != 0
        else:
            wj = np.where(higher, _D4_0[gj], lead[gj])
            higher = higher | (gj != 0)
        words.append(wj)
    # words holds 4g bytes, 4-byte groups packed two per word
    digit_words = []
    for i in range(0, g, 2):
        wd = words[i]
        if i + 1 < g:
            wd = wd | (words[i + 1] << _U(32))
        digit_words.append(wd)
    nw = -(-width // 8)
    spill = 8 * nw - width
    skip = 4 * g - f
    fields = [([0], spill)]
    if signed:
        fields.append(([(v < 0).view(np.uint8).astype(np.uint64) * _MINUS], 1))
    # drop the `skip` leading digit bytes (always zero) by shifting right
    if skip:
        shifted = []
        for i, wd in enumerate(digit_words):
            s = wd >> _U(8 * skip)
            if i + 1 < len(digit_words):
                s = s | (digit_words[i + 1] << _U(64 - 8 * skip))
            shifted.append(s)
        digit_words = shifted
    fields.append((digit_words, f))
    fields.append(([0], 1))
    out = _pack(fields, 8 * nw)
    if has_nan:
        rows = np.flatnonzero(nan)
        null = _pack([([0], spill), ([_NULL], 4), ([0], width - 4)], 8 * nw)
        for k in range(nw):
            out[k] = np.broadcast_to(out[k], x.shape).copy() if out[k].ndim == 0 else out[k]
            out[k][rows] = null[k]
    return out


def _short_int_word(x, signed, width, work):
    """_int_words for up to 4 digit places: one word, the slot in its last
    `width` bytes."""
    n = len(x)
    f, i, u, b = work.get(n)
    nan = np.isnan(x, out=b[0])
    has_nan = nan.any()
    if has_nan:
        np.copyto(x, 0.0, where=nan)
    v = i[0]
    np.copyto(v, x, casting="unsafe")
    w = np.take(_D4_NZ, np.abs(v, out=i[1]), out=u[2], mode="clip")
    w <<= _U(24)  # the 4-byte group ends where the slot's separator begins
    if signed:
        sign = np.right_shift(v, 63, out=i[1])  # 0 or -1
        sign &= ord("-") << (64 - 8 * width)
        w |= sign.view(np.uint64)
    if has_nan:
        w[nan] = _U(_NULL << (64 - 8 * width))
    return [w]


def _number_kind(col):
    """(slot width, digits, signed) for a whole-number column, (24, 0, 0) for
    the rest. The width counts the separator."""
    if not _whole(col[:256]):  # most float columns show it at once
        return (_FW, 0, 0)
    col = col.copy()
    nan = np.isnan(col)
    has_nan = bool(nan.any())
    if has_nan:
        col[nan] = 0.0
    if not _whole(col):
        return (_FW, 0, 0)
    lo, hi = col.min(), col.max()
    ndig = len(str(int(max(-lo, hi))))
    signed = int(lo < 0)
    f = max(ndig, 4 - signed) if has_nan else ndig
    return (signed + f + 1, ndig, signed)


def _whole(v):
    """All of v (NaN aside) whole numbers below 2**53 in magnitude, no -0.0."""
    with np.errstate(invalid="ignore"):
        r = np.rint(v)
        if not ((r == v) | np.isnan(v)).all() or (np.abs(v) >= 2.0**53).any():
            return False
    return not np.signbit(v[v == 0]).any()


def _slot_widths(kinds):
    """The row's ",[" then one slot per column."""
    widths = [2] + [k[0] for k in kinds]
    if max(widths) < 8:  # some slot must hold a whole word (see _block_text)
        widths[-1] = 8
    return widths


_MAX_TOKEN = 64  # longest text token (UTF-8 bytes) written here


def _token_bytes(tokens):
    """The tokens' UTF-8 as an (n, longest) uint8 array, zero padded."""
    enc = [t.encode("utf-8") for t in tokens]
    size = max(map(len, enc), default=0)
    if not size:
        return np.zeros((len(enc), 0), dtype=np.uint8)
    return np.array(enc, dtype="S%d" % size).view(np.uint8).reshape(len(enc), size)


def _text_tables(tok, width, sep, has_null):
    """uint64 tables of a text column's slot words, placed as _block_text
    writes them; entry 0 is null, entry c + 1 token c."""
    slot = np.zeros((len(tok) + 1, width), dtype=np.uint8)
    slot[1:, : tok.shape[1]] = tok
    if has_null:
        slot[0, :4] = np.frombuffer(b"null", dtype=np.uint8)
    slot[:, -1] = ord(sep)
    if width < 8:  # one word, the slot in its last bytes
        slot = np.concatenate([np.zeros((len(slot), 8 - width), dtype=np.uint8), slot], axis=1)
        width = 8
    at = list(range(0, width - 8, 8)) + [width - 8]
    return [np.ascontiguousarray(slot[:, a : a + 8]).view(np.uint64).ravel() for a in at]


def _block_text(cols, kinds, widths, scratch, work):
    """Text of one block of rows: cols holds each column's rows of the block,
    floats or (text columns) codes."""
    n, ncol = len(cols[0]), len(cols)
    row = sum(widths)
    starts = np.cumsum([0] + widths[:-1]).tolist()
    size = 8 + n * row
    if size < len(scratch):  # the last block
        scratch = bytearray(size)
    mv = memoryview(scratch)
    flat = np.frombuffer(mv, dtype=np.uint8)
    # A slot of width w < 8 is one word ending at its last byte, reaching back
    # into the slots before it, which must then be written later; wider slots
    # are written within their own bytes, their last word overlapping the one
    # before. So go backwards round the row from a slot of 8 bytes or more,
    # that slot last.
    anchor = max(i for i, w in enumerate(widths) if w >= 8)
    for s in [(anchor - 1 - i) % len(widths) for i in range(len(widths))]:
        w = widths[s]
        placed = False  # words already as written (text tables)
        if s == 0:
            wds = [_U(_word(b",[", 6))]
        elif kinds[s - 1][1] is None:
            idx = work.i[0][:n]
            np.copyto(idx, cols[s - 1], casting="unsafe")
            idx += 1
            wds = [
                np.take(t, idx, out=o[:n], mode="clip")
                for t, o in zip(kinds[s - 1][2], work.words(len(kinds[s - 1][2])))
            ]
            placed = True
        else:
            width, ndig, signed = kinds[s - 1]
            x = work.x[:n]
            np.copyto(x, cols[s - 1])
            if ndig:
                wds = _int_words(x, ndig, signed, w, work)
            else:
                wds = _float_words(x, work)
            sep = _U(ord("]" if s == ncol else ",") << 56)
            wds[-1] |= sep
        spill = 8 * len(wds) - w
        if w < 8:
            at = [starts[s] - spill]
        else:
            at = [starts[s] + 8 * k for k in range(len(wds) - 1)] + [starts[s] + w - 8]
            if spill and not placed:
                sh = 8 * spill
                wds = [
                    (wds[k] >> _U(sh)) | (wds[k + 1] << _U(64 - sh)) for k in range(len(wds) - 1)
                ] + [wds[-1]]
        for off, wd in zip(at, wds):
            dst = np.ndarray((n,), dtype=np.uint64, buffer=mv, offset=8 + off, strides=(row,))
            dst[...] = wd
    flat[:8] = 0
    return scratch.translate(None, b"\0")


_kept = threading.local()
_KEEP_BYTES = 64 << 20


def _text_buffer(size):
    """The array the blocks' text is gathered in, before the one decode. Kept
    per thread between calls (up to _KEEP_BYTES): a fresh one of this size is
    faulted in page by page each call, a fair share of the whole time."""
    buf = getattr(_kept, "buf", None)
    if buf is None or buf.size < size:
        buf = np.empty(size, dtype=np.uint8)
        if size <= _KEEP_BYTES:
            _kept.buf = buf
    return buf


def number_rows_text(arr):
    """JSON text of a 2-D float64 array: one inner array per row, no spaces."""
    arr = np.asarray(arr, dtype=np.float64)
    if arr.ndim != 2 or arr.shape[0] < 1 or arr.shape[1] < 1:
        raise ValueError("expected a non-empty 2-D array")
    if np.isinf(arr).any():
        raise ValueError("Out of range float values are not JSON compliant")
    return _write_rows([arr[:, j] for j in range(arr.shape[1])], [None] * arr.shape[1])


def rows_text(columns):
    """JSON text of rows given column by column, one inner array per row.

    columns: a list of equal-length columns, each a 1-D float64 array
    (written as number_rows_text writes a column) or a tuple (codes, tokens):
    tokens a list of complete JSON string tokens (as json.dumps(s,
    ensure_ascii=False) gives), codes an integer array of indices into
    tokens, -1 for null. Returns None if some text column's longest token is
    over 64 bytes of UTF-8: the caller writes those rows some other way."""
    if not columns:
        raise ValueError("expected at least one column")
    cols, text = [], []  # text: per column None or (token bytes, has null)
    for c in columns:
        if isinstance(c, tuple):
            codes, tokens = c
            codes = np.asarray(codes)
            if codes.ndim != 1 or codes.dtype.kind not in "iu":
                raise ValueError("text codes must be a 1-D integer array")
            lo, hi = (int(codes.min()), int(codes.max())) if codes.size else (0, -1)
            if lo < -1 or hi >= len(tokens):
                raise ValueError("text code out of range")
            tok = _token_bytes(tokens)
            if tok.shape[1] > _MAX_TOKEN:
                return None
            cols.append(codes)
            text.append((tok, lo < 0))
        else:
            x = np.asarray(c, dtype=np.float64)
            if x.ndim != 1:
                raise ValueError("number columns must be 1-D")
            cols.append(x)
            text.append(None)
    n = len(cols[0])
    if n < 1 or any(len(c) != n for c in cols):
        raise ValueError("columns must be non-empty and of one length")
    if any(t is None and np.isinf(c).any() for c, t in zip(cols, text)):
        raise ValueError("Out of range float values are not JSON compliant")
    return _write_rows(cols, text)


def _write_rows(cols, text):
    """rows_text of checked columns; text[j] is None for a number column."""
    n = len(cols[0])
    kinds = [
        _number_kind(c) if t is None else (max(t[0].shape[1], 4 * t[1]) + 1, None)
        for c, t in zip(cols, text)
    ]
    widths = _slot_widths(kinds)
    for j, t in enumerate(text):
        if t is not None:
            sep = "]" if j == len(cols) - 1 else ","
            kinds[j] = (widths[j + 1], None, _text_tables(t[0], widths[j + 1], sep, t[1]))
    rows = min(n, _BLOCK_ROWS)
    scratch = bytearray(8 + rows * sum(widths))
    work = _Work(rows)
    out = _text_buffer(n * sum(widths) + 1)
    at = 0
    with np.errstate(invalid="ignore"):
        for s in range(0, n, _BLOCK_ROWS):
            blk = [c[s : s + _BLOCK_ROWS] for c in cols]
            chunk = _block_text(blk, kinds, widths, scratch, work)
            out[at : at + len(chunk)] = np.frombuffer(chunk, dtype=np.uint8)
            at += len(chunk)
    out[0] = ord("[")
    out[at] = ord("]")
    return str(out[: at + 1], "ascii" if all(t is None for t in text) else "utf-8")
