#!/usr/bin/python3
"""Times the forecasting calls at the sizes their admission rules still
accept (the worst cases a caller can ask for), one call each, on a worker
started in server mode.

    forecasting_worst_cases.py WORKER [--quick]

--quick divides every series length by 16 (a smoke run of the script).
Each line: the call, its size, the reply's status, and the wall time of the
request (sending, computing, and reading the reply)."""
import json
import math
import os
import socket
import struct
import subprocess
import sys
import tempfile
import time


def frame(s):
    header = s.recv(4, socket.MSG_WAITALL)
    (n,) = struct.unpack(">I", header)
    return s.recv(n, socket.MSG_WAITALL)


def call(s, module, function, args):
    payload = json.dumps({"type": "library_execute", "module": module, "function": function,
                          "args": args}, separators=(",", ":")).encode()
    t = time.perf_counter()
    s.sendall(struct.pack(">I", len(payload)) + payload)
    reply = json.loads(frame(s))
    return time.perf_counter() - t, reply


def series(n, period=12):
    # trend, a seasonal wave and a deterministic wobble: every fit has work to do
    return [100 + 0.01 * i + 5 * math.sin(2 * math.pi * i / period) + ((i * 7919) % 13) * 0.1
            for i in range(n)]


def status(reply):
    r = reply.get("result")
    if isinstance(r, dict):
        return r.get("status_name") or r.get("v", [None])[0]
    if isinstance(r, list) and r and isinstance(r[0], int) and not isinstance(r[0], bool):
        return r[0]
    return reply.get("error", "ok").split(":")[0]


def main():
    if len(sys.argv) < 2:
        print(__doc__)
        sys.exit(2)
    worker, quick = sys.argv[1], "--quick" in sys.argv
    d = 16 if quick else 1
    cases = [
        ("forecasting.fitted", "damped_fitted", lambda: [series(536870 // d), 12], "n = %d" % (536870 // d)),
        ("forecasting.fitted", "dotm_fitted", lambda: [series(536870 // d), 12], "n = %d" % (536870 // d)),
        ("forecasting.fitted", "theta_fitted", lambda: [series(1298750 // d), 12], "n = %d" % (1298750 // d)),
        ("forecasting.fitted", "ets_aaa_fitted", lambda: [series(4265, 1000), 1000, 12], "n = 4265, period 1000"),
        ("forecasting.backtest", "backtest_flat",
         lambda: [series(4194304 // d), 5, 1, 4194304 // d - 63, 1, True, 0, 0, 0.5, 0.5, 0.5, 2],
         "n = %d, damped, 63 origins" % (4194304 // d)),
        ("forecasting.bagging", "bagged_candidate_forecast", lambda: [series(524288 // d), 12, 1, 16, 24, 12, 7, 0],
         "n = %d, damped candidate, 16 bags" % (524288 // d)),
        ("forecasting.bagging", "bagged_candidate_forecast", lambda: [series(524288 // d), 12, 0, 512, 24, 12, 7, 0],
         "n = %d, candidate 0, 512 bags" % (524288 // d)),
        ("forecasting.bagging", "bagged_candidate_forecast", lambda: [series(524288 // d), 12, 2, 512, 24, 12, 7, 0],
         "n = %d, candidate 2, 512 bags" % (524288 // d)),
        ("forecasting.origin_select", "crn_origin_select", lambda: [series(100000 // d), 12, 64],
         "n = %d, 64 origins" % (100000 // d)),
        ("forecasting.origin_select", "tournament_gated_select", lambda: [series(1000000 // d), 12, 64, 0.05],
         "n = %d, 64 origins" % (1000000 // d)),
        ("forecasting.pool", "pool_holdout_forecast", lambda: [series(100000 // d), series(100000 // d), 12, 12, 1, 0],
         "n = %d, period 12" % (100000 // d)),
    ]
    with tempfile.TemporaryDirectory() as tmp:
        sock = os.path.join(tmp, "w.sock")
        proc = subprocess.Popen([worker, "--server", sock])
        try:
            for _ in range(200):
                s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
                try:
                    s.connect(sock)
                    break
                except (ConnectionRefusedError, FileNotFoundError):
                    s.close()  # bound before it listens, or not bound yet
                    time.sleep(0.05)
            frame(s)
            print("| call | size | answer | seconds |")
            print("|---|---|---|---|")
            for module, function, args, size in cases:
                secs, reply = call(s, module, function, args())
                print("| `%s` | %s | %s | %.1f |" % (function, size, status(reply), secs), flush=True)
            s.close()
        finally:
            proc.terminate()
            proc.wait()


if __name__ == "__main__":
    main()
