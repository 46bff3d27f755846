#!/usr/bin/python3
"""Module protocol of worker_s019: base-128 varints, ZigZag codes, field keys,
varint and length-delimited fields and messages, modelled with Python's
unbounded integers; every 64-bit word is read as a signed Int through
struct ("<Q" written, "<q" read), the way a wire Int holds it. Arguments
are read strictly, as the worker reads them (checks.decode_typed).

Run with no arguments: it replays tests/library/s019/protocol.cases and checks
every ok, generic, arity and unknown expectation. With --fill <file>, it writes the
model's expectation after each call whose expectation line is a lone "?".
"""
import json
import os
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from checks import TESTS_DIR, Checker, Refused, decode_rows, decode_typed, read_cases  # noqa: E402
from simcore import split_array  # noqa: E402

MASK = (1 << 64) - 1


def signed(word):
    return struct.unpack("<q", struct.pack("<Q", word & MASK))[0]


def varint(v):
    """A negative key, length or value has no varint: refused."""
    if v < 0:
        raise Refused()
    out = []
    while True:
        g, v = v & 0x7F, v >> 7
        if v == 0:
            return out + [g]
        out.append(g | 0x80)


def take(b, p):
    """[value, consumed] from p (inside b); groups beyond bit 63 lost."""
    value, i, shift = 0, p, 0
    while True:
        byte = b[i] & 0xFF
        value |= (byte & 0x7F) << shift
        i += 1
        shift += 7
        if not byte & 0x80 or i >= len(b):
            return signed(value), i - p


def inside(b, p):
    if p < 0 or p >= len(b):
        raise Refused()  # a position outside the list


def key(f, w):
    if f < 0 or f > (2**63 - 1) >> 3:
        raise Refused()  # a negative field number, or one whose key passes the Int range
    return signed((f << 3) | (w & MASK))


def wire_type(w):
    """A wire type has the key's three low bits: 8 or more would write
    another field number (refused)."""
    if w >= 8:
        raise Refused()
    return w


def zigzag_encode(n):
    return signed((n << 1) ^ (n >> 63))


def zigzag_decode(n):
    u = n & MASK
    return signed((u >> 1) ^ -(u & 1))


def decode_field(b, p):
    inside(b, p)
    k, c1 = take(b, p)
    v, c2 = take(b, p + c1) if p + c1 < len(b) else (0, 0)
    return [k >> 3, k & 7, v, c1 + c2]


def decode_string_field(b, p):
    inside(b, p)
    k, c1 = take(b, p)
    n, c2 = take(b, p + c1) if p + c1 < len(b) else (0, 0)
    return [k >> 3, signed(p + c1 + c2), n, signed(c1 + c2 + n)]


def decode_message(b):
    out, p = [], 0
    while p < len(b):
        d = decode_field(b, p)
        out.append(d[:3])
        p += d[3]
    return out


L, M, I, S = "list", "matrix", "int", "string"
FUNCTIONS = {
    "encode_varint": ([I], varint),
    "decode_varint": ([L, I], lambda b, p: inside(b, p) or list(take(b, p))),
    "zigzag_encode": ([I], zigzag_encode),
    "zigzag_decode": ([I], zigzag_decode),
    "encode_field": ([I, I, I], lambda f, w, v: varint(key(f, wire_type(w))) + varint(v)),
    "decode_field": ([L, I], decode_field),
    "encode_string_field": ([I, S], lambda f, t: varint(key(f, 2)) + varint(len(t.encode())) + list(t.encode())),
    "decode_string_field": ([L, I], decode_string_field),
    "encode_message": ([M], lambda fs: [x for e in fs if len(e) >= 2 for x in varint(key(e[0], 0)) + varint(e[1])]),
    "decode_message": ([L], decode_message),
}


def decode(kind, token):
    """An argument read strictly, as the worker reads it (checks.decode_typed)."""
    if kind == M:
        return decode_rows("N", token)
    return decode_typed({I: "I", L: "N", S: "S"}[kind], token)


def text(v):
    return json.dumps(v, separators=(",", ":"))


def model(function, args_text):
    if function not in FUNCTIONS:
        return "unknown"
    kinds, f = FUNCTIONS[function]
    tokens = split_array(args_text)
    if len(tokens) != len(kinds):
        return "arity %d %d" % (len(tokens), len(kinds))
    try:
        return "ok " + text(f(*[decode(k, t) for k, t in zip(kinds, tokens)]))
    except Refused:
        return "generic"


CASES = os.path.join(TESTS_DIR, "library", "s019", "protocol.cases")


def fill(path):
    out, pending = [], None
    with open(path, encoding="utf-8") as f:
        for raw in f:
            line = raw.rstrip("\n")
            if not line.strip() or line.startswith(("#", "== ", "module ")):
                pass
            elif pending is None:
                pending = line.partition(" ")[::2]
            else:
                if line.strip() == "?":
                    line = model(*pending)
                pending = None
            out.append(line)
    with open(path, "w", encoding="utf-8") as f:
        f.write("\n".join(out) + "\n")


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "--fill":
        fill(sys.argv[2])
        return
    c = Checker()
    # struct's own round trip of the extreme words
    for n in (-(2 ** 63), 2 ** 63 - 1, 2 ** 62, -(2 ** 62) - 1, 0, -1):
        c.true("zigzag round trip %d" % n, zigzag_decode(zigzag_encode(n)) == n, zigzag_decode(zigzag_encode(n)), n)
    for suite, calls in read_cases(CASES, "protocol"):
        for no, mod, function, args, expectation in calls:
            if expectation.split(" ")[0] not in ("ok", "generic", "arity", "unknown"):
                continue
            got = model(function, args)
            c.true("protocol:%d %s %s" % (no, function, args), got == expectation, got, expectation)
    c.finish()


if __name__ == "__main__":
    main()
