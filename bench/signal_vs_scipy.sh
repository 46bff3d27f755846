#!/bin/sh
# median_filter (n = 10^5, window 101) and convolve (n = 10^5, kernel 10^3)
# of worker_s021 against scipy.ndimage.median_filter and numpy.convolve on
# the same signals, side by side. Not CI.
#   bench/signal_vs_scipy.sh [--reps K]
set -eu
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD="$ROOT/build-sigbench"
PY=/usr/bin/python3   # Debian's interpreter, which has numpy and scipy

cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVORN_BENCH=ON -DVORN_TESTS=OFF >/dev/null
ninja -C "$BUILD" ${JOBS:+-j"$JOBS"} signal_bench   # JOBS=N to share the machine

exec "$PY" "$ROOT/bench/signal_vs_scipy.py" "$BUILD/bench/signal_bench" "$@"
