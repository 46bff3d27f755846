#!/bin/sh
# regex_engine's regex_search (1 MB) and regex_find_first (10 KB) against
# Python's re on the same texts and patterns, side by side. Not CI.
#   bench/regex_vs_python.sh [--reps K]
set -eu
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD="$ROOT/build-rxbench"
PY=/usr/bin/python3

cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVORN_BENCH=ON -DVORN_TESTS=OFF >/dev/null
ninja -C "$BUILD" ${JOBS:+-j"$JOBS"} regex_bench   # JOBS=N to share the machine

exec "$PY" "$ROOT/bench/regex_vs_python.py" "$BUILD/bench/regex_bench" "$@"
