"""Keyed draws of the strategy modules: Philox-4x64-10 words at an address
(key k0, k1; counter c0, stream | dim1 << 16 | dim0 << 32, index >> 2, 0;
lane index & 3), the left-open uniform ((w >> 11) + 1) 2^-53 and the
exponential -ln(u) / rate with the engine's logarithm (simcore.eln, fractions
fma), and the normal cos(2 pi u2) sqrt(-2 ln u1) from two consecutive words
(the C library's cos through math.cos).

Run alone it checks its Philox port against numpy.random.Philox (started one
counter back, since it steps before it draws) and the documented edges. Run
as `s022_strategy_draws.py exp k0 k1 c0 dim0 dim1 stream rate index ...`
(groups of eight) it prints one draw per group for the C++ test."""
import math
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from checks import Checker  # noqa: E402
from simcore import eln, philox4x64_10  # noqa: E402

M64 = (1 << 64) - 1


def word(k0, k1, c0, dim0, dim1, stream, index):
    c1 = (stream | (dim1 << 16) | (dim0 << 32)) & M64
    return philox4x64_10([c0, c1, index >> 2, 0], [k0, k1])[index & 3]


def unit_open(w):
    return ((w >> 11) + 1) * 2.0 ** -53


def exponential(k0, k1, c0, dim0, dim1, stream, rate, index):
    if rate <= 0:
        return 0.0
    return -eln(unit_open(word(k0, k1, c0, dim0, dim1, stream, index))) / rate


def normal(k0, k1, c0, dim0, dim1, stream, index):
    u1 = unit_open(word(k0, k1, c0, dim0, dim1, stream, index))
    u2 = (word(k0, k1, c0, dim0, dim1, stream, (index + 1) & M64) >> 11) * 2.0 ** -53
    return math.cos(6.283185307179586 * u2) * math.sqrt(-2.0 * eln(u1))


def numpy_block(ctr, key):
    import numpy as np
    value = sum(c << (64 * i) for i, c in enumerate(ctr)) - 1
    back = [(value >> (64 * i)) & M64 for i in range(4)]
    g = np.random.Philox(counter=np.array(back, dtype=np.uint64), key=np.array(key, dtype=np.uint64))
    return [int(v) for v in g.random_raw(4)]


def self_check():
    c = Checker()
    try:
        import numpy  # noqa: F401
        have_numpy = True
    except ImportError:
        have_numpy = False
    addresses = [([0, 0, 0, 0], [0, 0]), ([1, 14049 | (3 << 16) | (7 << 32), 5, 0], [42, 9]),
                 ([M64, M64, M64, 0], [M64, M64]), ([4095, 34822 | (255 << 16) | (65535 << 32), 0, 0], [123, 0]),
                 ([0, 8, 1, 0], [0, 0])]
    if have_numpy:
        for ctr, key in addresses:
            c.true("block %r %r" % (ctr, key), philox4x64_10(ctr, key) == numpy_block(ctr, key),
                   philox4x64_10(ctr, key), numpy_block(ctr, key))
    else:
        print("numpy not installed: the Philox port is not compared")
    c.true("index 4 is lane 0 of block 1", word(3, 4, 5, 6, 7, 8, 4) == philox4x64_10(
        [5, 8 | (7 << 16) | (6 << 32), 1, 0], [3, 4])[0], word(3, 4, 5, 6, 7, 8, 4), "block 1 lane 0")
    last = philox4x64_10([5, 8 | (7 << 16) | (6 << 32), 0, 0], [3, 4])[3]
    first = philox4x64_10([5, 8 | (7 << 16) | (6 << 32), 1, 0], [3, 4])[0]
    by_hand = math.cos(6.283185307179586 * ((first >> 11) * 2.0 ** -53)) * math.sqrt(-2.0 * eln(unit_open(last)))
    c.true("a normal at lane 3 takes lane 0 of the next block", normal(3, 4, 5, 6, 7, 8, 3) == by_hand,
           normal(3, 4, 5, 6, 7, 8, 3), by_hand)
    c.true("u = 1 gives -0.0", math.copysign(1.0, -eln(unit_open(M64))) < 0 and -eln(unit_open(M64)) == 0,
           -eln(unit_open(M64)), -0.0)
    c.true("largest draw 53 ln 2", -eln(unit_open(0)) == 36.7368005696771, -eln(unit_open(0)), 36.7368005696771)
    for rate in (0.0, -1.0):
        c.true("rate %r" % rate, exponential(1, 2, 3, 4, 5, 8, rate, 0) == 0.0, exponential(1, 2, 3, 4, 5, 8, rate, 0),
               0.0)
    c.finish()


def main():
    if len(sys.argv) > 1 and sys.argv[1] == "exp":
        nums = sys.argv[2:]
        for i in range(0, len(nums), 8):
            g = nums[i:i + 8]
            k0, k1, c0, d0, d1, s = (int(v) for v in g[:6])
            print(repr(exponential(k0, k1, c0, d0, d1, s, float(g[6]), int(g[7]))))
        return
    self_check()


if __name__ == "__main__":
    main()
