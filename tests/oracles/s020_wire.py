"""Wire helpers of the worker_s020 models: the lenient argument decoders,
the reply texts and a table-driven call model. Written from the documented
codec behaviour; standard library only."""
import json
import math
import re

from checks import split_tokens

_NUM = re.compile(r"[+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?")


class Generic(Exception):
    """The call answers the generic failure."""


def parse_int(token):
    t = token.strip()
    m = re.match(r"[+-]?\d+", t)
    if not m:
        return 0
    v = int(m.group(0))
    return ((v + 2 ** 63) % 2 ** 64) - 2 ** 63


def parse_float(token):
    t = token.strip()
    m = _NUM.match(t)
    if not m:
        return 0.0
    try:
        return float(m.group(0))
    except OverflowError:
        return math.inf if not t.startswith("-") else -math.inf


def elements(token):
    t = token.strip()
    if not t.startswith("["):
        return []
    return [e.strip() for e in split_tokens(t)]


def decode(kind, token):
    if kind == "i":
        return parse_int(token)
    if kind == "f":
        v = parse_float(token)
        if not math.isfinite(v):
            raise Generic()
        return v
    if kind == "s":
        t = token.strip()
        return json.loads(t) if t.startswith('"') else t
    if kind == "fl":
        return [0.0 if e == "null" else parse_float(e) for e in elements(token)]
    if kind == "il":
        return [parse_int(e) for e in elements(token)]
    raise ValueError(kind)


def fnum(x):
    if not math.isfinite(x):
        raise Generic()
    return repr(float(x))


def text(v):
    """JSON text of a model value: bool, int, float, str, list, Record."""
    if isinstance(v, Record):
        return '{"__corvane_struct":"%s","v":[%s]}' % (v.tag, ",".join(text(f) for f in v.fields))
    if isinstance(v, bool):
        return "true" if v else "false"
    if isinstance(v, int):
        return str(v)
    if isinstance(v, float):
        return fnum(v)
    if isinstance(v, str):
        return json.dumps(v, ensure_ascii=False)
    if isinstance(v, list):
        return "[" + ",".join(text(e) for e in v) + "]"
    raise TypeError(type(v))


class Record:
    def __init__(self, tag, *fields):
        self.tag, self.fields = tag, list(fields)


def call_model(table):
    """model(module, function, args) -> expectation line, from
    table[module][function] = (parameter kinds, defaults, function)."""
    def model(module, function, args):
        fns = table[module]
        if function not in fns:
            return "unknown"
        kinds, defaults, f = fns[function]
        tokens = split_tokens(args) if args.strip() not in ("[]", "") else []
        n, lo = len(tokens), len(kinds) - len(defaults)
        if not lo <= n <= len(kinds):
            accepted = " or ".join(str(c) for c in range(lo, len(kinds) + 1))
            return "arity %d %s" % (n, accepted)
        try:
            values = [decode(k, t) for k, t in zip(kinds, tokens)]
            values += list(defaults)[len(values) - lo:]
            r = f(*values)
            if isinstance(r, float) and not math.isfinite(r):
                return "nonfinite"
            return "ok " + text(r)
        except Generic:
            return "generic"
    return model


if __name__ == "__main__":
    # The documented decoder examples, so the helpers are checked wherever
    # they are used.
    from checks import Checker
    c = Checker()
    for token, want in [("2.9", 2), (" -7x", -7), ('"x"', 0), ("608.7", 608)]:
        c.equal("parse_int(%r)" % token, parse_int(token), want)
    for token, want in [("1e999", math.inf), ("NaN", 0.0), ("-0.0", -0.0), ("1.5e-3z", 0.0015)]:
        c.equal("parse_float(%r)" % token, parse_float(token), want)
    c.equal("null in a float list", decode("fl", "[1,null,2]"), [1.0, 0.0, 2.0])
    c.equal("record text", text(Record("T", True, 3, -0.0, [1.5])), '{"__corvane_struct":"T","v":[true,3,-0.0,[1.5]]}')
    c.finish()
