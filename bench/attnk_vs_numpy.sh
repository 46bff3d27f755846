#!/bin/sh
# attnk.tiled's attn_forward_tiled (one slot per physical core) against NumPy
# float64 matmul + softmax (OpenBLAS on every core) at B = 1, Hq / Hkv = 32 / 8,
# S = 2048, D = 128, causal and not, side by side. Not CI.
#   bench/attnk_vs_numpy.sh [--reps K]
# OpenBLAS: Debian's libopenblas0-pthread; only this script loads it (the
# system's libblas.so.3 is left as it is).
set -eu
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD="$ROOT/build-attnbench"
PY=/usr/bin/python3   # Debian's interpreter, which has numpy
OPENBLAS=/usr/lib/x86_64-linux-gnu/openblas-pthread
if [ ! -e "$OPENBLAS/libblas.so.3" ]; then
  echo "needs OpenBLAS: apt-get install libopenblas0-pthread" >&2
  exit 1
fi

cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVORN_BENCH=ON -DVORN_TESTS=OFF \
  -DVORN_WERROR=OFF >/dev/null
ninja -C "$BUILD" ${JOBS:+-j"$JOBS"} attnk_bench   # JOBS=N to share the machine

LD_LIBRARY_PATH="$OPENBLAS${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}" exec "$PY" "$ROOT/bench/attnk_vs_numpy.py" \
  "$BUILD/bench/attnk_bench" "$@"
