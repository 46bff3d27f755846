#!/bin/sh
# normk's LayerNorm and RMSNorm forward and backward (one worker and eight)
# against NumPy float64 vectorised code on one thread, side by side. Not CI.
#   bench/normk_vs_numpy.sh [--reps K]
set -eu
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD="$ROOT/build-normkbench"
PY=/usr/bin/python3   # Debian's interpreter, which has numpy

cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVORN_BENCH=ON -DVORN_TESTS=OFF \
  -DVORN_WERROR=OFF >/dev/null
ninja -C "$BUILD" ${JOBS:+-j"$JOBS"} normk_bench   # JOBS=N to share the machine

exec "$PY" "$ROOT/bench/normk_vs_numpy.py" "$BUILD/bench/normk_bench" "$@"
