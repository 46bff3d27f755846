#!/usr/bin/env python3
"""Model of the formula modules graph_decision, graph_compiler and
graph_algorithms (worker_s010): each formula step by step, fused steps exact
through fractions, e^x and ln the engine's own (simcore).

Run with no arguments: every value of the s010 case files listed below is
derived here and must stand in its file right after its call line; the exit
status is 1 on any mismatch. With --print the derived lines are printed.
"""
import math
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from checks import Checker  # noqa: E402
from simcore import eexp, eln, fma  # noqa: E402


def gmin(a, b):
    return a if a < b else b


def gmax(a, b):
    return a if a > b else b


class Refused(Exception):
    """The module's own refusal; the text is the start of its detail."""


def refuse(reason):
    raise Refused(reason)


def utility(a, b, base, e):
    if base < 0:
        refuse("base must not be negative")
    if base == 0:  # 0^e: 1 for e = 0, 0 above, unbounded below
        return a * b if e == 0 else (a * b) * (0.0 if e > 0 else math.inf)
    return (a * b) * eexp(e * eln(base))


DECISION = {
    "multi_constraint_relax": lambda d, p, s, _a, _b, mix: fma(1 - mix, s, fma(mix, p, d)),
    "flow_augment_amount": lambda r, b: gmin(r, b),
    "dynamic_edge_weight_decay": lambda w, rate, t: eexp((-t) * rate) * w,
    "flow_residual_capacity": lambda c, f: 0.0 if 0 > c - f else c - f,
    "probabilistic_route_score": lambda c, p, pen: fma(1 - probability("success_probability", p), pen, c),
    "temporal_edge_validity": lambda t, a, b: 1.0 if a <= t <= b else 0.0,
    "network_criticality": lambda imp, load, cap: (
        refuse("capacity must not be negative") if cap < 0 else imp if cap == 0 else imp * gmin(1.0, load / cap)),
    "resource_constrained_cost": lambda pc, ec, use, lim, rate: (
        fma(use - lim, rate, ec + pc) if use - lim > 0 else ec + pc),
    "supply_chain_slack": lambda a, lead, buf: (a - lead) - buf,
    "decision_graph_utility": utility,
}

COMPILER = {
    "fusion_benefit_score": lambda _a, _b, u, f: u - f,
    "dead_op_elimination_check": lambda u, s: 1.0 if count("use_count", u) <= 0 and s <= 0 else 0.0,
    "constant_folding_value": lambda f, v: v if f > 0.5 else 0.0,
    "op_reorder_priority": lambda dep, base, users: (
        refuse("(1 + dependency_count)(1 + user_count) must be positive") if (1 + dep) * (1 + users) <= 0
        else base / ((1 + dep) * (1 + users))),
    "common_subexpr_hash": lambda op, a, b: fma(31.0, 31 * op, 31 * a) + b,
    "graph_partition_cost": lambda cut, cost, k: (
        refuse("partition_count must be positive") if k <= 0 else (cost * cut) / k),
    "shape_inference_broadcast": lambda a, b: a if a == b else (b if a == 1 else (a if b == 1 else -1.0)),
    "type_promotion_bits": gmax,
    "kernel_selection_score": lambda t, o, e: (t * o) * e,
    "memory_layout_transform_cost": lambda n, s, t, c: (gmax(s, t) * count("element_count", n)) * c,
}


def _pairs(n, directed):
    s = n * (n - 1)
    return s * 0.5 if directed < 0.5 else s


def probability(name, v):
    if not 0 <= v <= 1:
        refuse("%s must lie in [0, 1], got %r" % (name, v))
    return v


def count(name, v):
    """A node or edge count, refused below 0."""
    if v < 0:
        refuse("%s must not be negative, got %r" % (name, v))
    return v


ALGORITHMS = {
    "dijkstra_relax": lambda du, w, dv: gmin(w + du, dv),
    "bellman_ford_relax": lambda du, w, dv: gmin(w + du, dv),
    "pagerank_update": lambda r, out, d, n: (
        (1 - d) / count("node_count", n) if out <= 0 else (d * r) / out + (1 - d) / count("node_count", n)),
    "betweenness_centrality_norm": lambda raw, n, dr: (
        0.0 if count("node_count", n) <= 2 else raw / (((n - 1) * (n - 2)) * (0.5 if dr < 0.5 else 1))),
    "clustering_coefficient": lambda links, k: 0.0 if k <= 1 else (links + links) / (k * (k - 1)),
    "degree_centrality": lambda k, n: 0.0 if count("node_count", n) <= 1 else k / (n - 1),
    "closeness_centrality": lambda s, n: (
        refuse("distance_sum must not be negative") if s < 0 else 0.0 if count("node_count", n) >= 0 and s == 0
        else (n - 1) / s),
    "eigenvector_centrality_update": lambda s, norm: (
        refuse("norm must not be negative") if norm < 0 else s if norm == 0 else s / norm),
    "modularity_contribution": lambda a, di, dj, m: (
        refuse("edge_count must be positive") if m <= 0 else a - (dj * di) / (m + m)),
    "graph_density": lambda m, n, dr: 0.0 if count("node_count", n) <= 1 else count("edge_count", m) / _pairs(n, dr),
}

# The calls each case file pins to a value (non-finite ones answer
# non_finite_result and are written out in the files by hand).
CALLS = {
    "graph_decision": (DECISION, [
        ("multi_constraint_relax", [10, 4, 8, 99, 99, 0.25]),
        ("multi_constraint_relax", [10, 4, 8, -5, 1e300, 0.25]),
        ("multi_constraint_relax", [10, 4, 8, 0, 0, 1]),
        ("multi_constraint_relax", [0.1, 0.2, 0.3, 0, 0, 0.7]),
        ("multi_constraint_relax", [1, 2, 3, 0, 0, -0.5]),
        ("flow_augment_amount", [5, 3]),
        ("flow_augment_amount", [3, 5]),
        ("flow_residual_capacity", [10, 4]),
        ("flow_residual_capacity", [4, 10]),
        ("dynamic_edge_weight_decay", [10, 0.5, 2]),
        ("dynamic_edge_weight_decay", [2, 0, 5]),
        ("dynamic_edge_weight_decay", [1, 1000, 1]),
        ("dynamic_edge_weight_decay", [3, 0.1, 4]),
        ("dynamic_edge_weight_decay", [3, -0.1, 4]),
        ("probabilistic_route_score", [10, 0.75, 40]),
        ("probabilistic_route_score", [0.1, 0.3, 0.7]),
        ("probabilistic_route_score", [10, 1.5, 40]),
        ("probabilistic_route_score", [10, -0.5, 40]),
        ("temporal_edge_validity", [5, 5, 10]),
        ("temporal_edge_validity", [10, 5, 10]),
        ("temporal_edge_validity", [11, 5, 10]),
        ("temporal_edge_validity", [5, 10, 5]),
        ("network_criticality", [2, 50, 100]),
        ("network_criticality", [2, 150, 100]),
        ("network_criticality", [2, 50, 0]),
        ("network_criticality", [2, 50, -3]),
        ("network_criticality", [2, -50, 100]),
        ("resource_constrained_cost", [10, 5, 12, 10, 3]),
        ("resource_constrained_cost", [10, 5, 8, 10, 3]),
        ("resource_constrained_cost", [10, 5, 10, 10, 3]),
        ("resource_constrained_cost", [0.1, 0.2, 1.3, 1, 0.7]),
        ("supply_chain_slack", [30, 12, 5]),
        ("supply_chain_slack", [1, 12, 5]),
        ("decision_graph_utility", [2, 3, 1, 5]),
        ("decision_graph_utility", [0.5, 100, 0.9, 3]),
        ("decision_graph_utility", [1, 1, 2, 10]),
        ("decision_graph_utility", [1, 1, 0, 0]),
        ("decision_graph_utility", [1, 1, -2, 2]),
        ("decision_graph_utility", [3, 4, 0, 1]),
        ("decision_graph_utility", [3, 4, -7, 1]),
        ("decision_graph_utility", [2, 3, 0.5, 2]),
        ("decision_graph_utility", [2, 3, 7.5, 0]),
        ("decision_graph_utility", [0.8, 50, 0.95, 12.5]),
    ]),
    "graph_compiler": (COMPILER, [
        ("fusion_benefit_score", [1, 2, 10, 4]),
        ("fusion_benefit_score", [7, -3, 10, 4]),
        ("fusion_benefit_score", [1, 2, 4, 10]),
        ("dead_op_elimination_check", [0, 0]),
        ("dead_op_elimination_check", [-1, -5]),
        ("dead_op_elimination_check", [0, -5]),
        ("dead_op_elimination_check", [0, 1]),
        ("dead_op_elimination_check", [1, 0]),
        ("dead_op_elimination_check", [0.001, 0]),
        ("constant_folding_value", [1, 42]),
        ("constant_folding_value", [0.5, 42]),
        ("constant_folding_value", [0.6, -7]),
        ("op_reorder_priority", [1, 12, 2]),
        ("op_reorder_priority", [-1, 12, 2]),
        ("op_reorder_priority", [-3, 12, 0]),
        ("op_reorder_priority", [0, 1, 2]),
        ("op_reorder_priority", [-3, 12, -2]),
        ("common_subexpr_hash", [1, 2, 3]),
        ("common_subexpr_hash", [0.5, 0.25, 0.125]),
        ("common_subexpr_hash", [0.1, 0.2, 0.3]),
        ("common_subexpr_hash", [-4, 7, 1e16]),
        ("graph_partition_cost", [10, 2, 4]),
        ("graph_partition_cost", [10, 2, 0]),
        ("graph_partition_cost", [10, 2, -1]),
        ("graph_partition_cost", [0.1, 0.3, 3]),
        ("shape_inference_broadcast", [3, 3]),
        ("shape_inference_broadcast", [1, 5]),
        ("shape_inference_broadcast", [5, 1]),
        ("shape_inference_broadcast", [1, 1]),
        ("shape_inference_broadcast", [0, 1]),
        ("shape_inference_broadcast", [3, 4]),
        ("type_promotion_bits", [16, 32]),
        ("type_promotion_bits", [32, 16]),
        ("kernel_selection_score", [2, 3, 4]),
        ("kernel_selection_score", [0.1, 0.2, 0.3]),
        ("memory_layout_transform_cost", [1000, 2, 3, 0.5]),
        ("memory_layout_transform_cost", [1000, 3, 2, 0.1]),
        ("memory_layout_transform_cost", [-1, 3, 2, 0.1]),
    ]),
    "graph_algorithms": (ALGORITHMS, [
        ("dijkstra_relax", [5, 3, 10]),
        ("dijkstra_relax", [5, 7, 10]),
        ("dijkstra_relax", [5, 5, 10]),
        ("dijkstra_relax", [0.1, 0.2, 0.3]),
        ("bellman_ford_relax", [5, -3, 4]),
        ("bellman_ford_relax", [5, 3, 4]),
        ("pagerank_update", [0.4, 2, 0.5, 4]),
        ("pagerank_update", [0.4, -1, 0.5, 4]),
        ("pagerank_update", [0.4, 0, 0.5, 4]),
        ("pagerank_update", [0.3, 3, 0.85, 7]),
        ("pagerank_update", [0.4, 2, 0.5, -1]),
        ("betweenness_centrality_norm", [12, 5, 0]),
        ("betweenness_centrality_norm", [12, 5, 1]),
        ("betweenness_centrality_norm", [12, 5, 0.5]),
        ("betweenness_centrality_norm", [12, 3, 0]),
        ("betweenness_centrality_norm", [12, 2, 0]),
        ("betweenness_centrality_norm", [7, 4.5, 0]),
        ("betweenness_centrality_norm", [12, -1, 0]),
        ("clustering_coefficient", [3, 4]),
        ("clustering_coefficient", [3, 1]),
        ("clustering_coefficient", [1, 3]),
        ("degree_centrality", [3, 4]),
        ("degree_centrality", [3, 1]),
        ("degree_centrality", [2, 7]),
        ("degree_centrality", [2, -1e300]),
        ("closeness_centrality", [8, 5]),
        ("closeness_centrality", [0, 5]),
        ("closeness_centrality", [-2, 5]),
        ("closeness_centrality", [8, -1]),
        ("eigenvector_centrality_update", [3, 4]),
        ("eigenvector_centrality_update", [3, 0]),
        ("modularity_contribution", [1, 3, 2, 10]),
        ("modularity_contribution", [1, 3, 2, 0]),
        ("modularity_contribution", [0, 0.3, 0.7, 1.1]),
        ("graph_density", [6, 4, 0]),
        ("graph_density", [6, 4, 1]),
        ("graph_density", [6, 1, 0]),
        ("graph_density", [6, 4.5, 1]),
        ("graph_density", [6, -1, 0]),
        ("graph_density", [-1, 4, 0]),
    ]),
}


def num(x):
    return repr(float(x)) if isinstance(x, float) or not isinstance(x, int) else str(x)


def lines(module):
    table, calls = CALLS[module]
    for name, args in calls:
        call = "%s [%s]" % (name, ",".join(num(a) for a in args))
        try:
            value = float(table[name](*[float(a) for a in args]))
        except Refused as r:
            yield call, "generic " + str(r)
            continue
        yield call, "ok " + repr(value)


def main():
    if "--print" in sys.argv:
        for module in CALLS:
            print("# " + module)
            for call, expect in lines(module):
                print(call)
                print(expect)
        return 0
    files = {m: "library/s010/%s.cases" % m for m in CALLS}
    c = Checker(files.values())
    for module, rel in files.items():
        src = c.sources[rel]
        for call, expect in lines(module):
            c.true("%s.%s" % (module, call), (call + "\n" + expect + "\n") in src, expect, "the same line after the call")
    return c.finish()


if __name__ == "__main__":
    sys.exit(main())
