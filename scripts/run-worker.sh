#!/usr/bin/env bash
# Sets up the machine for building and running a worker (scripts/setup.sh run),
# builds worker_s021 alone (GCC, Release) and starts it in server mode on
# $VORN_SOCKET (default /tmp/vorn_s021.sock). It says the worker is listening
# once the worker has answered a connection with its ready banner, and runs
# it in the foreground: Ctrl-C or a signal to this script stops the worker,
# and the script exits with the worker's status.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/setup.sh" run
cmake -S "$root" -B "$root/build" -G Ninja -DCMAKE_C_COMPILER=gcc -DCMAKE_CXX_COMPILER=g++ -DCMAKE_BUILD_TYPE=Release \
  -DVORN_TESTS=OFF -DVORN_GPU_DECODE_CHECK=OFF >/dev/null
ninja -C "$root/build" worker_s021
sock="${VORN_SOCKET:-/tmp/vorn_s021.sock}"
client="$root/examples/vorn_client.py"

# A background job of a script ignores SIGINT and SIGQUIT; the worker gets
# the default actions back, so that Ctrl-C reaches it as it would under exec.
env --default-signal=INT,QUIT "$root/build/worker_s021" --server "$sock" &
worker=$!
trap 'kill -s INT "$worker" 2>/dev/null || true' INT
trap 'kill -s TERM "$worker" 2>/dev/null || true' TERM
trap 'kill -s HUP "$worker" 2>/dev/null || true' HUP
trap 'kill -s QUIT "$worker" 2>/dev/null || true' QUIT

# Until the worker answers: the socket may be a stale one until it is bound.
until python3 "$client" --banner --timeout 5 "$sock" >/dev/null 2>&1; do
  if ! kill -0 "$worker" 2>/dev/null; then
    wait "$worker" && status=0 || status=$?
    echo "worker_s021 exited with status $status before it answered" >&2
    exit "$status"
  fi
  sleep 0.05
done

cat <<MSG
worker_s021 is listening on $sock
Each frame is a 4-byte big-endian length followed by UTF-8 JSON. For example:
  python3 $client $sock '{"type":"ping"}'
  python3 $client $sock '{"type":"shutdown"}'
MSG

# wait returns early when a trapped signal arrives: wait again until the
# worker itself has exited, and exit with its status.
while :; do
  wait "$worker" && status=0 || status=$?
  kill -0 "$worker" 2>/dev/null || break
done
exit "$status"
