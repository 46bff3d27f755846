#!/usr/bin/env bash
# Sets up the machine, builds the workers and starts worker_s021 in server mode.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/setup.sh"
cmake -S "$root" -B "$root/build" -G Ninja -DCMAKE_C_COMPILER=gcc -DCMAKE_CXX_COMPILER=g++ -DCMAKE_BUILD_TYPE=Release \
  -DVORN_TESTS=OFF >/dev/null
ninja -C "$root/build" workers
sock="${VORN_SOCKET:-/tmp/vorn_s021.sock}"
cat <<MSG
worker_s021 is listening on $sock
Each frame is a 4-byte big-endian length followed by UTF-8 JSON. For example:
  python3 $root/scripts/vorn_client.py $sock '{"type":"ping"}'
  python3 $root/scripts/vorn_client.py $sock '{"type":"shutdown"}'
MSG
exec "$root/build/worker_s021" --server "$sock"
