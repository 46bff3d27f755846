"""Independent checks of optimization.scheduling (worker_s016): schedules are
judged by their own feasibility test here, makespans against the optimum of
an exhaustive search over machine orders (job shop, longest paths through
networkx) and of a MILP solved by glpsol (job shop and project), precedence
bounds against networkx's dag_longest_path_length.

Run without arguments it checks the replies written in
tests/library/s016/optimization.scheduling.cases. With --check FILE it checks
the calls a test recorded there, one per line: function, TAB, the args
array, TAB, the reply; it prints one line per call and "checked N".
Only what an optimum determines is compared: makespans, bounds, statuses
that claim optimality or a cycle; never which optimal schedule was chosen.
"""
import itertools
import json
import os
import subprocess
import sys
import tempfile

import networkx as nx

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from checks import Checker, TESTS_DIR, read_cases, split_tokens, typed_reader  # noqa: E402

CASES = "library/s016/optimization.scheduling.cases"
EPS = 1e-9


# ---- Instances --------------------------------------------------------------------


class JobShop:
    def __init__(self, d, m, nj, ops, nm):
        self.d, self.m, self.nj, self.ops, self.nm = d, m, nj, ops, nm
        self.n = len(d)

    def valid(self):
        return (self.nj >= 1 and self.ops >= 1 and self.nm >= 1 and self.n == self.nj * self.ops
                and len(self.m) == self.n and all(x >= 0 and x != float("inf") for x in self.d)
                and all(0 <= k < self.nm for k in self.m))

    def machine_ops(self):
        return [[o for o in range(self.n) if self.m[o] == k] for k in range(self.nm)]


def order_graph(js, orders):
    """Job arcs, the given machine orders and a sink: edge weights are the
    durations of their sources, so the longest path is the makespan."""
    g = nx.DiGraph()
    g.add_node("end")
    for o in range(js.n):
        g.add_edge(o, "end", weight=js.d[o])
        if (o + 1) % js.ops:
            g.add_edge(o, o + 1, weight=js.d[o])
    for seq in orders:
        for a, b in zip(seq, seq[1:]):
            g.add_edge(a, b, weight=js.d[a])
    return g


def order_makespan(js, orders):
    g = order_graph(js, orders)
    if not nx.is_directed_acyclic_graph(g):
        return None
    return nx.dag_longest_path_length(g, weight="weight")


def jobshop_brute_force(js):
    best = None
    for orders in itertools.product(*[itertools.permutations(ops) for ops in js.machine_ops()]):
        ms = order_makespan(js, orders)
        if ms is not None and (best is None or ms < best):
            best = ms
    return best


def run_glpsol(lp_text):
    with tempfile.TemporaryDirectory() as tmp:
        lp, raw = os.path.join(tmp, "m.lp"), os.path.join(tmp, "m.raw")
        with open(lp, "w") as f:
            f.write(lp_text)
        subprocess.run(["glpsol", "--lp", lp, "-w", raw], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                       check=True)
        with open(raw) as f:
            for line in f:
                parts = line.split()
                if parts[:2] == ["s", "mip"]:  # s mip rows cols status objective
                    if parts[4] != "o":
                        raise RuntimeError("glpsol: no optimum (%s)" % parts[4])
                    return float(parts[5])
                if parts[:2] == ["s", "bas"]:  # no binaries: s bas rows cols primal dual objective
                    if parts[4:6] != ["f", "f"]:
                        raise RuntimeError("glpsol: no optimum (%s)" % parts[4:6])
                    return float(parts[6])
    raise RuntimeError("glpsol: no solution line")


def jobshop_milp(js):
    """Disjunctive model: one order variable per pair sharing a machine."""
    big = sum(js.d) + 1
    rows, binaries = [], []
    for o in range(js.n):
        rows.append("e%d: C - s%d >= %r" % (o, o, js.d[o]))
        if (o + 1) % js.ops:
            rows.append("p%d: s%d - s%d >= %r" % (o, o + 1, o, js.d[o]))
    for ops in js.machine_ops():
        for a, b in itertools.combinations(ops, 2):
            y = "y%d_%d" % (a, b)
            binaries.append(y)
            rows.append("a%s: s%d - s%d + %r %s >= %r" % (y, a, b, big, y, js.d[b]))
            rows.append("b%s: s%d - s%d - %r %s >= %r" % (y, b, a, big, y, js.d[a] - big))
    text = "Minimize\n obj: C\nSubject To\n" + "".join(" %s\n" % r for r in rows)
    if binaries:
        text += "Binary\n" + "".join(" %s\n" % y for y in binaries)
    return run_glpsol(text + "End\n")


def jobshop_feasible(js, starts, eps=EPS):
    if len(starts) != js.n or any(not (s >= 0 and s != float("inf")) for s in starts):
        return False
    for o in range(js.n - 1):
        if (o + 1) % js.ops and starts[o + 1] < starts[o] + js.d[o] - eps:
            return False
    for ops in js.machine_ops():
        # In order of start, each operation begins once every earlier one has ended.
        latest_end = None
        for s, e in sorted((starts[o], starts[o] + js.d[o]) for o in ops if js.d[o] > 0):
            if latest_end is not None and s < latest_end - eps:
                return False
            latest_end = e if latest_end is None else max(latest_end, e)
    return True


class Project:
    def __init__(self, d, q, c, pred, succ, n, r):
        self.d, self.q, self.c, self.pred, self.succ, self.n, self.r = d, q, c, pred, succ, n, r

    def precedence_graph(self):
        g = nx.DiGraph()
        g.add_node("end")
        for a in range(self.n):
            g.add_edge(a, "end", weight=self.d[a])
        for p, s in zip(self.pred, self.succ):
            g.add_edge(p, s, weight=self.d[p])
        return g

    def demand(self, a, r):
        return self.q[a * self.r + r]


def project_longest_path(pj):
    g = pj.precedence_graph()
    if not nx.is_directed_acyclic_graph(g):
        return None
    return nx.dag_longest_path_length(g, weight="weight")


def project_milp(pj):
    """Time-indexed model over integer durations: x[a,t] = 1 when a starts at t."""
    horizon = int(sum(pj.d))
    times = range(horizon + 1)
    start = {a: " + ".join("%d x%d_%d" % (t, a, t) for t in times) for a in range(pj.n)}
    rows = []
    for a in range(pj.n):
        rows.append("one%d: %s = 1" % (a, " + ".join("x%d_%d" % (a, t) for t in times)))
        rows.append("end%d: C - %s >= %r" % (a, start[a].replace(" + ", " - "), pj.d[a]))
    for i, (p, s) in enumerate(zip(pj.pred, pj.succ)):
        rows.append("p%d: %s - %s >= %r" % (i, start[s], start[p].replace(" + ", " - "), pj.d[p]))
    for t in range(horizon):
        for r in range(pj.r):
            terms = ["%r x%d_%d" % (pj.demand(a, r), a, u) for a in range(pj.n) if pj.d[a] > 0 and pj.demand(a, r) > 0
                     for u in range(max(0, t - int(pj.d[a]) + 1), t + 1)]
            if terms:
                rows.append("r%d_%d: %s <= %r" % (t, r, " + ".join(terms), pj.c[r]))
    text = "Minimize\n obj: C\nSubject To\n" + "".join(" %s\n" % r for r in rows)
    text += "Binary\n" + "".join(" x%d_%d\n" % (a, t) for a in range(pj.n) for t in times)
    return run_glpsol(text + "End\n")


def project_feasible(pj, starts, eps=EPS):
    if len(starts) != pj.n or any(not (s >= 0 and s != float("inf")) for s in starts):
        return False
    for p, s in zip(pj.pred, pj.succ):
        if starts[s] < starts[p] + pj.d[p] - eps:
            return False
    for j in range(pj.n):
        if pj.d[j] <= 0:
            continue
        t = starts[j]
        for r in range(pj.r):
            use = sum(pj.demand(a, r) for a in range(pj.n)
                      if pj.d[a] > 0 and starts[a] <= t + eps and t < starts[a] + pj.d[a] - eps)
            if use > pj.c[r] + eps:
                return False
    return True


# ---- Checks per call ------------------------------------------------------------------


# The arguments as the binder reads them.
floats, ints, an_int = (typed_reader(k) for k in "LNI")


def jobshop_of(tokens):
    return JobShop(floats(tokens[0]), ints(tokens[1]), an_int(tokens[2]), an_int(tokens[3]),
                   an_int(tokens[4]))


def project_of(tokens):
    return Project(floats(tokens[0]), floats(tokens[1]), floats(tokens[2]), ints(tokens[3]), ints(tokens[4]),
                   an_int(tokens[5]), an_int(tokens[6]))


SMALL_ORDERS = 50000  # machine-order combinations an exhaustive search may try


def small_jobshop(js):
    combos = 1
    for ops in js.machine_ops():
        for k in range(2, len(ops) + 1):
            combos *= k
    return js.valid() and combos <= SMALL_ORDERS and all(x == int(x) for x in js.d)


_optima = {}


def jobshop_optimum(c, where, js):
    key = ("js", tuple(js.d), tuple(js.m), js.nj, js.ops, js.nm)
    if key not in _optima:
        brute, milp = jobshop_brute_force(js), jobshop_milp(js)
        c.true(where + " exhaustive search and glpsol agree", abs(brute - milp) <= 1e-6, brute, milp)
        _optima[key] = brute
    return _optima[key]


def project_optimum(pj):
    key = ("rc", tuple(pj.d), tuple(pj.q), tuple(pj.c), tuple(pj.pred), tuple(pj.succ), pj.n, pj.r)
    if key not in _optima:
        _optima[key] = project_milp(pj)
    return _optima[key]


def verdict_agrees(status, feasible, instance, starts):
    """A passed audit is feasible within 1e-9; a failed one is infeasible
    even within 1e-11 (the audits' own tolerances are near 2e-13)."""
    if status == 0:
        return feasible(instance, starts)
    return not feasible(instance, starts, 1e-11)


def check_call(c, where, function, args, v):
    """Checks one {"result":...} record value v of the call."""
    tokens = split_tokens(args)
    status = v[0]
    if function == "jobshop_bound_flat" and status == 0:
        js = jobshop_of(tokens)
        loads = [sum(js.d[o] for o in ops) for ops in js.machine_ops()]
        jobs = [sum(js.d[j * js.ops:(j + 1) * js.ops]) for j in range(js.nj)]
        c.true(where + " bound", v[2] == max(max(loads), max(jobs)), v[2], max(max(loads), max(jobs)))
        if small_jobshop(js):
            opt = jobshop_optimum(c, where, js)
            c.true(where + " bound <= optimum", v[2] <= opt + EPS, v[2], opt)
    elif function == "jobshop_verify_flat" and status in (0, 135):
        js = jobshop_of(tokens)
        starts = floats(tokens[5])
        c.true(where + " verdict", verdict_agrees(status, jobshop_feasible, js, starts), status,
               "feasible" if status == 0 else "infeasible")
    elif function == "jobshop_schedule_from_ranks_flat" and status in (130, 131, 133):
        js = jobshop_of(tokens)
        ranks = ints(tokens[5])
        orders = [sorted(ops, key=lambda o: ranks[o]) for ops in js.machine_ops()]
        ms = order_makespan(js, orders)
        if status == 133:
            c.true(where + " cycle", ms is None, ms, "a cycle")
            return
        c.true(where + " makespan", ms is not None and abs(v[4] - ms) <= EPS * max(1, ms), v[4], ms)
        c.true(where + " feasible", jobshop_feasible(js, v[13]), v[13], "feasible")
        c.true(where + " ends", max([s + d for s, d in zip(v[13], js.d)] + [0.0]) == v[4], v[13], v[4])
    elif function == "jobshop_tabu_solve_flat" and status in (130, 131, 132):
        js = jobshop_of(tokens)
        c.true(where + " feasible", jobshop_feasible(js, v[22]), v[22], "feasible")
        c.true(where + " ends", max([s + d for s, d in zip(v[22], js.d)] + [0.0]) == v[4], v[22], v[4])
        if small_jobshop(js):
            opt = jobshop_optimum(c, where, js)
            c.true(where + " never below the optimum", v[4] >= opt - EPS, v[4], opt)
            c.true(where + " bound <= optimum", v[6] <= opt + EPS, v[6], opt)
            if status == 130:
                c.true(where + " optimal when claimed", abs(v[4] - opt) <= EPS, v[4], opt)
    elif function == "rcpsp_bound_flat" and status in (0, 133):
        pj = project_of(tokens)
        lp = project_longest_path(pj)
        if status == 133:
            c.true(where + " cycle", lp is None, lp, "a cycle")
            return
        expect = min(lp, sum(pj.d))
        c.true(where + " precedence bound", lp is not None and abs(v[3] - expect) <= EPS * max(1, expect), v[3],
               expect)
    elif function == "rcpsp_verify_flat" and status in (0, 135) and v[2] != 1:
        pj = project_of(tokens)
        starts = floats(tokens[7])
        c.true(where + " verdict", verdict_agrees(status, project_feasible, pj, starts), status,
               "feasible" if status == 0 else "infeasible")
    elif function == "rcpsp_sgs_solve_flat" and status in (130, 131, 132):
        pj = project_of(tokens)
        c.true(where + " feasible", project_feasible(pj, v[26]), v[26], "feasible")
        c.true(where + " ends", max([s + d for s, d in zip(v[26], pj.d)] + [0.0]) == v[4], v[26], v[4])
        lp = project_longest_path(pj)
        c.true(where + " precedence bound", abs(v[7] - min(lp, sum(pj.d))) <= EPS * max(1, lp), v[7], lp)
        if all(x == int(x) for x in pj.d) and sum(pj.d) <= 40:
            opt = project_optimum(pj)
            c.true(where + " never below the optimum", v[4] >= opt - EPS, v[4], opt)
            c.true(where + " bound <= optimum", v[6] <= opt + EPS, v[6], opt)
            if status == 130:
                c.true(where + " optimal when claimed", abs(v[4] - opt) <= EPS, v[4], opt)


def record_of(reply):
    try:
        value = json.loads(reply)["result"]
    except (ValueError, KeyError, TypeError):
        return None
    return value.get("v") if isinstance(value, dict) else None


def check_cases(c):
    for suite, calls in read_cases(os.path.join(TESTS_DIR, CASES), "optimization.scheduling"):
        for no, _, function, args, expectation in calls:
            if not expectation.startswith("ok {"):
                continue
            v = json.loads(expectation[3:])["v"]
            check_call(c, "%s:%d %s %s" % (os.path.basename(CASES), no, function, args), function, args, v)
    # The instance whose optimum lies above its bound (the tabu rows claim 12).
    js = JobShop([1, 10, 2, 1], [0, 1, 0, 1], 2, 2, 2)
    c.true("optimum above the bound", jobshop_optimum(c, "bound gap instance", js) == 12, js.d, 12)
    pj = Project([1, 1, 1], [2, 2, 2], [3], [], [], 3, 1)
    c.true("project optimum above the bound", project_optimum(pj) == 3, pj.d, 3)


def check_file(path):
    c = Checker()
    with open(path) as f:
        for no, line in enumerate(f, 1):
            function, args, reply = line.rstrip("\n").split("\t")
            v = record_of(reply)
            if v is None:
                c.true("line %d %s: a record" % (no, function), False, reply[:200], "a result record")
                continue
            check_call(c, "line %d %s" % (no, function), function, args, v)
    print("checked %d" % c.count)
    c.finish()


if __name__ == "__main__":
    if len(sys.argv) == 3 and sys.argv[1] == "--check":
        check_file(sys.argv[2])
    checker = Checker()
    check_cases(checker)
    checker.finish()
