#!/usr/bin/env bash
# Prints the path of a CUDA compiler of toolkit 12.5 or later (nvcc on PATH,
# else /usr/local/cuda/bin/nvcc), or nothing. gpu_decode_check builds only
# with one; everything else builds without it.
set -uo pipefail
for nvcc in "$(command -v nvcc 2>/dev/null)" /usr/local/cuda/bin/nvcc; do
  [ -n "$nvcc" ] && [ -x "$nvcc" ] || continue
  v="$("$nvcc" --version 2>/dev/null | sed -n 's/.*release \([0-9]*\)\.\([0-9]*\).*/\1 \2/p' | head -1)"
  [ -n "$v" ] || continue
  set -- $v
  if [ "$1" -gt 12 ] || { [ "$1" -eq 12 ] && [ "$2" -ge 5 ]; }; then
    echo "$nvcc"
    exit 0
  fi
done
exit 0
