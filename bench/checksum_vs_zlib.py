#!/usr/bin/python3
"""checksum's adler32, fletcher16 and internet_checksum against Python's
zlib.adler32 on the same 1, 16 and 64 MB of bytes, side by side in one run.

    checksum_vs_zlib.py BENCH_BINARY [--reps K]

The bench binary writes the bytes and its own answers; the script checks
them first: adler32 against zlib.adler32, fletcher16 against the sums
s1 = sum(b) and s2 = sum((n - i) * b[i]) mod 255, internet_checksum against
the one's complement of the folded sum of big-endian 16-bit words (NumPy).
Then it times zlib.adler32 on the bytes object, half of the repetitions
before the binary's Google Benchmark cases and half after (each repetition
the mean over 512 MB of calls), and reports the median of all. zlib.adler32 is the peer of all three functions: the same
pass over the same bytes.

The dispatcher rows take the call from its argument text `[[b0,b1,...]]`;
their peer is the same text in Python: json.loads, bytes() and
zlib.adler32 (the median of 3 runs per size).
"""
import json
import os
import statistics
import subprocess
import sys
import tempfile
import time
import zlib

import numpy as np
from peer import binary_and_reps

SIZES = [1, 16, 64]
FUNCTIONS = [("adler32", "BM_Adler32"), ("fletcher16", "BM_Fletcher16"),
             ("internet_checksum", "BM_InternetChecksum")]


def fletcher16(buf):
    b = np.frombuffer(buf, dtype=np.uint8).astype(np.uint64)
    weights = np.arange(len(b), 0, -1, dtype=np.uint64)
    # Python ints: a uint64 NumPy scalar modulo an int is computed in float64.
    return int((b * weights).sum()) % 255 * 256 + int(b.sum()) % 255


def internet_checksum(buf):
    s = int(np.frombuffer(buf, dtype=">u2").astype(np.uint64).sum())
    while s > 0xFFFF:
        s = (s >> 16) + (s & 0xFFFF)
    return ~s & 0xFFFF


def mean_time(buf, calls):
    t = time.perf_counter()
    for _ in range(calls):
        zlib.adler32(buf)
    return (time.perf_counter() - t) / calls


def time_zlib(buffers, reps):
    """Per size, one time per repetition: the mean of 512 MB worth of calls,
    as a Google Benchmark repetition averages its iterations."""
    return [[mean_time(buf, 512 // mb) for _ in range(reps)] for mb, buf in zip(SIZES, buffers)]


def time_text_peer(buf, reps=3):
    """json.loads of the call's argument text, bytes() and zlib.adler32."""
    text = "[[" + ",".join(map(str, buf)) + "]]"
    times = []
    for _ in range(reps):
        t = time.perf_counter()
        zlib.adler32(bytes(json.loads(text)[0]))
        times.append(time.perf_counter() - t)
    return statistics.median(times)


def main():
    args = binary_and_reps(7)
    if args is None:
        print(__doc__)
        sys.exit(2)
    binary, reps = args
    with tempfile.TemporaryDirectory() as d:
        subprocess.run([binary, "--write", d], check=True)
        buffers = [open(os.path.join(d, "bytes_%dmb.bin" % mb), "rb").read() for mb in SIZES]
        answers = [list(map(int, line.split())) for line in open(os.path.join(d, "answers.txt"))]
    for mb, buf, (size, adler, fletcher, internet) in zip(SIZES, buffers, answers):
        want = (mb, zlib.adler32(buf), fletcher16(buf), internet_checksum(buf))
        if (size, adler, fletcher, internet) != want:
            sys.exit("%d MB: ours %r, reference %r" % (mb, (size, adler, fletcher, internet), want))
    load_before = os.getloadavg()
    before = time_zlib(buffers, (reps + 1) // 2)
    out = subprocess.run([binary, "--benchmark_format=json", "--benchmark_repetitions=%d" % reps,
                          "--benchmark_report_aggregates_only=true"], check=True, capture_output=True, text=True)
    after = time_zlib(buffers, max(1, reps // 2))
    load_after = os.getloadavg()
    ours = {}
    for b in json.loads(out.stdout)["benchmarks"]:
        if b.get("aggregate_name") == "median" or (reps == 1 and b.get("run_type") == "iteration"):
            name, mb = b["run_name"].split("/")
            ours[(name, int(mb))] = b["real_time"] * 1e-3  # milliseconds
    peer = [statistics.median(x + y) for x, y in zip(before, after)]
    print("python %s, zlib %s, load average %s before, %s after" %
          (sys.version.split()[0], zlib.ZLIB_RUNTIME_VERSION, " ".join("%.2f" % x for x in load_before),
           " ".join("%.2f" % x for x in load_after)))
    print("zlib.adler32 before / after the binary (ms): %s" %
          ", ".join("%d MB %.3f / %.3f" % (mb, statistics.median(x) * 1e3, statistics.median(y) * 1e3)
                    for mb, x, y in zip(SIZES, before, after)))
    print()
    print("| size | function | Vorn | Vorn GB/s | zlib.adler32 | zlib GB/s | Vorn / zlib |")
    print("|---|---|---|---|---|---|---|")
    for k, mb in enumerate(SIZES):
        gb = mb * (1 << 20) / 1e9
        for f, bm in FUNCTIONS:
            t = ours[(bm, mb)]
            print("| %d MB | `%s` | %.3f ms | %.2f | %.3f ms | %.2f | %.2f |" %
                  (mb, f, t * 1e3, gb / t, peer[k] * 1e3, gb / peer[k], t / peer[k]))
    print()
    print("| size | adler32 through the dispatcher | plain adler32 | call / zlib | json.loads + zlib.adler32 | call / that |")
    print("|---|---|---|---|---|---|")
    for k, mb in enumerate(SIZES):
        if ("BM_Adler32Call", mb) in ours:
            t = ours[("BM_Adler32Call", mb)]
            plain = ours[("BM_Adler32", mb)]
            text_peer = time_text_peer(buffers[k])
            print("| %d MB | %.1f ms | %.3f ms | %.0f | %.1f ms | %.2f |" %
                  (mb, t * 1e3, plain * 1e3, t / peer[k], text_peer * 1e3, t / text_peer))

if __name__ == "__main__":
    main()
