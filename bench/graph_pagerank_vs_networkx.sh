#!/bin/sh
# graph_pagerank against networkx, side by side: 50 sweeps of 1,000,000 edges
# (no node dangling), and the dangling spread on 20,000 and 1,000,000 nodes.
# Not CI.
#   bench/graph_pagerank_vs_networkx.sh [--reps K] [--only leaky,spread20k,spread1m] [--hashes]
# Cores: run it under taskset (taskset -c 3 ..., taskset -c 3-5 ...).
set -eu
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD="$ROOT/build-graphbench"
PY=/usr/bin/python3   # Debian's interpreter, which has numpy and networkx

cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVORN_TESTS=OFF >/dev/null
ninja -C "$BUILD" ${JOBS:+-j"$JOBS"} worker_s010   # JOBS=N to share the machine

exec "$PY" "$ROOT/bench/graph_pagerank_vs_networkx.py" "$BUILD/worker_s010" "$@"
