#!/bin/sh
# tensorx element-wise add and multiply (float32, broadcasting), casts from
# float64 to bfloat16 and float16, and the variance reduction, end to end
# through a worker, against NumPy reading the same request text. Not CI.
#   bench/tensorx_vs_numpy.sh [--reps K]
set -eu
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD="$ROOT/build-s024bench"
PY=/usr/bin/python3   # Debian's interpreter, which has numpy

cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVORN_BENCH=ON -DVORN_TESTS=OFF >/dev/null
ninja -C "$BUILD" ${JOBS:+-j"$JOBS"} worker_s024   # JOBS=N to share the machine

exec "$PY" "$ROOT/bench/tensorx_vs_numpy.py" "$BUILD/worker_s024" "$@"
