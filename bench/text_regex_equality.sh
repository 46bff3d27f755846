#!/bin/sh
# text.regex of the working tree against the same file at an earlier
# revision, linked side by side: every reply must agree (see
# bench/text_regex_equality.cpp). Not CI.
#   bench/text_regex_equality.sh REVISION [--cases N] [--seed S]
# VORN_CPU_BASELINE=1 in the environment runs the portable paths.
set -eu
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD="$ROOT/build-s024bench"
REV=$1
shift
OUT="$BUILD/text_regex_equality"
mkdir -p "$OUT"

cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVORN_BENCH=ON -DVORN_TESTS=OFF >/dev/null
ninja -C "$BUILD" ${JOBS:+-j"$JOBS"} vorn_core

# Each copy in a namespace of its own.
copy() {
  sed -e "s/^namespace vorn::lib::text::regex {/namespace vorn::lib::text::$2 {/" "$1" > "$OUT/$2.inc"
}
git -C "$ROOT" show "$REV:src/library/text/regex.cpp" > "$OUT/old.cpp"
copy "$OUT/old.cpp" regex_old
copy "$ROOT/src/library/text/regex.cpp" regex_new

g++ -std=c++20 -O2 -ffp-contract=off -Wall -Wextra -I"$ROOT/src" -I"$OUT" "$ROOT/bench/text_regex_equality.cpp" \
    "$BUILD/libvorn_core.a" -lpthread -o "$OUT/text_regex_equality"
/usr/bin/python3 -c "
import sys; sys.path.insert(0, '$ROOT/bench')
from text_regex_vs_python import text
open('$OUT/bench.txt', 'w').write(text(1 << 20))"
exec "$OUT/text_regex_equality" "$@" "$OUT/bench.txt"
