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
from collections import defaultdict


def parse_cores(s):
    """The CPUs a list such as "0-2,7" names."""
    out = set()
    for part in s.split(","):
        lo, _, hi = part.partition("-")
        out.update(range(int(lo), int(hi or lo) + 1))
    return out


def median_time(fn, reps):
    times = []
    for _ in range(reps):
        t = time.perf_counter()
        fn()
        times.append(time.perf_counter() - t)
    return statistics.median(times)


_UNIT = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}


def alternate(binary, rounds, peer_round, key_of, peer_key=lambda k: k, env=None, warmup=0.3, field="real_time"):
    """Times both sides in alternating rounds, so that a drift of the
    machine's speed during the run falls on both alike. peer_round() times
    every peer case once and returns {key: seconds}; it runs once untimed
    first. Each round then runs it, then the bench binary once (one
    repetition of every case, after `warmup` seconds of warm-up runs);
    key_of(run_name) gives a case's key, or None to leave it out, and
    peer_key(key) the key of the peer case it is set against. Returns
    {key: (ours, peer, ratio)} for every key of either side: the medians
    over the rounds of each side's time and of the ratio ours / peer within
    a round (None where a side has no time). field names the bench's time
    to take ("real_time", or "cpu_time" beside a peer timed in CPU time)."""
    peer_round()
    ours_t, peer_t, ratio_t = defaultdict(list), defaultdict(list), defaultdict(list)
    for _ in range(rounds):
        peer = peer_round()
        out = subprocess.run([binary, "--benchmark_format=json", "--benchmark_repetitions=1",
                              "--benchmark_min_warmup_time=%g" % warmup],
                             check=True, capture_output=True, text=True, env=env)
        for k, t in peer.items():
            peer_t[k].append(t)
        for bm in json.loads(out.stdout)["benchmarks"]:
            k = key_of(bm["run_name"])
            if k is None or bm.get("run_type") == "aggregate":
                continue
            t = bm[field] * _UNIT[bm["time_unit"]]
            ours_t[k].append(t)
            if peer_key(k) in peer:
                ratio_t[k].append(t / peer[peer_key(k)])
    med = lambda d, k: statistics.median(d[k]) if d.get(k) else None  # noqa: E731
    return {k: (med(ours_t, k), med(peer_t, peer_key(k)), med(ratio_t, k)) for k in set(ours_t) | set(peer_t)}


def binary_and_reps(default_reps):
    """(binary, reps) from sys.argv, or None when the binary is missing."""
    if len(sys.argv) < 2:
        return None
    reps = int(sys.argv[sys.argv.index("--reps") + 1]) if "--reps" in sys.argv else default_reps
    return sys.argv[1], reps


class Worker:
    """A worker started with --server on a Unix socket; ask() sends one
    request frame and returns the reply text."""
    def __init__(self, binary, sock_path, env=None, stderr=None):
        self.proc = subprocess.Popen([binary, "--server", sock_path], stdout=subprocess.DEVNULL, stderr=stderr,
                                     env=env)
        for _ in range(2000):
            self.s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            try:
                self.s.connect(sock_path)
                break
            except (ConnectionRefusedError, FileNotFoundError):
                self.s.close()  # bound before it listens, or not bound yet
                time.sleep(0.005)
        else:
            raise RuntimeError("%s did not listen on %s" % (binary, sock_path))
        self._view, self._pending = memoryview(bytearray(1 << 16)), b""
        self._big = memoryview(bytearray(0))
        self.read()  # banner

    def read(self):
        """The next reply frame's text. A small frame comes in one receive,
        into a buffer the connection keeps."""
        view, got = self._view, len(self._pending)
        view[:got] = self._pending
        while got < 4:
            got += self._recv_into(view[got:])
        n = int.from_bytes(view[:4], "big") + 4
        if n <= got:
            self._pending = bytes(view[n:got])
            return str(view[4:n], "utf-8")
        # A large frame is received into one buffer the connection keeps
        # (grown to the largest frame yet), and decoded from it once.
        size = n - 4
        if len(self._big) < size:
            self._big = memoryview(bytearray(size))
        big, have = self._big, got - 4
        big[:have] = view[4:got]
        self._pending = b""
        while have < size:
            have += self._recv_into(big[have:size])
        return str(big[:size], "utf-8")

    def _recv_into(self, view):
        r = self.s.recv_into(view)
        if not r:
            raise RuntimeError("worker closed the connection")
        return r

    def ask(self, text):
        data = text.encode() if isinstance(text, str) else text
        if len(data) < (1 << 16):
            self.s.sendall(struct.pack(">I", len(data)) + data)
        else:
            # A long frame goes without joining it to its header: the copy
            # and its fresh pages cost the client ~1 ms a MB.
            self.s.sendall(struct.pack(">I", len(data)))
            self.s.sendall(data)
        return self.read()

    def close(self):
        self.s.close()
        self.proc.kill()
        self.proc.wait()


def request(function, module, args):
    """A library_execute request text."""
    return json.dumps({"type": "library_execute", "module": module, "function": function, "args": args},
                      separators=(",", ":"))
