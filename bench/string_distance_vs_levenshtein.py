#!/usr/bin/python3
"""damerau_levenshtein and edit_similarity against python-Levenshtein's
distance on the same 1 KB and 10 KB text pairs, side by side in one run.

    string_distance_vs_levenshtein.py BENCH_BINARY [--reps K]

The bench binary writes the pairs and its own answers; the script checks
them first: edit_similarity must equal 1 - distance / max(|a|, |b|), and
damerau_levenshtein (adjacent swaps counted once, a swapped pair never
edited again) must equal a short Python table on the 1 KB pair and lie
between distance / 2 and distance on both. Then it times
Levenshtein.distance on bytes and runs the binary's Google Benchmark cases.
distance is the peer of both calls: plain edits for edit_similarity, and the
nearest available edit count for damerau_levenshtein.
"""
import importlib.metadata
import json
import os
import subprocess
import sys
import tempfile

import Levenshtein
from peer import binary_and_reps, median_time

SIZES = ["1kb", "10kb"]


def restricted_dl(a, b):
    m, n = len(a), len(b)
    two, prev = None, list(range(n + 1))
    for i in range(1, m + 1):
        cur = [i] + [0] * n
        for j in range(1, n + 1):
            cost = 0 if a[i - 1] == b[j - 1] else 1
            v = min(prev[j - 1] + cost, cur[j - 1] + 1, prev[j] + 1)
            if i > 1 and j > 1 and a[i - 1] == b[j - 2] and a[i - 2] == b[j - 1]:
                v = min(v, two[j - 2] + cost)
            cur[j] = v
        two, prev = prev, cur
    return prev[n]


def main():
    args = binary_and_reps(7)
    if args is None:
        print(__doc__)
        sys.exit(2)
    binary, reps = args
    with tempfile.TemporaryDirectory() as d:
        subprocess.run([binary, "--write", d], check=True)
        read = lambda name: open(os.path.join(d, name), "rb").read()  # noqa: E731
        pairs = [(read("a_%s.txt" % s), read("b_%s.txt" % s)) for s in SIZES]
        answers = [line.split() for line in read("answers.txt").decode().splitlines()]
    peer = []
    for k, ((a, b), (dl, sim)) in enumerate(zip(pairs, answers)):
        dist = Levenshtein.distance(a, b)
        dl, sim = int(dl), float(sim)
        if sim != 1.0 - dist / max(len(a), len(b)):
            sys.exit("%s: edit_similarity %r, distance %d" % (SIZES[k], sim, dist))
        if not (dist + 1) // 2 <= dl <= dist or (k == 0 and dl != restricted_dl(a, b)):
            sys.exit("%s: damerau_levenshtein %d, distance %d" % (SIZES[k], dl, dist))
        peer.append((dist, dl, median_time(lambda: Levenshtein.distance(a, b), reps * (20 if k == 0 else 3))))
    out = subprocess.run([binary, "--benchmark_format=json", "--benchmark_repetitions=%d" % reps,
                          "--benchmark_report_aggregates_only=true"], check=True, capture_output=True, text=True)
    ours = {}
    for b in json.loads(out.stdout)["benchmarks"]:
        if b.get("aggregate_name") == "median":
            name, index = b["run_name"].split("/")
            ours[(name, int(index))] = b["real_time"] * 1e-6  # microseconds
    print("python %s, python-Levenshtein %s, load average %s" %
          (sys.version.split()[0], importlib.metadata.version("python-Levenshtein"),
           " ".join("%.2f" % x for x in os.getloadavg())))
    print("| pair | distance / DL | call | Vorn call | Vorn plain | Levenshtein.distance | call / peer |")
    print("|---|---|---|---|---|---|---|")
    for k, size in enumerate(SIZES):
        dist, dl, py = peer[k]
        for call, bm in (("damerau_levenshtein", "BM_DamerauLevenshtein"), ("edit_similarity", "BM_EditSimilarity")):
            c, p = ours[(bm + "Call", k)], ours[(bm, k)]
            print("| %s | %d / %d | `%s` | %.3f ms | %.3f ms | %.3f ms | %.2f |" %
                  (size, dist, dl, call, c * 1e3, p * 1e3, py * 1e3, c / py))


if __name__ == "__main__":
    main()
