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
  itself) follows from the pass orders alone.
"""
import math
import os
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
    c.finish()


if __name__ == "__main__":
    main()
