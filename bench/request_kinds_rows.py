#!/usr/bin/env python3
"""The request kinds around library calls, one hostile request each, on fresh
workers: the CPU time each takes against the budget's yardstick run just
before it, the peak resident set it reaches over what the worker held before
it, and what came back.

    /usr/bin/python3 bench/request_kinds_rows.py BUILD_DIR [ROW ...]

BUILD_DIR holds the workers (a Release tree). Rows are named by the keys of
ROWS below; none named runs them all. CPU is the worker's (all threads, from
/proc/<pid>/stat) over the one request; the peak is VmHWM after writing 5 to
clear_refs just before the request, less VmRSS then. Needs NumPy."""
import json
import os
import statistics
import subprocess
import sys
import tempfile
import time

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import peer  # noqa: E402

TICK = os.sysconf("SC_CLK_TCK")


class Worker(peer.Worker):
    def __init__(self, build_dir, build, env=None):
        self.dir = tempfile.mkdtemp(prefix="vorn-rows-")
        self.path = os.path.join(self.dir, "w.sock")
        e = dict(os.environ)
        e.update(env or {})
        super().__init__(os.path.join(build_dir, "worker_" + build), self.path, env=e, stderr=subprocess.DEVNULL)

    def cpu(self):
        with open("/proc/%d/stat" % self.proc.pid) as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / TICK

    def status(self, key):
        with open("/proc/%d/status" % self.proc.pid) as f:
            for line in f:
                if line.startswith(key + ":"):
                    return int(line.split()[1]) * 1024
        return 0

    def measured(self, text):
        """(reply, CPU seconds, peak bytes over the resident set before, resident set before)."""
        with open("/proc/%d/clear_refs" % self.proc.pid, "w") as f:
            f.write("5")
        before = self.status("VmRSS")
        c0 = self.cpu()
        reply = self.ask(text)
        return reply, self.cpu() - c0, self.status("VmHWM") - before, before

    def close(self):
        try:
            self.ask('{"type":"shutdown"}')
        except Exception:
            pass
        self.s.close()
        self.proc.kill()
        self.proc.wait()


def yardstick(build_dir):
    w = Worker(build_dir, "s003")
    req = ('{"type":"library_execute","module":"convex","function":"gradient_descent","args":[[%s],0.0001,'
           '2147483647,0,1]}' % ",".join(["0.5"] * 200_000))
    _, cpu, _, _ = w.measured(req)
    w.close()
    return cpu


def lib(module, function, args_text):
    return '{"type":"library_execute","module":"%s","function":"%s","args":[%s]}' % (module, function, args_text)


def open_text(name, value_text):
    return '{"type":"dataset_open","name":"%s","value":%s}' % (name, value_text)


def rows_text(rows):
    return "[" + ",".join("[" + ",".join(r) + "]" for r in rows) + "]"


def table_abv():
    rng = np.random.default_rng(5)
    a = rng.integers(0, 1_000_000, size=1_000_000)
    b = rng.integers(0, 1_000, size=1_000_000)
    v = np.round(rng.random(1_000_000), 4)
    return "[" + ",".join("[%d,%d,%s]" % (x, y, repr(float(z))) for x, y, z in zip(a, b, v)) + "]"


def short(reply):
    r = reply[:160]
    return r + ("... (%d bytes)" % len(reply) if len(reply) > 160 else "")


# Each row: (build, setup requests, the measured request, env); a callable
# gives them lazily.
def row_window():
    rng = np.random.default_rng(1)
    rows = ",".join("[%d,%d,%d]" % (x, y, z) for x, y, z in rng.integers(0, 1000, size=(20_000, 3)))
    ops = [{"op": "window", "fn": "framed", "preceding": 19999, "order_by": ["a"], "agg": "sum", "value": "v",
            "as": "w%d" % i} for i in range(63)] + [{"op": "limit", "count": 1}]
    return "s021", [], ('{"type":"query_execute","columns":["a","b","v"],"rows":[%s],"ops":%s}'
                        % (rows, json.dumps(ops))), {}


def row_sort():
    ops = [{"op": "sort", "by": ["a", "b"]}] * 63 + [{"op": "limit", "count": 1}]
    return "s021", [open_text("t", table_abv())], (
        '{"type":"query_execute","dataset":"ds_1","columns":["a","b","v"],"ops":%s}' % json.dumps(ops)), {}


def aggs(value, names):
    return [{"agg": n, "value": value} for n in names]


def row_median_a():
    ops = [{"op": "aggregate", "by": "a", "aggs": aggs("v", ["median"] * 32)}, {"op": "limit", "count": 1}]
    return "s021", [open_text("t", table_abv())], (
        '{"type":"query_execute","dataset":"ds_1","columns":["a","b","v"],"ops":%s}' % json.dumps(ops)), {}


def row_median_wide():
    cols = ["c%d" % i for i in range(28)]
    zeros = "," + ",".join(["0"] * 27)
    text = "[" + ",".join("[%d%s]" % (i, zeros) for i in range(1_000_000)) + "]"
    ops = [{"op": "aggregate", "by": "c0", "aggs": aggs("c1", ["median"] * 32)}, {"op": "limit", "count": 1}]
    return "s021", [open_text("t", text)], (
        '{"type":"query_execute","dataset":"ds_1","columns":%s,"ops":%s}' % (json.dumps(cols), json.dumps(ops))), {}


def row_every_agg():
    text = "[" + ",".join("[%d,%d]" % (i, i % 7) for i in range(1_000_000)) + "]"
    ops = [{"op": "aggregate", "by": "i",
            "aggs": aggs("k", ["sum", "avg", "min", "max", "count", "var", "std", "median"])}]
    return "s021", [open_text("t", text)], (
        '{"type":"query_execute","dataset":"ds_1","columns":["i","k"],"ops":%s}' % json.dumps(ops)), {}


def row_mat_mul_ref():
    return "s012", [open_text("m", "[" + ",".join(["[0]"] * 14_000_000) + "]")], (
        '{"type":"batch_execute","requests":[{"module":"kalman","function":"mat_mul","args":["@ds_1","@ds_1"]}]}'), {}


def row_outcome_refs():
    zeros = "[" + ",".join(["0"] * 30_000_000) + "]"
    refs = ",".join('"@ds_%d"' % i for i in range(1, 8))
    return "s003", [open_text("z%d" % i, zeros) for i in range(7)], (
        '{"type":"batch_execute","requests":[{"module":"contest_strategy","function":"outcome_distribution",'
        '"args":[%s,3,[],4,1,0]}]}' % refs), {}


def row_did_refs():
    zeros = "[" + ",".join(["0"] * 30_000_000) + "]"
    return "s002", [open_text("z", zeros)], (
        '{"type":"pipeline_execute","nodes":[{"module":"causal","function":"diff_in_diff",'
        '"args":["@ds_1","@ds_1","@ds_1","@ds_1"]}]}'), {}


def row_matmul_backstop():
    m = "[" + ",".join(["[" + ",".join(["1.5"] * 1500) + "]"] * 1500) + "]"
    return "s012", [], lib("kalman", "mat_mul", m + "," + m), {"VORN_CPU_BACKSTOP_MS": "200"}


def row_pareto(n):
    def make():
        z = "[" + ",".join(["0"] * n) + "]"
        return "s009", [], lib("game_theory", "pareto_optimal_outcomes", z + "," + z), {}
    return make


def run_row(build_dir, name, make):
    build, setup, text, env = make()
    yard = yardstick(build_dir)
    w = Worker(build_dir, build, env)
    try:
        for s in setup:
            r = w.ask(s)
            if '"error"' in r[:20]:
                print("  setup failed:", short(r))
        reply, cpu, peak, before = w.measured(text)
        print("%-18s %-5s request %9d B  CPU %7.2fs  %5.2fx (yardstick %.2fs)  peak +%6.0f MB (held %6.0f MB)  %s"
              % (name, build, len(text), cpu, cpu / yard, yard, peak / 2**20, before / 2**20, short(reply)),
              flush=True)
        if name == "mat_mul_ref":
            time.sleep(0.5)
            print("%-18s idle VmRSS after it, dataset open: %.0f MB; dataset_list: %s" % (
                "", w.status("VmRSS") / 2**20, short(w.ask('{"type":"dataset_list"}'))))
    finally:
        w.close()


def pings(build_dir):
    """The median ping round trip on a fresh worker, and on one after a 98 MB mat_scale: both alive at once,
    their pings sent in turns of 100, so that the machine's load weighs on both alike."""
    fresh = Worker(build_dir, "s012")
    after = Worker(build_dir, "s012")
    m = "[" + ",".join(["[" + ",".join(["1.5"] * 1000) + "]"] * 24_500) + "]"
    after.ask(lib("kalman", "mat_scale", m + ",2.0"))
    times = {id(fresh): [], id(after): []}
    for _ in range(20):
        for w in (fresh, after):
            for _ in range(100):
                s = time.perf_counter()
                w.ask('{"type":"ping"}')
                times[id(w)].append(time.perf_counter() - s)
    fresh.close()
    after.close()
    f, a = statistics.median(times[id(fresh)]), statistics.median(times[id(after)])
    print("%-18s fresh worker %.1f us, after a %d MB mat_scale %.1f us (%.2fx), 2,000 pings each in turns" % (
        "pings", f * 1e6, len(m) // 1_000_000, a * 1e6, a / f), flush=True)


ROWS = {
    "window": row_window,
    "sort": row_sort,
    "median_a": row_median_a,
    "median_wide": row_median_wide,
    "every_agg": row_every_agg,
    "mat_mul_ref": row_mat_mul_ref,
    "outcome_refs": row_outcome_refs,
    "did_refs": row_did_refs,
    "matmul_backstop": row_matmul_backstop,
    "pareto_771": row_pareto(13_421_771),
    "pareto_772": row_pareto(13_421_772),
    "pareto_773": row_pareto(13_421_773),
}


def main():
    build_dir = sys.argv[1]
    names = sys.argv[2:] or list(ROWS) + ["pings"]
    for name in names:
        if name == "pings":
            pings(build_dir)
        else:
            run_row(build_dir, name, ROWS[name])


if __name__ == "__main__":
    main()
