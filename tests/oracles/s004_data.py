#!/usr/bin/python3
"""Modules correlation, data.csv_parser and data.dataframe of worker_s004,
modelled from their descriptions:

- the row-by-row Cholesky factor with every fused step exact (fractions),
  checked against numpy.linalg.cholesky on each positive definite matrix of
  the case table; probit and icdf as the true quantiles, by mpmath at 50
  digits (the normal quantile as the root of its CDF), rounded once;
- CSV fields read with Python's float() and int() on the texts the number
  shapes accept (re); the JSON array text written out here and parsed back
  with json (duplicate keys kept) against the header-field pairs; rows for
  the array text also split from small CSV texts by Python's csv module;
- data frames written out in the tagged-record form.

Run with no arguments: replays correlation.cases, data.csv_parser.cases and
data.dataframe.cases of tests/library/s004 and runs the checks above. With
--print it prints the csv-module calls in the case-file form. With --fill
<file> it writes the model's line after each lone "?".
"""
import csv
import io
import json
import math
import os
import re
import sys
from fractions import Fraction

import mpmath
from scipy import special

mpmath.mp.dps = 50

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from checks import Checker, TESTS_DIR, Refused, decode_record, decode_rows, decode_typed, fill_cases, read_cases  # noqa: E402
from simcore import fma, ftext, split_array  # noqa: E402
from simcore import json_escape as esc  # noqa: E402  (\u00XX upper-case, as the replies write it)


def arg(kind, token):
    """One argument (or record field) read strictly, as the binder reads its
    kind (checks.decode_typed); what it refuses is the generic failure."""
    return decode_typed(kind, token)


def strings(token):
    """A List[String] argument: a list (null empty), each element a string's
    text or any other token's own text."""
    return decode_rows("S", token)


def finite(x):
    return not (math.isinf(x) or math.isnan(x))


def quoted(s):
    return '"' + esc(s) + '"'


def flist(values):
    if not all(finite(v) for v in values):
        raise Refused()
    return "[" + ",".join(ftext(v) for v in values) + "]"


# ---------------------------------------------------------------- correlation


def matrix(token):
    """A List[List[Float64]] argument, read strictly."""
    return decode_typed("M", token)


def cholesky(a, n):
    if n < 0:
        raise Refused()  # a negative size
    if n == 0:
        return []
    if len(a) < n or any(len(a[i]) <= i for i in range(n)):
        raise Refused()
    l = [[0.0] * n for _ in range(n)]
    for i in range(n):
        for j in range(i + 1):
            s = 0.0
            for k in range(j):
                s = fma(l[i][k], l[j][k], s)
            if j == i:
                d = a[i][i] - s
                l[i][i] = math.sqrt(d) if d > 0 else 0.0
            else:
                l[i][j] = (a[i][j] - s) / l[j][j] if l[j][j] > 1e-10 else 0.0
    return l


def normal_quantile(u):
    """Phi^-1(u) at 50 digits: the root of ncdf(z) = u from SciPy's ndtri."""
    u = mpmath.mpf(u)
    return mpmath.findroot(lambda z: mpmath.ncdf(z) - u, mpmath.mpf(float(special.ndtri(float(u)))))


def rounded(x):
    """The nearest double to an mpmath value (inf past the largest)."""
    return float(x)


def div(a, b):
    if b == 0:
        return math.nan if a == 0 or a != a else math.copysign(math.inf, a) * math.copysign(1.0, b)
    return a / b


def probit(p):
    if not 0 <= p <= 1:
        raise Refused()  # no probability
    if p in (0, 1):
        return math.inf  # the quantile of 0 or 1 is unbounded
    return rounded(normal_quantile(p))


class NoQuantile(Exception):
    """A kind without a quantile formula: refused as invalid_arguments."""


def icdf(u, kind, a, b, c):
    if kind not in (0, 1, 2, 3, 4, 7, 8):
        raise NoQuantile()  # invalid_arguments, before the level is looked at
    if not 0 <= u <= 1:
        raise Refused()  # no probability
    v = u
    if kind == 0:
        return math.inf if u in (0, 1) else rounded(a + b * normal_quantile(u))
    if kind == 1:
        return a + (b - a) * v
    if kind == 2:
        if c - a == 0:
            return a
        if v < (b - a) / (c - a):
            return a + math.sqrt(v * (c - a) * (b - a))
        return c - math.sqrt((1.0 - v) * (c - a) * (c - b))
    if kind == 3:
        if u in (0, 1):
            return 0.0 if u == 0 else math.inf
        return rounded(mpmath.exp(a + b * normal_quantile(u)))
    if kind == 4:
        return a
    tail = -mpmath.log1p(-mpmath.mpf(u)) if u < 1 else mpmath.inf
    if kind == 7:
        return math.nan if a == 0 else rounded(tail / a)
    if kind == 8:
        return rounded(b * tail ** (1 / mpmath.mpf(a)))
    raise NoQuantile()  # invalid_arguments: checked by the case driver


def correlation_model(function, tokens):
    if function == "cholesky_lower":
        if len(tokens) != 2:
            return "arity %d 2" % len(tokens)
        l = cholesky(matrix(tokens[0]), arg("I", tokens[1]))
        return "ok [" + ",".join(flist(r) for r in l) + "]"
    if function in ("probit", "icdf"):
        want = 1 if function == "probit" else 5
        if len(tokens) != want:
            return "arity %d %d" % (len(tokens), want)
        kinds = "F" if function == "probit" else "FIFFF"
        args = [arg(k, t) for k, t in zip(kinds, tokens)]
        try:
            out = probit(args[0]) if function == "probit" else icdf(*args)
        except NoQuantile:
            return "error invalid_arguments"
        return "ok " + ftext(out) if finite(out) else "nonfinite"
    return None  # the draws are checked in correlation_test.cpp


# ---------------------------------------------------------------- data.csv_parser

FLOAT_SHAPE = re.compile(r"[ \t]*[+-]?(?:[0-9]+\.?[0-9]*|\.[0-9]+)(?:[eE][+-]?[0-9]+)?[ \t]*\Z")
INT_SHAPE = re.compile(r"[ \t]*[+-]?[0-9]+[ \t]*\Z")


def csv_row(token):
    """A CSVRow record: its fields (a List[String]) and its count."""
    return tuple(decode_record("CSVRow", (strings, "I"), token))


def present(row, index):
    fields, count = row
    if index < 0 or count < 0:
        raise Refused()
    if index >= count:
        return None
    if index >= len(fields):
        raise Refused()
    return fields[index]


def array_text(headers, rows):
    out = []
    for fields, count in rows:
        m = count if not headers else min(count, len(headers))
        if m > len(fields):
            raise Refused()
        keys = headers if headers else ["col%d" % j for j in range(max(m, 0))]
        out.append("{" + ",".join('"%s":"%s"' % (esc(keys[j]), esc(fields[j])) for j in range(max(m, 0))) + "}")
    return "[" + ",".join(out) + "]"


def csv_model(function, tokens):
    counts = {"csv_get_field": (2,), "csv_get_float": (2, 3), "csv_get_int": (2, 3), "csv_to_json_array": (2,)}
    if function not in counts:
        return "unknown"
    if len(tokens) not in counts[function]:
        return "arity %d %s" % (len(tokens), " or ".join(str(n) for n in counts[function]))
    if function == "csv_to_json_array":
        headers = strings(tokens[0])
        rows = decode_rows(csv_row, tokens[1])
        return "ok " + quoted(array_text(headers, rows))
    row = csv_row(tokens[0])
    index = arg("I", tokens[1])
    if function == "csv_get_float":
        default = arg("F", tokens[2]) if len(tokens) == 3 else 0.0
    elif function == "csv_get_int":
        default = arg("I", tokens[2]) if len(tokens) == 3 else 0
    text = present(row, index)
    if function == "csv_get_field":
        return "ok " + quoted(text if text is not None else "")
    if function == "csv_get_float":
        v = float(text) if text is not None and FLOAT_SHAPE.match(text) else default
        return "ok " + ftext(v) if finite(v) else "nonfinite"
    if text is None or not INT_SHAPE.match(text):
        return "ok %d" % default
    v = int(text)
    return "ok %d" % (v if -(1 << 63) <= v < (1 << 63) else 0)


# ---------------------------------------------------------------- data.dataframe


def dataframe_model(function, tokens):
    if function != "df_from_columns":
        return "unknown"
    if len(tokens) != 2:
        return "arity %d 2" % len(tokens)
    names = strings(tokens[0])
    data = matrix(tokens[1])
    k = min(len(names), len(data))
    cols = ['{"__corvane_struct":"Column","v":[%s,%s,%d]}' % (quoted(names[i]), flist(data[i]), len(data[i]))
            for i in range(k)]
    rows = len(data[0]) if k else 0
    return 'ok {"__corvane_struct":"DataFrame","v":[[%s],%d,%d,[%s]]}' % (
        ",".join(cols), k, rows, ",".join(quoted(n) for n in names[:k]))


def model(module, function, args):
    tokens = split_array(args)
    try:
        if module == "correlation":
            return correlation_model(function, tokens)
        if module == "data.csv_parser":
            return csv_model(function, tokens)
        if module == "data.dataframe":
            return dataframe_model(function, tokens)
    except Refused:
        return "generic"
    return None


# ---------------------------------------------------------------- checks

CASES = {m: os.path.join(TESTS_DIR, "library", "s004", m + ".cases")
         for m in ("correlation", "data.csv_parser", "data.dataframe")}
REPLAYED = ("ok", "nonfinite", "generic", "arity", "unknown")

# Small CSV texts split by the csv module; the first row is the header.
CSV_TEXTS = [
    'id,name,score\r\n1,"Smith, Jo",3.5\r\n2,"say ""hi""",\r\n',
    'a,b\n"multi\nline",x\n"back\\slash","tab\there"\n',
    'k,k,\n1,2,3\n4\n',
    'name,city\n"J\u00fcrgen","M\u00fcnchen"\n"\u6771\u4eac",""\n',
]


def csv_calls():
    """(call line, expected line, pairs per row) for each CSV text."""
    out = []
    for text in CSV_TEXTS:
        rows = list(csv.reader(io.StringIO(text, newline="")))
        header, body = rows[0], rows[1:]
        recs = [{"__corvane_struct": "CSVRow", "v": [r, len(r)]} for r in body]
        args = json.dumps([header, recs], separators=(",", ":"), ensure_ascii=False)
        call = "csv_to_json_array " + args
        pairs = [[(header[j], r[j]) for j in range(min(len(r), len(header)))] for r in body]
        out.append((call, model("data.csv_parser", "csv_to_json_array", args), pairs))
    return out


def check_numpy(c, args, where):
    import numpy as np
    tokens = split_array(args)
    a, n = matrix(tokens[0]), arg("I", tokens[1])
    if n <= 0:
        return
    full = np.array([[a[max(i, j)][min(i, j)] for j in range(n)] for i in range(n)])
    if not np.all(np.isfinite(full)) or np.min(np.linalg.eigvalsh(full)) <= 1e-9:
        return
    ref = np.linalg.cholesky(full)
    got = np.array(cholesky(a, n))
    c.true(where + " (numpy.linalg.cholesky, 1e-12)", np.allclose(got, ref, rtol=1e-12, atol=1e-12), got.tolist(),
           ref.tolist())


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "--fill":
        fill_cases(sys.argv[2], model)
        return
    if len(sys.argv) == 2 and sys.argv[1] == "--print":
        for call, expected, _ in csv_calls():
            print(call + "\n" + expected)
        return
    c = Checker()
    for module, path in CASES.items():
        for suite, calls in read_cases(path, module):
            for no, mod, function, args, expectation in calls:
                if function == "raw" or expectation.split(" ")[0] not in REPLAYED:
                    continue
                got = model(mod, function, args)
                if got is None:
                    continue
                where = "%s:%d %s %s" % (mod, no, function, args)
                c.true(where, got == expectation, got, expectation)
                if mod == "correlation" and function == "cholesky_lower" and got.startswith("ok "):
                    check_numpy(c, args, where)
                if mod == "data.csv_parser" and function == "csv_to_json_array" and got.startswith("ok "):
                    text = json.loads(got[3:])
                    parsed = json.loads(text, object_pairs_hook=lambda p: p)
                    c.true(where + " (json.loads)", isinstance(parsed, list), parsed, "a list of objects")
    # The csv-module rows: the call and its reply must be in the case table,
    # and the array text must parse back to the header-field pairs.
    with open(CASES["data.csv_parser"], encoding="utf-8") as f:
        table = f.read()
    for call, expected, pairs in csv_calls():
        c.true("csv module call in the table: " + call[:60], (call + "\n" + expected) in table, call, expected)
        parsed = json.loads(json.loads(expected[3:]), object_pairs_hook=lambda p: p)
        c.true("json.loads of the array text = header-field pairs", parsed == pairs, parsed, pairs)
    c.finish()


if __name__ == "__main__":
    main()
