#!/usr/bin/python3
"""core/sha256 against `openssl speed -evp sha256` and hashlib.sha256 on 16 KiB
messages (1 MiB in all), and PBKDF2-HMAC-SHA256 of crypto.pbkdf2 against
hashlib.pbkdf2_hmac, side by side in one run.

    sha256_vs_openssl.py BENCH_BINARY [--reps K]

The bench binary writes the bytes and its own digests and PBKDF2 reply; the
script checks them against hashlib first. Then hashlib and openssl run half
of their repetitions before the binary's Google Benchmark cases and half
after; medians are reported. openssl speed times 16 KiB messages for 2
seconds per repetition (`-bytes 16384 -seconds 2`).
"""
import hashlib
import json
import os
import re
import statistics
import subprocess
import sys
import tempfile
import time

from peer import binary_and_reps

MESSAGE = 16 << 10
PBKDF2_ITERATIONS = 100000


def hashlib_time(buf):
    """Seconds to hash the 64 messages of 16 KiB once, as a mean over 64 MiB."""
    views = [buf[k:k + MESSAGE] for k in range(0, len(buf), MESSAGE)]
    t = time.perf_counter()
    for _ in range(64):
        for v in views:
            hashlib.sha256(v).digest()
    return (time.perf_counter() - t) / 64


def openssl_rate():
    """Bytes per second of `openssl speed -evp sha256` on 16 KiB messages."""
    out = subprocess.run(["openssl", "speed", "-evp", "sha256", "-bytes", str(MESSAGE), "-seconds", "2"],
                         check=True, capture_output=True, text=True).stdout
    line = [l for l in out.splitlines() if l.lower().startswith("sha256")][-1]
    kbs = re.findall(r"([0-9.]+)k", line)[-1]
    return float(kbs) * 1000.0


def pbkdf2_time():
    t = time.perf_counter()
    hashlib.pbkdf2_hmac("sha256", b"password", b"salt", PBKDF2_ITERATIONS, 32)
    return time.perf_counter() - t


def peers(buf, reps):
    return ([hashlib_time(buf) for _ in range(reps)], [openssl_rate() for _ in range(reps)],
            [pbkdf2_time() for _ in range(reps)])


def main():
    args = binary_and_reps(5)
    if args is None:
        print(__doc__)
        sys.exit(2)
    binary, reps = args
    with tempfile.TemporaryDirectory() as d:
        subprocess.run([binary, "--write", d], check=True)
        buf = open(os.path.join(d, "bytes_1mib.bin"), "rb").read()
        answers = open(os.path.join(d, "answers.txt")).read().split("\n")
    want = [hashlib.sha256(buf[k:k + MESSAGE]).hexdigest() for k in range(0, len(buf), MESSAGE)]
    if answers[:64] != want:
        sys.exit("digests differ from hashlib")
    pb = list(hashlib.pbkdf2_hmac("sha256", b"password", b"salt", PBKDF2_ITERATIONS, 32))
    if json.loads(answers[64])["result"] != pb:
        sys.exit("PBKDF2 differs from hashlib.pbkdf2_hmac")

    load_before = os.getloadavg()
    before = peers(buf, (reps + 1) // 2)
    out = subprocess.run([binary, "--benchmark_format=json", "--benchmark_repetitions=%d" % reps,
                          "--benchmark_report_aggregates_only=true"], check=True, capture_output=True, text=True)
    after = peers(buf, max(1, reps // 2))
    load_after = os.getloadavg()
    ours = {}
    for b in json.loads(out.stdout)["benchmarks"]:
        if b.get("aggregate_name") == "median" or (reps == 1 and b.get("run_type") == "iteration"):
            unit = {"us": 1e-6, "ms": 1e-3, "ns": 1e-9}[b["time_unit"]]
            ours[b["run_name"]] = b["real_time"] * unit
    hl = statistics.median(before[0] + after[0])
    ossl = statistics.median(before[1] + after[1])
    pbt = statistics.median(before[2] + after[2])
    mib = len(buf) / (1 << 20)
    print("python %s, %s, load average %s before, %s after" %
          (sys.version.split()[0], subprocess.run(["openssl", "version"], capture_output=True, text=True).stdout.strip(),
           " ".join("%.2f" % x for x in load_before), " ".join("%.2f" % x for x in load_after)))
    print()
    print("| SHA-256, 64 messages of 16 KiB | time | MB/s | / openssl |")
    print("|---|---|---|---|")
    ossl_t = len(buf) / ossl
    rows = [("core/sha256 digest (selected core)", ours.get("BM_Sha256Digest16KiB")),
            ("core/sha256 SHA extensions, blocks only", ours.get("BM_Sha256ShaExtensions16KiB")),
            ("core/sha256 portable, blocks only", ours.get("BM_Sha256Portable16KiB")),
            ("openssl speed -evp sha256", ossl_t),
            ("hashlib.sha256", hl)]
    for name, t in rows:
        if t:
            print("| %s | %.1f us | %.0f | %.2f |" % (name, t * 1e6, mib * 1.048576 / t, t / ossl_t))
    print()
    print("| PBKDF2-HMAC-SHA256, %d iterations | time | iterations/s | / hashlib |" % PBKDF2_ITERATIONS)
    print("|---|---|---|---|")
    ours_pb = ours.get("BM_Pbkdf2Call")
    if ours_pb:
        print("| crypto.pbkdf2 (dispatcher) | %.1f ms | %.0f | %.2f |" %
              (ours_pb * 1e3, PBKDF2_ITERATIONS / ours_pb, ours_pb / pbt))
    print("| hashlib.pbkdf2_hmac | %.1f ms | %.0f | 1.00 |" % (pbt * 1e3, PBKDF2_ITERATIONS / pbt))


if __name__ == "__main__":
    main()
