#!/bin/sh
# assignment_solve on random 500^2, 1000^2, 2000^2 and 4000 x 1000 matrices
# and max_flow_dinic on 10^5-node, 10^6-edge integer networks, in-process,
# against scipy.optimize.linear_sum_assignment and
# scipy.sparse.csgraph.maximum_flow on the same inputs. Not CI.
#   bench/assignment_flow_vs_scipy.sh [--reps K]
set -eu
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD="$ROOT/build-afbench"
PY=/usr/bin/python3   # Debian's interpreter, which has numpy and scipy

cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVORN_BENCH=ON -DVORN_TESTS=OFF >/dev/null
ninja -C "$BUILD" ${JOBS:+-j"$JOBS"} assignment_flow_bench   # JOBS=N to share the machine

exec "$PY" "$ROOT/bench/assignment_flow_vs_scipy.py" "$BUILD/bench/assignment_flow_bench" "$@"
