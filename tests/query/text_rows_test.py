#!/usr/bin/env python3
"""Rows of texts whose escapes, non-ASCII letters and control bytes fall at
every place of a 64-byte block (so of any 16-, 32- or 64-byte step a reader
takes), against Python's json module.

    python3 tests/query/text_rows_test.py --build-dir build

On one worker_s021: each odd text (an escape, a letter of two to four
bytes, an escaped backslash before an escaped quote, ...) is put after 0 to
129 plain bytes of a text, in rows of two text columns and a number, and the
texts before it in the row vary in length, so that it meets a block's every
byte, its last bytes and the next block's first. The resident table's cells
and the same rows sent inline come back as json.loads reads the value, and
a distinct gives as many texts as Python counts. A value with a raw control
byte, an unknown escape, a bad \\u or a backslash before the string's end at
any of those places is refused, as json.loads refuses it. Texts of each
length up to 80 bytes that differ in one byte, at each place, keep their own
codes. Exits 1 naming the cases that differ.
"""

import argparse
import json
import os
import random
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "examples"))
from vorn_client import Pool  # noqa: E402

# As written inside a string of the request.
ODD_TEXTS = ['\\"', "\\\\", "\\n", "\\t", "\\/", "\\b", "\\u00e9", "\\u00E9", "\\ud83d\\ude00", "\\u0000", "\\u001f",
             "\\\\\\\"", "\\\\\\\\", "\u00e9", "\u65e5", "\U0001f600", "],[", "\\\"],[\\\""]
# Each one makes its string (and so the value) one json.loads refuses.
REFUSED = ["\x01", "\x1f", "\x00", "\n", "\\", "\\q", "\\u12G4", "\\u00e", "\\x41", "\\U00e9"]
OFFSETS = range(130)


def value_of(rows_source):
    return '{"columns":["a","b","v"],"rows":[' + ",".join(rows_source) + "]}"


def rows_with(odd, rng):
    """Row sources: the odd text after k plain bytes of the second text,
    the first text of a length that moves the second's start."""
    out = []
    for k in OFFSETS:
        first = "p" * rng.randrange(0, 70)
        second = "x" * k + odd + "y" * rng.randrange(0, 3)
        out.append('["%s","%s",%d.%02d]' % (first, second, k, rng.randrange(100)))
        # The odd text in the first text of a row too, the second plain.
        out.append('["%s","q%s",%d]' % ("z" * k + odd, "w" * rng.randrange(0, 40), k))
    return out


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--build-dir", required=True)
    args = ap.parse_args()
    rng = random.Random(6401)
    pool = Pool(args.build_dir, timeout=300)

    def ask(text):
        return json.loads(pool.connection(build="s021").send_text(text))

    bad = []
    try:
        # All odd texts in one table, in turns, and each one's rows alone.
        every = [r for s in ODD_TEXTS for r in rows_with(s, rng)]
        rng.shuffle(every)
        cases = [("all odd texts, shuffled", every)] + [("odd %s" % s, rows_with(s, rng)) for s in ODD_TEXTS]
        # Texts of one length told apart by one byte at each place, each
        # twice: a text met again is found among its equals by its bytes.
        near = ["m" * n for n in range(81)] + ["m" * j + "n" + "m" * (n - j - 1) for n in range(81) for j in range(n)]
        near = near + near
        rng.shuffle(near)
        cases.append(("one byte apart", ['["%s","%s",%d]' % (t, t[::-1], i) for i, t in enumerate(near)]))
        for name, rows_source in cases:
            value = value_of(rows_source)
            want = json.loads(value)["rows"]
            opened = ask('{"type":"dataset_open","name":"t","value":%s}' % value)
            handle = opened.get("handle")
            if handle is None:
                bad.append("%s: the open: %s" % (name, str(opened)[:300]))
                continue
            try:
                def query(ops):
                    r = ask(json.dumps({"type": "query_execute", "dataset": handle, "columns": ["a", "b", "v"],
                                        "ops": ops}))
                    if "result" not in r:
                        raise RuntimeError(str(r)[:300])
                    return r["result"]["rows"]

                got = query([])
                ok = got == want
                if not ok:
                    diff = next((i for i, (g, w) in enumerate(zip(got, want)) if g != w), min(len(got), len(want)))
                    bad.append("%s: row %d: %r, json.loads: %r" % (name, diff, got[diff:diff + 1], want[diff:diff + 1]))
                for col, c in (("a", 0), ("b", 1)):
                    distinct = query([{"op": "distinct", "columns": [col]}])
                    if sorted(r[c] for r in distinct) != sorted(set(r[c] for r in want)):
                        bad.append("%s: distinct %s" % (name, col))
            except RuntimeError as e:
                bad.append("%s: a query: %s" % (name, e))
            finally:
                ask('{"type":"dataset_close","handle":"%s"}' % handle)
            # The same rows inline, read from the request's frame.
            inline = ask('{"type":"query_execute","columns":["a","b","v"],"rows":[%s],"ops":[]}' % ",".join(rows_source))
            if inline.get("result", {}).get("rows") != want:
                bad.append("%s: inline: %s" % (name, str(inline)[:300]))
            print("%-28s %s" % (name, "ok" if not any(b.startswith(name + ":") for b in bad) else "DIFFERS"), flush=True)
        # Refused texts at every place, behind rows the reader takes.
        for odd in REFUSED:
            places = []
            for k in OFFSETS:
                rows_source = rows_with('\\"', rng)[:k % 7] + ['["%s","%s",1]' % ("p" * (k % 50), "x" * k + odd)]
                value = value_of(rows_source)
                try:
                    json.loads(value)
                    places.append("json.loads reads it at %d" % k)
                    continue
                except ValueError:
                    pass
                opened = ask('{"type":"dataset_open","name":"t","value":%s}' % value)
                if "handle" in opened:
                    ask('{"type":"dataset_close","handle":"%s"}' % opened["handle"])
                    places.append("read at %d" % k)
                elif "error" not in opened:
                    places.append("no error at %d: %s" % (k, str(opened)[:200]))
            print("refused %-20r %s" % (odd, "ok" if not places else "DIFFERS"), flush=True)
            bad.extend("refused %r: %s" % (odd, p) for p in places[:5])
    finally:
        pool.close()
    if bad:
        print("\n".join(["differ:"] + bad))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
