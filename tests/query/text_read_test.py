#!/usr/bin/env python3
"""Large text columns read into their dictionaries, against Python's own
byte order.

    python3 tests/query/text_read_test.py --build-dir build

On one worker_s021: resident tables of 200,000 to 400,000 rows (read a
stretch a task on the pool) whose texts share long starts, tie on their first
bytes past them, are prefixes of one another, hold escapes and non-ASCII
letters, or repeat across the stretches. Each table's cells come back as they
were sent, a sort by the text gives the texts in the order of their UTF-8
bytes, and a distinct gives as many texts as Python counts. Exits 1 naming
the cases that differ.
"""

import argparse
import json
import os
import random
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "examples"))
from vorn_client import Pool  # noqa: E402


def tables(rng):
    """(name, texts): one text a row."""
    out = []
    ids = ["customer_%07d" % i for i in range(1, 300_001)]
    rng.shuffle(ids)
    out.append(("300,000 distinct ids sharing 9 bytes", ids))
    draws = [ids[rng.randrange(150_000)] for _ in range(300_000)]
    out.append(("300,000 draws of 150,000 ids", draws))
    # A 40-byte start shared by all; the prefix itself, and texts one byte
    # past it (a zero byte, a control byte, a high letter).
    start = "shared/start/of/forty/bytes/exactly/ok/"
    assert len(start) == 39
    start += "!"
    long = [start + "%06d" % rng.randrange(10**6) for _ in range(200_000)]
    long += [start, start + "\u0000", start + "\u0001", start + "\u00e9", start + "0", start + "00"]
    rng.shuffle(long)
    out.append(("texts past a 40-byte start, prefixes among them", long))
    # The same 8 bytes past the start, told apart only after them.
    ties = ["row:" + "ABCDEFGH" + "%d" % rng.randrange(10**9) for _ in range(200_000)]
    ties += ["row:ABCDEFGH", "row:ABCDEFG", "row:ABCDEFGH\u0000", "row:"]
    rng.shuffle(ties)
    out.append(("texts tied on 8 bytes past their start", ties))
    # A shared start whose next 8 bytes spread, texts tied on them told
    # apart past them (and the bare 8 bytes among them), drawn with repeats.
    spread = ["acct/%08d" % rng.randrange(10**8) for _ in range(60_000)]
    tails = ["", "x", "y", "\u00e9", "\u0000", "xx"]
    out.append(("texts tied past a start on spread bytes",
                ["%s%s" % (spread[rng.randrange(len(spread))], rng.choice(tails)) for _ in range(200_000)]))
    # Varied texts: an empty one, escapes, two- to four-byte letters.
    bits = ["a", "b", "Z", " ", "\u00e9", "\u00fc", "\u65e5", "\U0001f600", '"', "\\", "\n", "\t", "],["]
    mixed = ["".join(rng.choice(bits) for _ in range(rng.randrange(0, 12))) for _ in range(250_000)]
    out.append(("texts of escapes and letters, short and empty", mixed))
    return out


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--build-dir", required=True)
    args = ap.parse_args()
    rng = random.Random(704)
    pool = Pool(args.build_dir, timeout=300)

    def ask(text):
        return json.loads(pool.connection(build="s021").send_text(text))

    bad = []
    try:
        for name, texts in tables(rng):
            rows = [[t, i % 97] for i, t in enumerate(texts)]
            value = json.dumps({"columns": ["id", "v"], "rows": rows}, ensure_ascii=False, separators=(",", ":"))
            opened = ask('{"type":"dataset_open","name":"t","value":%s}' % value)
            handle = opened.get("handle")
            if handle is None:
                bad.append("%s: the open: %s" % (name, str(opened)[:300]))
                continue

            def query(ops):
                r = ask(json.dumps({"type": "query_execute", "dataset": handle, "columns": ["id", "v"], "ops": ops}))
                if "result" not in r:
                    raise RuntimeError(str(r)[:300])
                return r["result"]["rows"]

            checks = []
            try:
                got = query([])
                checks.append(("the cells come back", [r[0] for r in got] == texts))
                got = query([{"op": "sort", "by": "id"}])
                want = sorted(texts, key=lambda s: s.encode("utf-8"))
                checks.append(("sorted in byte order", [r[0] for r in got] == want))
                got = query([{"op": "distinct", "columns": ["id"]}])
                checks.append(("distinct", len(got) == len(set(texts))
                               and sorted((r[0] for r in got), key=lambda s: s.encode("utf-8"))
                               == sorted(set(texts), key=lambda s: s.encode("utf-8"))))
            except RuntimeError as e:
                checks.append(("a query: %s" % e, False))
            for what, ok in checks:
                print("%-52s %-24s %s" % (name, what, "ok" if ok else "DIFFERS"), flush=True)
                if not ok:
                    bad.append("%s: %s" % (name, what))
            ask('{"type":"dataset_close","handle":"%s"}' % handle)
    finally:
        pool.close()
    if bad:
        print("\n".join(["differ:"] + bad))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
