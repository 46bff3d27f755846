#!/bin/sh
# checksum's adler32, fletcher16 and internet_checksum on 1, 16 and 64 MB,
# in-process, against Python's zlib.adler32 on the same bytes, side by side.
# Not CI.
#   bench/checksum_vs_zlib.sh [--reps K]
set -eu
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD="$ROOT/build-ckbench"
PY=/usr/bin/python3   # Debian's interpreter, which has numpy

cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVORN_BENCH=ON -DVORN_TESTS=OFF >/dev/null
ninja -C "$BUILD" ${JOBS:+-j"$JOBS"} checksum_bench   # JOBS=N to share the machine

exec "$PY" "$ROOT/bench/checksum_vs_zlib.py" "$BUILD/bench/checksum_bench" "$@"
