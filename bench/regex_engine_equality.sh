#!/bin/sh
# regex_engine and the JSON string decoder of the working tree against the
# same files at an earlier revision, linked side by side: every reply and
# every decoded string must agree (see bench/regex_engine_equality.cpp). Not
# CI.
#   bench/regex_engine_equality.sh REVISION [--cases N] [--seed S]
# VORN_CPU_BASELINE=1 in the environment runs the portable paths.
set -eu
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD="$ROOT/build-rxbench"
REV=$1
shift
OUT="$BUILD/regex_engine_equality"
mkdir -p "$OUT"

cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVORN_BENCH=ON -DVORN_TESTS=OFF >/dev/null
ninja -C "$BUILD" ${JOBS:+-j"$JOBS"} vorn_core

# Each copy in a namespace of its own.
copy() {
  sed -e "s/^namespace vorn::lib::regex_engine {/namespace vorn::lib::$2 {/" "$1" > "$OUT/$2.inc"
}
strings() {
  sed -e "s/^namespace vorn::json {/namespace vorn::$2 {\nusing json::Unescape;\nusing json::Unescaped;/" "$1" > "$OUT/$2.inc"
}
git -C "$ROOT" show "$REV:src/library/regex_engine.cpp" > "$OUT/old.cpp"
copy "$OUT/old.cpp" regex_engine_old
copy "$ROOT/src/library/regex_engine.cpp" regex_engine_new
git -C "$ROOT" show "$REV:src/core/json_string.cpp" > "$OUT/old_string.cpp"
strings "$OUT/old_string.cpp" json_old
strings "$ROOT/src/core/json_string.cpp" json_new

g++ -std=c++20 -O2 -ffp-contract=off -Wall -Wextra -I"$ROOT/src" -I"$OUT" "$ROOT/bench/regex_engine_equality.cpp" \
    "$BUILD/libvorn_core.a" -lpthread -o "$OUT/regex_engine_equality"
exec "$OUT/regex_engine_equality" "$@"
