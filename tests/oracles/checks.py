"""A small harness: each check prints what the model derives next to what the
test expects; the script exits non-zero when any check fails."""
import json
import math
import os
import sys

TESTS_DIR = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


class Checker:
    def __init__(self, test_files=()):
        self.failures = 0
        self.count = 0
        self.sources = {}
        for rel in test_files:
            path = os.path.join(TESTS_DIR, rel)
            with open(path, encoding="utf-8", errors="surrogateescape") as f:
                self.sources[rel] = f.read()

    def _report(self, ok, name, derived, expected):
        self.count += 1
        if not ok:
            self.failures += 1
        mark = "ok  " if ok else "FAIL"
        print("%s %s\n       model: %s\n       test:  %s" % (mark, name, _short(derived), _short(expected)))

    def in_tests(self, literal):
        """Whether the literal is still written in one of the test sources."""
        return not self.sources or any(literal in s for s in self.sources.values())

    def equal(self, name, derived, expected, literal=None):
        """derived == expected; the test's literal (default: expected as text) must
        still appear in the test source, so the case list follows the tests."""
        lit = literal if literal is not None else (expected if isinstance(expected, str) else repr(expected))
        ok = derived == expected
        if not self.in_tests(lit):
            ok = False
            expected = "%r (literal not found in the test source)" % (expected,)
        self._report(ok, name, derived, expected)

    def contains(self, name, text, piece, literal=None):
        """The piece occurs in the model's text; shows the model's text at the
        place where the piece starts (found by the piece's first bytes)."""
        lit = piece if literal is None else literal
        ok = piece in text
        if ok:
            at = text.index(piece)
        else:
            at = text.find(piece[:24])
        derived = text[at:at + len(piece)] if at >= 0 else "(no such place in the reply: %s)" % text
        expected = piece
        if not self.in_tests(lit):
            ok = False
            expected += " (literal not found in the test source)"
        self._report(ok, name, derived, expected)

    def true(self, name, ok, derived, expected):
        self._report(bool(ok), name, derived, expected)

    def finish(self):
        print("\n%d passed, %d failed" % (self.count - self.failures, self.failures))
        sys.exit(1 if self.failures else 0)


class Tail(float):
    """A tail probability the model takes from mpmath (or SciPy): the worker
    computes it by its own series and fractions, so its last bits are not the
    model's; tail_text writes it with a mark that settle_tails reads."""


TAIL_MARK = "~"


def tail_text(x):
    return TAIL_MARK + repr(float(x))


_NUMBER = None


def settle_tails(derived, expected, rel=1e-12):
    """The expected text where it equals the derived text except at the marked
    tails, each of which the expected number meets to rel relative (0 only for
    0); else the derived text, so that the mismatch shows."""
    global _NUMBER
    if TAIL_MARK not in derived:
        return derived
    if _NUMBER is None:
        import re
        _NUMBER = re.compile(r"~?-?(?:\d+\.?\d*(?:e[-+]?\d+)?|inf|nan)")
    d_parts, e_parts = _NUMBER.split(derived), _NUMBER.split(expected)
    d_nums, e_nums = _NUMBER.findall(derived), _NUMBER.findall(expected)
    if d_parts != e_parts or len(d_nums) != len(e_nums):
        return derived
    for d, e in zip(d_nums, e_nums):
        if d.startswith(TAIL_MARK):
            want, got = float(d[1:]), float(e)
            if not (got == want or abs(got - want) <= rel * abs(want)):
                return derived
        elif d != e:
            return derived
    return expected


def read_cases(path, module=""):
    """A library case file as support/library_cases.cpp reads it:
    [(suite, [(line, module, function, args, expectation line)])]."""
    lines, buf, start = [], "", 0
    with open(path, encoding="utf-8") as f:
        for no, raw in enumerate(f, 1):
            raw = raw.rstrip("\n")
            piece = raw.lstrip() if buf else raw
            if not buf:
                start = no
            if piece.endswith("\\"):
                buf += piece[:-1]
                continue
            lines.append((start, buf + piece))
            buf = ""
    suites, pending = [], None
    for no, line in lines:
        if not line.strip() or line.startswith("#"):
            continue
        if line.startswith("== "):
            suites.append((line[3:], []))
            continue
        if not suites:
            suites.append((os.path.basename(path), []))
        if line.startswith("module "):
            module = line[7:].strip()
            continue
        if pending is None:
            name, _, args = line.partition(" ")
            pending = (no, module, name, args)
        else:
            suites[-1][1].append(pending + (expectation_read(line),))
            pending = None
    return suites


def expectation_read(line):
    """The expectation as the models compare it: a generic refusal written with
    its reason ("generic <reason>") reads as "generic"; the case driver checks
    the reason."""
    return "generic" if line.startswith("generic ") else line


def expected_of(line):
    """An expectation line as ('ok', json) | ('generic',) | ('nonfinite',) |
    ('unknown',) | ('arity', received, expected text); None for the others."""
    word, _, rest = line.partition(" ")
    if word == "ok":
        return ("ok", rest)
    if word in ("generic", "nonfinite", "unknown"):
        return (word,)
    if word == "arity":
        n, _, exp = rest.partition(" ")
        return ("arity", int(n), exp)
    return None  # written out by hand; not modelled


def cstr(text):
    """The text as it is written inside an ordinary C++ string literal."""
    return text.replace("\\", "\\\\").replace('"', '\\"')


def _short(v, limit=300):
    s = v if isinstance(v, str) else repr(v)
    return s if len(s) <= limit else s[:limit] + "...(%d bytes)" % len(s)


def fill_cases(path, model):
    """Drafting aid: rewrites a case file, replacing each lone `?` expectation
    with model(module, function, args). A call continued over several lines
    (trailing backslash) is read whole, as read_cases does."""
    module = os.path.basename(path)[:-len(".cases")]
    out, pending, buf = [], None, ""
    with open(path, encoding="utf-8") as f:
        for raw in f:
            line = raw.rstrip("\n")
            out.append(line)
            piece = line.lstrip() if buf else line
            if piece.endswith("\\"):
                buf += piece[:-1]
                continue
            line, buf = buf + piece, ""
            if not line.strip() or line.startswith(("#", "== ")):
                pass
            elif line.startswith("module "):
                module = line[7:].strip()
            elif pending is None:
                pending = line.partition(" ")[::2]
            else:
                if line.strip() == "?":
                    out[-1] = model(module, *pending)
                pending = None
    with open(path, "w", encoding="utf-8") as f:
        f.write("\n".join(out) + "\n")


REPLAYED = ("ok", "nonfinite", "generic", "arity", "unknown")


def replay_cases(c, modules, case_file, model, extra=None):
    """Replays the plain calls of each module's case file through the model:
    every expectation of a kind in REPLAYED must equal model(module, function,
    args); extra(c, module, function, args, expectation, where), when given,
    adds checks of its own per call."""
    for module in modules:
        for suite, calls in read_cases(case_file(module), module):
            for no, mod, function, args, expectation in calls:
                if function == "raw" or mod not in modules:
                    continue
                if expectation.split(" ")[0] not in REPLAYED:
                    continue
                where = "%s:%d %s %s" % (mod, no, function, args)
                got = model(mod, function, args)
                c.true(where, got == expectation, got, expectation)
                if extra:
                    extra(c, mod, function, args, expectation, where)


def split_tokens(args_text):
    """Top-level element texts of the args array."""
    body, out, depth, cur, quote = args_text.strip()[1:-1], [], 0, "", False
    for ch in body:
        if quote:
            cur += ch
            quote = ch != '"' or cur.endswith('\\"')
            continue
        if ch == '"':
            quote = True
        elif ch in "[{":
            depth += 1
        elif ch in "]}":
            depth -= 1
        elif ch == "," and depth == 0:
            out.append(cur)
            cur = ""
            continue
        cur += ch
    if cur.strip():
        out.append(cur)
    return out


class Refused(Exception):
    """The call answers the generic failure."""


REPLY_CAP = 64 * 1024 * 1024


class TooLarge(Exception):
    """The call is refused before the work as result_too_large: size is the
    least size its reply would reach."""

    def __init__(self, size):
        super().__init__(size)
        self.size = min(size, (1 << 64) - 1)


def too_large(size):
    """The expectation line of a result_too_large refusal at size bytes."""
    return ("error result_too_large the result would hold at least %d bytes; a reply may hold at most %d "
            "(the transport frame cap is 64 MB) -- ask for a smaller result" % (min(size, (1 << 64) - 1), REPLY_CAP))


def answers(got, expectation):
    """True when a model's answer meets an expectation line; a `prefix` line
    holds the head of the reply itself ({"result":... or {"error":"<code>: ...)."""
    if not expectation.startswith("prefix "):
        return got == expectation
    word, _, rest = got.partition(" ")
    if word == "ok":
        reply = '{"result":' + rest + "}"
    elif word == "error":
        code, _, message = rest.partition(" ")
        reply = '{"error":"%s: %s","error_code":"%s","error_message":"%s"}' % (code, message, code, message)
    else:
        return False
    return reply.startswith(expectation[len("prefix "):])


BARE_WORD = ("the only bare literals JSON defines are true, false and null (Infinity, -Infinity and NaN are not "
             "JSON -- send null for a missing value, or a finite number)")


def not_json(module, function, args_text):
    """The expectation line ("= <reply>") of a library call whose args text
    is not JSON, refused as invalid_arguments before anything runs; None when
    the text is JSON. The request is the frame the case driver sends; the
    offset is the fault's byte in it: a bare word where a value goes (NaN,
    True, abc: its letters, a leading minus kept) or a value not followed by
    ',' or ']' in a list."""
    import re

    class Bare(Exception):
        pass

    def innermost(text):
        """The bracket that is open at the end of text, or ""."""
        opened = []
        for ch in text:
            if ch in "[{":
                opened.append(ch)
            elif ch in "]}" and opened:
                opened.pop()
        return opened[-1] if opened else ""

    def bare(word):
        raise Bare(word)

    args_text = args_text or "[]"  # a call line with no args sends []
    head = '{"type":"library_execute","module":"%s","function":"%s","args":' % (module, function)
    size = len((head + args_text + "}").encode())
    outside = re.sub(r'"(?:[^"\\]|\\.)*"', lambda m: " " * len(m.group()), args_text)  # strings blanked
    try:
        json.loads(args_text, parse_constant=bare)
        return None
    except Bare as e:
        # The first such word outside the strings is the one the parse met.
        at = re.search(r"(?<![A-Za-z])%s(?![A-Za-z])" % re.escape(e.args[0]), outside).start()
        what = "'%s' is not a JSON value: %s" % (e.args[0], BARE_WORD)
    except json.JSONDecodeError as e:
        at = e.pos
        word = re.match(r"-?[A-Za-z]+", args_text[at:])
        if e.msg == "Expecting value" and word:
            what = "'%s' is not a JSON value: %s" % (word.group(), BARE_WORD)
        elif e.msg == "Expecting ',' delimiter" and innermost(outside[:at]) == "[":
            what = "expected ',' or ']'."
        else:
            return "= (args that are not JSON, a fault not modelled: %s)" % e.msg
    message = "the request is not JSON at offset %d of its %d bytes: %s" % (
        len((head + args_text[:at]).encode()), size, what)
    return '= {"error":"invalid_arguments: %s","error_code":"invalid_arguments","error_message":"%s"}' % (
        message, message)


def float_formulas_model(modules):
    """model(module, function, args_text) for formula modules whose arguments
    are all Float64 and whose result is one Float64: modules maps each module
    to {function: (arity, f)}. An argument that is no finite JSON number is
    the generic failure, a non-finite result (or an OverflowError)
    non_finite_result."""
    from simcore import ArgumentRefused, arg_float64, ftext, split_array

    def model(module, function, args_text):
        table = modules[module]
        if function not in table:
            return "unknown"
        count, f = table[function]
        tokens = split_array(args_text)
        if len(tokens) != count:
            return "arity %d %d" % (len(tokens), count)
        try:
            try:
                values = [arg_float64(t) for t in tokens]
            except ArgumentRefused:
                raise Refused()
            out = float(f(*values))
        except Refused:
            return "generic"
        except OverflowError:
            return "nonfinite"
        return "ok " + ftext(out) if math.isfinite(out) else "nonfinite"

    return model


def decode_typed(kind, token):
    """One argument token decoded as the library codec does, by kind: "F"
    Float64 (a JSON number, finite), "I" Int (the whole number a JSON number
    is, a fraction cut toward zero, within Int64), "U" UInt64 (the same
    within 0 .. 2^64 - 1; "U8", "U16", "U32" the narrower unsigned types),
    "N" List[Int], "B" Bool (exactly true or false), "L" List[Float64] (an
    array, the "@u8:" byte form, or null: empty), "S" String (a quoted token
    with its escapes decoded, any other token as its raw text), "M"
    List[List[Float64]] (rows each as "L"); any other kind reads as "F".
    What the codec refuses raises Refused."""
    import base64
    from simcore import ArgumentRefused, arg_float64, arg_int, arg_list

    token = token.strip()
    if kind == "M":
        return decode_rows("L", token)
    try:
        if kind == "B":
            if token not in ("true", "false"):
                raise Refused()
            return token == "true"
        if kind == "S":
            if len(token) >= 2 and token[0] == '"' and token[-1] == '"':
                return json.loads(token)
            return token
        if kind == "I":
            return arg_int(token)
        if kind in ("U", "U8", "U16", "U32", "U64"):
            return arg_int(token, 0, (1 << int(kind[1:] or 64)) - 1)
        if kind == "N":
            return [arg_int(t) for t in arg_list(token)]
        if kind == "L":
            if token.startswith('"@u8:') and token.endswith('"'):
                return [float(b) for b in base64.b64decode(token[5:-1])]
            return [arg_float64(t) for t in arg_list(token)]
        return arg_float64(token)
    except ArgumentRefused:
        raise Refused()


def json_reads_as(kind, token):
    """Whether Python's json reads the token as a value of the decode_typed
    kind "F" (a finite number, not a Boolean), "I" (a number whose whole part
    is within Int64), "L" (a list of "F" values, null, or an "@u8:" string),
    "N" (a list of "I" values, or null) or "M" (a list of "L" rows, or null):
    an independent reading to set against decode_typed's refusals."""
    try:
        v = json.loads(token, parse_constant=lambda c: math.nan)
    except ValueError:
        return False

    def number(x):
        return isinstance(x, (int, float)) and not isinstance(x, bool) and math.isfinite(x)

    def whole(x):
        return number(x) and -(1 << 63) <= math.trunc(x) < (1 << 63)

    def floats(x):
        return x is None or (isinstance(x, str) and x.startswith("@u8:")) or (
            isinstance(x, list) and all(number(e) for e in x))

    if kind == "F":
        return number(v)
    if kind == "I":
        return whole(v)
    if kind == "L":
        return floats(v)
    if kind == "N":
        return v is None or (isinstance(v, list) and all(whole(e) for e in v))
    if kind == "M":
        return v is None or (isinstance(v, list) and all(floats(r) and r is not None for r in v))
    raise ValueError("kind %r" % kind)


def typed_reader(kind, refusal=Refused):
    """decode_typed(kind, token) as a reader of one token that raises
    refusal (a script's own failure class) where the codec refuses."""
    def read(token):
        try:
            return decode_typed(kind, token)
        except Refused:
            raise refusal()
    return read


def decode_rows(kind, token):
    """A list argument, each element decoded as decode_typed(kind) does ("L"
    a Float64 row, "N" an Int row, "S" a string, ...) or, for a callable
    kind, by that reader of one token (a record's, say); null is no
    elements. What the codec refuses raises Refused."""
    from simcore import ArgumentRefused, arg_list

    try:
        rows = arg_list(token)
    except ArgumentRefused:
        raise Refused()
    return [kind(row) if callable(kind) else decode_typed(kind, row) for row in rows]


def decode_record(tag, kinds, token):
    """A record argument, {"__corvane_struct":tag,"v":[fields]} (the tag may
    be left out), as its fields: one per kind, each a decode_typed kind or a
    reader of one token. Another tag, another field count or a field the
    codec refuses raises Refused."""
    from simcore import find_member, get_array_text, get_string, split_array

    if find_member(token, "__corvane_struct") >= 0 and get_string(token, "__corvane_struct") != tag:
        raise Refused()
    fields = split_array(get_array_text(token, "v"))
    if len(fields) != len(kinds):
        raise Refused()
    return [k(t) if callable(k) else decode_typed(k, t) for k, t in zip(kinds, fields)]


WIRE_KINDS = {"i": "I", "f": "F", "s": "S", "fl": "L", "il": "N"}


def wire_call_model(table, text, failures=()):
    """model(module, function, args) -> expectation line, from
    table[module][function] = (kinds, defaults, f): a kind per parameter (a
    list, or a string of one letter each), a decode_typed letter or "i", "f",
    "s", "fl", "il" (Int, Float64, String, List[Float64], List[Int]), read
    strictly; absent tail arguments take their defaults. A NaN or infinite
    Float64 result answers nonfinite, any other "ok " + text(result); a
    refused argument, or one of failures raised by f, answers generic."""
    def model(module, function, args):
        fns = table[module]
        if function not in fns:
            return "unknown"
        kinds, defaults, f = fns[function]
        kinds = list(kinds)  # a string: one letter a parameter
        tokens = split_tokens(args) if args.strip() not in ("[]", "") else []
        lo = len(kinds) - len(defaults)
        if not lo <= len(tokens) <= len(kinds):
            return "arity %d %s" % (len(tokens), " or ".join(str(c) for c in range(lo, len(kinds) + 1)))
        try:
            values = [decode_typed(WIRE_KINDS.get(k, k), t) for k, t in zip(kinds, tokens)]
            r = f(*(values + list(defaults)[len(values) - lo:]))
        except (Refused,) + tuple(failures):
            return "generic"
        if isinstance(r, float) and not math.isfinite(r):
            return "nonfinite"
        try:
            return "ok " + text(r)
        except (Refused,) + tuple(failures):
            return "generic"
    return model


def typed_formulas_model(modules):
    """model(module, function, args_text) for modules whose functions take
    typed arguments: modules maps module -> function -> (count, kinds,
    result, f), count an int or a tuple of accepted counts, kinds one letter
    per argument, read strictly as decode_typed reads them: "F" Float64 (a
    finite JSON number), "I" Int (within Int64, a fraction cut toward zero),
    "B" Bool (exactly true or false), "L" List[Float64] (an array, the "@u8:"
    byte form, null empty), "O" an optional Float64 tail (absent, or null,
    calls f without it), "S" String (a quoted token with its escapes decoded,
    any other token as its raw text). The result kind is "F", "I", "B" or "L"
    (a non-finite element fails the encoder: generic)."""
    from simcore import ftext, split_array

    def finite(x):
        return not (math.isinf(x) or math.isnan(x))

    def model(module, function, args_text):
        table = modules[module]
        if function not in table:
            return "unknown"
        count, kinds, result, f = table[function]
        counts = tuple(count) if isinstance(count, (tuple, list)) else (count,)
        tokens = split_array(args_text)
        if len(tokens) not in counts:
            return "arity %d %s" % (len(tokens), " or ".join(str(n) for n in counts))
        try:
            out = f(*typed_arguments(kinds, args_text))
        except Refused:
            return "generic"
        except OverflowError:
            return "nonfinite"
        if result == "B":
            return "ok " + ("true" if out else "false")
        if result == "I":
            return "ok %d" % out
        if result == "L":
            if not all(finite(float(v)) for v in out):
                return "generic"
            return "ok [" + ",".join(ftext(v) for v in out) + "]"
        out = float(out)
        return "ok " + ftext(out) if finite(out) else "nonfinite"

    return model


def typed_arguments(kinds, args_text):
    """The argument values of a call whose kinds are one decode_typed letter
    per argument (or a reader of one token, a record's, say), as
    typed_formulas_model reads them: an optional ("O") argument sent as null
    is left out. What the codec refuses raises Refused."""
    from simcore import split_array

    tokens = split_array(args_text)
    return [k(t) if callable(k) else decode_typed(k, t)
            for k, t in zip(kinds, tokens) if not (k == "O" and t.strip() == "null")]


def div(a, b):
    """IEEE division: a zero divisor gives an infinity or NaN."""
    if b == 0:
        if a == 0 or a != a:
            return math.nan
        return math.copysign(math.inf, a) * math.copysign(1.0, b)
    return a / b


def rewrite_ok_lines(path, replacements):
    """Replaces the expectation line that follows each call line given (by the
    call's starting line number); continued lines are not used for ok lines."""
    with open(path, encoding="utf-8") as f:
        lines = f.read().split("\n")
    out, i, pending = [], 0, None
    while i < len(lines):
        line = lines[i]
        out.append(line)
        start = i + 1
        while lines[i].endswith("\\"):
            i += 1
            out.append(lines[i])
        if pending is not None:
            if line.startswith("ok "):
                out[-1] = replacements[pending]
            pending = None
        elif start in replacements:
            pending = start
        i += 1
    with open(path, "w", encoding="utf-8") as f:
        f.write("\n".join(out))


def wire_text(v):
    """A Python value as reply text: true/false, repr of floats, lists in brackets."""
    if isinstance(v, bool):
        return "true" if v else "false"
    if isinstance(v, float):
        return repr(v)
    if isinstance(v, list):
        return "[" + ",".join(wire_text(x) for x in v) + "]"
    return str(v)



def edit_distance(a, b):
    """Levenshtein distance, each name cut to its first 96 bytes as the worker cuts it."""
    a, b = a.encode()[:96], b.encode()[:96]
    row = list(range(len(b) + 1))
    for i in range(1, len(a) + 1):
        diagonal, row[0] = row[0], i
        for j in range(1, len(b) + 1):
            diagonal, row[j] = row[j], min(row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] != b[j - 1]))
    return row[len(b)]


def known_names_note(key, known, noun):
    """What a refusal of a name not known says after it: the name differing only
    in ASCII case, else the nearest within two edits and fewer edits than the
    shorter name has characters, then every known name when there are at most
    24, else the ten nearest (the nearer first, ties in their order)."""
    known = list(known)
    near = [(edit_distance(key, k), i) for i, k in enumerate(known)]
    same_case = [i for i, k in enumerate(known) if len(k) == len(key) and k.lower() == key.lower()]
    within = [n for n in near if n[0] <= 2 and n[0] < min(len(key), len(known[n[1]]))]
    pick = same_case[0] if same_case else min(within)[1] if within else None
    note = " (did you mean '%s'?)" % known[pick] if pick is not None else ""
    if not known:
        return note
    if len(known) <= 24:
        return note + "; known %s: %s" % (noun, ", ".join(known))
    return note + "; nearest known %s (10 of %d): %s" % (noun, len(known),
                                                         ", ".join(known[i] for _, i in sorted(near)[:10]))
