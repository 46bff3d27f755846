#!/usr/bin/python3
"""Golden values of optimization.routing (worker_s016) from an independent
model of its keyed streams: Philox-4x64-10 (Random123's constants, checked
against its known-answer block) and FNV-1a 64 stream identifiers.

Checked here, each against the literal written in
tests/library/s016/optimization.routing.cases:
- the stream identifiers of "optimization.routing.kick" (35,677) and
  "optimization.routing.insertion" (26,566), and of
  "optimization.scheduling.rcpsp" (35,642) for the same hash;
- the double-bridge cuts of seed 1 on ten cities (3, 6, 8 for kick 0, then
  4, 5, 9 for kick 1) and the whole replies of tsp_perturb_double_bridge for
  them and for five and six cities, where a cut may have no freedom;
- a time-window instance whose one tight customer can be served only late
  in a route: its insertion passes follow the keyed permutations of the
  insertion stream, so the reply (which passes found a route, and the route
  itself) follows from the pass orders alone;
- whole replies on generated instances (integer data, so every sum is exact)
  from models written here from the module's rules: the nearest-neighbour
  tour, best-improvement 2-opt and Or-opt runs with the reversal
  corrections of an asymmetric matrix and the kick loop of the iterated
  search; the vehicle-routing passes (priority order, then keyed orders),
  cheapest feasible insertion, route improvement and the audited answer.

With --print the generated rows are written out (as the case file holds
them).
"""
import math
import os
import random
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from checks import Checker  # noqa: E402
from forecast_evaluation_models import philox4x64_10  # noqa: E402
from simcore import ftext  # noqa: E402

CASES = "library/s016/optimization.routing.cases"
M64 = (1 << 64) - 1


def fnv1a64(text, seed=0):
    h = 0xCBF29CE484222325
    s = abs(seed)
    for k in range(8):
        h = ((h ^ ((s >> (8 * k)) & 0xFF)) * 0x100000001B3) & M64
    for b in text.encode():
        h = ((h ^ b) * 0x100000001B3) & M64
    return h


def stream_id(name):
    return fnv1a64(name) % 65527 + 8


def word(seed, sid, q):
    return philox4x64_10([0, sid, q >> 2, 0], [seed, 0])[q & 3]


def unit(seed, sid, q):
    return float(word(seed, sid, q) >> 11) * 2.0 ** -53


KICK = stream_id("optimization.routing.kick")
INSERTION = stream_id("optimization.routing.insertion")


def cuts(n, seed, k):
    def draw(q, bound):
        return math.trunc(unit(seed, KICK, (3 * k + q) & M64) * bound)
    p1 = 1 + min(draw(0, n - 3), n - 4) if n >= 5 else 1
    p2 = p1 + 1 + min(draw(1, n - 2 - p1), n - 3 - p1) if p1 + 1 < n - 2 else p1 + 1
    p3 = p2 + 1 + min(draw(2, n - 1 - p2), n - 2 - p2) if p2 + 1 < n - 1 else p2 + 1
    return p1, p2, p3


def kick(t, seed, k):
    n = len(t)
    if n <= 3:
        return list(t)
    p1, p2, p3 = cuts(n, seed, k)
    return t[:p1] + t[p2:p3] + t[p1:p2] + t[p3:]


def keyed_permutation(count, k0, k1, offset):
    out = list(range(count))
    for i in range(count - 1, 0, -1):
        p = count - 1 + offset - i
        j = min(int(float(word(k0, k1, p) >> 11) * 2.0 ** -53 * (i + 1)), i)
        out[i], out[j] = out[j], out[i]
    return out


def text(v):
    if isinstance(v, bool):
        return "true" if v else "false"
    if isinstance(v, int):
        return str(v)
    if isinstance(v, float):
        return ftext(v)
    if isinstance(v, list):
        return "[" + ",".join(text(x) for x in v) + "]"
    raise TypeError(v)


def record(tag, fields):
    return '{"__corvane_struct":"%s","v":%s}' % (tag, text(fields))


def line_distances(n):
    return [float(abs(i - j)) for i in range(n) for j in range(n)]


def closed_length(dist, n, tour):
    total = 0.0
    for a, b in zip(tour, tour[1:]):
        total += dist[a * n + b]
    return total


def perturb_reply(n, tour, seed, k):
    dist = line_distances(n)
    t = tour[:n]
    kicked = kick(t, seed, k)
    l0 = closed_length(dist, n, t + t[:1])
    l1 = closed_length(dist, n, kicked + kicked[:1])
    return record("RouteTour", [121, n, True, True, l1, kicked + kicked[:1], True, l0, l0 - l1, False, False, False,
                                0, 0, 0, 0, 0, 1 if n >= 4 else 0, 0, False, 0.0, seed])


def tight_window_reply(seed, passes):
    """Depot and four customers at zero distance, vehicles leaving at 1.0 and
    customer 4 due 9 * 2^-53 before that: on time only at position 3 or later
    of a route. Pass 0 (earliest due first) opens a route for 4 alone and
    fails; a later pass finds the route exactly when its order ends with 4,
    and then the route is the first three customers reversed, then 4."""
    m = 4
    found = []
    for k in range(1, passes):
        order = [e + 1 for e in keyed_permutation(m, seed, INSERTION, k * m)]
        if order[-1] == 4:
            found.append(list(reversed(order[:3])) + [4])
    if not found:
        return None, 0
    fields = [120, 5, 4, 1, True, True, False, True, 0.0, 1, found[0], [0, 4], [4.0], [0.0], [1.0], 1, 1, 0.0, 0.0,
              -1, -1, -1, passes, len(found), 0, 0, True, seed]
    return record("RouteSolution", fields), len(found)


# ---------------------------------------------------------------- vehicle routing

def kahan(values):
    s = c = 0.0
    for x in values:
        y = x - c
        t = s + y
        c = (t - s) - y
        s = t
    return s


def beyond(at, due, factor):
    mag = max(abs(due), abs(at))
    tol = mag * factor * 2.0 ** -52 if math.isfinite(mag) else 0.0
    return at - due > tol


class Vrp:
    """Cheapest feasible insertion passes with route improvement, written from
    the module's documented rules. The instances here are small, so the work
    budget never runs out and is not modelled."""

    def __init__(self, dist, n, demands, capacity, ready, due, service, tw):
        self.d, self.n, self.dem, self.cap = dist, n, demands, capacity
        self.ready, self.due, self.serv, self.tw = ready, due, service, tw

    def dd(self, i, j):
        return self.d[i * self.n + j]

    def evaluate(self, route):
        tw = self.tw
        e = dict(feasible=True, load=0.0, dist=0.0, end=self.ready[0] if tw else 0.0, overload=0.0, maxlate=0.0,
                 over=False, late=0, vp=-1, vn=-1)
        if not route:
            return e
        prev, t, legs, loads = 0, self.ready[0] if tw else 0.0, [], []

        def late_at(lateness, pos, node):
            e["late"] += 1
            e["maxlate"] = max(e["maxlate"], lateness)
            if e["vp"] < 0:
                e["vp"], e["vn"] = pos, node
        for j, v in enumerate(route):
            leg = self.dd(prev, v)
            legs.append(leg)
            loads.append(self.dem[v])
            if tw:
                start = max(self.ready[v], t + leg)
                if beyond(start, self.due[v], j + 2):
                    late_at(start - self.due[v], j, v)
                t = start + self.serv[v]
            prev = v
        back = self.dd(prev, 0)
        legs.append(back)
        ret = t + back
        if tw and beyond(ret, self.due[0], len(route) + 2):
            late_at(ret - self.due[0], len(route), 0)
        e["end"] = ret if tw else 0.0
        e["load"], e["dist"] = kahan(loads), kahan(legs)
        over = beyond(e["load"], self.cap, len(route) + 1)
        if over and e["vp"] < 0:
            e["vp"], e["vn"] = len(route) - 1, route[-1]
        assert all(math.isfinite(e[k]) for k in ("load", "dist", "end"))
        e["over"] = over
        e["feasible"] = e["late"] == 0 and not over
        e["overload"] = e["load"] - self.cap if over else 0.0
        return e

    def improve(self, routes, rec, few, limit):
        attempted = applied = evals = 0
        while True:
            best = None
            for r, route in enumerate(routes):
                for i in range(len(route) - 1):
                    for j in range(i + 1, len(route)):
                        cand = route[:i] + route[i:j + 1][::-1] + route[j + 1:]
                        e = self.evaluate(cand)
                        evals += 1
                        if e["feasible"]:
                            g = rec[r] - e["dist"]
                            if g > abs(rec[r]) * 2.0 ** -49 and (best is None or g > best[0]):
                                best = (g, "two", r, i, j)
            for s, route in enumerate(routes):
                for p in range(len(route)):
                    red = route[:p] + route[p + 1:]
                    er = self.evaluate(red)
                    if not er["feasible"]:
                        continue
                    cust = route[p]
                    for t, other in enumerate(routes):
                        if t == s:
                            for q in range(len(route) + 1):
                                if q in (p, p + 1):
                                    continue
                                k = q - 1 if q > p else q
                                e = self.evaluate(red[:k] + [cust] + red[k:])
                                evals += 1
                                if e["feasible"]:
                                    g = rec[s] - e["dist"]
                                    if g > abs(rec[s]) * 2.0 ** -49 and (best is None or g > best[0]):
                                        best = (g, "rel", s, p, t, q)
                        else:
                            for q in range(len(other) + 1):
                                e = self.evaluate(other[:q] + [cust] + other[q:])
                                evals += 1
                                if e["feasible"]:
                                    g = rec[s] + rec[t] - er["dist"] - e["dist"]
                                    if g > max(abs(rec[s]), abs(rec[t])) * 2.0 ** -49 and (best is None or g > best[0]):
                                        best = (g, "rel", s, p, t, q)
            if best is None:
                return attempted, applied, evals >= 1 or few
            attempted = applied + 1
            if best[1] == "two":
                _, _, r, i, j = best
                cand = routes[r][:i] + routes[r][i:j + 1][::-1] + routes[r][j + 1:]
                e = self.evaluate(cand)
                if not e["feasible"] or not e["dist"] < rec[r]:
                    return attempted, applied, False
                routes[r], rec[r] = cand, e["dist"]
            else:
                _, _, s, p, t, q = best
                cust = routes[s][p]
                red = routes[s][:p] + routes[s][p + 1:]
                er = self.evaluate(red)
                if t == s:
                    k = q - 1 if q > p else q
                    cand = red[:k] + [cust] + red[k:]
                else:
                    cand = routes[t][:q] + [cust] + routes[t][q:]
                e = self.evaluate(cand)
                if not er["feasible"] or not e["feasible"]:
                    return attempted, applied, False
                if t == s:
                    if not e["dist"] < rec[s]:
                        return attempted, applied, False
                    routes[s], rec[s] = cand, e["dist"]
                else:
                    if not e["dist"] + er["dist"] < rec[s] + rec[t]:
                        return attempted, applied, False
                    routes[s], rec[s], routes[t], rec[t] = red, er["dist"], cand, e["dist"]
            applied += 1
            if applied >= limit:
                return attempted, applied, False

    def solve(self, vehicles, max_moves, passes, seed):
        """The record of an instance that passes every check and proof."""
        n, m = self.n, self.n - 1
        P, U = min(max(passes, 1), 4096), min(max(max_moves, 0), 65536)
        best, accepted = None, 0
        for k in range(P):
            if k == 0:
                key = (lambda c: (self.due[c], c)) if self.tw else (lambda c: (-self.dem[c], c))
                order = sorted(range(1, n), key=key)
            else:
                order = [e + 1 for e in keyed_permutation(m, seed, INSERTION, k * m)]
            routes, rec, built = [], [], True
            for c in order:
                win = None
                for r, route in enumerate(routes):
                    for p in range(len(route) + 1):
                        e = self.evaluate(route[:p] + [c] + route[p:])
                        if e["feasible"] and (win is None or e["dist"] - rec[r] < win[0]):
                            win = (e["dist"] - rec[r], r, p)
                if win is not None:
                    _, r, p = win
                    routes[r] = routes[r][:p] + [c] + routes[r][p:]
                    rec[r] = self.evaluate(routes[r])["dist"]
                elif len(routes) < vehicles and self.evaluate([c])["feasible"]:
                    routes.append([c])
                    rec.append(self.evaluate([c])["dist"])
                else:
                    built = False
                    break
            if not built:
                continue
            rec = [self.evaluate(r)["dist"] for r in routes]
            few = sum(len(r) for r in routes) < 2
            moves = self.improve(routes, rec, few, U) if max_moves > 0 else (0, 0, False)
            kept = [list(r) for r in routes if r]
            evs = [self.evaluate(r) for r in kept]
            if all(e["feasible"] for e in evs):
                accepted += 1
                total = kahan([e["dist"] for e in evs])
                if best is None or total < best[0]:
                    best = (total, kept, evs, moves)
        assert best is not None
        total, kept, evs, moves = best
        nodes, offsets = [], [0]
        for r in kept:
            nodes += r
            offsets.append(len(nodes))
        return record("RouteSolution", [
            120 if moves[2] else 121, n, m, vehicles, self.tw, True, False, True, total, len(kept), nodes, offsets,
            [e["load"] for e in evs], [e["dist"] for e in evs], [e["end"] for e in evs],
            vehicle_bound(self.dem, self.cap), ffd_bins(self.dem[1:], self.cap),
            max([0.0] + [e["overload"] for e in evs]), max([0.0] + [e["maxlate"] for e in evs]), -1, -1, -1,
            P, accepted, moves[0], moves[1], moves[2], seed])


def vehicle_bound(values, capacity):
    s = kahan(values)
    if not (math.isfinite(s) and s > 0):
        return 0
    q = s / capacity
    r = math.ceil(q - abs(q) * (len(values) + 1) * 2.0 ** -52)
    return 4097 if q > 4097 or r > 4097 else max(1, r)


def ffd_bins(items, capacity):
    bins = []
    for x in sorted(items, reverse=True):
        for i, rem in enumerate(bins):
            if rem >= x:
                bins[i] = rem - x
                break
        else:
            bins.append(capacity - x)
    return len(bins)


def vrp_instances():
    """Small random instances (integer data, so every sum is exact) as
    (function, args text, model)."""
    rng = random.Random(2016)
    out = []
    for trial in range(6):
        n = 5 + trial % 4
        tw = trial % 2 == 1
        pts = [(rng.randint(0, 30), rng.randint(0, 30)) for _ in range(n)]
        dist = [float(abs(a[0] - b[0]) + abs(a[1] - b[1]) + (rng.randint(0, 3) if trial % 3 == 2 and a != b else 0))
                if i != j else 0.0 for i, a in enumerate(pts) for j, b in enumerate(pts)]
        dem = [0.0] + [float(rng.randint(1, 5)) for _ in range(n - 1)]
        cap = float(rng.randint(8, 12))
        vehicles = 3
        ready = [0.0] + [float(rng.randint(0, 40)) for _ in range(n - 1)] if tw else []
        due = [200.0] + [r + rng.randint(15, 60) for r in ready[1:]] if tw else []
        serv = [0.0] + [float(rng.randint(0, 4)) for _ in range(n - 1)] if tw else []
        model = Vrp(dist, n, dem, cap, ready, due, serv, tw)
        seed = 100 + trial
        if tw:
            args = "[%s,%d,%s,%s,%d,%s,%s,%s,20,4,%d]" % (text(dist), n, text(dem), text(cap), vehicles, text(ready),
                                                          text(due), text(serv), seed)
            out.append(("vrp_time_window_solve", args, model.solve(vehicles, 20, 4, seed)))
        else:
            args = "[%s,%d,%s,%s,%d,20,4,%d]" % (text(dist), n, text(dem), text(cap), vehicles, seed)
            out.append(("vrp_capacity_solve", args, model.solve(vehicles, 20, 4, seed)))
    return out


# ---------------------------------------------------------------- tour search

def nearest_neighbour(dist, n):
    path, seen, cur = [0], {0}, 0
    for _ in range(n - 1):
        best, nxt = 1e308, -1
        for m in range(n):
            if m not in seen and dist[cur * n + m] < best:
                best, nxt = dist[cur * n + m], m
        path.append(nxt)
        seen.add(nxt)
        cur = nxt
    return path


def search_run(dist, n, start, two, orr, seg, max_moves, asym):
    """One best-improvement run from an open tour: (tour, length, attempted,
    applied, evaluations, local optimum, rejected). Small instances only: the
    work budget is not modelled."""
    def d(a, b):
        return dist[a * n + b]
    t = list(start)
    length = closed_length(dist, n, t + t[:1])
    attempted = applied = evals = 0
    if max_moves < 1:
        return t, length, 0, 0, 0, False, 0
    while True:
        P = [0.0] * n
        if asym:
            for k in range(n - 1):
                P[k + 1] = P[k] + d(t[k + 1], t[k]) - d(t[k], t[k + 1])
        best = None
        if two and n >= 3:
            for i in range(1, n - 1):
                for j in range(i + 1, n):
                    a, b, c, e = t[i - 1], t[i], t[j], t[(j + 1) % n]
                    pd = P[j] - P[i]
                    delta = d(a, c) + d(b, e) - d(a, b) - d(c, e) + pd
                    m = max(d(a, b), d(c, e), d(a, c), d(b, e), abs(pd))
                    evals += 1
                    if delta < -(2.0 ** -49 * m) and (best is None or delta < best[0]):
                        best = (delta, "two", i, j)
        if orr and n >= 4:
            for L in range(1, seg + 1):
                for s_ in range(1, n - L + 1):
                    p, f, l, x = t[s_ - 1], t[s_], t[s_ + L - 1], t[(s_ + L) % n]
                    for g in range(n):
                        if s_ - 1 <= g <= s_ + L - 1:
                            continue
                        u, w = t[g], t[(g + 1) % n]
                        delta = d(p, x) + d(u, f) + d(l, w) - d(p, f) - d(l, x) - d(u, w)
                        m = max(d(p, f), d(l, x), d(p, x), d(u, w), d(u, f), d(l, w))
                        evals += 1
                        if delta < -(2.0 ** -49 * m) and (best is None or delta < best[0]):
                            best = (delta, "or", s_, L, g)
        if best is None:
            return t, length, attempted, applied, evals, n < 3 or evals > 0, 0
        if best[1] == "two":
            _, _, i, j = best
            nxt = t[:i] + t[i:j + 1][::-1] + t[j + 1:]
        else:
            _, _, s_, L, g = best
            nxt = []
            for k in range(n):
                if s_ <= k <= s_ + L - 1:
                    continue
                nxt.append(t[k])
                if k == g:
                    nxt += t[s_:s_ + L]
        attempted += 1
        new = closed_length(dist, n, nxt + nxt[:1])
        if not new < length:
            return t, length, attempted, applied, evals, False, 1
        t, length = nxt, new
        applied += 1
        if applied >= max_moves:
            return t, length, attempted, applied, evals, False, 0


def iterated_search(dist, n, max_moves, seg_arg, kicks, seed):
    seg = min(seg_arg, n - 2)
    seg = 1 if seg < 2 else seg
    kicks = 0 if n < 4 else min(max(kicks, 0), 65536)
    asym = max(abs(dist[i * n + j] - dist[j * n + i]) for i in range(n) for j in range(n))
    start = nearest_neighbour(dist, n)
    l0 = closed_length(dist, n, start + start[:1])
    t, length, att, app, ev, local, rej = search_run(dist, n, start, True, True, seg, max_moves, asym > 0)
    accepted = done = 0
    for k in range(kicks):
        r = search_run(dist, n, kick(t, seed, k), True, True, seg, max_moves, asym > 0)
        if r[1] < length:
            t, length, local = r[0], r[1], r[5]
            accepted += 1
        att, app, ev, rej = att + r[2], app + r[3], ev + r[4], rej + r[6]
        done = k + 1
    return record("RouteTour", [120 if local else 121, n, True, True, length, t + t[:1], True, l0, l0 - length, local,
                                True, True, seg, att, app, ev, rej, done, accepted, asym > 0, asym, seed])


def tour_instances():
    rng = random.Random(2017)
    out = []
    for trial, n in enumerate((7, 9, 12, 16)):
        pts = [(rng.randint(0, 50), rng.randint(0, 50)) for _ in range(n)]
        skew = trial % 2 == 1
        dist = [float(abs(a[0] - b[0]) + abs(a[1] - b[1]) + (rng.randint(0, 6) if skew else 0)) if i != j else 0.0
                for i, a in enumerate(pts) for j, b in enumerate(pts)]
        # The last one keeps two moves a run, so its kicks find shorter tours.
        seed, kicks, moves = 40 + trial, 3 + 2 * trial, 2 if trial == 3 else 50
        args = "[%s,%d,%d,3,%d,%d]" % (text(dist), n, moves, kicks, seed)
        out.append(("tsp_iterated_local_search", args, iterated_search(dist, n, moves, 3, kicks, seed)))
    return out


def main():
    c = Checker([CASES])
    c.true("Philox4x64-10 known-answer block",
           philox4x64_10([0, 0, 0, 0], [0, 0]) == [0x16554D9ECA36314C, 0xDB20FE9D672D0FDC, 0xD7E772CEE186176B,
                                                   0x7E68B68AEC7BA23B], "", "Random123 kat_vectors")
    c.true("kick stream id", KICK == 35677, KICK, 35677)
    c.true("insertion stream id", INSERTION == 26566, INSERTION, 26566)
    rcpsp = stream_id("optimization.scheduling.rcpsp")
    c.true("rcpsp stream id", rcpsp == 35642, rcpsp, 35642)
    c.true("seed 1, kick 0 cuts", cuts(10, 1, 0) == (3, 6, 8), cuts(10, 1, 0), (3, 6, 8))
    c.true("seed 1, kick 1 cuts", cuts(10, 1, 1) == (4, 5, 9), cuts(10, 1, 1), (4, 5, 9))
    ten = list(range(10))
    c.true("seed 1, kick 0 tour", kick(ten, 1, 0) == [0, 1, 2, 6, 7, 3, 4, 5, 8, 9], kick(ten, 1, 0), "")
    c.true("seed 1, kick 1 tour", kick(ten, 1, 1) == [0, 1, 2, 3, 5, 6, 7, 8, 4, 9], kick(ten, 1, 1), "")
    for k in (0, 1):
        c.contains("perturb ten cities, seed 1, kick %d" % k, perturb_reply(10, ten, 1, k),
                   perturb_reply(10, ten, 1, k))
    # Five and six cities: the rows of the table use these seeds and indices.
    for n, seed, k in ((5, 1, 1), (5, 1, 2), (6, 1, 2), (6, 2, 0)):
        rep = perturb_reply(n, list(range(n)), seed, k)
        c.contains("perturb %d cities, seed %d, kick %d (cuts %s)" % (n, seed, k, cuts(n, seed, k)), rep, rep)
    # The four cities of a kick always come back as a, c, b, d.
    c.true("four cities", all(kick([2, 0, 3, 1], s, k) == [2, 3, 0, 1] for s in (0, 1, 99) for k in (0, 5, 7)),
           "", "")
    reply, accepted = tight_window_reply(1, 6)
    c.true("tight window: some pass ends with customer 4", reply is not None and accepted >= 1, accepted, ">= 1")
    if reply:
        c.contains("tight window reply", reply, reply)
    for function, args, reply in tour_instances() + vrp_instances():
        row = "%s %s\nok %s" % (function, args, reply)
        if "--print" in sys.argv:
            print(row)
        c.contains("%s on a generated instance" % function, row, row)
    c.finish()


if __name__ == "__main__":
    main()
