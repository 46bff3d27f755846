#!/usr/bin/python3
"""The vector_kernels modules of worker_s025 modelled in exact arithmetic:
every Float32 rounding done on fractions.Fraction values (round to nearest,
ties to even; fma as one rounding of the exact a*b + c), the 64-element sums
in the eight-lane order (element 8k + j is lane j of chunk k; per lane
fma(a, b, odd chunk product) over the chunk pairs, summed in order; lanes
folded as s_j + s_j+4, then (t0 + t2) + (t1 + t3)), Float32 text as the
shortest digits that struct reads back to the same single. Arguments are
read strictly, as the worker reads them (checks.decode_typed): a Float32
element past the Float32 range is refused.

Run with no arguments: it checks the repository ranker's worked example
("parser"), then replays tests/library/s025/vector_kernels.{dot,ranker,
repo_ranker}.cases through the model; every ranker reply is parsed with
json.loads (a reply must always be valid JSON). With --fill <file> it writes
the model's expectation after each call whose expectation line is a lone "?".
"""
import json
import math
import os
import struct
import sys
from fractions import Fraction

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from checks import Checker, TESTS_DIR, decode_typed, fill_cases, replay_cases, split_tokens, typed_reader  # noqa: E402
from simcore import ArgumentRefused, arg_float32, arg_list, json_escape  # noqa: E402

INF = float("inf")
MAX_F32 = Fraction((2 ** 24 - 1) * 2 ** 104)


class Refused(Exception):
    pass


class NonFinite(Exception):
    pass


def round_f32(x):
    """Fraction (or +-inf/nan float) -> Python float holding a Float32 value."""
    if isinstance(x, float):
        if math.isnan(x) or math.isinf(x):
            return x
        x = Fraction(x)
    if x == 0:
        return 0.0
    sign = -1 if x < 0 else 1
    a = abs(x)
    e = a.numerator.bit_length() - a.denominator.bit_length()
    if Fraction(2) ** e > a:
        e -= 1
    q = Fraction(2) ** (max(e, -126) - 23)
    n = a / q
    fl = n.numerator // n.denominator
    rem = n - fl
    if rem > Fraction(1, 2) or (rem == Fraction(1, 2) and fl % 2 == 1):
        fl += 1
    r = fl * q
    if r > MAX_F32:
        return sign * INF
    return sign * float(r)


def F(x):
    return Fraction(x)


def add(a, b):
    if math.isinf(a) or math.isinf(b) or math.isnan(a) or math.isnan(b):
        return round_f32(a + b)
    return round_f32(F(a) + F(b))


def mul(a, b):
    if math.isinf(a) or math.isinf(b) or math.isnan(a) or math.isnan(b):
        return a * b
    return round_f32(F(a) * F(b))


def div(a, b):
    if b == 0 or math.isinf(a) or math.isinf(b):
        return a / b if b != 0 else (INF if a > 0 else -INF)
    return round_f32(F(a) / F(b))


def fma(a, b, c):
    if any(math.isinf(v) or math.isnan(v) for v in (a, b, c)):
        return a * b + c
    return round_f32(F(a) * F(b) + F(c))


def sqrt_f32(s):
    if math.isinf(s):
        return s
    # correctly rounded: the double sqrt of a single is exact enough to round once
    r = round_f32(math.sqrt(s))
    return r


def lane_sum(a, b):
    s = []
    for j in range(8):
        lane = None
        for m in (0, 2, 4, 6):
            q = mul(a[8 * (m + 1) + j], b[8 * (m + 1) + j])
            p = fma(a[8 * m + j], b[8 * m + j], q)
            lane = p if lane is None else add(lane, p)
        s.append(lane)
    t = [add(s[j], s[j + 4]) for j in range(4)]
    return add(add(t[0], t[2]), add(t[1], t[3]))


def inv_norm(v):
    s = lane_sum(v, v)
    return div(1.0, sqrt_f32(s)) if s > 0 else 0.0


def f32_text(v):
    """Shortest digits reading back to the same single, in repr layout."""
    if math.isnan(v) or math.isinf(v):
        raise NonFinite()
    if v == 0:
        return "-0.0" if math.copysign(1, v) < 0 else "0.0"
    for p in range(1, 10):
        s = "%.*e" % (p - 1, v)
        if struct.unpack("f", struct.pack("f", float(s)))[0] == v:
            break
    mant, exp = s.split("e")
    e = int(exp)
    neg = mant.startswith("-")
    digits = mant.lstrip("-").replace(".", "").rstrip("0") or "0"
    if -4 <= e <= 15:
        if e >= 0:
            ip = digits[:e + 1].ljust(e + 1, "0")
            fp = digits[e + 1:] or "0"
        else:
            ip, fp = "0", "0" * (-e - 1) + digits
        out = ip + "." + fp
    else:
        out = digits[0] + ("." + digits[1:] if len(digits) > 1 else "") + "e" + ("-" if e < 0 else "+") + "%02d" % abs(e)
    return ("-" if neg else "") + out


def f32_list_text(xs):
    return "[" + ",".join(f32_text(x) for x in xs) + "]"


# Arguments are read strictly, as the worker reads them (checks.decode_typed).
def decode_string(token):
    return decode_typed("S", token)


def decode_f32_list(token):
    """A List[Float32]: each element a number within the Float32 range, rounded to Float32."""
    try:
        return [round_f32(arg_float32(t)) for t in arg_list(token)]
    except ArgumentRefused:
        raise Refused()


def bucket_vector(mapped):
    v = [0.0] * 64
    for i in range(1, len(mapped)):
        v[(31 * mapped[i - 1] + mapped[i]) % 64] += 1.0
    return v


def name_map(name):
    out = []
    for c in name:
        if c in b"_-.":
            out.append(32)
        elif 65 <= c <= 90:
            out.append(c + 32)
        else:
            out.append(c)
    return out


def name_vec64(name):
    v = bucket_vector(name_map(name))
    return v, inv_norm(v)


# ---- vector_kernels.dot


def dot_call(function, tokens):
    arity = {"dot64_f32": 2, "l2_norm_inv_f32": 1, "cosine64_f32": 4, "build_vec64_f32": 2}
    if function not in arity:
        return "unknown"
    if len(tokens) != arity[function]:
        return "arity %d %d" % (len(tokens), arity[function])
    try:
        if function == "dot64_f32":
            a, b = decode_f32_list(tokens[0]), decode_f32_list(tokens[1])
            if len(a) < 64 or len(b) < 64:
                raise Refused()  # the kernel reads 64 elements
            r = lane_sum(a, b)
        elif function == "l2_norm_inv_f32":
            v = decode_f32_list(tokens[0])
            if len(v) < 64:
                raise Refused()
            r = inv_norm(v)
        elif function == "cosine64_f32":
            a, b = decode_f32_list(tokens[0]), decode_f32_list(tokens[1])
            ia_d, ib_d = (typed_reader("F", Refused)(t) for t in tokens[2:])
            if len(a) < 64 or len(b) < 64:
                raise Refused()
            r = 0.0
            ia = round_f32(ia_d)
            ib = round_f32(ib_d) if ia != 0 else 0.0
            if ia != 0 and ib != 0:
                x = mul(mul(lane_sum(a, b), ia), ib)
                r = 1.0 if x > 1 else (0.0 if x < 0 else x)
        else:
            name = decode_string(tokens[0]).encode("utf-8")
            out = decode_f32_list(tokens[1])
            if len(out) < 64:
                raise Refused()  # the kernel writes 64 elements
            v, r = name_vec64(name)
            out[:64] = v
            try:
                return 'mutated %s | {"1":%s}' % (f32_text(r), f32_list_text(out))
            except NonFinite:
                raise Refused()
        try:
            return "ok " + f32_text(r)
        except NonFinite:
            return "nonfinite"
    except Refused:
        return "generic"


# ---- the rankers' scanner and text


def scan_member(text, key):
    k = b'"' + key + b'"'
    p = text.find(k)
    if p < 0:
        return b""
    p = text.find(b":", p + len(k))
    if p < 0:
        return b""
    p += 1
    while p < len(text) and text[p] in b" \t":
        p += 1
    if p >= len(text):
        return b""
    if text[p:p + 1] == b'"':
        q = text.find(b'"', p + 1)
        return b"" if q < 0 else text[p + 1:q]
    ends = [i for i in (text.find(b",", p), text.find(b"}", p)) if i >= 0]
    return text[p:min(ends)] if ends else text[p:]


def standard_int(t):
    """Python's int() on text is the standard reading; ASCII only."""
    try:
        s = t.decode("ascii")
        if s.strip(" \t\n\r\v\f") != s.strip():
            return None
        v = int(s)
    except (UnicodeDecodeError, ValueError):
        return None
    return v if -2 ** 63 <= v < 2 ** 63 else None


def top_k_of(req, fallback):
    t = scan_member(req, b"top_k")
    v = standard_int(t) if t else None
    return fallback if v is None or v < 1 else v


def fixed4(v):
    if v < 0:
        return "-" + fixed4(-v)
    n = int(fma(v, 10000.0, 0.5))
    return "%d.%04d" % (n // 10000, n % 10000)


def echo(raw):
    """Verbatim bytes, with raw control bytes, '"' and a backslash that starts no
    JSON escape escaped."""
    out, i = [], 0
    hexd = b"0123456789abcdefABCDEF"
    while i < len(raw):
        c = raw[i:i + 1]
        if c == b"\\":
            nxt = raw[i + 1:i + 2]
            if nxt and nxt in b'"\\/bfnrt':
                out.append(raw[i:i + 2])
                i += 2
                continue
            if nxt == b"u" and len(raw) >= i + 6 and all(ch in hexd for ch in raw[i + 2:i + 6]):
                out.append(raw[i:i + 6])
                i += 6
                continue
            out.append(b"\\\\")
        elif c == b'"':
            out.append(b'\\"')
        elif raw[i] < 0x20:
            out.append({9: b"\\t", 10: b"\\n", 13: b"\\r"}.get(raw[i], b"\\u%04X" % raw[i]))
        else:
            out.append(c)
        i += 1
    return b'"' + b"".join(out) + b'"'


def bracket_body(req, key):
    k = b'"' + key + b'"'
    p = req.find(k)
    if p < 0:
        return False, None
    lb = req.find(b"[", p + len(k))
    rb = req.find(b"]", lb) if lb >= 0 else -1
    if lb < 0 or rb < 0:
        return True, None
    return True, (lb, rb)


def flat_objects(req, lb, rb, limit):
    pos, examined = lb + 1, 0
    while examined < limit:
        ob = req.find(b"{", pos)
        if ob < 0 or ob >= rb:
            return
        cb = req.find(b"}", ob)
        if cb < 0:
            return
        yield req[ob:cb + 1]
        pos = cb + 1
        examined += 1
        if pos >= rb:
            return


def beyond_limit(req, lb, rb, limit):
    """Whether the list holds an object past the first `limit` the scan examines."""
    objects = list(flat_objects(req, lb, rb, limit + 1))
    return len(objects) > limit


def cosine_part(qv, qi, cv, ci):
    if qi == 0 or ci == 0:
        return None
    return mul(mul(lane_sum(qv, cv), qi), ci)


def overlap(qt, ct):
    if not qt or not ct:
        return 0.0
    cs = set(ct)
    m = float(sum(1 for t in qt if t in cs))
    return div(m, add(add(float(len(qt)), float(len(ct))), -m))


def name_tokens(name):
    return [t for t in bytes(name_map(name)).split(b" ") if t]


def column_rank(req):
    qk = req.find(b'"query"')
    qo = req.find(b"{", qk) if qk >= 0 else -1
    qc = req.find(b"}", qo) if qo >= 0 else -1
    if qc < 0:
        return b'{"error":"missing query.name"}'
    query = req[qo:qc + 1]
    qname = scan_member(query, b"name")
    if not qname:
        return b'{"error":"missing query.name"}'
    role, qsource = scan_member(query, b"role_hint"), scan_member(query, b"source")
    top_k = top_k_of(req, 5)
    found, body = bracket_body(req, b"candidates")
    if not found:
        return b'{"error":"missing candidates"}'
    if body is None:
        return b'{"error":"malformed candidates"}'
    empty = b'{"matches":[],"confidence_gap":0.0,"ambiguous":false}'
    if body[1] == body[0] + 1:
        return empty
    if beyond_limit(req, body[0], body[1], 256):
        return b'{"error":"too many candidates: at most 256 are ranked"}'
    qv, qi = name_vec64(qname)
    qt = name_tokens(qname)
    matches = []
    for obj in flat_objects(req, body[0], body[1], 256):
        source, name = scan_member(obj, b"source"), scan_member(obj, b"name")
        if not name:
            continue
        cv, ci = name_vec64(name)
        x = cosine_part(qv, qi, cv, ci)
        ns = 0.0 if x is None else (1.0 if x > 1 else max(0.0, x))
        ct = name_tokens(name)
        ts = overlap(qt, ct)
        unit = any(t in (b"unit", b"per", b"each") for t in ct)
        derived = any(t in (b"ext", b"extended", b"total", b"amount") for t in ct)
        tb = 0.0
        c012, cm008 = round_f32(0.12), round_f32(-0.08)
        if role == b"unit_measure":
            tb = c012 if unit else (cm008 if derived else 0.0)
        elif role == b"derived_measure":
            tb = c012 if derived else (cm008 if unit else 0.0)
        low = bytes(c + 32 if 65 <= c <= 90 else c for c in name)
        pc = b"price" in low or b"cost" in low
        pb = 0.0
        p01 = round_f32(0.1)
        if qsource == b"POS":
            pb = p01 if b"unit" in low and pc else 0.0
        elif qsource == b"BACKLOG":
            pb = p01 if b"ext" in low and pc else 0.0
        elif qsource == b"INVOICE":
            pb = p01 if b"amount" in low or b"total" in low else 0.0
        s = add(add(fma(ns, round_f32(0.55), mul(ts, 0.25)), tb), pb)
        s = 1.0 if s > 1 else max(0.0, s)
        matches.append((source, name, s, ns, ts, tb, pb))
    if not matches:
        return empty
    matches.sort(key=lambda m: -m[2])
    gap = add(matches[0][2], -matches[1][2]) if len(matches) >= 2 else 0.0
    amb = len(matches) >= 2 and gap < round_f32(0.08)
    parts = []
    for m in matches[:top_k]:
        parts.append(b'{"source":' + echo(m[0]) + b',"column":' + echo(m[1]) + (
            ',"score":%s,"name_sim":%s,"token_sim":%s,"type_boost":%s,"prior_boost":%s}' % tuple(
                fixed4(v) for v in m[2:])).encode())
    return (b'{"matches":[' + b",".join(parts) + b'],"confidence_gap":' + fixed4(gap).encode()
            + (b',"ambiguous":true}' if amb else b',"ambiguous":false}'))


def text_map(text):
    return [c + 32 if 65 <= c <= 90 else (c if (97 <= c <= 122 or 48 <= c <= 57) else 32) for c in text]


def text_features(text):
    m = text_map(text)
    v = bucket_vector(m)
    return v, inv_norm(v), [t for t in bytes(m).split(b" ") if t]


def repo_rank(req):
    none = b'{"matches":[]}'
    top_k = top_k_of(req, 25)
    _, terms = bracket_body(req, b"query_terms")
    if terms is None or terms[1] == terms[0] + 1:
        return none
    _, body = bracket_body(req, b"candidates")
    if body is None or body[1] == body[0] + 1:
        return none
    if beyond_limit(req, body[0], body[1], 512):
        return b'{"error":"too many candidates: at most 512 are ranked"}'
    qv, qi, qt = text_features(req[terms[0] + 1:terms[1]])
    matches = []
    for obj in flat_objects(req, body[0], body[1], 512):
        path = scan_member(obj, b"path")
        if not path:
            continue
        text = scan_member(obj, b"text") or path
        fv, fi, ft = text_features(text)
        x = cosine_part(qv, qi, fv, fi)
        c06 = round_f32(0.6)
        vp = 0.0 if x is None else (c06 if x > 1 else mul(c06, max(0.0, x)))
        tp = mul(overlap(qt, ft), round_f32(0.4)) if qt and ft else 0.0
        matches.append((path, min(1.0, add(vp, tp))))
    matches.sort(key=lambda m: -m[1])
    return b'{"matches":[' + b",".join(
        b'{"path":' + echo(p) + b',"score":' + fixed4(s).encode() + b"}" for p, s in matches[:top_k]) + b"]}"


def ranker_call(fn_name, function, tokens, rank):
    if function != fn_name:
        return "unknown"
    if len(tokens) != 1:
        return "arity %d 1" % len(tokens)
    req = decode_string(tokens[0]).encode("utf-8", "surrogateescape")
    reply = rank(req)
    json.loads(reply)  # always valid JSON
    return 'ok "' + json_escape(reply.decode("utf-8")) + '"'


def model(module, function, args_text):
    tokens = split_tokens(args_text)
    if module == "vector_kernels.dot":
        return dot_call(function, tokens)
    if module == "vector_kernels.ranker":
        return ranker_call("run_column_rank_v2", function, tokens, column_rank)
    if module == "vector_kernels.repo_ranker":
        return ranker_call("run_repo_rank", function, tokens, repo_rank)
    raise ValueError(module)


MODULES = ["vector_kernels.dot", "vector_kernels.ranker", "vector_kernels.repo_ranker"]


def case_file(m):
    return os.path.join(TESTS_DIR, "library", "s025", m + ".cases")


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "--fill":
        fill_cases(sys.argv[2], model)
        return
    c = Checker()
    # The worked example: query terms holding the one string parser, a file
    # whose text is the word parser.
    qv, qi, _ = text_features(b'"parser"')
    fv, fi, _ = text_features(b"parser")
    x = mul(mul(lane_sum(qv, fv), qi), fi)
    c.equal("parser dot", lane_sum(qv, fv), 7.0, "7")
    c.equal("parser x", f32_text(x), "0.88191724")
    c.equal("parser vector part", f32_text(mul(round_f32(0.6), x)), "0.52915037")
    c.equal("parser score", json.loads(repo_rank(
        b'{"query_terms":["parser"],"candidates":[{"path":"a.py","text":"parser"}]}'))["matches"][0]["score"],
        0.9292, "0.9292")
    # The eight-lane order matters once partial sums leave the exact range.
    v = [float(2 ** 12 + i) for i in range(64)]
    seq = 0.0
    for e in v:
        seq = add(seq, mul(e, e))
    c.true("lane order differs from a sequential sum", seq != lane_sum(v, v), (seq, lane_sum(v, v)), "different")
    c.equal("fixed4", [fixed4(0.12), fixed4(1.0), fixed4(2.0), fixed4(round_f32(-0.08))],
            ["0.1200", "1.0000", "2.0000", "-0.0800"], "0.1200")
    replay_cases(c, MODULES, case_file, model)
    c.finish()


if __name__ == "__main__":
    main()
