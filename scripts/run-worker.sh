#!/usr/bin/env bash
# Sets up the machine for building and running a worker (scripts/setup.sh run),
# builds worker_s021 alone (GCC, Release) and starts it in server mode.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/setup.sh" run
cmake -S "$root" -B "$root/build" -G Ninja -DCMAKE_C_COMPILER=gcc -DCMAKE_CXX_COMPILER=g++ -DCMAKE_BUILD_TYPE=Release \
  -DVORN_TESTS=OFF -DVORN_GPU_DECODE_CHECK=OFF >/dev/null
ninja -C "$root/build" worker_s021
sock="${VORN_SOCKET:-/tmp/vorn_s021.sock}"
cat <<MSG
worker_s021 is listening on $sock
Each frame is a 4-byte big-endian length followed by UTF-8 JSON. For example:
  python3 $root/scripts/vorn_client.py $sock '{"type":"ping"}'
  python3 $root/scripts/vorn_client.py $sock '{"type":"shutdown"}'
MSG
exec "$root/build/worker_s021" --server "$sock"
