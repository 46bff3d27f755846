#!/bin/sh
# fused cross-entropy forward and backward at (n, d, V) = (512, 256, 32768)
# against NumPy float64 matmul + scipy.special.logsumexp on one thread,
# side by side. Not CI.
#   bench/lossk_ce_vs_numpy.sh [--reps K]
set -eu
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD="$ROOT/build-cebench"
PY=/usr/bin/python3   # Debian's interpreter, which has numpy and scipy

cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVORN_BENCH=ON -DVORN_TESTS=OFF >/dev/null
ninja -C "$BUILD" ${JOBS:+-j"$JOBS"} lossk_ce_bench   # JOBS=N to share the machine

exec "$PY" "$ROOT/bench/lossk_ce_vs_numpy.py" "$BUILD/bench/lossk_ce_bench" "$@"
