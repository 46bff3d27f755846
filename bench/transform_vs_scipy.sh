#!/bin/sh
# transform's rank_transform and quantile_transform of worker_s025 at 10^6
# values against scipy.stats.rankdata, with the worker round trip beside
# them. Not CI.
#   bench/transform_vs_scipy.sh [--reps K]
set -eu
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD="$ROOT/build-transformbench"
PY=/usr/bin/python3   # Debian's interpreter, which has numpy and scipy

cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVORN_BENCH=ON -DVORN_TESTS=OFF \
  -DVORN_WERROR=OFF >/dev/null
ninja -C "$BUILD" ${JOBS:+-j"$JOBS"} transform_bench worker_s025   # JOBS=N to share the machine

exec "$PY" "$ROOT/bench/transform_vs_scipy.py" "$BUILD/bench/transform_bench" "$BUILD/worker_s025" "$@"
