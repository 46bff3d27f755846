#!/bin/sh
# CG, PCG with the Jacobi preconditioner and GMRES(30), time per iteration on
# the 512 x 512 Poisson matrix, against scipy.sparse.linalg, side by side.
# Not CI.
#   bench/sparse_solvers_vs_scipy.sh [--reps K]
set -eu
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD="$ROOT/build-spbench"
PY=/usr/bin/python3   # Debian's interpreter, which has numpy and scipy

cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVORN_BENCH=ON -DVORN_TESTS=OFF >/dev/null
ninja -C "$BUILD" ${JOBS:+-j"$JOBS"} sparse_solvers_bench   # JOBS=N to share the machine

exec "$PY" "$ROOT/bench/sparse_solvers_vs_scipy.py" "$BUILD/bench/sparse_solvers_bench" "$@"
