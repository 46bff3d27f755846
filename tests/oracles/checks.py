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


def float_formulas_model(modules):
    """model(module, function, args_text) for formula modules whose arguments
    are all Float64 and whose result is one Float64: modules maps each module
    to {function: (arity, f)}. A non-finite argument is the generic failure, a
    non-finite result (or an OverflowError) non_finite_result."""
    from simcore import ftext, parse_float64, split_array

    def model(module, function, args_text):
        table = modules[module]
        if function not in table:
            return "unknown"
        count, f = table[function]
        tokens = split_array(args_text)
        if len(tokens) != count:
            return "arity %d %d" % (len(tokens), count)
        try:
            values = []
            for t in tokens:
                x = parse_float64(t.strip())
                if not math.isfinite(x):
                    raise Refused()
                values.append(x)
            out = float(f(*values))
        except Refused:
            return "generic"
        except OverflowError:
            return "nonfinite"
        return "ok " + ftext(out) if math.isfinite(out) else "nonfinite"

    return model


def decode_typed(kind, token):
    """One argument token decoded as the library codec does, by kind: "F"
    Float64 (non-finite refused), "I" Int (wrapped to 64 bits), "N" List[Int],
    "B" Bool (exactly true or false), "L" List[Float64] (an array, the "@u8:"
    byte form, else empty), "S" String (a quoted token with its escapes
    decoded, any other token as its raw text); any other kind reads as "F"."""
    import base64
    from simcore import parse_float64, parse_int, split_array

    token = token.strip()
    if kind == "B":
        if token not in ("true", "false"):
            raise Refused()
        return token == "true"
    if kind == "S":
        if len(token) >= 2 and token[0] == '"' and token[-1] == '"':
            return json.loads(token)
        return token
    if kind == "I":
        v = parse_int(token) & ((1 << 64) - 1)
        return v - (1 << 64) if v >= 1 << 63 else v
    if kind == "N":
        return [decode_typed("I", t) for t in split_array(token)] if token.startswith("[") else []
    if kind == "L":
        if token.startswith('"@u8:') and token.endswith('"'):
            return [float(b) for b in base64.b64decode(token[5:-1])]
        return [parse_float64(t) for t in split_array(token)] if token.startswith("[") else []
    x = parse_float64(token)
    if math.isinf(x) or math.isnan(x):
        raise Refused()
    return x


def typed_formulas_model(modules):
    """model(module, function, args_text) for modules whose functions take
    typed arguments: modules maps module -> function -> (count, kinds,
    result, f), count an int or a tuple of accepted counts, kinds one letter
    per argument: "F" Float64 (non-finite refused), "I" Int (wrapped to 64
    bits), "B" Bool (exactly true or false), "L" List[Float64] (an array,
    the "@u8:" byte form, else empty), "O" an optional Float64 tail (absent
    calls f without it), "S" String (a quoted token with its escapes decoded,
any other token as its raw text). The result kind is "F", "I", "B" or "L" (a
    non-finite element fails the encoder: generic)."""
    from simcore import ftext, split_array

    def finite(x):
        return not (math.isinf(x) or math.isnan(x))

    decode = decode_typed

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
            out = f(*[decode(k, t) for k, t in zip(kinds, tokens)])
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


def float_list(tok):
    return [float(x) for x in json.loads(tok)]


def bool_list(tok):
    """A Bool list argument; any other element is refused as the decoder does."""
    v = json.loads(tok)
    if any(not isinstance(b, bool) for b in v):
        raise Refused()
    return v
