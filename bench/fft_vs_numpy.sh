#!/bin/sh
# fft of module fft at n = 2^10 ... 2^20 against numpy.fft.fft (pocketfft,
# one thread), side by side. Not CI.
#   bench/fft_vs_numpy.sh [--reps K]
set -eu
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD="$ROOT/build-fftbench"
PY=/usr/bin/python3   # Debian's interpreter, which has numpy

cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVORN_BENCH=ON -DVORN_TESTS=OFF >/dev/null
ninja -C "$BUILD" ${JOBS:+-j"$JOBS"} fft_bench   # JOBS=N to share the machine

exec "$PY" "$ROOT/bench/fft_vs_numpy.py" "$BUILD/bench/fft_bench" "$@"
