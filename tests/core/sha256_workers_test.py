#!/usr/bin/env python3
"""SHA-256 digests through a worker on both compression cores, against hashlib.

    python3 tests/core/sha256_workers_test.py --build-dir build

worker_s004 is asked for crypto.pbkdf2's sha256_bytes and hmac_sha256_bytes
of messages around every block boundary, once as started (the SHA
extensions where the CPU has them) and once with VORN_CPU_BASELINE=1 (the
portable rounds). Exits 1, naming the messages whose digests differ.
"""

import argparse
import hashlib
import hmac
import os
import random
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "examples"))

from vorn_client import Pool  # noqa: E402

MODULE = "crypto.pbkdf2"
# Around the padding's edges (55/56 bytes), block boundaries, and runs of
# many blocks at once.
LENGTHS = [0, 1, 3, 55, 56, 57, 63, 64, 65, 119, 120, 127, 128, 129, 191, 192, 1000, 4096 + 17, 65536, 100003]


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build-dir", required=True, help="the directory holding worker_s004")
    args = parser.parse_args()
    rng = random.Random(20270101)
    messages = [bytes(rng.randrange(256) for _ in range(n)) for n in LENGTHS]
    key = bytes(rng.randrange(256) for _ in range(100))
    bad = []
    for core, env in (("as started", {}), ("VORN_CPU_BASELINE=1", {"VORN_CPU_BASELINE": "1"})):
        with Pool(os.path.abspath(args.build_dir), index={MODULE: ["s004"]}, env=env, timeout=120) as pool:
            for data in messages:
                got = pool.call(MODULE, "sha256_bytes", list(data))
                if got != list(hashlib.sha256(data).digest()):
                    bad.append("sha256 of %d bytes (%s)" % (len(data), core))
                got = pool.call(MODULE, "hmac_sha256_bytes", list(key), list(data))
                if got != list(hmac.new(key, data, hashlib.sha256).digest()):
                    bad.append("hmac-sha256 of %d bytes (%s)" % (len(data), core))
    for b in bad:
        print("FAILED: " + b)
    print("%d messages, %d digests differ" % (len(messages), len(bad)))
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
