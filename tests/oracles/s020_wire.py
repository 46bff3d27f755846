"""Wire helpers of the worker_s020 models: the reply texts (records
included) and the failure class their call models raise. The arguments are
read by the shared strict readers (checks.wire_call_model on
checks.decode_typed); run alone, this checks those readers, through a call
model built on these texts, against the codec's documented examples.
Standard library only."""
import json
import math


class Generic(Exception):
    """The call answers the generic failure."""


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


if __name__ == "__main__":
    # The documented codec examples, read as the worker_s020 models read
    # their arguments: an Int is the whole number a JSON number is (a
    # fraction cut toward zero), a Float64 a finite JSON number, a list a
    # JSON list (null the empty list) or the "@u8:" byte form.
    from checks import Checker, wire_call_model
    c = Checker()
    echo = wire_call_model({"m": {k: ([k], (), lambda v: v) for k in ("i", "f", "fl", "il", "s")}}, text)
    for kind, token, want in [
            ("i", "2.9", "ok 2"), ("i", "608.7", "ok 608"), ("i", "1e3", "ok 1000"), ("i", "-0.5", "ok 0"),
            ("i", "[7]", "generic"), ("i", '"x"', "generic"), ("i", "9223372036854775808", "generic"),
            ("f", "-0.0", "ok -0.0"), ("f", "1.5e-3", "ok 0.0015"), ("f", "1e999", "generic"),
            ("f", '"1.5e-3"', "generic"), ("f", "true", "generic"), ("f", "null", "generic"),
            ("fl", "[1,null,2]", "generic"), ("fl", "null", "ok []"), ("fl", '"@u8:AP8="', "ok [0.0,255.0]"),
            ("fl", "3", "generic"), ("il", "[1.9,-2.5]", "ok [1,-2]"), ("s", '"a\\nb"', 'ok "a\\nb"')]:
        c.equal("%s argument %s" % (kind, token), echo("m", kind, "[%s]" % token), want)
    c.equal("record text", text(Record("T", True, 3, -0.0, [1.5])), '{"__corvane_struct":"T","v":[true,3,-0.0,[1.5]]}')
    try:
        c.equal("a non-finite element", text([1.0, math.inf]), "the generic failure")
    except Generic:
        c.true("a non-finite element", True, "the generic failure", "the generic failure")
    c.finish()
