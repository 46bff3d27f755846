#!/bin/sh
# mlpk.gated_ffn's projection GEMM and gates (one core and eight) against
# NumPy linked to OpenBLAS (matmul) and its vectorised expressions, side by
# side on the same core counts. Not CI.
#   bench/mlpk_vs_numpy.sh [--reps K] [--small-pages]
# OpenBLAS: Debian's libopenblas0-pthread; only this script loads it (the
# system's libblas.so.3 is left as it is).
set -eu
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD="$ROOT/build-mlpkbench"
PY=/usr/bin/python3   # Debian's interpreter, which has numpy and scipy
OPENBLAS=/usr/lib/x86_64-linux-gnu/openblas-pthread
if [ ! -e "$OPENBLAS/libblas.so.3" ]; then
  echo "needs OpenBLAS: apt-get install libopenblas0-pthread" >&2
  exit 1
fi

cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVORN_BENCH=ON -DVORN_TESTS=OFF \
  -DVORN_WERROR=OFF >/dev/null
ninja -C "$BUILD" ${JOBS:+-j"$JOBS"} mlpk_bench   # JOBS=N to share the machine

LD_LIBRARY_PATH="$OPENBLAS${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}" exec "$PY" "$ROOT/bench/mlpk_vs_numpy.py" \
  "$BUILD/bench/mlpk_bench" "$@"
