#!/usr/bin/env python3
"""Number cells of rows with texts, against Python's float().

    python3 tests/query/text_numbers_test.py --build-dir build

On one worker_s021: tables of rows ["a", v, "b"] and ["a", "b", v] whose
numbers take every form a row may hold (exponents, -0, many digits, 2^53 + 1,
the largest and smallest doubles, subnormals, halfway cases), every x.xx of
0.00 to 999.99, a spread of x.xxx and random decimals of 1 to 17 digits with
signs and exponents, each followed by a comma, a bracket or white space, and
some in the last bytes of the rows. Each cell, resident and inline, comes
back as the double float() reads (the same bits, -0 included). Exits 1
naming the tables that differ.
"""

import argparse
import json
import os
import random
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "examples"))
from vorn_client import Pool  # noqa: E402

FORMS = [
    "0", "-0", "0.0", "-0.0", "-0.00", "0.000", "7", "12", "1234567", "-1234567", "12345678", "99999999",
    "0.5", "0.07", "-0.07", "999.99", "100.10", "123456.7", "1.234567", "12345.678", "0.1", "0.2", "0.3",
    "0.30000000000000004", "3.141592653589793238462643383279", "1e5", "1E5", "1e+5", "1e-5", "-2.5e-3",
    "12.5E-3", "5e0", "1.5e3", "1e22", "1e23", "1e-22", "1e-23", "9007199254740992", "9007199254740993",
    "9007199254740993.0", "9007199254740995", "18446744073709551615", "18446744073709551616",
    "123456789012345678901234567890", "1.7976931348623157e308", "1.7976931348623158e308", "8.98846567431158e307",
    "2.2250738585072014e-308", "2.2250738585072011e-308", "2.225073858507201e-308", "4.9e-324", "5e-324",
    "2.4703282292062328e-324", "1e-320", "1e-400", "1.00000000000000011102230246251565404236316680908203125",
    "1.0000000000000002220446049250313080847263336181640625", "0.000000000000000000000000000001",
    "100000000000000000000000", "-9.999999999999999e22", "4503599627370496.5", "4503599627370497.5",
]


def numbers(rng):
    out = list(FORMS)
    out += ["%d.%02d" % (i, f) for i in range(1000) for f in range(100)]
    out += ["%d.%03d" % (rng.randrange(1000), rng.randrange(1000)) for _ in range(20000)]
    for _ in range(20000):
        digits = "".join(rng.choice("0123456789") for _ in range(rng.randint(1, 17)))
        k = rng.randint(1, len(digits))
        t = (digits[:k].lstrip("0") or "0") + ("." + digits[k:] if k < len(digits) else "")
        if rng.random() < 0.2:
            t += rng.choice("eE") + rng.choice(["", "+", "-"]) + str(rng.randrange(30))
        out.append(("-" if rng.random() < 0.3 else "") + t)
    return out


def bits(x):
    return struct.pack("<d", x)


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--build-dir", required=True)
    args = ap.parse_args()
    rng = random.Random(8817)
    pool = Pool(args.build_dir, timeout=300)

    def ask(text):
        return json.loads(pool.connection(build="s021").send_text(text))

    tokens = numbers(rng)
    rng.shuffle(tokens)
    # The forms again at the end, where fewer than eight bytes follow.
    tokens += FORMS
    want = [float(t) for t in tokens]
    after = [",", " ,", "\n,"]
    tables = [
        ("number between texts", ["a", "v", "b"], 1,
         ['["t%d",%s%s"u"]' % (i % 50, t, after[i % 3]) for i, t in enumerate(tokens)]),
        ("number last", ["a", "b", "v"], 2,
         ['["t%d","u",%s%s]' % (i % 50, t, " " if i % 5 == 0 else "") for i, t in enumerate(tokens)]),
    ]
    bad = []
    try:
        for name, columns, c, rows_source in tables:
            rows = "[" + ",".join(rows_source) + "]"
            value = '{"columns":%s,"rows":%s}' % (json.dumps(columns), rows)
            opened = ask('{"type":"dataset_open","name":"t","value":%s}' % value)
            handle = opened.get("handle")
            if handle is None:
                bad.append("%s: the open: %s" % (name, str(opened)[:300]))
                continue
            try:
                resident = ask(json.dumps({"type": "query_execute", "dataset": handle, "columns": columns, "ops": []}))
            finally:
                ask('{"type":"dataset_close","handle":"%s"}' % handle)
            inline = ask('{"type":"query_execute","columns":%s,"rows":%s,"ops":[]}' % (json.dumps(columns), rows))
            for side, reply in (("resident", resident), ("inline", inline)):
                got = reply.get("result", {}).get("rows")
                if got is None or len(got) != len(want):
                    bad.append("%s, %s: %s" % (name, side, str(reply)[:300]))
                    continue
                wrong = [(tokens[k], got[k][c], want[k]) for k in range(len(want))
                         if not isinstance(got[k][c], float) or bits(got[k][c]) != bits(want[k])]
                if wrong:
                    bad.append("%s, %s: %d cells differ, first %r read as %r, float(): %r" %
                               ((name, side, len(wrong)) + wrong[0]))
            print("%-24s %s" % (name, "ok" if not any(b.startswith(name) for b in bad) else "DIFFERS"), flush=True)
    finally:
        pool.close()
    if bad:
        print("\n".join(["differ:"] + bad))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
