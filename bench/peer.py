"""Helpers shared by the scripts that time a peer library beside a Vorn
benchmark binary: the median wall time of a call, the command line every
such script takes (the binary, then an optional --reps N), and a client for
the scripts that time whole requests through a worker's socket."""

import json
import os
import socket
import statistics
import struct
import subprocess
import sys
import time


def median_time(fn, reps):
    times = []
    for _ in range(reps):
        t = time.perf_counter()
        fn()
        times.append(time.perf_counter() - t)
    return statistics.median(times)


def binary_and_reps(default_reps):
    """(binary, reps) from sys.argv, or None when the binary is missing."""
    if len(sys.argv) < 2:
        return None
    reps = int(sys.argv[sys.argv.index("--reps") + 1]) if "--reps" in sys.argv else default_reps
    return sys.argv[1], reps


class Worker:
    """A worker started with --server on a Unix socket; ask() sends one
    request frame and returns the reply text."""
    def __init__(self, binary, sock_path, env=None):
        self.proc = subprocess.Popen([binary, "--server", sock_path], stdout=subprocess.DEVNULL, env=env)
        for _ in range(2000):
            if os.path.exists(sock_path):
                break
            time.sleep(0.005)
        self.s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.s.connect(sock_path)
        self.read()  # banner

    def read(self):
        n = struct.unpack(">I", self._exact(4))[0]
        return self._exact(n).decode()

    def _exact(self, n):
        buf = bytearray()
        while len(buf) < n:
            chunk = self.s.recv(min(n - len(buf), 1 << 22))
            if not chunk:
                raise RuntimeError("worker closed the connection")
            buf += chunk
        return bytes(buf)

    def ask(self, text):
        data = text.encode()
        self.s.sendall(struct.pack(">I", len(data)) + data)
        return self.read()

    def close(self):
        self.s.close()
        self.proc.kill()
        self.proc.wait()


def request(function, module, args):
    """A library_execute request text."""
    return json.dumps({"type": "library_execute", "module": module, "function": function, "args": args},
                      separators=(",", ":"))
