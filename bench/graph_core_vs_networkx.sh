#!/bin/sh
# Dijkstra and weak components of the shared graph core at 1,000,000 edges
# against networkx on the same graph, side by side. Not CI.
#   bench/graph_core_vs_networkx.sh [--reps K]
set -eu
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD="$ROOT/build-graphbench"
PY=/usr/bin/python3   # Debian's interpreter, which has numpy and networkx

cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVORN_BENCH=ON -DVORN_TESTS=OFF >/dev/null
ninja -C "$BUILD" ${JOBS:+-j"$JOBS"} graph_core_bench   # JOBS=N to share the machine

exec "$PY" "$ROOT/bench/graph_core_vs_networkx.py" "$BUILD/bench/graph_core_bench" "$@"
