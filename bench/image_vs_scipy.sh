#!/bin/sh
# convolve_2d (3x3, 7x7), binary dilation, 4-connected labelling and the
# city-block distance transform of worker_s011 on 2048 x 2048 images against
# scipy.ndimage on the same images, and rank_data of 10^6 values against
# scipy.stats.rankdata, side by side. Not CI.
#   bench/image_vs_scipy.sh [--reps K] [--cpu]   (--cpu: process CPU time on both sides)
set -eu
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD="$ROOT/build-imgbench"
PY=/usr/bin/python3   # Debian's interpreter, which has numpy and scipy

cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVORN_BENCH=ON -DVORN_TESTS=OFF >/dev/null
ninja -C "$BUILD" ${JOBS:+-j"$JOBS"} image_bench   # JOBS=N to share the machine

exec "$PY" "$ROOT/bench/image_vs_scipy.py" "$BUILD/bench/image_bench" "$@"
