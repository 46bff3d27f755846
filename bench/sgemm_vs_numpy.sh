#!/bin/sh
# gemm.blocked's product kernel (one core and every core) and sgemm_flat end
# to end against numpy.matmul in float64, side by side. Not CI.
#   bench/sgemm_vs_numpy.sh [--reps K]
set -eu
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD="$ROOT/build-sgemmbench"
PY=/usr/bin/python3   # Debian's interpreter, which has numpy

cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVORN_BENCH=ON -DVORN_TESTS=OFF \
  -DVORN_WERROR=OFF >/dev/null
ninja -C "$BUILD" ${JOBS:+-j"$JOBS"} sgemm_bench   # JOBS=N to share the machine

exec "$PY" "$ROOT/bench/sgemm_vs_numpy.py" "$BUILD/bench/sgemm_bench" "$@"
