"""Independent model of the keyed streaming sketches of worker_s023: the
keyed Philox4x64-10 word (numpy's Philox, checked against Random123's
known-answer vectors), the HyperLogLog mix and estimate, count-min counters
and queries, the row-collision diagnostics and the KLL compaction with its
queries. Replays every call of the streaming case tables whose function is
modelled here."""
import math
import os
import sys

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from checks import Checker, Refused, decode_record, read_cases, TESTS_DIR, typed_arguments  # noqa: E402
from simcore import ftext, split_array  # noqa: E402

M64 = (1 << 64) - 1
SCENARIO = 0x98756472835E9462


def philox_block(ctr, key):
    """Philox4x64-10 of (ctr, key); numpy advances the counter before a block."""
    c = [v & M64 for v in ctr]
    for i in range(4):
        if c[i] > 0:
            c[i] -= 1
            break
        c[i] = M64
    bg = np.random.Philox(counter=np.array(c, dtype=np.uint64), key=np.array([k & M64 for k in key], dtype=np.uint64))
    return [int(x) for x in bg.random_raw(4)]


def key_word(seed, dim, index):
    index &= M64
    return philox_block([0, (9982 | (dim << 16)) & M64, index >> 2, 0], [seed, SCENARIO])[index & 3]


def hash31(seed, dim, index):
    return key_word(seed, dim, index) & 0x7FFFFFFF


def bucket(seed, dim, index, width):
    if width < 1 or width > 16384:
        return -1
    return ((hash31(seed, dim, index) * 7 + 17) % 1000003) % width


def coin(seed, dim, index):
    return key_word(seed, (dim + (1 << 20)) & M64, index) & 1 == 1


def b(v):
    return "true" if v else "false"


def rec(tag, fields):
    return '{"__corvane_struct":"%s","v":[%s]}' % (tag, ",".join(fields))


def ints(xs):
    return "[" + ",".join(str(x) for x in xs) + "]"


def floats(xs):
    return "[" + ",".join(ftext(x) for x in xs) + "]"


# HyperLogLog: the 32-bit mix, register index from the top p bits of the
# 31-bit value, rank = leading zeros of the remaining bits plus one.
def hll_registers(items, p, seed):
    m = 1 << p
    regs = [0] * m
    for x in items:
        y = hash31(seed, 0, x) & 0xFFFFFFFF
        y = ((y ^ (y >> 16)) * 0x45D9F3B) & 0xFFFFFFFF
        y = ((y ^ (y >> 16)) * 0x45D9F3B) & 0xFFFFFFFF
        g = (y ^ (y >> 16)) & 0x7FFFFFFF
        k = 31 - p
        idx = (g >> k) & (m - 1)
        w = g & ((1 << k) - 1)
        rank = k + 1 - w.bit_length()
        regs[idx] = max(regs[idx], rank)
    return regs


def distinct_record(regs, p, seed, items):
    return rec("DistinctSketch", [ints(regs), str(p), str(seed), str(items), "360", "true"])


def hll_usable(v):
    regs, p, seed, items, _status, valid = v
    if not valid or not 4 <= p <= 16 or not 0 <= seed <= 1 << 53 or len(regs) != 1 << p:
        return False
    nonzero = sum(1 for r in regs if r)
    return (0 <= items <= 1 << 24 and all(0 <= r <= 32 - p for r in regs) and (items == 0) == (nonzero == 0)
            and nonzero <= items)


def hll_estimate(regs, items):
    m = len(regs)
    alpha = {16: 0.673, 32: 0.697, 64: 0.709}.get(m, 0.7213 / (1.079 / m + 1.0))
    s = math.fsum(2.0 ** -r for r in regs)
    zeros = regs.count(0)
    raw = ((m * alpha) * m) / s
    e = m * math.log(m / zeros) if raw <= 2.5 * m and zeros > 0 else raw
    est = float(items) if e > items else max(e, 1.0)
    return rec("DistinctEstimate", [ftext(est), "true", ftext(1.04 / math.sqrt(m)), str(m), str(items), "360"])


def cms_counters(keys, weights, width, depth, seed):
    c = [0] * (width * depth)
    for k, w in zip(keys, weights):
        for r in range(depth):
            c[r * width + bucket(seed, r, k, width)] += w
    return c


def cms_record(c, width, depth, total, seed):
    return rec("FrequencySketch", [ints(c), str(width), str(depth), str(total), str(seed), "360", "true"])


def cms_estimate(c, width, depth, total, key, seed):
    est = min(c[r * width + bucket(seed, r, key, width)] for r in range(depth))
    eps = ((width / 1000003.0 + 1.0) * 2.718281828459045) / width
    return rec("FrequencyEstimate", [str(est), "true", ftext(eps), ftext(math.exp(-depth)),
                                     ftext(eps * total), str(total), "360"])


def signed64(x):
    x &= M64
    return x - (1 << 64) if x >= 1 << 63 else x


def frozen_column(key, row, width):
    p = signed64(key * (1000003 * row + 7) + 17)
    x = p if p >= 0 else signed64(-p)
    return (x % 1000003) % width


# KLL: levels of weight 2^h, a full level sorted and every second item
# promoted from position coin(seed, h, compactions[h]).
def kll_compact(levels, comps, k, seed):
    h = 0
    while h < len(levels):
        if len(levels[h]) >= k:
            if h >= 39:
                return False
            if h == len(levels) - 1:
                levels.append([])
                comps.append(0)
            s = sorted(levels[h])
            m = len(s) - len(s) % 2
            start = 1 if coin(seed, h, comps[h]) else 0
            levels[h + 1].extend(s[start:m:2])
            levels[h] = s[m:]
            comps[h] += 1
        h += 1
    return True


def kll_ingest(values, k, seed):
    levels, comps = [[]], [0]
    for x in values:
        levels[0].append(x)
        if len(levels[0]) >= k:
            kll_compact(levels, comps, k, seed)
    return levels, comps


def kll_record(levels, comps, k, seed, lo, hi):
    items = [x for lv in levels for x in lv]
    n = sum(len(lv) << h for h, lv in enumerate(levels))
    return rec("QuantileSketch", [floats(items), ints(len(lv) for lv in levels), ints(comps), str(k), str(n),
                                  str(seed), ftext(lo), ftext(hi), "360", "true"])


def kll_table(levels):
    weighted = sorted((x, h) for h, lv in enumerate(levels) for x in lv)
    values, cum, run = [], [], 0
    for x, h in weighted:
        run += 1 << h
        if values and values[-1] == x:
            cum[-1] = run
        else:
            values.append(x)
            cum.append(run)
    return values, cum


def sketch_levels(v):
    items, sizes = v[0], v[1]
    out, at = [], 0
    for s in sizes:
        out.append(items[at:at + s])
        at += s
    return out


def sketch(tag, kinds):
    """A reader of a sketch record, as {"v": its fields}."""
    return lambda token: {"v": decode_record(tag, kinds, token)}


# Each modelled function's parameters as checks.decode_typed kinds (a
# sketch record by its fields' kinds).
KINDS = {
    "stm_key_word": "III", "stm_key_hash31": "III", "stm_key_bucket": "IIII", "stm_coin": "III",
    "distinct_ingest": "NII", "distinct_estimate": (sketch("DistinctSketch", "NIIIIB"),),
    "frequency_ingest": "NIII", "frequency_ingest_weighted": "NNIII",
    "frequency_query": (sketch("FrequencySketch", "NIIIIIB"), "I"),
    "frequency_keyed_row_collisions": "NIII", "frequency_frozen_row_collisions": "NII",
    "quantile_ingest": "LII", "quantile_profile": (sketch("QuantileSketch", "LNNIIIFFIB"),),
}


def model(module, function, args_text):
    if function not in KINDS:
        return None
    try:
        if len(split_array(args_text)) != len(KINDS[function]):
            return None  # an arity row
        a = typed_arguments(KINDS[function], args_text)  # read as the library reads them
    except Refused:
        return "generic"
    if module == "streaming.contract":
        if function == "stm_key_word":
            return "ok %d" % key_word(*a)
        if function == "stm_key_hash31":
            return "ok %d" % hash31(*a)
        if function == "stm_key_bucket":
            return "ok %d" % bucket(*a)
        if function == "stm_coin":
            return "ok " + b(coin(*a))
    if module == "streaming.distinct":
        if function == "distinct_ingest" and 4 <= a[1] <= 16 and len(a[0]) > 0:
            return "ok " + distinct_record(hll_registers(a[0], a[1], a[2]), a[1], a[2], len(a[0]))
        if function == "distinct_estimate" and hll_usable(a[0]["v"]) and a[0]["v"][3] > 0:
            return "ok " + hll_estimate(a[0]["v"][0], a[0]["v"][3])
    if module == "streaming.frequency":
        if function == "frequency_ingest" and len(a[0]) <= 100 and 1 <= a[2] <= 16 and 1 <= a[1] <= 16384:
            keys, width, depth, seed = a
            return "ok " + cms_record(cms_counters(keys, [1] * len(keys), width, depth, seed), width, depth,
                                      len(keys), seed)
        if (function == "frequency_ingest_weighted" and all(w >= 0 for w in a[1]) and len(a[0]) == len(a[1])
                and sum(a[1]) <= 1 << 40 and 1 <= a[2] <= 16384 and 1 <= a[3] <= 16):
            keys, weights, width, depth, seed = a
            return "ok " + cms_record(cms_counters(keys, weights, width, depth, seed), width, depth,
                                      sum(weights), seed)
        if function == "frequency_query" and a[0]["v"][6]:
            c, width, depth, total, seed = a[0]["v"][:5]
            if len(c) != width * depth or not 0 <= total <= 1 << 40:
                return None
            if any(c[r * width + bucket(seed, r, a[1], width)] > total for r in range(depth)):
                return "ok " + rec("FrequencyEstimate", ["0", "false", "0.0", "0.0", "0.0", "0", "371"])
            return "ok " + cms_estimate(c, width, depth, total, a[1], seed)
        if function == "frequency_keyed_row_collisions" and len(a[0]) > 0 and 0 <= a[3] <= 1 << 53:
            keys, width, depth, seed = a
            return "ok %d" % sum(1 for k in keys if len({bucket(seed, r, k, width) for r in range(depth)}) == 1)
        if function == "frequency_frozen_row_collisions" and len(a[0]) > 0 and a[2] >= 2:
            keys, width, depth = a
            return "ok %d" % sum(1 for k in keys if len({frozen_column(k, r, width) for r in range(depth)}) == 1)
    if module == "streaming.quantiles":
        if function == "quantile_ingest" and len(a[0]) > 0:
            values, k, seed = a
            levels, comps = kll_ingest([float(x) for x in values], k, seed)
            return "ok " + kll_record(levels, comps, k, seed, min(values), max(values))
        if function == "quantile_profile" and a[0]["v"][4] > 0:
            values, cum = kll_table(sketch_levels(a[0]["v"]))
            return "ok " + rec("QuantileProfile", [floats(values), ints(cum), str(a[0]["v"][4]), "360", "true"])
    return None


MODULES = ["streaming.contract", "streaming.distinct", "streaming.frequency", "streaming.quantiles"]


def case_file(module):
    return os.path.join(TESTS_DIR, "library", "s023", module + ".cases")


def main():
    c = Checker()
    c.equal("Random123 known answer, key 0 counter 0", ["%016x" % w for w in philox_block([0, 0, 0, 0], [0, 0])],
            ["16554d9eca36314c", "db20fe9d672d0fdc", "d7e772cee186176b", "7e68b68aec7ba23b"])
    c.equal("Random123 known answer, pi", ["%016x" % w for w in philox_block(
        [0x243f6a8885a308d3, 0x13198a2e03707344, 0xa4093822299f31d0, 0x082efa98ec4e6c89],
        [0x452821e638d01377, 0xbe5466cf34e90c6c])],
        ["a528f45403e61d95", "38c72dbd566e9788", "a5a1610e72fd18b5", "57bd43b5e52b7fe6"])
    with open(os.path.join(TESTS_DIR, "library", "s023", "streaming_properties_test.cpp"), encoding="utf-8") as f:
        props = f.read()
    for (w, d, seed), want in (((2, 2, 1), 496), ((4, 3, 7), 54), ((16384, 4, 1), 0)):
        got = sum(1 for k in range(1000) if len({bucket(seed, r, k, w) for r in range(d)}) == 1)
        lits = ('",%d,%d,%d]")' % (w, d, seed), 'R"({"result":%d})"' % want)
        c.true("keyed row collisions of 0..999, width %d depth %d seed %d" % (w, d, seed),
               got == want and all(lit in props for lit in lits), got, want)
    for module in MODULES:
        for _suite, calls in read_cases(case_file(module), module):
            for no, mod, function, args, expectation in calls:
                if function == "raw" or not expectation.startswith("ok "):
                    continue
                got = model(mod, function, args)
                if got is None:
                    continue
                c.true("%s:%d %s %s" % (mod, no, function, args[:80]), got == expectation, got, expectation)
    c.finish()


if __name__ == "__main__":
    if len(sys.argv) > 1 and sys.argv[1] == "--fill":
        from checks import fill_cases
        for path in sys.argv[2:]:
            fill_cases(path, lambda module, f, args: (model(module, f, args) or "?"))
    else:
        main()
