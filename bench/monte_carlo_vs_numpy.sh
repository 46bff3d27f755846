#!/bin/sh
# Monte Carlo, 10,000,000 runs: the engine's serial loop and parallel kernel
# against the same simulation in NumPy, interleaved in one run. Not CI.
#   bench/monte_carlo_vs_numpy.sh [--runs N] [--reps K]
set -eu
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD="$ROOT/build-mcbench"
PY=/usr/bin/python3   # Debian's interpreter, where python3-numpy installs

if ! "$PY" -c 'import numpy' 2>/dev/null; then
  apt-get install -y python3-numpy || { apt-get update && apt-get install -y python3-numpy; }
fi

# Warnings stay warnings here (GCC 12 at -O3 reports false -Wrestrict
# positives in string code); the optimisation flags are the Release ones.
cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVORN_TESTS=OFF -DVORN_WERROR=OFF >/dev/null
ninja -C "$BUILD" -j4 worker_s000

exec "$PY" "$ROOT/bench/monte_carlo_vs_numpy.py" "$BUILD/worker_s000" "$@"
