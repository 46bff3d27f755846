#!/usr/bin/env bash
# Installs what a fresh Debian 12 machine needs (apt-get; nothing when all is there).
#   scripts/setup.sh run     building and running a worker: compiler, CMake, Ninja, ccache
#   scripts/setup.sh module  that, plus the test toolchain (clang, GoogleTest) and the
#                            oracles' references (scripts/test-module.sh)
#   scripts/setup.sh test    that, plus a CUDA toolkit for gpu_decode_check and Dask's
#                            distributed scheduler for dask_demo (the default)
#   scripts/setup.sh bench   the module set, plus what the benchmarks' peers run on
#                            (OpenBLAS under NumPy, threadpoolctl to report it, simdjson)
set -euo pipefail
mode="${1:-test}"
case "$mode" in run | module | test | bench) ;; *) echo "usage: setup.sh [run|module|test|bench]" >&2; exit 2 ;; esac
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
# The workers link only the C++ runtime and threads.
pkgs=(build-essential g++ cmake ninja-build ccache python3)
if [ "$mode" != run ]; then
  pkgs+=(clang libclang-rt-14-dev libgtest-dev libgmock-dev libbenchmark-dev
         python3-numpy python3-scipy python3-mpmath python3-networkx python3-sklearn python3-shapely glpk-utils
         python3-statsmodels librandom123-dev python3-cvxopt python3-levenshtein python3-stdnum python3-yaml
         python3-pywt python3-cryptography units)
fi
if [ "$mode" = test ]; then
  pkgs+=(python3-distributed python3-pandas)  # examples/vorn_dask.py's test (dask_demo)
fi
if [ "$mode" = bench ]; then
  pkgs+=(libopenblas0-pthread python3-threadpoolctl libsimdjson-dev)
fi
missing=()
for p in "${pkgs[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
if [ "${#missing[@]}" -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq "${missing[@]}"
fi
[ "$mode" = test ] || exit 0

# gpu_decode_check needs a CUDA toolkit of 12.5 or later (PTX ISA 8.5): the
# one at /usr/local/cuda or on PATH, else Debian's package when apt offers a
# new enough candidate; without one it is skipped and everything else builds.
root="$(cd "$(dirname "$0")/.." && pwd)"
if [ -z "$("$root/scripts/find-cuda.sh")" ]; then
  cand="$(apt-cache policy nvidia-cuda-toolkit 2>/dev/null | sed -n 's/^ *Candidate: *\([0-9]*\)\.\([0-9]*\).*/\1 \2/p')"
  if [ -n "$cand" ] && set -- $cand && { [ "$1" -gt 12 ] || { [ "$1" -eq 12 ] && [ "$2" -ge 5 ]; }; }; then
    export DEBIAN_FRONTEND=noninteractive
    $SUDO apt-get install -y -qq nvidia-cuda-toolkit
  else
    echo "setup: gpu_decode_check skipped: no CUDA toolkit 12.5 or later at /usr/local/cuda or on PATH, and apt offers none"
  fi
fi
