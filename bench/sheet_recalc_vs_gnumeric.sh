#!/bin/sh
# sheet.api's sheet_recalc_report of worker_s021 on a 10^5-row workbook
# (10^4 exact VLOOKUP and MATCH lookups, two-criteria COUNTIFS and SUMIFS, a
# 10^5-cell chain) against gnumeric's `ssconvert --recalc` on the same sheet,
# side by side. Installs gnumeric with apt-get when ssconvert is missing.
# Not CI.
#   bench/sheet_recalc_vs_gnumeric.sh [--reps K] [--rows N]
set -eu
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD="$ROOT/build-sheetbench"
PY=/usr/bin/python3

command -v ssconvert >/dev/null || DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends gnumeric
cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVORN_TESTS=OFF >/dev/null
ninja -C "$BUILD" ${JOBS:+-j"$JOBS"} worker_s021   # JOBS=N to share the machine

exec "$PY" "$ROOT/bench/sheet_recalc_vs_gnumeric.py" "$BUILD/worker_s021" "$@"
