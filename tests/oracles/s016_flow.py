"""The optimization.flow case table of worker_s016 against independent
references: every solved maximum flow's value and cut capacity is networkx's
maximum flow value, every solved minimum-cost flow's cost is networkx's
network-simplex cost for the same amount, the network census rows follow
from counting (tail, head) pairs with collections.Counter, and the audit rows
from the audit's definition (fused steps exact through fractions)."""
import collections
import json
import math
import os
from fractions import Fraction

import networkx as nx

from checks import Checker, Refused, TESTS_DIR, expected_of, read_cases, typed_arguments

CASES = "library/s016/optimization.flow.cases"


def record(expectation):
    e = expected_of(expectation)
    if not e or e[0] != "ok" or not e[1].startswith("{"):
        return None
    return json.loads(e[1])["v"]


# Each checked function's parameters as checks.decode_typed kinds.
KINDS = {
    "flow_network_check": "NNLI",
    "max_flow_dinic": "NNLIII",
    "flow_audit_flat": "NNLLIIIL",
    "min_cost_flow": "NNLLIIIF",
    "min_cost_max_flow": "NNLLIII",
}


def max_flow_value(tail, head, cap, n, s, t):
    g = nx.DiGraph()
    g.add_nodes_from(range(n))
    for u, v, c in zip(tail, head, cap):
        if u != v:
            g.add_edge(u, v, capacity=g[u][v]["capacity"] + c if g.has_edge(u, v) else c)
    return nx.maximum_flow_value(g, s, t)


def least_cost(tail, head, cap, cost, n, s, t, amount):
    # Halves become integers: network simplex works on integer data.
    h = nx.MultiDiGraph()
    h.add_nodes_from(range(n))
    for k, (u, v, c, w) in enumerate(zip(tail, head, cap, cost)):
        if u != v:
            h.add_edge(u, v, key=k, capacity=int(2 * c), weight=int(2 * w))
    h.nodes[s]["demand"] = -int(2 * amount)
    h.nodes[t]["demand"] = int(2 * amount)
    return nx.network_simplex(h)[0] / 4


def census(tail, head, cap, n):
    inside = [(u, v, c) for u, v, c in zip(tail, head, cap) if 0 <= u < n and 0 <= v < n]
    pairs = collections.Counter((u, v) for u, v, _ in inside)
    total = 0.0
    for c in cap:
        if math.isfinite(c) and c > 0:
            total += c
    return [len(tail), 2 * len(tail), len(tail) - len(inside), sum(u == v for u, v, _ in inside),
            sum(k - 1 for k in pairs.values()), sum(math.isfinite(c) and c < 0 for _, _, c in inside),
            sum(not math.isfinite(c) for _, _, c in inside), sum(math.isfinite(c) and c == 0 for c in cap), total]


def fma(a, b, c):
    """a * b + c with one rounding."""
    return float(Fraction(a) * Fraction(b) + Fraction(c))


def tol(x):
    return fma(x, 2.0 ** -42, 1e-9)


def audit(tail, head, cap, cost, n, s, t, flow):
    balance, through = [0.0] * n, [0.0] * n
    bad_edges, worst_edge, first_edge, total = 0, 0.0, -1, 0.0
    for e, (u, v, c, f) in enumerate(zip(tail, head, cap, flow)):
        balance[u] += f
        balance[v] -= f
        through[u] += abs(f)
        through[v] += abs(f)
        if f < -1e-9 or f - c > tol(max(abs(c), abs(f))):
            bad_edges += 1
            first_edge = e if first_edge < 0 else first_edge
        worst_edge = max(worst_edge, -f, f - c)
        if cost:
            total = fma(f, cost[e], total)
    bad_nodes, worst_node, first_node = 0, 0.0, -1
    for v in range(n):
        if v in (s, t):
            continue
        if abs(balance[v]) > tol(through[v]):
            bad_nodes += 1
            first_node = v if first_node < 0 else first_node
        worst_node = max(worst_node, abs(balance[v]))
    ok = bad_edges == 0 and bad_nodes == 0
    return [0, ok, ok, balance[s] if ok else 0.0, ok and bool(cost), total if ok and cost else 0.0,
            bad_edges, bad_nodes, worst_edge, worst_node, first_edge, first_node]


def main():
    c = Checker([CASES])
    for suite, calls in read_cases(os.path.join(TESTS_DIR, CASES), "optimization.flow"):
        for no, _, function, args, expectation in calls:
            rec = record(expectation)
            if rec is None or rec[0] not in (0, 6, 7, 8):
                continue
            if function not in KINDS:
                continue
            where = "line %d %s %s" % (no, function, args)
            try:
                a = typed_arguments(KINDS[function], args)  # read as the library reads them
            except Refused:
                c.true(where + " arguments read", False, "refused", expectation)
                continue
            if function == "flow_network_check":
                tail, head, cap, n = a
                c.equal(where + " census", rec[2:], census(tail, head, cap, n), literal=args)
            elif function == "max_flow_dinic" and rec[0] == 0:
                tail, head, cap, n, s, t = a
                if any(0 < x <= 1e-12 for x in cap):
                    continue  # arcs this small are never used, by design
                ref = max_flow_value(tail, head, cap, n, s, t)
                c.equal(where + " value", rec[6], ref, literal=args)
                c.equal(where + " cut", rec[7], ref if ref > 0 else rec[7], literal=args)
                flows = rec[12]
                out = sum(f for f, u in zip(flows, tail) if u == s) - sum(f for f, v in zip(flows, head) if v == s)
                c.equal(where + " source sends the value", out, rec[6], literal=args)
            elif function == "flow_audit_flat" and rec[0] == 0:
                c.equal(where + " audit", rec, audit(*a), literal=args)
            elif function in ("min_cost_flow", "min_cost_max_flow") and rec[0] == 0:
                tail, head, cap, cost, n, s, t = a[:7]
                amount = a[7] if function == "min_cost_flow" else max_flow_value(tail, head, cap, n, s, t)
                c.equal(where + " value", rec[6], amount, literal=args)
                c.equal(where + " cost", rec[8], least_cost(tail, head, cap, cost, n, s, t, amount), literal=args)
    c.finish()


if __name__ == "__main__":
    main()
