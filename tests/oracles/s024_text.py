#!/usr/bin/python3
"""Text and time-zone modules of worker_s024 against independent references.

Checks the plain `ok` rows of tests/library/s024/*.cases where a Python
reference means the same thing:
  - text.string_utils: bytes.split / replace / count / startswith / endswith,
    `in`, upper / lower / strip, `*`, join and rjust / ljust for one-byte
    fills (the rows with an empty separator, part or fill are left to the
    table, where the module's own rule differs);
  - text.tokenizer: Counter.most_common for token_frequency, len(set) for
    vocabulary_size, a re.findall over the word bytes for word_tokenize,
    slicing for char_ngrams;
  - text.regex: re.fullmatch / search / findall / split / sub on bytes, only
    for patterns in the syntax both share (no groups, counted repetition,
    doubled quantifiers, odd classes or trailing backslash), leaving out the
    known differences: search at the text's end, anchors with alternatives,
    anchors in findall / split / sub, \\s against a vertical tab, empty
    matches in split;
  - time_zone: conversions and overlaps with plain minute arithmetic and
    divmod; a zone name outside the table is refused, naming the first such
    argument and the table.
"""
import json
import os
import re
import sys
from collections import Counter

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from checks import Checker, read_cases  # noqa: E402
from simcore import strict_loads  # noqa: E402

CASES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "library", "s024")

OFFSETS = {"UTC": 0.0, "GMT": 0.0, "EST": -5.0, "CST": -6.0, "MST": -7.0, "PST": -8.0,
           "CET": 1.0, "EET": 2.0, "JST": 9.0, "IST": 5.5, "AEST": 10.0}


def b(s):
    return s.encode("utf-8") if isinstance(s, str) else s


def lenient_int(v):
    return int(v)


def shared_syntax(pat):
    """True for patterns whose meaning is the same under Python's re."""
    if re.search(r"[(){}]", pat) or pat.endswith("\\") and not pat.endswith("\\\\"):
        return False
    if re.search(r"[*+?][*+?]", pat) or pat.startswith(("*", "+", "?", "^*")):
        return False
    if re.search(r"\\[^dwsDWS.$^*+?|\\\[\]]", pat):
        return False
    for cls in re.findall(r"\[[^\]]*\]?", pat):
        if not cls.endswith("]") or cls in ("[]", "[^]") or "\\" in cls or "[" in cls[1:]:
            return False
    return True


def check_regex(c, where, fn, args, want):
    pat = args[0]
    if not shared_syntax(pat):
        return
    text = b(args[1])
    anchored = pat.startswith("^") or (pat.endswith("$") and not pat.endswith("\\$"))
    if "\\s" in pat.lower() and b"\x0b" in text:
        return
    try:
        rx = re.compile(b(pat))
    except re.error:  # a reversed range is an error there, an empty class here
        return
    if fn == "regex_match":
        c.equal(where, rx.fullmatch(text) is not None, want)
    elif fn == "regex_search":
        if anchored and "|" in pat:
            return
        m = rx.search(text)
        if m is not None and m.start() == len(text):
            return
        c.equal(where, -1 if m is None else m.start(), want)
    elif fn == "regex_find_all" and not anchored and "" not in want:
        c.equal(where, [x.decode("utf-8", "replace") for x in rx.findall(text)], want)
    elif fn == "regex_split" and not anchored and rx.fullmatch(b"") is None:
        c.equal(where, [x.decode("utf-8", "replace") for x in rx.split(text)], want)
    elif fn == "regex_replace" and not anchored:
        c.equal(where, rx.sub(lambda _: b(args[2]), text).decode("utf-8", "replace"), want)


def check_strings(c, where, fn, args, want):
    a = [b(x) if isinstance(x, str) else x for x in args]
    dec = lambda x: x.decode("utf-8")  # noqa: E731
    if fn == "str_split" and a[0] and a[1]:
        c.equal(where, [dec(x) for x in a[0].split(a[1])], want)
    elif fn == "str_replace" and a[0] and a[1]:
        c.equal(where, dec(a[0].replace(a[1], a[2])), want)
    elif fn == "str_count" and a[1]:
        c.equal(where, a[0].count(a[1]), want)
    elif fn == "str_startswith":
        c.equal(where, a[0].startswith(a[1]), want)
    elif fn == "str_endswith":
        c.equal(where, a[0].endswith(a[1]), want)
    elif fn == "str_contains":
        c.equal(where, a[1] in a[0], want)
    elif fn == "str_upper":
        c.equal(where, dec(a[0].upper()), want)
    elif fn == "str_lower":
        c.equal(where, dec(a[0].lower()), want)
    elif fn == "str_trim":
        c.equal(where, dec(a[0].strip(b" \t\n\f\r")), want)
    elif fn == "str_repeat":
        c.equal(where, dec(a[0] * max(lenient_int(a[1]), 0)), want)
    elif fn == "str_join" and isinstance(args[0], list):
        c.equal(where, dec(a[1].join(b(x) for x in args[0])), want)
    elif fn in ("str_pad_left", "str_pad_right") and len(a[2]) == 1 and lenient_int(a[1]) >= 0:
        pad = a[0].rjust if fn == "str_pad_left" else a[0].ljust
        c.equal(where, dec(pad(lenient_int(a[1]), a[2])), want)


WORD = re.compile(rb"[^\x20\t\n\r!-/:-@\[-`{-~]+")


def check_tokens(c, where, fn, args, want):
    if fn == "token_frequency" and isinstance(args[0], list):
        c.equal(where, [[t, str(n)] for t, n in Counter(args[0]).most_common()], want)
    elif fn == "vocabulary_size" and isinstance(args[0], list):
        c.equal(where, len(set(args[0])), want)
    elif fn == "word_tokenize":
        c.equal(where, [t.lower().decode("utf-8") for t in WORD.findall(b(args[0]))], want)
    elif fn == "char_ngrams":
        t, n = b(args[0]), lenient_int(args[1])
        grams = [t[i:i + n] for i in range(len(t) - n + 1)] if 1 <= n <= len(t) else []
        c.equal(where, [g.decode("utf-8", "replace") for g in grams], want)


def shift_minutes(src, dst):
    return int((OFFSETS[dst] - OFFSETS[src]) * 60)


def check_zones(c, where, fn, args, want):
    if fn in ("convert_time", "local_to_utc", "utc_to_local"):
        h, m = lenient_int(args[0]), lenient_int(args[1])
        src, dst = {"convert_time": (args[2], args[3] if len(args) > 3 else None),
                    "local_to_utc": (args[2], "UTC"), "utc_to_local": ("UTC", args[2])}[fn]
        _, minutes = divmod(h * 60 + m + shift_minutes(src, dst), 1440)
        c.equal(where, list(divmod(minutes, 60)), want)
    elif fn == "overlap_hours":
        start = lenient_int(args[2]) if len(args) > 2 else 9
        end = lenient_int(args[3]) if len(args) > 3 else 17

        def window(zone):
            off = int(OFFSETS[zone])
            s, e = divmod(start - off, 24)[1], divmod(end - off, 24)[1]
            return s, e + 24 if e <= s else e

        (sa, ea), (sb, eb) = window(args[0]), window(args[1])
        c.equal(where, max(0, min(ea, eb) - max(sa, sb)), want)
    elif fn == "time_difference":
        c.equal(where, OFFSETS[args[1]] - OFFSETS[args[0]], want)


# The zone arguments of each function: (position from 1, name).
ZONE_ARGS = {"utc_offset": [(1, "zone")], "is_dst": [(2, "zone")], "effective_offset": [(1, "zone")],
             "time_difference": [(1, "a"), (2, "b")], "convert_time": [(3, "source"), (4, "target")],
             "local_to_utc": [(3, "zone")], "utc_to_local": [(3, "zone")], "overlap_hours": [(1, "a"), (2, "b")]}


def zone_refusal(fn, args, expectation):
    """The invalid_arguments line for the first zone outside the table, or None. The zone it
    names as nearest, if any, is taken from the expectation and must be one of the table's."""
    for position, name in ZONE_ARGS.get(fn, []):
        if position <= len(args) and args[position - 1] not in OFFSETS:
            near = re.search(r" \(did you mean '([^']*)'\?\);", expectation)
            hint = " (did you mean '%s'?)" % near.group(1) if near and near.group(1) in OFFSETS else ""
            return "error invalid_arguments time_zone.%s: unknown zone '%s' for %s (argument %d)%s; known zones: %s" % (
                fn, args[position - 1], name, position, hint, ", ".join(OFFSETS))
    return None


CHECKS = {"text.regex": check_regex, "text.string_utils": check_strings,
          "text.tokenizer": check_tokens, "time_zone": check_zones}


def main():
    c = Checker()
    for module, check in CHECKS.items():
        for _suite, calls in read_cases(os.path.join(CASES, module + ".cases"), module):
            for no, _mod, fn, args_text, expectation in calls:
                if module == "time_zone" and fn in ZONE_ARGS:
                    refused = zone_refusal(fn, strict_loads(args_text), expectation)
                    if refused or expectation.startswith("error invalid_arguments"):
                        c.equal("%s:%d %s %s" % (module, no, fn, args_text), refused, expectation)
                        continue
                if not expectation.startswith("ok "):
                    continue
                args = strict_loads(args_text)
                want = json.loads(expectation[3:])
                check(c, "%s:%d %s %s" % (module, no, fn, args_text), fn, args, want)
    c.finish()


if __name__ == "__main__":
    main()
