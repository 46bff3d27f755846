"""Helpers shared by the scripts that time a peer library beside a Vorn
benchmark binary: the median wall time of a call, and the command line
every such script takes (the binary, then an optional --reps N)."""

import statistics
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
