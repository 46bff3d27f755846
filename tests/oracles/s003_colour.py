#!/usr/bin/python3
"""The colour modules of worker_s003 (color, color_check, color_science),
modelled from their documented formulas with Python floats: fused
multiply-adds exactly through fractions, the runtime's x^y from simcore for
the WCAG linearisation, atan2 and sqrt from the C library (math).

Run with no arguments: it replays tests/library/s003/<module>.cases and
checks every ok, nonfinite, generic, arity and unknown expectation against
the model; beside the model it checks each conversion row against Python's
colorsys (hue scaled to degrees, HLS reordered to HSL) and each luminance
row against the C library's pow, both at 1e-9. With --fill <file>, it
writes the model's expectation after each call whose expectation line is a
lone "?" (a drafting aid; review what it writes).
"""
import colorsys
import json
import math
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from checks import (Checker, Refused, TESTS_DIR, decode_record, decode_typed, div, fill_cases, replay_cases,  # noqa: E402
                    split_tokens)
from refusals import nn  # noqa: E402
from simcore import epow, fma, ftext  # noqa: E402

F, I, B, S, RGB, HSV, HSL, FL = "F", "I", "B", "S", "RGB", "HSV", "HSL", "FL"


def decode(kind, token):
    """One argument read strictly, as the binder reads its kind
    (checks.decode_typed); a colour record holds three Float64 fields."""
    if kind in (RGB, HSV, HSL):
        return tuple(decode_record(kind, "FFF", token))
    return decode_typed("L" if kind == FL else kind, token)


def encode(kind, value):
    if kind == F:
        return ftext(value) if math.isfinite(value) else None
    if kind == B:
        return "true" if value else "false"
    if kind == S:
        return json.dumps(value)
    if kind == FL:
        if not all(math.isfinite(x) for x in value):
            raise Refused()
        return "[" + ",".join(ftext(x) for x in value) + "]"
    if not all(math.isfinite(x) for x in value):
        raise Refused()
    return '{"__corvane_struct":"%s","v":[%s]}' % (kind, ",".join(ftext(x) for x in value))


# ---------------------------------------------------------------- color

def hue(r, g, b, mx, d):
    if mx == r:
        h = div(g - b, d)
        if g < b:
            h += 6
    elif mx == g:
        h = div(b - r, d) + 2
    else:
        h = div(r - g, d) + 4
    h *= 60
    return 0.0 if h == 360 else h


def rgb_to_hsl(c):
    r, g, b = c
    mx, mn = max(c), min(c)
    l = (mx + mn) * 0.5
    if mx == mn:
        return (0.0, 0.0, l)
    d = mx - mn
    s = div(d, (2 - mx) - mn) if l > 0.5 else div(d, mx + mn)
    return (hue(r, g, b, mx, d), s, l)


def hsl_part(p, q, t):
    if t < 0:
        t += 1
    if t > 1:
        t -= 1
    if t < 1 / 6:
        return fma(6 * (q - p), t, p)
    if t < 0.5:
        return q
    if t < 2 / 3:
        return fma((2 / 3 - t) * (q - p), 6, p)
    return p


def hsl_to_rgb(c):
    h, s, l = c
    if s == 0:
        return (l, l, l)
    q = l * (s + 1) if l < 0.5 else fma(-l, s, s + l)
    p = fma(l, 2, -q)
    k = h / 360
    return (hsl_part(p, q, k + 1 / 3), hsl_part(p, q, k), hsl_part(p, q, k - 1 / 3))


def rgb_to_hsv(c):
    r, g, b = c
    v = max(c)
    if v == 0:
        return (0.0, 0.0, v)
    d = v - min(c)
    if d == 0:
        return (0.0, 0.0, v)
    return (hue(r, g, b, v, d), d / v, v)


def hsv_to_rgb(c):
    h, s, v = c
    if s == 0:
        return (v, v, v)
    x = h / 60
    i = math.trunc(x)
    f = x - i
    p, q, t = v * (1 - s), v * fma(-s, f, 1), v * fma(-s, 1 - f, 1)
    return {0: (v, t, p), 1: (q, v, p), 2: (p, v, t), 3: (p, q, v), 4: (t, p, v)}.get(i, (v, p, q))


HEX = "0123456789abcdefABCDEF"


def hex_to_rgb(text):
    if text.startswith("#"):
        text = text[1:]
    raw = text.encode("utf-8")
    if len(raw) < 6 or any(chr(ch) not in HEX for ch in raw[:6]):
        return (0.0, 0.0, 0.0)
    return tuple(int(raw[k:k + 2], 16) / 255 for k in (0, 2, 4))


def hex_to_rgb_wire(text):
    """color.hex_to_rgb: text that names no colour is refused."""
    t = text[1:] if text.startswith("#") else text
    raw = t.encode("utf-8")
    if len(raw) < 6 or any(chr(ch) not in HEX for ch in raw[:6]):
        raise Refused()
    return hex_to_rgb(text)


def rgb_to_hex(c):
    return "#" + "".join("%02X" % (0 if x < 0 else int(255 * min(x, 1.0) + 0.5)) for x in c)


def clamp01(x):
    return 0.0 if x < 0 else min(x, 1.0)


def lerp(a, b, t):
    u = 0.0 if t < 0 else min(t, 1.0)
    return tuple(fma(y - x, u, x) for x, y in zip(a, b))


def distance(a, b):
    dr, dg, db = (x - y for x, y in zip(a, b))
    return math.sqrt(fma(db, db, fma(dr, dr, dg * dg)))


def grayscale(c):
    r, g, b = c
    y = fma(b, 0.114, fma(r, 0.299, g * 0.587))
    return (y, y, y)


# ---------------------------------------------------------------- WCAG

def luminance(r, g, b):
    def lin(c):
        c = 0.0 if c < 0 else min(c, 1.0)
        return c / 12.92 if c <= 0.04045 else epow((c + 0.055) / 1.055, 2.4)
    return fma(lin(b), 0.0722, fma(lin(r), 0.2126, lin(g) * 0.7152))


def unit255(c):
    return 0.0 if c < 0 else min(c, 255.0) / 255


def lum255(r, g, b):
    return luminance(unit255(r), unit255(g), unit255(b))


def ratio(a, b):
    return div(max(a, b) + 0.05, min(a, b) + 0.05)


def required(size, bold):
    if size < 0:  # a text size is not negative
        raise Refused()
    return 3.0 if size >= 18 or (bold and size >= 14) else 4.5


def strict_hex(text):
    if text.startswith("#"):
        text = text[1:]
    raw = text.encode("utf-8")
    if len(raw) != 6 or any(chr(ch) not in HEX for ch in raw):
        raise Refused()
    return hex_to_rgb(text)


def preferred(l):
    return "#000000" if ratio(l, 0.0) >= ratio(l, 1.0) else "#FFFFFF"


def dominant(pixels, w, h, bins):
    n = bins if bins >= 2 else 1
    if w < 1 or h < 1 or len(pixels) < 3 * w * h:  # no such image
        raise Refused()
    examined = w * h
    width = 256.0 / n
    clamp = lambda c: 0.0 if c < 0 else min(c, 255.0)  # noqa: E731
    cells = [tuple(min(int(clamp(pixels[3 * p + k]) / width), n - 1) for k in range(3)) for p in range(examined)]
    counts = {}
    for cell in cells:
        counts[cell] = counts.get(cell, 0) + 1
    best = min(counts, key=lambda cell: (-counts[cell], cell))
    sums = [0.0, 0.0, 0.0]
    for p, cell in enumerate(cells):
        if cell == best:
            for k in range(3):
                sums[k] += clamp(pixels[3 * p + k])
    k = float(counts[best])
    return [sums[0] / k, sums[1] / k, sums[2] / k, k / examined]


def hex255(text):
    return tuple(x * 255 for x in strict_hex(text))


def image_contrast(px, w, h, bins, text):
    d = dominant(px, w, h, bins)
    t = hex255(text)
    return ratio(lum255(*t), lum255(*d[:3]))


def preferred_contrast(px, w, h, bins):
    l = lum255(*dominant(px, w, h, bins)[:3])
    black, white = ratio(l, 0.0), ratio(l, 1.0)
    return white if white > black else black


def lch_h(a, b):
    h = math.atan2(b, a) * 180 / math.pi
    return h + 360 if h < 0 else h


IMG = [FL, I, I, I]

MODULES = {
    "color": {
        "clamp01": ([F], F, clamp01),
        "rgb_to_hsl": ([RGB], HSL, rgb_to_hsl),
        "hsl_to_rgb": ([HSL], RGB, hsl_to_rgb),
        "rgb_to_hsv": ([RGB], HSV, rgb_to_hsv),
        "hsv_to_rgb": ([HSV], RGB, hsv_to_rgb),
        "rgb_to_hex": ([RGB], S, rgb_to_hex),
        "hex_to_rgb": ([S], RGB, hex_to_rgb_wire),
        "rgb_lerp": ([RGB, RGB, F], RGB, lerp),
        "color_distance": ([RGB, RGB], F, distance),
        "grayscale": ([RGB], RGB, grayscale),
        "complement": ([RGB], RGB, lambda c: tuple(1 - x for x in c)),
    },
    "color_check": {
        "wcag_relative_luminance_rgb255": ([F] * 3, F, lum255),
        "wcag_relative_luminance_hex": ([S], F, lambda t: luminance(*strict_hex(t))),
        "wcag_aa_required_contrast": ([F, B], F, required),
        "wcag_contrast_ratio_rgb255": ([F] * 6, F, lambda *c: ratio(lum255(*c[:3]), lum255(*c[3:]))),
        "wcag_contrast_ratio_hex": ([S, S], F, lambda a, b: ratio(luminance(*strict_hex(a)), luminance(*strict_hex(b)))),
        "wcag_text_pass_rgb255": ([F] * 7 + [B], B,
                                  lambda *c: ratio(lum255(*c[:3]), lum255(*c[3:6])) >= required(c[6], c[7])),
        "wcag_text_pass_hex": ([S, S, F, B], B, lambda a, b, size, bold:
                               ratio(luminance(*strict_hex(a)), luminance(*strict_hex(b))) >= required(size, bold)),
        "preferred_text_color_rgb255": ([F] * 3, S, lambda *c: preferred(lum255(*c))),
        "preferred_text_color_hex": ([S], S, lambda t: preferred(lum255(*hex255(t)))),
        "dominant_background_rgb255": (IMG, FL, dominant),
        "dominant_background_hex": (IMG, S, lambda *a: rgb_to_hex([unit255(x) for x in dominant(*a)[:3]])),
        "dominant_background_contrast_ratio_hex": (IMG + [S], F, image_contrast),
        "dominant_background_wcag_pass_hex": (IMG + [S, F, B], B, lambda px, w, h, n, t, size, bold:
                                              image_contrast(px, w, h, n, t) >= required(size, bold)),
        "preferred_text_color_for_image": (IMG, S, lambda *a: preferred(lum255(*dominant(*a)[:3]))),
        "preferred_text_contrast_for_image": (IMG, F, preferred_contrast),
        "preferred_text_pass_for_image": (IMG + [F, B], B, lambda px, w, h, n, size, bold:
                                          preferred_contrast(px, w, h, n) >= required(size, bold)),
    },
    "color_science": {
        "delta_e_76": ([F] * 6, F, lambda l1, a1, b1, l2, a2, b2:
                       math.sqrt(fma(b1 - b2, b1 - b2, fma(l1 - l2, l1 - l2, (a1 - a2) * (a1 - a2))))),
        "lab_to_lch_l": ([F], F, lambda l: l),
        "lab_to_lch_c": ([F] * 2, F, lambda a, b: math.sqrt(fma(a, a, b * b))),
        "lab_to_lch_h": ([F] * 2, F, lch_h),
        "rgb_to_luminance": ([F] * 3, F, luminance),
        "contrast_ratio": ([F] * 2, F, ratio),
        "wcag_aa_pass": ([F] * 2, F, lambda r, size: 1.0 if r >= (3.0 if nn(size) >= 18 else 4.5) else 0.0),
        "color_temperature_approx": ([F] * 2, F, lambda a, b: div(b, a) * 6500),
        "metamerism_index": ([F] * 2, F, lambda a, b: abs(a - b)),
        "chromatic_adaptation_von_kries": ([F] * 2, F, lambda a, b: a * b),
        "cri_from_delta_e": ([F], F, lambda e: fma(-4.6, e, 100)),
        "whiteness_index_cie": ([F] * 5, F, lambda big, x, y, xn, yn: fma(yn - y, 1700, fma(xn - x, 800, big))),
    },
}


def model(module, function, args_text):
    """The expectation line the model derives for one call."""
    table = MODULES[module]
    if function not in table:
        return "unknown"
    kinds, result, f = table[function]
    tokens = split_tokens(args_text)
    if len(tokens) != len(kinds):
        return "arity %d %d" % (len(tokens), len(kinds))
    try:
        values = [decode(k, t) for k, t in zip(kinds, tokens)]
        text = encode(result, f(*values))
    except (Refused, OverflowError, ZeroDivisionError):
        return "generic"
    return "nonfinite" if text is None else "ok " + text


def close(a, b, tol=1e-9):
    return abs(a - b) <= tol * max(1.0, abs(a), abs(b))


def references(c, module, function, args, expectation, where):
    """Independent references beside the model, for the plain conversion and
    luminance rows."""
    if not expectation.startswith("ok "):
        return
    got = json.loads(expectation[3:])
    vals = got["v"] if isinstance(got, dict) else got
    tokens = split_tokens(args)
    if function == "rgb_to_hsv":
        r, g, b = decode(RGB, tokens[0])
        if all(0 <= x <= 1 for x in (r, g, b)):
            h, s, v = colorsys.rgb_to_hsv(r, g, b)
            ref = ((h * 360) % 360, s, v)
            c.true(where + " against colorsys", all(close(x, y) for x, y in zip(vals, ref)), ref, vals)
    elif function == "rgb_to_hsl":
        r, g, b = decode(RGB, tokens[0])
        if all(0 <= x <= 1 for x in (r, g, b)):
            h, l, s = colorsys.rgb_to_hls(r, g, b)
            ref = ((h * 360) % 360, s, l)
            c.true(where + " against colorsys", all(close(x, y) for x, y in zip(vals, ref)), ref, vals)
    elif function == "hsv_to_rgb":
        h, s, v = decode(HSV, tokens[0])
        if 0 <= h < 360 and 0 <= s <= 1:
            ref = colorsys.hsv_to_rgb(h / 360, s, v)
            c.true(where + " against colorsys", all(close(x, y) for x, y in zip(vals, ref)), ref, vals)
    elif function == "hsl_to_rgb":
        h, s, l = decode(HSL, tokens[0])
        if 0 <= h < 360 and 0 <= s <= 1 and 0 <= l <= 1:
            ref = colorsys.hls_to_rgb(h / 360, l, s)
            c.true(where + " against colorsys", all(close(x, y) for x, y in zip(vals, ref)), ref, vals)
    elif function in ("wcag_relative_luminance_rgb255", "rgb_to_luminance"):
        chans = [decode(F, t) for t in tokens]
        if function.endswith("rgb255"):
            chans = [unit255(x) for x in chans]

        def lin(x):
            x = min(max(x, 0.0), 1.0)
            return x / 12.92 if x <= 0.04045 else ((x + 0.055) / 1.055) ** 2.4
        ref = 0.2126 * lin(chans[0]) + 0.7152 * lin(chans[1]) + 0.0722 * lin(chans[2])
        c.true(where + " against libm pow", close(got, ref), ref, got)


def case_file(module):
    return os.path.join(TESTS_DIR, "library", "s003", module + ".cases")


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "--fill":
        fill_cases(sys.argv[2], model)
        return
    c = Checker()
    # the stated examples, straight from the model
    c.equal("hex of (1, 0.5, 0)", rgb_to_hex((1, 0.5, 0)), "#FF8000")
    c.equal("grey of white", grayscale((1, 1, 1))[0], 0.9999999999999999)
    c.equal("CRI of 25", fma(-4.6, 25, 100), -14.999999999999991)
    c.equal("HSL 720 wraps once to black", hsl_to_rgb((720, 1, 0.5)), (0.0, 0.0, 0.0))
    c.equal("near-red hue reads as 0", rgb_to_hsv((1.0, 0.0, 1e-17))[0], 0.0)
    for module in MODULES:
        replay_cases(c, [module], case_file, model, references)
    c.finish()


if __name__ == "__main__":
    main()
