#!/usr/bin/python3
"""Cases of graph_analytics.community on generated graphs, answered by a
model written here from the module's documented rules, and cross-checked
against networkx and scikit-learn (the system Python's).

The model builds the undirected view (both directions of every edge, rows
ordered by target with parallel entries in input order, runs summed left to
right, self loops doubled), the Newman-Girvan modularity, the visit orders
(Philox-4x64-10 with Random123's constants, checked against its known
answer; FNV-1a 64 stream keys), local moving, Louvain levels and weighted
label propagation. Python floats are IEEE doubles and every sum runs in the
documented order, so the records are the worker's to the bit.

Independent checks made here before anything is written:
- every modularity the model reports equals networkx's modularity of the
  same partition on the symmetrised multigraph (networkx counts a self loop
  twice in a degree) to 1e-12;
- every adjusted Rand index equals sklearn.metrics.adjusted_rand_score to
  1e-12 (n = 0 aside, where this module answers 0.0);
- Louvain and label propagation partitions reach the modularity networkx
  gives them; their labels are checked only against the model.

Run with no arguments: the generated case file must equal the committed
tests/library/s010/community.models.cases (exit status 1 otherwise).
With --write the file is written.
"""
import os
import random
import sys

import networkx as nx
from sklearn.metrics import adjusted_rand_score

OUT = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))),
                   "library", "s010", "community.models.cases")

M64 = (1 << 64) - 1


def philox(ctr, k0, k1):
    x = list(ctr)
    for r in range(10):
        if r:
            k0 = (k0 + 0x9E3779B97F4A7C15) & M64
            k1 = (k1 + 0xBB67AE8584CAA73B) & M64
        p0 = 0xD2E7470EE14C6C93 * x[0]
        p1 = 0xCA5A826395121157 * x[2]
        x = [((p1 >> 64) ^ x[1] ^ k0) & M64, p1 & M64, ((p0 >> 64) ^ x[3] ^ k1) & M64, p0 & M64]
    return x


# Random123 known answer for Philox4x64-10 at counter 0, key 0.
assert philox([0, 0, 0, 0], 0, 0) == [0x16554D9ECA36314C, 0xDB20FE9D672D0FDC,
                                       0xD7E772CEE186176B, 0x7E68B68AEC7BA23B]


def fnv1a64(text, seed=0):
    h = 0xCBF29CE484222325
    s = abs(seed)
    for k in range(8):
        h = ((h ^ ((s >> (8 * k)) & 0xFF)) * 0x100000001B3) & M64
    for c in text.encode():
        h = ((h ^ c) * 0x100000001B3) & M64
    return h


def keyed_permutation(n, key0, key1, offset):
    out = list(range(n))
    for i in range(n - 1, 0, -1):
        pos = n - 1 + offset - i
        w = philox([0, key1, pos >> 2, 0], key0, 0)[pos & 3]
        j = min(int(float(w >> 11) * 2.0 ** -53 * (i + 1)), i)
        out[i], out[j] = out[j], out[i]
    return out


def stream_key(name):
    return fnv1a64(name) % 65527 + 8


def seed_key(seed):
    return (seed % (1 << 64)) & ((1 << 63) - 1)


def visit_order(n, seed, level, pass_index):
    return keyed_permutation(n, seed_key(seed), stream_key("graph_analytics.community.louvain"),
                             (pass_index << 20) + (level << 30))


def lp_order(n, seed, t):
    return keyed_permutation(n, seed_key(seed), stream_key("graph_analytics.community.label_propagation"), t << 20)


class Graph:
    pass


def from_triplets(src, dst, w, n):
    rows = [[] for _ in range(n)]
    for s, t, x in zip(src, dst, w):
        if 0 <= s < n and 0 <= t < n:
            rows[s].append((t, x))
    g = Graph()
    g.n = n
    g.row_ptr = [0]
    g.targets, g.weights, g.strengths = [], [], []
    for r in rows:
        r = sorted(r, key=lambda e: e[0])  # stable: parallel entries keep input order
        strength = 0.0
        i = 0
        while i < len(r):
            t, acc = r[i][0], 0.0
            while i < len(r) and r[i][0] == t:
                acc += r[i][1]
                i += 1
            g.targets.append(t)
            g.weights.append(acc)
            strength += acc
        g.strengths.append(strength)
        g.row_ptr.append(len(g.targets))
    g.W = 0.0
    for s in g.strengths:
        g.W += s
    assert g.W > 0
    return g


def symmetrize(row_ptr, targets, weights, n):
    s, t, w = [], [], []
    for u in range(n):
        for j in range(row_ptr[u], row_ptr[u + 1]):
            s += [u, targets[j]]
            t += [targets[j], u]
            w += [weights[j], weights[j]]
    return from_triplets(s, t, w, n)


def aggregate(g, labels, k):
    s, t, w = [], [], []
    for u in range(g.n):
        for j in range(g.row_ptr[u], g.row_ptr[u + 1]):
            s.append(labels[u])
            t.append(labels[g.targets[j]])
            w.append(g.weights[j])
    return from_triplets(s, t, w, k)


def canonical(labels):
    number, out = {}, []
    for l in labels:
        if l not in number:
            number[l] = len(number)
        out.append(number[l])
    return out, len(number)


def sizes_of(labels, k):
    s = [0] * k
    for l in labels:
        s[l] += 1
    return s


def modularity(g, labels, k):
    internal, totals = [0.0] * k, [0.0] * k
    for u in range(g.n):
        c = labels[u]
        totals[c] += g.strengths[u]
        for j in range(g.row_ptr[u], g.row_ptr[u + 1]):
            if labels[g.targets[j]] == c:
                internal[c] += g.weights[j]
    s = 0.0
    for c in range(k):
        s += internal[c] - totals[c] * totals[c] / g.W
    return s / g.W, internal, totals


def gather(g, u, label_of):
    acc, touched = {}, []
    for j in range(g.row_ptr[u], g.row_ptr[u + 1]):
        v = g.targets[j]
        if v == u:
            continue
        c = label_of[v]
        if c not in acc:
            acc[c] = 0.0
            touched.append(c)
        acc[c] += g.weights[j]
    return acc, touched


def local_moving(g, tol, seed, level, max_passes):
    n, W = g.n, g.W
    community = list(range(n))
    tot = list(g.strengths)
    moves, passes, converged = 0, max_passes, False
    for p in range(max_passes):
        moved = 0
        for u in visit_order(n, seed, level, p):
            own, k_u = community[u], g.strengths[u]
            acc, touched = gather(g, u, community)
            k_own = acc.get(own, 0.0)
            stay = tol + (k_own - k_u * (tot[own] - k_u) / W)
            best, best_gain = None, 0.0
            for c in touched:
                if c == own:
                    continue
                gain = acc[c] - k_u * tot[c] / W
                if best is None or gain > best_gain or (gain == best_gain and c < best):
                    best, best_gain = c, gain
            if best is not None and best_gain > stay:
                tot[own] = tot[own] - k_u
                tot[best] += k_u
                community[u] = best
                moved += 1
        tot = [0.0] * n
        for u in range(n):
            tot[community[u]] += g.strengths[u]
        moves += moved
        if moved == 0:
            passes, converged = p + 1, True
            break
    labels, k = canonical(community)
    return labels, k, moves, passes, converged


def louvain_levels(row_ptr, targets, weights, n, seed, max_levels, max_passes, tol):
    L, P = min(max_levels, 64), min(max_passes, 1024)
    g = symmetrize(row_ptr, targets, weights, n)
    tol = tol if tol >= 0 else 0.0
    membership = list(range(n))
    level_q = [modularity(g, membership, n)[0]]
    level_k = [n]
    levels = passes = moves = 0
    converged = True
    cur = g
    for level in range(L):
        labels, k, mv, ps, conv = local_moving(cur, tol, seed, level, P)
        passes += ps
        moves += mv
        converged = converged and conv
        if k == cur.n:
            break
        q = modularity(cur, labels, k)[0]
        if q <= tol + level_q[-1]:
            break
        membership = [labels[m] for m in membership]
        level_q.append(q)
        level_k.append(k)
        levels += 1
        cur = aggregate(cur, labels, k)
    labels, k = canonical(membership)
    monotone = all(level_q[i] <= level_q[i + 1] for i in range(len(level_q) - 1))
    return g, [0, n, levels, k, passes, moves, monotone, converged, g.W * 0.5, level_q[-1], level_q, level_k, labels]


def label_propagation(row_ptr, targets, weights, n, seed, max_iterations):
    T = min(max_iterations, 1024)
    g = symmetrize(row_ptr, targets, weights, n)
    label = list(range(n))
    changes, iterations, converged = 0, T, False
    for t in range(T):
        changed = 0
        for u in lp_order(n, seed, t):
            acc, touched = gather(g, u, label)
            if touched:
                best, best_acc = None, 0.0
                for l in touched:
                    if best is None or acc[l] > best_acc or (acc[l] == best_acc and l < best):
                        best, best_acc = l, acc[l]
                if best != label[u]:
                    label[u] = best
                    changed += 1
        changes += changed
        if changed == 0:
            iterations, converged = t + 1, True
            break
    labels, k = canonical(label)
    q = modularity(g, labels, k)[0]
    return g, [0, n, k, 0, iterations, changes, converged, g.W * 0.5, q, labels, sizes_of(labels, k)]


def ari(a, b):
    n = len(a)
    ca, _ = canonical(a)
    cb, _ = canonical(b)
    if n == 0:
        return 0.0

    def c2(x):
        return 0.0 if x < 2 else float(x * (x - 1) // 2)
    cells = {}
    for x, y in zip(ca, cb):
        cells[(x, y)] = cells.get((x, y), 0) + 1
    index = sum(c2(v) for v in cells.values())
    sa = sum(c2(v) for v in sizes_of(ca, max(ca) + 1))
    sb = sum(c2(v) for v in sizes_of(cb, max(cb) + 1))
    if n < 2:
        return 1.0
    pairs = n * (n - 1) // 2
    expected = sa * sb / float(pairs)
    maximum = (sa + sb) * 0.5
    den = maximum - expected
    return 1.0 if abs(den) < 1e-15 else (index - expected) / den


def nx_modularity(row_ptr, targets, weights, n, labels):
    G = nx.MultiGraph()
    G.add_nodes_from(range(n))
    for u in range(n):
        for j in range(row_ptr[u], row_ptr[u + 1]):
            G.add_edge(u, targets[j], weight=weights[j])
    groups = {}
    for u, l in enumerate(labels):
        groups.setdefault(l, set()).add(u)
    return nx.algorithms.community.modularity(G, list(groups.values()), weight="weight")


def csr(n, edges):
    rows = [[] for _ in range(n)]
    for u, v, w in edges:
        rows[u].append((v, w))
    row_ptr, targets, weights = [0], [], []
    for r in rows:
        for v, w in r:
            targets.append(v)
            weights.append(w)
        row_ptr.append(len(targets))
    return row_ptr, targets, weights


def text(v):
    if isinstance(v, bool):
        return "true" if v else "false"
    if isinstance(v, int):
        return str(v)
    if isinstance(v, float):
        return repr(v)
    if isinstance(v, (list, tuple)):
        return "[" + ",".join(text(x) for x in v) + "]"
    raise TypeError(v)


def record(tag, fields):
    return '{"__corvane_struct":"%s","v":[%s]}' % (tag, ",".join(text(f) for f in fields))


def graphs():
    out = []
    k = nx.karate_club_graph()
    out.append(("karate club, weighted, each edge once", 34,
                [(u, v, float(d.get("weight", 1))) for u, v, d in k.edges(data=True)]))
    pp = nx.planted_partition_graph(4, 12, 0.5, 0.04, seed=11)
    out.append(("planted partition 4 x 12, unit weights", 48, [(u, v, 1.0) for u, v in pp.edges()]))
    rnd = random.Random(2026)
    edges = []
    for _ in range(90):
        u, v = rnd.randrange(30), rnd.randrange(30)
        if rnd.random() < 0.4:
            v = (u // 6) * 6 + rnd.randrange(6)  # denser inside blocks of 6
        edges.append((u, v, rnd.choice([0.5, 1.0, 1.5, 2.0, 0.25, 3.0])))
    edges += [(3, 3, 2.0), (7, 8, 1.0), (7, 8, 0.5), (8, 7, 1.25), (29, 29, 0.5)]
    out.append(("random directed, loops, parallel and opposite edges", 30, edges))
    return out


def main():
    lines = ["# Generated by tests/oracles/community_models.py (do not edit): module",
             "# rules modelled in Python, modularity checked against networkx on the",
             "# symmetrised multigraph, adjusted Rand against scikit-learn.",
             "module graph_analytics.community"]
    bad = 0

    def check(what, ours, ref):
        nonlocal bad
        if abs(ours - ref) > 1e-12:
            print("MISMATCH %s: model %r, reference %r" % (what, ours, ref))
            bad += 1

    lines.append("")
    lines.append("== visit orders")
    for n, seed, level, p in [(10, 5, 0, 0), (10, -9223372036854775803, 0, 0), (10, 5, 1, 0), (10, 5, 0, 1),
                              (7, 0, 63, 1023), (12, 123456789, 2, 3), (2, -1, 0, 0)]:
        lines.append("community_visit_order %s" % text([n, seed, level, p]))
        lines.append("ok " + record("CommunityOrder", [0, n, seed, level, p, visit_order(n, seed, level, p)]))

    for name, n, edges in graphs():
        row_ptr, targets, weights = csr(n, edges)
        flat = [row_ptr, targets, weights, n]
        lines.append("")
        lines.append("== %s" % name)
        for seed in [1, 42, -7]:
            g, lv = louvain_levels(row_ptr, targets, weights, n, seed, 64, 1024, 1e-12)
            check("%s louvain %d" % (name, seed), lv[9], nx_modularity(row_ptr, targets, weights, n, lv[12]))
            lines.append("community_louvain_levels_driver " + text(flat + [seed, 64, 1024, 1e-12]))
            lines.append("ok " + record("CommunityLevels", lv))
            part = [0, n, lv[3], lv[2], lv[4], lv[5], lv[7], lv[8], lv[9], lv[12], sizes_of(lv[12], lv[3])]
            lines.append("community_louvain_default_driver " + text(flat + [seed]))
            lines.append("ok " + record("CommunityPartition", part))
            g, lp = label_propagation(row_ptr, targets, weights, n, seed, 100)
            check("%s label propagation %d" % (name, seed), lp[8], nx_modularity(row_ptr, targets, weights, n, lp[9]))
            lines.append("community_label_propagation_driver " + text(flat + [seed, 100]))
            lines.append("ok " + record("CommunityPartition", lp))
        # One level of local moving with a single pass.
        g = symmetrize(row_ptr, targets, weights, n)
        labels, k, mv, ps, conv = local_moving(g, 0.0, 3, 0, 1)
        q = modularity(g, labels, k)[0]
        check("%s local moving" % name, q, nx_modularity(row_ptr, targets, weights, n, labels))
        lines.append("community_local_moving_driver " + text(flat + [3, 1, -1.0]))
        lines.append("ok " + record("CommunityPartition",
                                    [0, n, k, 0, ps, mv, conv, g.W * 0.5, q, labels, sizes_of(labels, k)]))
        # Modularity of a fixed labelling, flat and pairwise.
        rnd = random.Random(n)
        given = [rnd.randrange(5) for _ in range(n)]
        labels, k = canonical(given)
        q, internal, totals = modularity(g, labels, k)
        check("%s modularity" % name, q, nx_modularity(row_ptr, targets, weights, n, labels))
        lines.append("community_modularity_driver " + text(flat + [given]))
        lines.append("ok " + record("CommunityScore",
                                    [0, n, k, 0, g.W * 0.5, q, internal, totals, sizes_of(labels, k)]))

    lines.append("")
    lines.append("== adjusted Rand index")
    rnd = random.Random(7)
    pairs = []
    for n, ka, kb in [(10, 3, 4), (50, 5, 5), (200, 20, 7), (3, 1, 3)]:
        pairs.append(([rnd.randrange(ka) for _ in range(n)], [rnd.randrange(kb) for _ in range(n)]))
    # Beyond 1,000,000 contingency cells: counted sparsely.
    a = [i // 2 for i in range(2100)]
    b = [(i // 2) if i % 5 else (i // 2 + 1) % 1050 for i in range(2100)]
    pairs.append((a, b))
    pairs.append((list(range(1001)), list(range(1001))))
    pairs.append((list(range(1001)), [i // 3 for i in range(1001)]))
    for a, b in pairs:
        ours = ari(a, b)
        check("ari n=%d" % len(a), ours, adjusted_rand_score(a, b))
        ca, ka = canonical(a)
        cb, kb = canonical(b)
        mism = sum(1 for x, y in zip(ca, cb) if x != y)
        lines.append("community_compare_labels " + text([a, b]))
        lines.append("ok " + record("CommunityCompare", [0, len(a), mism == 0, ka, kb, mism, ours]))

    body = "\n".join(lines) + "\n"
    if bad:
        print("%d reference mismatches" % bad)
        return 1
    if "--write" in sys.argv:
        with open(OUT, "w") as f:
            f.write(body)
        print("wrote", OUT)
        return 0
    with open(OUT) as f:
        if f.read() != body:
            print("%s differs from the generated cases (run with --write after checking)" % OUT)
            return 1
    print("community models: all references agree; case file up to date")
    return 0


if __name__ == "__main__":
    sys.exit(main())
