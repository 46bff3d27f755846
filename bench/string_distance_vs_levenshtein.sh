#!/bin/sh
# string_distance's damerau_levenshtein and edit_similarity on 1 KB and 10 KB
# text pairs, in-process, against python-Levenshtein's distance on the same
# pairs, side by side. Not CI.
#   bench/string_distance_vs_levenshtein.sh [--reps K]
set -eu
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD="$ROOT/build-sdbench"
PY=/usr/bin/python3   # Debian's interpreter, which has python3-levenshtein

cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVORN_BENCH=ON -DVORN_TESTS=OFF >/dev/null
ninja -C "$BUILD" ${JOBS:+-j"$JOBS"} string_distance_bench   # JOBS=N to share the machine

exec "$PY" "$ROOT/bench/string_distance_vs_levenshtein.py" "$BUILD/bench/string_distance_bench" "$@"
