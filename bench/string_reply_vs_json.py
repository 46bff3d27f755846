#!/usr/bin/python3
"""A String result written as its reply text, per byte of text: the codec's
String encoder (bench/string_reply_bench, in process, each reply in fresh
storage) beside Python's json.dumps({"result": text}) on the same texts, at
1 MB and 8 MB. A second bench binary (from an earlier tree) runs in the same
session, and its replies must hash the same.

    string_reply_vs_json.py BENCH_BINARY [OLD_BENCH_BINARY] [--reps K] [--cores 7-9]

Texts: ASCII words with a line break every 80 bytes or so (as the
library_vs_python rows), plain letters, Cyrillic words (two-byte
characters), bytes 0-127 drawn evenly (a quarter need escaping) and
characters U+0000-U+00FF drawn evenly (bytes read as Latin-1, as
crypto.base64's decoders answer them: an eighth escaped, half two bytes).
"""
import argparse
import json
import os
import random
import statistics
import subprocess
import tempfile
import time


def texts(n):
    rng = random.Random(n)
    letters = "etaoinshrdlcumwfgypbvkjxqzETAOINSHRDL"
    prose = "".join(rng.choices(letters + " " * 8, k=n))
    prose = "".join("\n" if rng.random() < 1 / 80 else c for c in prose)
    cyr = "".join(rng.choices("абвгдежзийклмнопрстуфхцчшщыэюя ", k=n // 2))
    return {
        "prose": prose,
        "letters": "".join(rng.choices(letters, k=n)),
        "cyrillic": cyr,
        "ascii_any": "".join(chr(rng.randrange(128)) for _ in range(n)),
        "latin1_any": "".join(chr(rng.randrange(256)) for _ in range(n)),
    }


def dumps_ns(text, reps):
    ts = []
    for _ in range(reps):
        t = time.perf_counter()
        json.dumps({"result": text})
        ts.append(time.perf_counter() - t)
    return statistics.median(ts) * 1e9 / len(text.encode())


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("bench")
    ap.add_argument("old", nargs="?")
    ap.add_argument("--reps", type=int, default=9)
    ap.add_argument("--cores", default="7-9")
    args = ap.parse_args()
    lo, _, hi = args.cores.partition("-")
    os.sched_setaffinity(0, set(range(int(lo), int(hi or lo) + 1)))
    tmp = tempfile.mkdtemp(prefix="vorn_string_reply_")
    files, pys = [], {}
    for n in (1_000_000, 8_000_000):
        for name, t in texts(n).items():
            path = os.path.join(tmp, "%s_%d" % (name, n))
            with open(path, "w", encoding="utf-8", newline="") as f:
                f.write(t)
            files.append(path)
            pys[path] = dumps_ns(t, args.reps)

    def run(binary):
        out = subprocess.run([binary, str(args.reps)] + files, check=True, capture_output=True, text=True).stdout
        return {line.split()[0]: line.split()[1:] for line in out.splitlines()}

    ours = run(args.bench)
    old = run(args.old) if args.old else {}
    print("%-22s %10s %10s %10s %12s  %s" % ("text", "bytes", "ours ns/B", "old ns/B", "json.dumps", "same"))
    for path in files:
        size, ns, digest = ours[path]
        o = old.get(path)
        print("%-22s %10s %10s %10s %12.3f  %s" % (os.path.basename(path), size, ns, o[1] if o else "-", pys[path],
                                                  ("yes" if o[2] == digest else "NO") if o else "-"))
    for path in files:
        os.unlink(path)
    os.rmdir(tmp)


if __name__ == "__main__":
    main()
