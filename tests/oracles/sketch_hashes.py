#!/usr/bin/env python3
"""Model of the count-min and HyperLogLog sketches of module sketch: the
count-min column hash, the 31-bit HyperLogLog hash with its bucket and rank,
the register estimate and the leading-zero count, all in 64-bit / 32-bit
wrapping integer arithmetic.

Run with no arguments: each value that the sketch cases of tests/library/s021
expect from these hashes (the case list is written out below) is derived
here and compared; the exit status is 1 on any mismatch.
"""
import math
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from checks import Checker, Refused  # noqa: E402
from simcore import eln  # noqa: E402

M64 = (1 << 64) - 1


def i64(x):
    x &= M64
    return x - (1 << 64) if x >> 63 else x


def cms_hash(item, seed, width):
    t = i64(seed * item)
    u = i64(t + 17)
    if u < 0:
        u = i64(-17 - t)
    v = u % 1000003  # floored, as Python's % is
    if width == 0:
        raise Refused()  # a width of zero has no column
    return v % width


def create_cms(width, depth):
    if depth < 1:
        return [[], width, depth, []]
    rows = [[0] * max(width, 0) for _ in range(depth)]
    return [rows, width, depth, [d * 1000003 + 7 for d in range(depth)]]


def cms_add(sketch, item, count=1):
    rows, width, depth, seeds = sketch
    rows = [list(r) for r in rows]
    for d in range(depth):
        c = cms_hash(item, seeds[d], width)
        rows[d][c] = i64(rows[d][c] + count)
    return [rows, width, depth, seeds]


def cms_query(sketch, item):
    rows, width, depth, seeds = sketch
    return min(rows[d][cms_hash(item, seeds[d], width)] for d in range(max(depth, 1)))


def hll_hash(item):
    x = item & 0xFFFFFFFF
    for _ in range(2):
        x ^= x >> 16
        x = (x * 0x45D9F3B) & 0xFFFFFFFF
    x ^= x >> 16
    return x & 0x7FFFFFFF


def create_hll(p=10):
    return [[0] * (1 << p), 1 << p, p]


def hll_add(hll, item):
    registers, m, p = hll
    x = hll_hash(item)
    k = 31 - p
    index = (x >> k) & (m - 1)
    w = x & ((1 << k) - 1)
    rank = k + 1 - w.bit_length()
    registers = list(registers)
    if rank > registers[index]:
        registers[index] = rank
    return [registers, m, p]


def hll_count(hll):
    registers, m, _ = hll
    big_m = float(m)
    alpha = {16: 0.673, 32: 0.697, 64: 0.709}.get(m, 0.7213 / (1 + 1.079 / big_m) if m else math.nan)
    z, zeros = 0.0, 0
    for r in registers[:m]:
        z += 2.0 ** -r
        zeros += r == 0
    e = alpha * big_m * big_m / z if z else math.nan
    if e <= 2.5 * big_m and zeros > 0:
        e = big_m * eln(big_m / zeros)
    return e


def leading_zeros(x, b=32):
    if b < 1:
        return 0
    bits = x & ((1 << b) - 1)  # two's complement, sign-extended past 64 bits
    return b - bits.bit_length()


def cms_text(s):
    rows, width, depth, seeds = s
    return "[%s],%d,%d,[%s]" % (",".join("[" + ",".join(map(str, r)) + "]" for r in rows), width, depth,
                                ",".join(map(str, seeds)))


def hll_text(h):
    return "[%s],%d,%d" % (",".join(map(str, h[0])), h[1], h[2])


def registers(m, pairs=()):
    r = [0] * m
    for i, v in pairs:
        r[i] = v
    return r


def main():
    c = Checker()
    for (w, d), want in (((3, 2), "[[0,0,0],[0,0,0]],3,2,[7,1000010]"), ((3, 0), "[],3,0,[]"),
                         ((0, 2), "[[],[]],0,2,[7,1000010]"), ((-4, 1), "[[]],-4,1,[7]")):
        c.equal("create_cms(%d, %d)" % (w, d), cms_text(create_cms(w, d)), want)
    for args, want in (((1, 7, 3), 0), ((42, 7, 100), 11), ((0, 7, 10), 7), ((-5, 7, 10), 8), ((2, 7, -5), -4),
                       ((42, 1000010, 100), 11), ((-9223372036854775808, -1, 1000), 328),
                       ((4611686018427387904, 4, 7), 3)):
        c.equal("cms_hash%r" % (args,), cms_hash(*args), want)
    try:
        got = "answered %d" % cms_hash(5, 7, 0)
    except Refused:
        got = "refused"
    c.equal("cms_hash(5, 7, 0): a zero width", got, "refused")

    fresh = create_cms(3, 2)
    once = cms_add(fresh, 1)
    twice = cms_add(once, 1, 1)
    c.equal("cms_add(fresh, 1)", cms_text(once), "[[1,0,0],[1,0,0]],3,2,[7,1000010]")
    c.equal("cms_add(once, 1, 1)", cms_text(twice), "[[2,0,0],[2,0,0]],3,2,[7,1000010]")
    c.equal("cms_query(twice, 1)", cms_query(twice, 1), 2)
    c.equal("cms_query(twice, 2)", cms_query(twice, 2), 0)
    c.equal("cms_add(twice, 1, -5)", cms_text(cms_add(twice, 1, -5)), "[[-3,0,0],[-3,0,0]],3,2,[7,1000010]")
    c.equal("cms_add wraps", cms_text(cms_add([[[9223372036854775807, 0, 0]], 3, 1, [7]], 1)),
            "[[-9223372036854775808,0,0]],3,1,[7]")
    shallow = [[[4, 0, 0]], 3, 0, [7]]
    c.equal("cms_query at depth 0 reads row 0", cms_query(shallow, 1), 4)
    c.equal("cms_add at depth 0 changes nothing", cms_text(cms_add(shallow, 1)), "[[4,0,0]],3,0,[7]")

    c.equal("create_hll()", hll_text(create_hll()), hll_text([registers(1024), 1024, 10]))
    c.equal("create_hll(4)", hll_text(create_hll(4)), hll_text([registers(16), 16, 4]))
    c.equal("create_hll(0)", hll_text(create_hll(0)), "[0],1,0")
    for item, want in ((0, 0), (1, 824515495), (2, 1722258072), (-1, 539527247), (4294967297, 824515495)):
        c.equal("hll_hash(%d)" % item, hll_hash(item), want)
    for p, item, index, rank in ((4, 1, 6, 3), (4, 2, 12, 1), (4, 0, 0, 28), (10, 1, 393, 3)):
        m = 1 << p
        got = hll_add([registers(m), m, p], item)
        c.equal("hll_add(p=%d, %d): register %d set to %d" % (p, item, index, rank), hll_text(got),
                hll_text([registers(m, [(index, rank)]), m, p]))
    again = hll_add([registers(16, [(6, 3)]), 16, 4], 1)
    c.equal("hll_add of the same item again", hll_text(again), hll_text([registers(16, [(6, 3)]), 16, 4]))
    c.equal("hll_count of a fresh p=4 sketch", repr(hll_count([registers(16), 16, 4])), "0.0")
    c.equal("hll_count after item 1", repr(hll_count([registers(16, [(6, 3)]), 16, 4])), "1.0326163382216307")
    e = hll_count([[], 0, 0])
    c.true("hll_count with m 0 is not finite", not math.isfinite(e), e, "nan or inf (non_finite_result)")

    for args, want in (((0,), 32), ((1,), 31), ((2147483648,), 0), ((-1,), 0), ((4294967296,), 32), ((1, 8), 7),
                       ((0, 5), 5), ((1, 64), 63), ((-1, 64), 0), ((1, 0), 0), ((1, -3), 0), ((1, 70), 69),
                       ((0, 100), 100), ((-1, 70), 0)):
        c.equal("leading_zeros%r" % (args,), leading_zeros(*args), want)
    c.finish()


if __name__ == "__main__":
    main()
