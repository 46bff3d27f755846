#!/usr/bin/env bash
# Installs what a fresh Debian 12 machine needs to build and test Vorn.
set -euo pipefail
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
pkgs=(build-essential g++ cmake ninja-build ccache libgtest-dev libgmock-dev libbenchmark-dev python3
      clang libclang-rt-14-dev python3-numpy python3-scipy python3-mpmath python3-networkx python3-sklearn python3-shapely glpk-utils
      python3-statsmodels librandom123-dev python3-cvxopt python3-levenshtein python3-stdnum python3-yaml python3-cryptography units)
missing=()
for p in "${pkgs[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
if [ "${#missing[@]}" -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq "${missing[@]}"
fi
