#!/bin/sh
# embeddings' pairwise similarity matrix and k-NN (one core) against NumPy
# linked to OpenBLAS (normalised matrix product, argsort) on one thread and
# on eight, side by side. Not CI.
#   bench/embeddings_vs_numpy.sh [--reps K]
set -eu
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD="$ROOT/build-embbench"
PY=/usr/bin/python3   # Debian's interpreter, which has numpy
OPENBLAS=/usr/lib/x86_64-linux-gnu/openblas-pthread
if [ ! -e "$OPENBLAS/libblas.so.3" ]; then
  echo "needs OpenBLAS: apt-get install libopenblas0-pthread" >&2
  exit 1
fi

cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVORN_BENCH=ON -DVORN_TESTS=OFF \
  -DVORN_WERROR=OFF >/dev/null
ninja -C "$BUILD" ${JOBS:+-j"$JOBS"} embeddings_bench   # JOBS=N to share the machine

LD_LIBRARY_PATH="$OPENBLAS${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}" exec "$PY" "$ROOT/bench/embeddings_vs_numpy.py" \
  "$BUILD/bench/embeddings_bench" "$@"
