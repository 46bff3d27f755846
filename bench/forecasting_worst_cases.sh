#!/bin/sh
# The slowest calls the forecasting modules admit, timed on a release
# worker_s008 (GCC 12, all cores). Not CI.
#   bench/forecasting_worst_cases.sh [--quick]
set -eu
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD="$ROOT/build-forecastbench"
cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_C_COMPILER=gcc -DCMAKE_CXX_COMPILER=g++ \
  -DCMAKE_BUILD_TYPE=Release -DVORN_TESTS=OFF >/dev/null
ninja -C "$BUILD" ${JOBS:+-j"$JOBS"} worker_s008   # JOBS=N to share the machine
exec /usr/bin/python3 "$ROOT/bench/forecasting_worst_cases.py" "$BUILD/worker_s008" "$@"
