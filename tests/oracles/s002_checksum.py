#!/usr/bin/python3
"""Module checksum of worker_s002 against independent references: zlib's
Adler-32, python-stdnum's Luhn, ISBN and Verhoeff (for lists of decimal
digits), and the textbook definitions of Fletcher-16 and the RFC 1071
Internet checksum written out here. Lists whose elements are not digits
(the digit schemes take them unchanged) use the arithmetic definition with
64-bit wrapping.

Run with no arguments: it replays tests/library/s002/checksum.cases and
checks every ok, generic, arity and unknown expectation. With --fill <file>
it writes the derived expectation after each call whose expectation line is
a lone "?" (a drafting aid).
"""
import os
import sys
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from checks import Checker, Refused, TESTS_DIR, decode_typed, fill_cases, replay_cases  # noqa: E402
from simcore import split_array  # noqa: E402

from stdnum import isbn, luhn, verhoeff  # noqa: E402


def wrap(v):
    """The signed 64-bit value of v (two's complement wrap)."""
    v &= (1 << 64) - 1
    return v - (1 << 64) if v >= 1 << 63 else v


def digits_text(ds):
    return "".join(str(d) for d in ds) if all(0 <= d <= 9 for d in ds) else None


def fletcher16(bs):
    s1 = s2 = 0
    for b in bs:
        s1 = (s1 + b) % 255
        s2 = (s2 + s1) % 255
    return s2 << 8 | s1


def internet(bs):
    data = bytes(bs) + (b"\0" if len(bs) % 2 else b"")
    total = sum(int.from_bytes(data[i:i + 2], "big") for i in range(0, len(data), 2))
    while total > 0xFFFF:
        total = (total >> 16) + (total & 0xFFFF)
    return ~total & 0xFFFF


def luhn_sum(ds, double_first):
    total = 0
    for k, d in enumerate(reversed(ds)):
        if (k % 2 == 0) == double_first:
            d = wrap(2 * d)
            if d >= 10:
                d -= 9
        total = wrap(total + d)
    return total


def luhn_valid(ds):
    if not ds:
        return False
    text = digits_text(ds)
    if text is not None:
        return luhn.is_valid(text)
    return luhn_sum(ds, False) % 10 == 0


def luhn_digit(ds):
    text = digits_text(ds)
    if text is not None and ds:
        return int(luhn.calc_check_digit(text))
    return (10 - luhn_sum(ds, True) % 10) % 10


def isbn10(ds):
    if len(ds) != 10:
        return False
    if all(0 <= d <= 9 for d in ds[:9]) and 0 <= ds[9] <= 10:
        return isbn.is_valid("".join(str(d) for d in ds[:9]) + ("X" if ds[9] == 10 else str(ds[9])))
    return wrap(sum((10 - i) * d for i, d in enumerate(ds))) % 11 == 0


def isbn13(ds):
    if len(ds) != 13:
        return False
    text = digits_text(ds)
    if text is not None and text.startswith(("978", "979")):
        return isbn.is_valid(text)
    return wrap(sum((3 if i % 2 else 1) * d for i, d in enumerate(ds))) % 10 == 0


def verhoeff_valid(ds):
    if not ds:
        return False
    # Columns other than 0..8 read as 9.
    return verhoeff.is_valid("".join(str(d if 0 <= d <= 8 else 9) for d in ds))


def modular_sum(vs, m=256):
    if m == 0:
        return None  # refused: no remainder modulo 0
    return wrap(sum(vs)) % m  # Python's % is the floored remainder


def xor(bs):
    x = 0
    for b in bs:
        x ^= b
    return x


BYTES = {
    "adler32": lambda bs: zlib.adler32(bytes(bs)),
    "fletcher16": fletcher16,
    "xor_checksum": xor,
    "internet_checksum": internet,
}
DIGITS = {
    "luhn_check": luhn_valid,
    "luhn_checksum": luhn_digit,
    "isbn10_check": isbn10,
    "isbn13_check": isbn13,
    "verhoeff_check": verhoeff_valid,
    "parity_bit": lambda vs: sum(1 for v in vs if v) % 2,
}


def model(module, function, args_text):
    tokens = split_array(args_text)
    if function not in BYTES and function not in DIGITS and function != "modular_sum":
        return "unknown"
    counts = (1, 2) if function == "modular_sum" else (1,)
    if len(tokens) not in counts:
        return "arity %d %s" % (len(tokens), " or ".join(str(c) for c in counts))
    try:
        values = decode_typed("N", tokens[0])
        rest = [decode_typed("I", t) for t in tokens[1:]]
    except Refused:
        return "generic"
    if function in BYTES:
        out = BYTES[function]([v & 0xFF for v in values])
    elif function in DIGITS:
        out = DIGITS[function](values)
    else:
        out = modular_sum(values, *rest)
        if out is None:
            return "generic"
    if isinstance(out, bool):
        return "ok " + ("true" if out else "false")
    return "ok %d" % out


def case_file(module):
    return os.path.join(TESTS_DIR, "library", "s002", module + ".cases")


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "--fill":
        fill_cases(sys.argv[2], model)
        return
    c = Checker()
    replay_cases(c, ["checksum"], case_file, model)
    c.finish()


if __name__ == "__main__":
    main()
