#!/bin/sh
# llmk.gemv_fast and llmk.residual (one core and every core, and one call
# split into decode, compute and encode) against NumPy's A.T @ x and a + b,
# side by side. Not CI.
#   bench/llmk_vs_numpy.sh [--reps K] [--rounds R]
set -eu
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD="$ROOT/build-llmkbench"
PY=/usr/bin/python3   # Debian's interpreter, which has numpy

cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVORN_BENCH=ON -DVORN_TESTS=OFF \
  -DVORN_WERROR=OFF >/dev/null
ninja -C "$BUILD" ${JOBS:+-j"$JOBS"} llmk_bench   # JOBS=N to share the machine

exec "$PY" "$ROOT/bench/llmk_vs_numpy.py" "$BUILD/bench/llmk_bench" "$@"
