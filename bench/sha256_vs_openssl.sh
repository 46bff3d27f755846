#!/bin/sh
# core/sha256 on 16 KiB messages (1 MiB in all) against `openssl speed -evp
# sha256` and hashlib.sha256, and crypto.pbkdf2's PBKDF2 against
# hashlib.pbkdf2_hmac, side by side. Not CI.
#   bench/sha256_vs_openssl.sh [--reps K]
set -eu
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD="$ROOT/build-shabench"
PY=/usr/bin/python3

cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVORN_BENCH=ON -DVORN_TESTS=OFF >/dev/null
ninja -C "$BUILD" ${JOBS:+-j"$JOBS"} sha256_bench   # JOBS=N to share the machine

exec "$PY" "$ROOT/bench/sha256_vs_openssl.py" "$BUILD/bench/sha256_bench" "$@"
