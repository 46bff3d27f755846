#!/bin/sh
# csr_matvec, csr_transpose and csr_coalesce at 10,000,000 stored entries
# against scipy.sparse on the same matrices, side by side. Not CI.
#   bench/sparse_csr_vs_scipy.sh [--reps K] [--cpu]   (--cpu: process CPU time on both sides)
set -eu
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD="$ROOT/build-spbench"
PY=/usr/bin/python3   # Debian's interpreter, which has numpy and scipy

cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVORN_BENCH=ON -DVORN_TESTS=OFF >/dev/null
ninja -C "$BUILD" ${JOBS:+-j"$JOBS"} sparse_csr_bench   # JOBS=N to share the machine

exec "$PY" "$ROOT/bench/sparse_csr_vs_scipy.py" "$BUILD/bench/sparse_csr_bench" "$@"
