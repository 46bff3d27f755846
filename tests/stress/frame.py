"""Frame calls for the stress sweep (kind "frame"): a function's case call grown until its reply would pass
the 64 MiB frame, so that the worker must answer result_too_large (or refuse earlier) instead of a frame
past the cap.

Only functions whose case call answers a result whose text grows with an input are grown: a non-empty
list, a string, or a record with a non-empty list or string field. From the text of those growing parts,
r0 bytes, the growth f = ceil(1.25 * 2^26 / r0) would take a result growing linearly past the cap. The
grown positions:

- each Int argument (or Int field of a record argument) named as a size (heavy.size_like) and not as a
  cap, multiplied (at most to 2^31 - 1);
- where a function has no such Int, its lists, each repeated whole: the list arguments whose length is
  a length of the result (or of a record result's lists), all those of one length together, else the
  longest; with no list either, its longest string argument. Requests stay under REQUEST_MAX bytes.

The first call of a position grows it f times where that is at most PROBE_GROWTH (and, for lists, adds
at most PROBE bytes to the request), else PROBE_GROWTH times: a probe that shows how the reply grows. A
reply that grew but stayed under the cap is followed by a call grown further by the factor it fell short
by, aiming at 1.1 times the cap (the reply taken to grow as a power of the growth, at most linearly),
unless even the position's most growth would keep it under 1.05 times the cap. Lists grown apart from
others whose reply did not grow, or which were refused other than by result_too_large or the budget,
are then grown all together the same way.
"""
import math

from heavy import dumps, named, size_like, strip_optional
import param_names

FRAME_CAP = 1 << 26
OVER = 1.25
# How far past the cap a call grown from a measured reply aims, and how far at least where its position
# cannot grow that far.
OVER_MEASURED = 1.1
OVER_LEAST = 1.05
INT_MAX = 2147483647
# Requests made by repeating lists stay below this.
REQUEST_MAX = 80_000_000
PROBE_GROWTH = 100
PROBE = 1 << 20
# The most calls a grown position makes: a probe or a first call, and those grown from it, or from every
# list grown together.
MOST_CALLS = 3


def growing_bytes(result):
    """The text length of the parts of a result that grow with an input (inside their brackets or quotes), 0
    when none does."""
    if isinstance(result, (list, str)):
        return len(dumps(result)) - 2 if result else 0
    if isinstance(result, dict) and isinstance(result.get("v"), list):
        return sum(len(dumps(x)) - 2 for x in result["v"] if isinstance(x, (list, str)) and x)
    return 0


def _result_lengths(result):
    out = set()

    def visit(v, depth):
        if isinstance(v, list) and v:
            out.add(len(v))
            if depth < 1 and isinstance(v[0], list):
                out.add(len(v[0]))
        elif isinstance(v, dict) and isinstance(v.get("v"), list) and depth < 1:
            for x in v["v"]:
                visit(x, depth + 1)

    visit(result, 0)
    return out


class Grown:
    """One grown call: its label and argument texts, the growth it makes, the most growth its position
    allows, make(g) (the call of growth g at the same position) and `instead` (the call that grows every
    list together, for lists grown apart from others)."""

    def __init__(self, label, texts, growth, most, make):
        self.label = label
        self.texts = texts
        self.growth = growth
        self.most = most
        self.make = make
        self.instead = None
        self.since = None  # (growth, growing reply bytes) of the call it was grown from


class Base:
    """The case call's reply: its bytes, r0 of them in parts that grow."""

    def __init__(self, reply_bytes, r0):
        self.fixed = max(0, reply_bytes - r0)
        self.r0 = r0


def next_call(grown, base, status, after):
    """The call after `grown`, whose reply answered `status` ("ok", an error code or a refusal kind) in
    `after` bytes, or None."""
    g = grown.growth
    growing = max(1, after - base.fixed)
    g0, r0 = grown.since or (1.0, base.r0)
    # Grown: by half at least, and as the growth to the power 0.1 at least.
    grew = status == "ok" and g >= 2 * g0 and growing >= 1.5 * r0 and \
        math.log(growing / float(r0)) >= 0.1 * math.log(g / g0)
    if not grew:
        return grown.instead if status not in ("result_too_large", "budget") else None
    if after >= FRAME_CAP or g >= grown.most:
        return None
    # Taken as linear where it looks faster: elements whose text grows longer, or a square growth that
    # passes the cap all the sooner.
    power = min(1.0, math.log(growing / float(r0)) / math.log(g / g0))
    target = g * ((OVER_MEASURED * FRAME_CAP - base.fixed) / float(growing)) ** (1.0 / power)
    if target > grown.most:
        if base.fixed + growing * (grown.most / g) ** power < OVER_LEAST * FRAME_CAP:
            return None
        target = grown.most
    call = grown.make(int(math.ceil(target)))
    if call is not None:
        call.since = (g, growing)
    return call


def is_size(name, _full=None, value=1):
    """An Int the frame kind grows: named as a size and not as a cap, at least 1 in the case call."""
    return value >= 1 and size_like(name) and not param_names.is_cap(name)


def int_positions(sig, base, names, wanted=is_size):
    """[(label, value, make(value) -> argument values)] of the Ints of the call (arguments and fields of
    record arguments) that wanted(name, "param.field" or None, value) picks: by default the sizes."""
    params = sig["params"][:sig["max_args"]]
    out = []

    for p, t in enumerate(params[:len(base)]):
        v = base[p]
        name = names[p] if p < len(names) else None
        if named(t) == "Int" and isinstance(v, int) and not isinstance(v, bool):
            if wanted(name, name, v):
                out.append((name or str(p), v, lambda x, p=p: base[:p] + [x] + base[p + 1:]))
            continue
        core = strip_optional(t)
        if isinstance(core, dict) and "record" in core and isinstance(v, dict) and isinstance(v.get("v"), list):
            for i, f in enumerate(core.get("fields") or []):
                x = v["v"][i] if i < len(v["v"]) else None
                if named(f["type"]) == "Int" and isinstance(x, int) and not isinstance(x, bool) \
                        and wanted(f["name"], "%s.%s" % (name, f["name"]), x):
                    def field(y, p=p, i=i):
                        rec = dict(base[p])
                        rec["v"] = rec["v"][:i] + [y] + rec["v"][i + 1:]
                        return base[:p] + [rec] + base[p + 1:]
                    out.append(("%s.%s" % (name or p, f["name"]), x, field))
    return out


def _repeated(text, times):
    """The JSON text of a list (or string) text repeated `times` times whole."""
    inner = text[1:-1]
    if text.startswith('"'):
        return '"' + inner * times + '"'
    return "".join(("[", (inner + ",") * (times - 1), inner, "]"))


def _int_call(label, v, make, g):
    x = min(INT_MAX, v * g)
    if x == v:
        return None
    return Grown("%s=%d" % (label, x), [dumps(y) for y in make(x)], x / float(v), INT_MAX / float(v),
                 lambda h: _int_call(label, v, make, h))


def _list_call(texts, ps, what, most, g):
    g = min(g, most)
    if g < 2:
        return None
    a = list(texts)
    for p in ps:
        a[p] = _repeated(texts[p], g)
    return Grown("%s*%d" % (what, g), a, g, most, lambda h: _list_call(texts, ps, what, most, h))


def calls(sig, base, names, result, reply_bytes, grow_lists=True):
    """(Base, [Grown]): the first calls of the grown positions of one function, from its case call `base`
    (argument values) and the result it answered in a reply of reply_bytes; Int sizes only unless
    grow_lists."""
    r0 = growing_bytes(result)
    if not r0 or not sig["min_args"] <= len(base) <= sig["max_args"]:
        return None, []
    f = int(math.ceil(OVER * FRAME_CAP / r0))
    origin = Base(reply_bytes, r0)
    out = [g for g in (_int_call(label, v, make, min(f, PROBE_GROWTH)) for label, v, make in
                       int_positions(sig, base, names)) if g]
    if out or not grow_lists:
        return origin, out
    params = sig["params"][:sig["max_args"]]
    lists = [p for p in range(len(base)) if p < len(params) and isinstance(base[p], list) and base[p]
             and isinstance(strip_optional(params[p]), dict) and "list" in strip_optional(params[p])]
    if lists:
        lengths = _result_lengths(result)
        groups = {}
        for p in lists:
            groups.setdefault(len(base[p]), []).append(p)
        chosen = [groups[n] for n in groups if n in lengths][:2] or [groups[max(groups)]]
    else:
        strings = [p for p in range(len(base)) if p < len(params) and named(params[p]) == "String"
                   and isinstance(base[p], str) and len(base[p]) >= 2]
        if not strings:
            return origin, []
        chosen = [[max(strings, key=lambda p: len(base[p]))]]
    texts = [dumps(a) for a in base]
    request = sum(len(t) + 1 for t in texts) + 100

    def grow(ps):
        # Each repeated g times: the request grows by (g - 1) times their text.
        size = max(1, sum(len(texts[p]) for p in ps))
        most = (REQUEST_MAX - request) // size + 1
        what = "+".join(names[p] if p < len(names) and names[p] else str(p) for p in ps)
        first = f if f * size <= PROBE else min(f, PROBE_GROWTH, max(2, PROBE // size))
        return _list_call(texts, ps, what, most, first)

    for ps in chosen:
        grown = grow(ps)
        if grown:
            if len(ps) < len(lists) and not out:
                grown.instead = grow(lists)
            out.append(grown)
    return origin, out
