#!/bin/sh
# text.regex's regex_find_all and regex_replace over 1 MB of text, end to end
# through a worker, against Python's re reading the same request text. Not CI.
#   bench/text_regex_vs_python.sh [--reps K]
set -eu
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD="$ROOT/build-s024bench"
PY=/usr/bin/python3

cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVORN_BENCH=ON -DVORN_TESTS=OFF >/dev/null
ninja -C "$BUILD" ${JOBS:+-j"$JOBS"} worker_s024   # JOBS=N to share the machine

exec "$PY" "$ROOT/bench/text_regex_vs_python.py" "$BUILD/worker_s024" "$@"
