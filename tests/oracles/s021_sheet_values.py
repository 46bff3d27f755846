#!/usr/bin/python3
"""Cases of sheet.values (worker_s021) on generated inputs, answered from
Python's standard library.

- num_to_text: the shortest round-trip digits come from repr(), split into
  digits and exponent by decimal; the display keeps 15 significant digits
  (the 16th rounds half up, with carry), drops trailing zeros and chooses
  the fixed or the E form by the decimal exponent. The hand-written
  num_to_text rows of sheet.values.cases are checked against the same model.
- value_to_display of a number: repr() itself.
- wildcard_match: re.fullmatch on the texts' characters with IGNORECASE and
  ASCII (ASCII folding only) and DOTALL, "*" as ".*", "?" as one character
  (é, 日 and 😀 one each), "~x" and every other character literal.
- text_cmp_ci, text_equal_ci, fold_ascii: bytes.lower() and bytes ordering.

Run with no arguments: the generated case file must equal the committed
tests/library/s021/sheet.values.models.cases (exit status 1 otherwise).
With --write the file is written.
"""
import decimal
import json
import math
import os
import random
import re
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
CASES = os.path.join(os.path.dirname(HERE), "library", "s021")
OUT = os.path.join(CASES, "sheet.values.models.cases")
HAND = os.path.join(CASES, "sheet.values.cases")


def num_to_text(x):
    if math.isnan(x) or math.isinf(x):
        return "#NUM!"
    if x == 0:
        return "0"
    sign, digits, exp = decimal.Decimal(repr(abs(x))).normalize().as_tuple()
    digits = list(digits)
    t = len(digits) + exp  # |x| = 0.d1 d2 ... dn * 10^t
    if len(digits) > 15:
        up = digits[15] >= 5
        value = int("".join(map(str, digits[:15]))) + (1 if up else 0)
        if value == 10 ** 15:
            value //= 10
            t += 1
        digits = [int(c) for c in str(value)]
    while len(digits) > 1 and digits[-1] == 0:
        digits.pop()
    d = "".join(map(str, digits))
    m = len(d)
    out = "-" if x < 0 else ""
    if t > 21 or t < -3:
        out += d[0] + ("." + d[1:] if m > 1 else "")
        e = t - 1
        out += "E" + ("+" if e >= 0 else "-") + "%02d" % abs(e)
    elif t <= 0:
        out += "0." + "0" * (-t) + d
    elif t >= m:
        out += d + "0" * (t - m)
    else:
        out += d[:t] + "." + d[t:]
    return out


def wildcard_regex(pattern):
    parts = []
    i = 0
    while i < len(pattern):
        c = pattern[i]
        if c == "~" and i + 1 < len(pattern):
            parts.append(re.escape(pattern[i + 1]))
            i += 2
            continue
        parts.append(".*" if c == "*" else "." if c == "?" else re.escape(c))
        i += 1
    return re.compile("".join(parts), re.IGNORECASE | re.ASCII | re.DOTALL)


def wildcard_match(pattern, text):
    return wildcard_regex(pattern).fullmatch(text) is not None


def cmp_ci(a, b):
    x, y = a.encode().lower(), b.encode().lower()
    return (x > y) - (x < y)


def jtext(s):
    return json.dumps(s, ensure_ascii=False)


def number_inputs(rng):
    xs = []
    # Bit patterns spread over the whole range.
    while len(xs) < 120:
        x = struct.unpack("<d", struct.pack("<Q", rng.getrandbits(64)))[0]
        if math.isfinite(x) and x != 0:
            xs.append(x)
    # Decimal texts of 1 to 17 digits around the display range.
    for _ in range(160):
        k = rng.randint(1, 17)
        mant = str(rng.randint(10 ** (k - 1), 10 ** k - 1))
        x = float(("-" if rng.random() < 0.3 else "") + mant + "e" + str(rng.randint(-28, 26) - k))
        if x != 0:
            xs.append(x)
    # Sixteen-digit values whose 16th digit is 5 (rounding up at the 15th).
    while len(xs) < 360:
        mant = str(rng.randint(10 ** 14, 10 ** 15 - 1)) + "5"
        x = float("0." + mant + "e" + str(rng.randint(-6, 23)))
        if len(decimal.Decimal(repr(x)).normalize().as_tuple().digits) == 16:
            xs.append(x)
    # The borders of the fixed form and of carries into the next decade.
    for e in range(-6, 24):
        for text in ("1e%d" % e, "9.99999999999999e%d" % e, "9.999999999999995e%d" % e,
                     "9.999999999999994e%d" % e, "9.9999999999999999e%d" % e):
            x = float(text)
            xs += [x, math.nextafter(x, math.inf), math.nextafter(x, 0.0)]
    xs += [5e-324, -5e-324, 2.2250738585072014e-308, 1.7976931348623157e308, 2.0 ** 53, 2.0 ** 53 + 2, 0.1, 0.7]
    seen, out = set(), []
    for x in xs:
        if repr(x) not in seen:
            seen.add(repr(x))
            out.append(x)
    return out


def check_hand_rows():
    bad = 0
    with open(HAND) as f:
        lines = [l.rstrip("\n") for l in f]
    for i, line in enumerate(lines[:-1]):
        if line.startswith("num_to_text [") and lines[i + 1].startswith("ok "):
            x = float(json.loads(line[len("num_to_text "):])[0])
            want = json.loads(lines[i + 1][3:])
            if num_to_text(x) != want:
                print("%s:%d: num_to_text(%r) is %r by the model, the case says %r"
                      % (HAND, i + 1, x, num_to_text(x), want))
                bad += 1
    return bad


def main():
    rng = random.Random(20210040)
    lines = ["# Generated by tests/oracles/s021_sheet_values.py (do not edit): number",
             "# text from repr() and decimal, wildcards from re, case-insensitive",
             "# comparison from bytes.lower().",
             "module sheet.values", "", "== num_to_text on generated numbers"]
    for x in number_inputs(rng):
        lines.append("num_to_text [%r]" % x)
        lines.append("ok " + jtext(num_to_text(x)))

    lines += ["", "== value_to_display of numbers writes the Float64 text"]
    for x in [1.0, -0.0, 1e16, 9999999999999998.0, 1e-4, 1e-5, 0.1 + 0.2, 5e-324, 123456.789]:
        lines.append('value_to_display [{"__corvane_struct":"CellValue","v":[1,%r,"",0,0,0,0,0,0]}]' % x)
        lines.append("ok " + jtext(repr(x)))

    lines += ["", "== wildcard_match against re"]
    alphabet = ["a", "A", "b", "*", "?", "~", "é", "["]
    cases = set()
    while len(cases) < 400:
        p = "".join(rng.choice(alphabet) for _ in range(rng.randint(0, 6)))
        t = "".join(rng.choice(["a", "A", "b", "*", "?", "~", "é"]) for _ in range(rng.randint(0, 7)))
        cases.add((p, t))
    for p, t in sorted(cases):
        lines.append("wildcard_match [%s,%s]" % (jtext(p), jtext(t)))
        lines.append("ok " + ("true" if wildcard_match(p, t) else "false"))

    lines += ["", "== wildcard_match against re on characters of two to four bytes"]
    wide = random.Random(20270102)
    alphabet = ["a", "A", "*", "?", "~", "é", "É", "日", "😀"]
    cases = set()
    letters = ["a", "A", "?", "~", "é", "É", "日", "😀"]
    while len(cases) < 300:
        p = "".join(wide.choice(alphabet) for _ in range(wide.randint(0, 6)))
        if len(cases) % 2:
            t = "".join(wide.choice(letters) for _ in range(wide.randint(0, 6)))
        else:
            # A text the pattern could match: each "?" one character, each
            # "*" up to three, "~x" x, then a character changed at times.
            t, i = "", 0
            while i < len(p):
                if p[i] == "~" and i + 1 < len(p):
                    t, i = t + p[i + 1], i + 2
                    continue
                t += (wide.choice(letters) if p[i] == "?" else
                      "".join(wide.choice(letters) for _ in range(wide.randint(0, 3))) if p[i] == "*" else p[i])
                i += 1
            if t and wide.random() < 0.25:
                k = wide.randrange(len(t))
                t = t[:k] + wide.choice(letters) + t[k + 1:]
        cases.add((p, t))
    for p, t in sorted(cases):
        lines.append("wildcard_match [%s,%s]" % (jtext(p), jtext(t)))
        lines.append("ok " + ("true" if wildcard_match(p, t) else "false"))

    lines += ["", "== case-insensitive comparison against bytes.lower()"]
    words = ["", "a", "A", "ab", "AB", "abc", "Z", "z", "_", "[", "`", "{", "é", "É", "aé", "Ab_", "ZZ"]
    for a in words:
        for b in rng.sample(words, 5):
            lines.append("text_cmp_ci [%s,%s]" % (jtext(a), jtext(b)))
            lines.append("ok %d" % cmp_ci(a, b))
            lines.append("text_equal_ci [%s,%s]" % (jtext(a), jtext(b)))
            lines.append("ok " + ("true" if cmp_ci(a, b) == 0 else "false"))
        lines.append("fold_ascii [%s]" % jtext(a + "XYZ@"))
        lines.append("ok " + jtext((a + "XYZ@").encode().lower().decode()))

    body = "\n".join(lines) + "\n"
    bad = check_hand_rows()
    if bad:
        print("%d hand-written rows disagree with the model" % bad)
        return 1
    if "--write" in sys.argv:
        with open(OUT, "w") as f:
            f.write(body)
        print("wrote", OUT)
        return 0
    with open(OUT) as f:
        if f.read() != body:
            print("%s differs from the generated cases (run with --write after checking)" % OUT)
            return 1
    print("sheet.values models: hand-written rows agree; case file up to date")
    return 0


if __name__ == "__main__":
    sys.exit(main())
