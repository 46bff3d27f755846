#!/bin/sh
# compression.huffman, .lz77 (window 256, lookahead 16), .rle and .delta
# encoding and decoding 1, 8 and 32 MiB of byte symbols in-process, against
# zlib's compress2 (levels 1 and 6) and uncompress on the same bytes. Not CI.
#   bench/compression_vs_zlib.sh [--sizes 1,8,32] [--reps K]
set -eu
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD="$ROOT/build-czbench"

if ! dpkg -s zlib1g-dev >/dev/null 2>&1; then
  SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  $SUDO apt-get update -qq && $SUDO apt-get install -y -qq zlib1g-dev
fi

cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVORN_BENCH=ON -DVORN_TESTS=OFF >/dev/null
ninja -C "$BUILD" ${JOBS:+-j"$JOBS"} compression_vs_zlib   # JOBS=N to share the machine

exec "$BUILD/bench/compression_vs_zlib" "$@"
