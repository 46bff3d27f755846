#!/usr/bin/python3
"""causal_inference.dag of worker_s002 against networkx: every successful
answer of tests/library/s002/causal_inference.dag.cases is checked with
networkx's own graph algorithms (acyclicity by find_cycle, topological
order, cycle edges, degrees, descendants, ancestors, d-separation, the
backdoor criterion and the minimality of the adjustment sets found)."""
import json
import os
import sys

import networkx as nx

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from checks import Checker, TESTS_DIR, expected_of, read_cases, typed_arguments  # noqa: E402

CASES = os.path.join(TESTS_DIR, "library", "s002", "causal_inference.dag.cases")
# The parameters' kinds (checks.decode_typed): the edge lists and the node
# sets List[Int], the node count and the nodes Int.
KINDS = {"dag_validate": "NNI", "d_separated": "NNINNN", "backdoor_check": "NNIIIN",
         "backdoor_minimal_set": "NNIIIN", "dag_descendants": "NNII", "dag_ancestors": "NNII"}


def graph(src, dst, n):
    g = nx.MultiDiGraph()
    g.add_nodes_from(range(n))
    g.add_edges_from(zip(src, dst))
    return nx.DiGraph(g), g


def separated(g, x, y, z):
    if not x or not y:
        return True
    test = getattr(nx, "is_d_separator", None) or nx.d_separated
    return test(g, set(x), set(y), set(z))


def has_cycle(mg):
    try:
        nx.find_cycle(mg)
        return True
    except nx.NetworkXNoCycle:
        return False


def backdoor_graph(g, t):
    b = g.copy()
    b.remove_edges_from(list(g.out_edges(t)))
    return b


def check(c, where, function, args, v):
    src, dst, n = args[0], args[1], args[2]
    g, mg = graph(src, dst, n)
    if function == "dag_validate":
        if v[0] not in (340, 345):
            return
        c.equal(where + " acyclic", v[3], not has_cycle(mg), literal="")
        c.equal(where + " in-degrees", v[10], [mg.in_degree(i) for i in range(n)], literal="")
        c.equal(where + " out-degrees", v[11], [mg.out_degree(i) for i in range(n)], literal="")
        c.equal(where + " self-loops", v[6], nx.number_of_selfloops(mg), literal="")
        c.equal(where + " duplicates", v[7], mg.number_of_edges() - len(set(zip(src, dst))), literal="")
        if v[0] == 340:
            pos = {u: i for i, u in enumerate(v[9])}
            ok = sorted(v[9]) == list(range(n)) and all(pos[a] < pos[b] for a, b in zip(src, dst))
            c.true(where + " topological order", ok, v[9], "an order of networkx's DAG")
        else:
            a, b = v[4], v[5]
            on_cycle = mg.has_edge(a, b) and (a == b or nx.has_path(g, b, a))
            c.true(where + " cycle edge", on_cycle, (a, b), "an edge on a cycle (networkx)")
    elif function in ("dag_descendants", "dag_ancestors"):
        node = args[3]
        if not v:
            c.true(where + " empty only for bad input", not (0 <= node < n) or len(src) != len(dst), v, [])
            return
        f = nx.descendants if function == "dag_descendants" else nx.ancestors
        c.equal(where, v, sorted(f(g, node) | {node}), literal="")
    elif function == "d_separated":
        if v[0] != 340:
            return
        x, y, z = args[3], args[4], args[5]
        c.equal(where + " separated", v[1], separated(g, x, y, z), literal="")
        path = v[4]
        ok = not path or (path[0] in x and path[-1] in y and
                          all(g.has_edge(a, b) or g.has_edge(b, a) for a, b in zip(path, path[1:])))
        c.true(where + " path", ok, path, "a path of the skeleton from X to Y")
    elif function == "backdoor_check":
        if v[0] not in (340, 347):
            return
        t, o, z = args[3], args[4], args[5]
        desc = nx.descendants(g, t) | {t}
        c.equal(where + " descendants in set", v[4], sum(m in desc for m in z), literal="")
        c.equal(where + " blocked", v[3], separated(backdoor_graph(g, t), [t], [o], z), literal="")
    elif function == "backdoor_minimal_set":
        t, o, cand = args[3], args[4], args[5]
        b = backdoor_graph(g, t)
        desc = nx.descendants(g, t) | {t}
        anc = nx.ancestors(g, t) | nx.ancestors(g, o) | {t, o}
        usable = [m for m in cand if m not in desc and m != o and m in anc]
        if v[0] == 347:
            c.equal(where + " no set", separated(b, [t], [o], usable), False, literal="")
        elif v[0] == 340:
            s = v[3]
            c.true(where + " criterion", not (set(s) & desc) and separated(b, [t], [o], s), s, "a backdoor set")
            c.true(where + " minimal", all(not separated(b, [t], [o], [m for m in s if m != d]) for d in s), s,
                   "no member can be dropped")


def main():
    c = Checker()
    for suite, calls in read_cases(CASES, "causal_inference.dag"):
        for no, mod, function, args_text, expectation in calls:
            e = expected_of(expectation)
            if not e or e[0] != "ok":
                continue
            value = json.loads(e[1])
            v = value["v"] if isinstance(value, dict) else value
            args = typed_arguments(KINDS[function], args_text)
            check(c, "line %d %s" % (no, function), function, args, v)
    c.finish()


if __name__ == "__main__":
    main()
