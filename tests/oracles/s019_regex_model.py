#!/usr/bin/python3
"""Module regex_engine of worker_s019 as the documented recursive
backtracking matcher, written plainly in Python over bytes (with the final
"$" rule: the end anchor only when it begins an atom in the atom scan, else
one "$" is appended). Replays tests/library/s019/regex_engine.cases and checks
every ok, arity and unknown expectation. match_from is a pure function of
(pattern position, text position) for one pattern and text, so it is
memoised: the same answers as plain backtracking, also for the rows a plain
backtracker could not finish.
"""
import json
import os
import functools
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from checks import TESTS_DIR, Checker, Refused, decode_typed, read_cases  # noqa: E402
from simcore import split_array  # noqa: E402

sys.setrecursionlimit(10000)
QUANT = b"*+?"


def class_body(p, start):
    if start >= len(p):
        return b"", start
    close = p.find(b"]", start)
    if close < 0:
        return p[start:], len(p)
    return p[start:close], close + 1


def atom_end(p, pos):
    if pos >= len(p):
        return pos
    if p[pos:pos + 1] == b"\\":
        return pos + 2
    if p[pos:pos + 1] == b"[":
        return class_body(p, pos + 1)[1]
    return pos + 1


def in_class(body, c):
    i = 0
    while i < len(body):
        if i + 2 < len(body) and body[i + 1] == ord("-"):
            if body[i] <= c <= body[i + 2]:
                return True
            i += 3
        else:
            if body[i] == c:
                return True
            i += 1
    return False


def one_atom(p, pos, t, ti):
    if ti >= len(t):
        return False, pos
    b, c = p[pos], t[ti]
    if b == ord("\\"):
        if pos + 1 >= len(p):
            return False, pos + 1
        return c == p[pos + 1], pos + 2
    if b == ord("["):
        body, after = class_body(p, pos + 1)
        return in_class(body, c), after
    if b == ord("."):
        return True, pos + 1
    return c == b, pos + 1


def match_from(p, pos, t, ti, end):
    return _match_from(p, t, end)(pos, ti)


@functools.lru_cache(maxsize=64)
def _match_from(p, t, end):
    @functools.lru_cache(maxsize=None)
    def go(pos, ti):
        return _step(p, pos, t, ti, end, go)
    return go


def _step(p, pos, t, ti, end, match):
    n = len(t)
    if pos >= end:
        return True
    while True:
        if pos == end - 1 and p[pos] == ord("$"):
            return ti == n
        i = atom_end(p, pos)
        if i < end and p[i] in QUANT:
            q, r = p[i], i + 1
            if q == ord("?"):
                if one_atom(p, pos, t, ti)[0] and (r >= end or match(r, ti + 1)):
                    return True
                if r >= end:
                    return True
                pos = r
                continue
            if q == ord("+") and ti >= n:
                return False
            k = 0
            while ti + k < n and one_atom(p, pos, t, ti + k)[0]:
                k += 1
            if q == ord("+") and k == 0:
                return False
            low = 1 if q == ord("+") else 0
            return any(match(r, ti + j) for j in range(k, low - 1, -1))
        m, nxt = one_atom(p, pos, t, ti)
        if not m:
            return False
        ti += 1
        if nxt >= end:
            return True
        pos = nxt


def final_dollar_is_anchor(p, start):
    if not p.endswith(b"$"):
        return False
    pos = start
    while pos < len(p) - 1:
        i = atom_end(p, pos)
        pos = i + 1 if i < len(p) and p[i] in QUANT else i
    return pos == len(p) - 1


def regex_match(p, t):
    if not p:
        return not t
    start = 1 if p[:1] == b"^" else 0
    w = p if final_dollar_is_anchor(p, start) else p + b"$"
    return match_from(w, start, t, 0, len(w))


def regex_search(p, t):
    if not p:
        return True
    if p[:1] == b"^":
        return match_from(p, 1, t, 0, len(p))
    return any(match_from(p, 0, t, s, len(p)) for s in range(len(t) + 1))


def regex_find_first(p, t):
    if not p:
        return [0, 0]
    # start n is tried only for an empty text: elsewhere an empty match is found at 0
    for s in range(max(len(t), 1)):
        for e in range(s, len(t) + 1):
            if regex_match(p, t[s:e]):
                return [s, e]
    return []


def count_matches(needle, text):
    if not needle or len(needle) > len(text):
        return 0
    i = count = 0
    while i <= len(text) - len(needle):
        if text[i:i + len(needle)] == needle:
            count += 1
            i += len(needle)
        else:
            i += 1
    return count


def split_by_literal(text, sep):
    if not sep or not text:
        return [text]
    out, i, p = [], 0, 0
    while i <= len(text) - len(sep):
        if text[i:i + len(sep)] == sep:
            out.append(text[p:i])
            i += len(sep)
            p = i
        else:
            i += 1
    out.append(text[p:])
    return out


def is_valid_pattern(p):
    d, q, i = 0, False, 0
    while i < len(p):
        c = p[i:i + 1]
        if c == b"[":
            d, q = d + 1, False
        elif c == b"]":
            if d <= 0:
                return False
            d, q = d - 1, True
        elif c in (b"*", b"+", b"?"):
            if not q:
                return False
            q = False
        elif c == b"\\":
            if i == len(p) - 1:
                return False
            q = True
            i += 1
        else:
            q = c not in (b"^", b"$")
        i += 1
    return d == 0


def char_class(body, code):
    return in_class(body, code)


def dot_star(text, start, end):
    return 0 <= start <= end <= len(text)


S, I = "s", "i"
FUNCTIONS = {
    "match_literal": ((S, S), lambda a, b: a == b),
    "match_dot_star": ((S, I, I), dot_star),
    "match_char_class": ((S, I), char_class),
    "regex_match": ((S, S), regex_match),
    "regex_search": ((S, S), regex_search),
    "regex_find_first": ((S, S), regex_find_first),
    "count_matches": ((S, S), count_matches),
    "split_by_literal": ((S, S), split_by_literal),
    "is_valid_pattern": ((S,), is_valid_pattern),
}


def encode(v):
    if isinstance(v, bool):
        return "true" if v else "false"
    if isinstance(v, list):
        return "[" + ",".join(encode(x) for x in v) + "]"
    if isinstance(v, bytes):
        return json.dumps(v.decode("utf-8"), ensure_ascii=False)
    return str(v)


def model(function, args_text):
    if function not in FUNCTIONS:
        return "unknown"
    kinds, f = FUNCTIONS[function]
    tokens = split_array(args_text)
    if len(tokens) != len(kinds):
        return "arity %d %d" % (len(tokens), len(kinds))
    try:
        values = [decode_typed("S", tok).encode("utf-8") if k == S else decode_typed("I", tok)
                  for k, tok in zip(kinds, tokens)]
    except Refused:
        return "generic"
    return "ok " + encode(f(*values))


def main():
    c = Checker()
    path = os.path.join(TESTS_DIR, "library", "s019", "regex_engine.cases")
    for suite, calls in read_cases(path, "regex_engine"):
        for no, mod, function, args, expectation in calls:
            if expectation.split(" ")[0] not in ("ok", "arity", "unknown"):
                continue
            got = model(function, args)
            c.true("regex_engine:%d %s %s" % (no, function, args[:60]), got == expectation, got, expectation)
    c.finish()


if __name__ == "__main__":
    main()
