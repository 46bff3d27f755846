#!/bin/sh
# retrieval_rank_order and hybrid_rank_flat at 4,194,304 items and
# rrf_fuse_flat at 64 lanes x 65,536, end to end through a worker, against
# NumPy reading the same request text. Not CI.
#   bench/retrieval_vs_numpy.sh [--reps K]
set -eu
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD="$ROOT/build-retrievalbench"
PY=/usr/bin/python3   # Debian's interpreter, which has numpy

cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVORN_BENCH=ON -DVORN_TESTS=OFF >/dev/null
ninja -C "$BUILD" ${JOBS:+-j"$JOBS"} worker_s020   # JOBS=N to share the machine

exec "$PY" "$ROOT/bench/retrieval_vs_numpy.py" "$BUILD/worker_s020" "$@"
