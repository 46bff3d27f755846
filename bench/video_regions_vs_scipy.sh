#!/bin/sh
# Motion boxes of worker_s026 on one 3840 x 2160 frame pair: the labelling
# kernel in-process against scipy.ndimage.label + find_objects on the same
# mask, side by side. Not CI.
#   bench/video_regions_vs_scipy.sh [--reps K]
set -eu
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD="$ROOT/build-videobench"
PY=/usr/bin/python3   # Debian's interpreter, which has numpy and scipy

cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVORN_BENCH=ON -DVORN_TESTS=OFF >/dev/null
ninja -C "$BUILD" ${JOBS:+-j"$JOBS"} video_regions_bench   # JOBS=N to share the machine

exec "$PY" "$ROOT/bench/video_regions_vs_scipy.py" "$BUILD/bench/video_regions_bench" "$@"
