#!/usr/bin/env bash
# Configures CI's one build in the given directory: clang, AddressSanitizer and
# UndefinedBehaviorSanitizer (every report fatal), libstdc++ assertions,
# warnings as errors, -O1 with line tables only, and libFuzzer's edge counters
# in every object, so the workers, the tests and the fuzz targets are all
# linked from the same objects.
#   scripts/configure-ci.sh <build dir>
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:?usage: configure-ci.sh <build dir>}"
# A directory configured for another compiler (build-ci used to be GCC's) starts over.
if [ -f "$build/CMakeCache.txt" ] && ! grep -q '^CMAKE_CXX_COMPILER:[A-Z]*=.*clang++$' "$build/CMakeCache.txt"; then
  rm -rf "$build/CMakeCache.txt" "$build/CMakeFiles"
fi
# Coverage is edge counters only: comparison and indirect-call tracing (the
# rest of -fsanitize=fuzzer-no-link) made every test run about half as slow
# again, and a 2,000-run regression gains little from them. fuzz-long.sh keeps
# the full instrumentation.
# The module library at -O1 like the rest: -O0 (VORN_LIBRARY_FLAGS=-O0) compiles
# it about 16% faster but runs its heavier tests two to four times slower.
# gpu_decode_check builds where a CUDA toolkit of 12.5 or later is found.
cuda=()
nvcc="$("$root/scripts/find-cuda.sh")"
if [ -n "$nvcc" ]; then cuda=(-DCMAKE_CUDA_COMPILER="$nvcc"); fi
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ "${cuda[@]}" \
  -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS= -DCMAKE_CXX_FLAGS_DEBUG="-O1 -gline-tables-only" -DVORN_LIBRARY_FLAGS= \
  -DVORN_SANITIZE=ON -DVORN_FUZZ=ON -DVORN_FUZZ_COVERAGE=-fsanitize-coverage=inline-8bit-counters,pc-table \
  -DVORN_WERROR=ON -DVORN_TESTS=ON >/dev/null
