#!/usr/bin/python3
"""regex_engine against Python's re: regex_search over 1 MB of text and
regex_find_first over 10 KB, with the same patterns, side by side in one run.

    regex_vs_python.py BENCH_BINARY [--reps K]

The bench binary writes the texts, the patterns and its own answers; the
script checks every answer against re first (search: re.search with DOTALL
and a final "$" read as \\Z; find first: the leftmost start re.search finds
and, from it, the shortest span that fullmatches), then times re.search on
bytes (module-level call, so the pattern comes from re's cache, as ours is
compiled per call) and runs the binary's Google Benchmark cases. re.search is
the peer of regex_find_first too, though it answers the longest span at the
leftmost start where we answer the shortest.
"""
import json
import os
import re
import subprocess
import sys
import tempfile

from peer import binary_and_reps, median_time


def python_pattern(p):
    return p[:-1] + b"\\Z" if p.endswith(b"$") else p


def shortest_first(p, text):
    core = p[:-1] if p.endswith(b"$") else p
    m = re.search(core, text, re.S)
    if m is None or m.start() >= len(text):
        return [-1, -1]
    s = m.start()
    full = re.compile(core, re.S)
    return [s, next(e for e in range(s, len(text) + 1) if full.fullmatch(text, s, e))]


def main():
    args = binary_and_reps(7)
    if args is None:
        print(__doc__)
        sys.exit(2)
    binary, reps = args
    with tempfile.TemporaryDirectory() as d:
        subprocess.run([binary, "--write", d], check=True)
        read = lambda name: open(os.path.join(d, name), "rb").read()  # noqa: E731
        big, small = read("text_1mb.txt"), read("text_10kb.txt")
        patterns = read("patterns.txt").split(b"\n")[:-1]
        answers = [list(map(int, line.split())) for line in read("answers.txt").decode().splitlines()]
    peer = []
    for p, (found, s, e) in zip(patterns, answers):
        py = python_pattern(p)
        hit = re.search(py, big, re.S)
        if bool(hit) != bool(found) or shortest_first(p, small) != [s, e]:
            sys.exit("%r: ours %r, re %r %r" % (p, (found, s, e), bool(hit), shortest_first(p, small)))
        where = "-" if hit is None else "%d" % hit.start()
        peer.append((median_time(lambda: re.search(py, big, re.S), reps),
                     median_time(lambda: re.search(py, small, re.S), reps * 20), where, [s, e]))
    out = subprocess.run([binary, "--benchmark_format=json", "--benchmark_repetitions=%d" % reps,
                          "--benchmark_report_aggregates_only=true"], check=True, capture_output=True, text=True)
    ours = {}
    for b in json.loads(out.stdout)["benchmarks"]:
        if b.get("aggregate_name") == "median":
            name, index = b["run_name"].split("/")
            ours[(name, int(index))] = b["real_time"] * 1e-6  # microseconds
    print("python %s" % sys.version.split()[0])
    print("| pattern | found at (1 MB) | regex_search call | plain | re.search | call / re |")
    print("|---|---|---|---|---|---|")
    for i, p in enumerate(patterns):
        call, plain, (py, _, where, _) = ours[("BM_SearchCall", i)], ours[("BM_Search", i)], peer[i]
        print("| `%s` | %s | %.3f ms | %.3f ms | %.3f ms | %.2f |" %
              (p.decode(), where, call * 1e3, plain * 1e3, py * 1e3, call / py))
    print()
    print("| pattern | span (10 KB) | regex_find_first call | plain | re.search | call / re |")
    print("|---|---|---|---|---|---|")
    for i, p in enumerate(patterns):
        call, plain, (_, py, _, span) = ours[("BM_FindFirstCall", i)], ours[("BM_FindFirst", i)], peer[i]
        print("| `%s` | %s | %.1f us | %.1f us | %.1f us | %.2f |" %
              (p.decode(), span, call * 1e6, plain * 1e6, py * 1e6, call / py))


if __name__ == "__main__":
    main()
