#!/bin/sh
# f64_lstsq_flat and dd_lstsq_flat of module exactnum.lstsq at 645 x 645 and
# 65536 x 64 against numpy.linalg.lstsq (LAPACK, one thread), side by side.
# Not CI.
#   bench/lstsq_vs_numpy.sh [--reps K]
set -eu
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD="$ROOT/build-lstsqbench"
PY=/usr/bin/python3   # Debian's interpreter, which has numpy

cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVORN_BENCH=ON -DVORN_TESTS=OFF >/dev/null
ninja -C "$BUILD" ${JOBS:+-j"$JOBS"} lstsq_bench   # JOBS=N to share the machine

exec "$PY" "$ROOT/bench/lstsq_vs_numpy.py" "$BUILD/bench/lstsq_bench" "$@"
