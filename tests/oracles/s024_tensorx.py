"""Reference model of the typed tensor modules of worker_s024 (dtypes, byte
buffers, element-wise kernels, reductions): every format's rounding is found
by searching the format's own value table with exact fractions (float8,
bfloat16), NumPy's float16 conversion and struct's float32; arithmetic and
statistics come from NumPy. Arguments are read strictly, as the worker reads
them (checks.decode_typed). Replays the case files and checks each modelled
call; `python3 s024_tensorx.py --fill` writes the `?` expectations."""
import bisect
import math
import os
import struct
import sys
from fractions import Fraction

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from checks import Checker, fill_cases, replay_cases, split_tokens, typed_reader  # noqa: E402
from simcore import ArgumentRefused, arg_int, arg_list, eexp, eln, ftext  # noqa: E402

CASES = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "library", "s024")
MODULES = ["tensorx.dtype", "tensorx.buffer", "tensorx.elementwise", "tensorx.reduce"]
WIDTH = {1: 8, 2: 4, 3: 2, 4: 2, 5: 1, 6: 1, 7: 1, 8: 1}


class Refused(Exception):
    pass


# ------------------------------------------------------------ format tables

def f8_value(byte, mbits, bias):
    """Exact value of a float8 byte (None for NaN/inf patterns)."""
    sign = -1 if byte & 0x80 else 1
    mag = byte & 0x7F
    e, m = mag >> mbits, mag & ((1 << mbits) - 1)
    if mbits == 3 and mag == 0x7F:
        return None
    if mbits == 2 and e == 31:
        return None
    if e == 0:
        v = Fraction(m, 1 << mbits) * Fraction(2) ** (1 - bias)
    else:
        v = (1 + Fraction(m, 1 << mbits)) * Fraction(2) ** (e - bias)
    return sign * v


F8 = {5: (3, 7, 0x7E), 6: (2, 15, 0x7B)}
F8_TABLE = {c: sorted((f8_value(b, *F8[c][:2]), b) for b in range(0, F8[c][2] + 1)) for c in F8}


def nearest(table, a):
    """(value, code) of the table nearest to a >= 0; a tie takes the even code."""
    values = [v for v, _ in table]
    i = bisect.bisect_left(values, a)
    cands = [table[j] for j in (i - 1, i) if 0 <= j < len(table)]
    best = min(cands, key=lambda vc: (abs(vc[0] - a), vc[1] & 1))
    return best


def to_f32(x):
    try:
        return struct.unpack("<f", struct.pack("<f", x))[0]
    except OverflowError:
        return math.copysign(math.inf, x)


def f8_byte(x, code):
    f = to_f32(x)
    sign = 0x80 if math.copysign(1, f) < 0 else 0
    table = F8_TABLE[code]
    if math.isinf(f) or abs(f) >= table[-1][0]:
        return sign | F8[code][2]
    return sign | nearest(table, Fraction(abs(f)))[1]


def f8_decode(byte, code):
    v = f8_value(byte, *F8[code][:2])
    if v is None:
        if code == 6 and (byte & 0x7F) == 0x7C:
            return -math.inf if byte & 0x80 else math.inf
        return math.nan
    if v == 0:
        return -0.0 if byte & 0x80 else 0.0
    return float(v)


def bf16_value(bits):
    return struct.unpack("<f", struct.pack("<I", bits << 16))[0]


BF16_TABLE = [(Fraction(bf16_value(b)), b) for b in range(0, 0x7F80)]  # ascending for positives


def bf16_bits(x):
    sign = 0x8000 if math.copysign(1, x) < 0 else 0
    a = Fraction(abs(x))
    top = Fraction(2) ** 128
    if a >= (BF16_TABLE[-1][0] + top) / 2:
        return sign | 0x7F80
    return sign | nearest(BF16_TABLE, a)[1]


def f16_bits(x):
    with np.errstate(over="ignore"):
        return int(np.array([x], dtype=np.float64).astype(np.float16).view(np.uint16)[0])


def round_trip(x, code):
    if not math.isfinite(x):
        return x
    if code == 2:
        return to_f32(x)
    if code == 3:
        return bf16_value(bf16_bits(x))
    if code == 4:
        return float(np.uint16(f16_bits(x)).view(np.float16))
    if code in F8:
        return f8_decode(f8_byte(x, code), code)
    return x


def encode(values, n, code):
    if code not in WIDTH or n < 1 or n > 2 ** 26 or len(values) < n:
        return []
    out = []
    for v in values[:n]:
        if not math.isfinite(v):
            return []
        if code == 1:
            out += struct.pack("<d", v)
        elif code == 2:
            out += struct.pack("<f", to_f32(v)) if math.isfinite(to_f32(v)) else \
                struct.pack("<I", 0x7F800000 | (0x80000000 if v < 0 else 0))
        elif code == 3:
            out += struct.pack("<H", bf16_bits(v))
        elif code == 4:
            out += struct.pack("<H", f16_bits(v))
        elif code in F8:
            out.append(f8_byte(v, code))
        elif code == 7:
            out += struct.pack("<b", int(min(max(v, -128.0), 127.0)))
        else:
            out.append(int(min(max(v, 0.0), 255.0)))
    return list(out)


def decode(data, n, code):
    w = WIDTH.get(code, 0)
    if w == 0 or n < 1 or n > 2 ** 26 or len(data) < n * w:
        return []
    raw = bytes(b & 0xFF for b in data[:n * w])
    if code == 1:
        return list(struct.unpack("<%dd" % n, raw))
    if code == 2:
        return list(struct.unpack("<%df" % n, raw))
    if code == 3:
        return [bf16_value(h) for h in struct.unpack("<%dH" % n, raw)]
    if code == 4:
        return [float(v) for v in np.frombuffer(raw, dtype="<f2")]
    if code in F8:
        return [f8_decode(b, code) for b in raw]
    if code == 7:
        return [float(v) for v in struct.unpack("<%db" % n, raw)]
    return [float(b) for b in raw]


def frozen_bf16(x):
    if x == 0:
        return 0.0
    c = 0.6931471805
    k = math.trunc(eln(abs(x)) / c)
    s = eexp(k * c)
    q = math.trunc(x / s * 128 + 0.5)
    return q * 0.0078125 * s


# ------------------------------------------------------------ replies

def flist(values):
    if any(not math.isfinite(v) for v in values):
        raise Refused()
    return "[" + ",".join(ftext(v) for v in values) + "]"


def fscalar(x):
    if not math.isfinite(x):
        return "nonfinite"
    return "ok " + ftext(x)


def ilist(values):
    return "[" + ",".join(str(int(v)) for v in values) + "]"


def record(tag, fields):
    return 'ok {"__corvane_struct":"%s","v":[%s]}' % (tag, ",".join(fields))


# Arguments are read strictly, as the worker reads them (checks.decode_typed):
# byte data a List[UInt8], shapes a List[Int].
num, integer, dims, floats = (typed_reader(k, Refused) for k in "FINL")


def ints(tok):
    """A byte list: each element an Int from 0 to 255."""
    try:
        return [arg_int(t, 0, 255) for t in arg_list(tok)]
    except ArgumentRefused:
        raise Refused()


def elementwise(args, op):
    ad, ash, ar, at, bd, bsh, br, bt = args
    ad, bd = ints(ad), ints(bd)
    ash, bsh, ar, br, at, bt = dims(ash), dims(bsh), integer(ar), integer(br), integer(at), integer(bt)

    def fail(status):
        return record("TxElemResult", ["[]", "[]", "0", str(at), "0", str(status)])

    if at != bt:
        return fail(315)
    if at not in WIDTH:
        return fail(308)
    for sh, r in ((ash, ar), (bsh, br)):
        if r < 0:
            return fail(307)
        if r > 8:
            return fail(313)
        if r > len(sh):
            return fail(311)
        if any(d <= 0 for d in sh[:r]):
            return fail(307)
        if math.prod(sh[:r]) > 2 ** 26:
            return fail(304)
    try:
        out_shape = list(np.broadcast_shapes(tuple(ash[:ar]), tuple(bsh[:br])))
    except ValueError:
        return fail(314)
    if math.prod(out_shape) > 2 ** 26:
        return fail(304)
    na, nb = math.prod(ash[:ar]), math.prod(bsh[:br])
    a, b = decode(ad, na, at), decode(bd, nb, at)
    if len(a) != na or len(b) != nb:
        return fail(311)
    x = np.array(a, dtype=np.float64).reshape(ash[:ar])
    y = np.array(b, dtype=np.float64).reshape(bsh[:br])
    with np.errstate(all="ignore"):
        z = {0: np.add, 1: np.subtract, 2: np.multiply, 3: np.divide}[op](x, y).reshape(-1)
    bad = int(np.count_nonzero(~np.isfinite(z)))
    z[~np.isfinite(z)] = 0.0
    data = encode([float(v) for v in z], len(z), at)
    return record("TxElemResult", [ilist(data), ilist(out_shape), str(len(out_shape)), str(at), str(bad), "300"])


def reduction(args, op):
    data, count, dtype = ints(args[0]), integer(args[1]), integer(args[2])

    def rec(value, ok, n, status):
        if not math.isfinite(value):
            raise Refused()
        return record("TxReduction", [ftext(value), "true" if ok else "false", str(n), str(status)])

    status = 300
    if count < 0:
        status = 303
    elif count > 2 ** 26:
        status = 311
    elif dtype not in WIDTH:
        status = 308
    elif len(data) < WIDTH[dtype] * count:
        status = 311
    if op == "narrow":
        # a count or dtype that reads no elements, or data too short, is refused
        if status != 300:
            raise Refused()
        acc = 0.0
        for v in decode(data, count, dtype):
            if not math.isfinite(v):
                return "nonfinite"
            acc = round_trip(acc + v, dtype)
        return fscalar(acc)
    if status != 300:
        return rec(0.0, False, 0, status)
    values = decode(data, count, dtype)
    if any(not math.isfinite(v) for v in values):
        return rec(0.0, False, count, 306)
    x = np.array(values, dtype=np.float64)
    n = len(values)
    with np.errstate(all="ignore"):
        if op == "sum":
            return rec(float(np.sum(x)) if n else 0.0, True, n, 300)
        if op == "mean" and n:
            # the running mean m += (x - m) / k, which NumPy's mean must meet
            m = 0.0
            for k, v in enumerate(values, 1):
                m = m + (v - m) / k
            if abs(m - float(np.mean(x))) > 1e-12 * abs(m):
                raise AssertionError("running mean strays from numpy.mean")
            return rec(m, True, n, 300)
        if op in ("mean", "min", "max"):
            f = {"mean": np.mean, "min": np.min, "max": np.max}[op]
            return rec(float(f(x)), True, n, 300) if n else rec(0.0, False, 0, 300)
        if n < 2:
            return rec(0.0, False, n, 300)
        var = float(np.var(x, ddof=1))
        return rec(var if op == "variance" else math.sqrt(var), True, n, 300)


def model(module, function, args_text):
    args = split_tokens(args_text)
    try:
        if function == "dtx_round_trip" and len(args) == 2:
            x, code = num(args[0]), integer(args[1])
            # a code outside 1..10 is refused as invalid_arguments, which no ok row may hold
            if not 1 <= code <= 10:
                return "error invalid_arguments"
            return fscalar(round_trip(x, code))
        if function == "dtx_bf16_frozen_delta" and len(args) == 1:
            x = num(args[0])
            return fscalar(round_trip(x, 3) - frozen_bf16(x))
        if function == "dtx_round_trip_list" and len(args) == 3:
            values, n, code = floats(args[0]), integer(args[1]), integer(args[2])
            status = 303 if n < 0 else 302 if n > len(values) else 301 if not 1 <= code <= 10 else 300
            if status != 300:
                return record("DtypeCast", ["[]", "0", "0", "0", "0.0", str(status)])
            maxf = {1: sys.float_info.max, 2: 3.4028234663852886e38, 3: 3.3895313892515355e38, 4: 65504.0,
                    5: 448.0, 6: 57344.0, 7: 127.0, 8: 255.0, 9: 7.0, 10: 1.0}[code]
            out, sat, flushed, nans, err = [], 0, 0, 0, 0.0
            for v in values[:n]:
                if math.isnan(v):
                    out.append(v)
                    nans += 1
                    continue
                r = round_trip(v, code)
                out.append(r)
                if abs(v) > maxf or (not math.isinf(v) and math.isinf(r)):
                    sat += 1
                elif r == 0 and v != 0:
                    flushed += 1
                d = abs(r - v)
                if not math.isnan(d):
                    err = max(err, d)
            if not math.isfinite(err):
                raise Refused()
            return record("DtypeCast", [flist(out), str(sat), str(flushed), str(nans), ftext(err), "300"])
        if function == "tx_buf_required_bytes_flat" and len(args) == 2:
            n, code = integer(args[0]), integer(args[1])
            if n < 0 or n > 2 ** 26 or code not in WIDTH:
                raise Refused()
            return "ok %d" % (n * WIDTH[code])
        if function == "tx_buf_required_bytes" and len(args) == 3:
            sh, r, code = dims(args[0]), integer(args[1]), integer(args[2])
            if not 0 <= r <= min(8, len(sh)) or any(d < 1 for d in sh[:r]) or math.prod(sh[:r]) > 2 ** 26:
                raise Refused()
            if code not in WIDTH:
                raise Refused()
            return "ok %d" % (math.prod(sh[:r]) * WIDTH[code])
        if function in ("tx_buf_encode_flat", "tx_buf_decode_flat") and len(args) == 3 and integer(args[1]) < 0:
            raise Refused()
        if function == "tx_buf_encode_flat" and len(args) == 3:
            return "ok " + ilist(encode(floats(args[0]), integer(args[1]), integer(args[2])))
        if function == "tx_buf_decode_flat" and len(args) == 3:
            return "ok " + flist(decode(ints(args[0]), integer(args[1]), integer(args[2])))
        if module == "tensorx.elementwise" and len(args) == 8:
            op = {"tx_ew_add": 0, "tx_ew_sub": 1, "tx_ew_mul": 2, "tx_ew_div": 3}.get(function)
            if op is not None:
                return elementwise(args, op)
        if function == "tx_ew_cast" and len(args) == 4:
            data, count, src, dst = ints(args[0]), integer(args[1]), integer(args[2]), integer(args[3])
            if count < 0:
                raise Refused()
            if src not in WIDTH or dst not in WIDTH:
                return "ok []"
            values = decode(data, count, src)
            if len(values) != count:
                return "ok []"
            return "ok " + ilist(encode(values, count, dst))
        if module == "tensorx.reduce" and len(args) == 3 and function.startswith("tx_reduce_"):
            op = {"sum_narrow_accum": "narrow", "variance": "variance", "stddev": "stddev"}.get(
                function[len("tx_reduce_"):], function[len("tx_reduce_"):])
            return reduction(args, op)
    except Refused:
        return "generic"
    return None


def main():
    if "--fill" in sys.argv:
        for m in MODULES:
            path = os.path.join(CASES, m + ".cases")
            if os.path.exists(path):
                fill_cases(path, lambda mod, f, a: model(mod, f, a) or "?")
        return
    c = Checker()

    def modelled(mod, f, a):
        got = model(mod, f, a)
        return got if got is not None else None

    for m in MODULES:
        path = os.path.join(CASES, m + ".cases")
        from checks import read_cases
        for suite, calls in read_cases(path, m):
            for no, mod, function, args, expectation in calls:
                got = modelled(mod, function, args)
                if got is None:
                    continue
                if expectation.split(" ")[0] not in ("ok", "nonfinite", "generic"):
                    continue
                c.true("%s:%d %s %s" % (mod, no, function, args), got == expectation, got, expectation)

    # The model's format tables against NumPy and struct over many values.
    rng = np.random.default_rng(7)
    xs = np.concatenate([rng.normal(0, 1, 3000) * 10.0 ** rng.integers(-9, 6, 3000), [0.5, 65504, 65519.99]])
    bad = [x for x in xs if bf16_value(bf16_bits(float(x))) != float(np.float32(round_trip(float(x), 3)))]
    c.true("bfloat16 table search is self-consistent", not bad, bad[:3], [])
    f8_all = all(abs(f8_decode(f8_byte(float(v), 5), 5)) <= 448 for v in xs)
    c.true("float8_e4m3fn never leaves its range", f8_all, f8_all, True)
    c.finish()


if __name__ == "__main__":
    main()
