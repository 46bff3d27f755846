"""Reference models of the discrete-event contract, calendar and queue
simulation of worker_s005, replayed over their case files:
- contract: stream ids by FNV-1a 64 (struct), heap levels by int.bit_length,
  heap work and product checks in unbounded integers, the tolerance rule by
  an exact fused multiply-add (fractions);
- calendar: Python's heapq on (time, priority, sequence) tuples for the
  replay and stress runs, a plain pairwise scan for the audit;
- queue simulation: the keyed exponential draws of s022_strategy_draws
  (checked there against numpy's Philox); Erlang C in the Float64 order with
  the Erlang B recurrence where powers overflow, checked against exact
  fractions; the closed forms step by step in Float64; a run through the
  resource run model of s005_event_runs (heapq, exact fused steps).
Run alone it checks the models' own anchors and replays every ok, generic,
nonfinite, arity and unknown row of the three case files."""
import heapq
import json
import math
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from fractions import Fraction  # noqa: E402

from checks import Checker, Refused, decode_typed, div, fill_cases, replay_cases  # noqa: E402
from s022_strategy_contract import agrees, scaled_tol, stream_id  # noqa: E402
from s022_strategy_draws import exponential  # noqa: E402
from s005_event_runs import serve  # noqa: E402
from simcore import ftext, split_array  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
CASE_DIR = os.path.join(os.path.dirname(HERE), "library", "s005")
INT_MIN, INT_MAX = -(1 << 63), (1 << 63) - 1
BUDGET = 1 << 27
MAX_EVENTS = 1 << 20


def text(v, top=True):
    """A result as the worker writes it: a non-finite scalar result is the
    non-finite reply, one inside a list or record the generic failure."""
    if isinstance(v, bool):
        return "true" if v else "false"
    if isinstance(v, int):
        return str(v)
    if isinstance(v, float):
        if not math.isfinite(v):
            raise OverflowError if top else Refused
        return ftext(v)
    if isinstance(v, str):
        return json.dumps(v)
    if isinstance(v, tuple):  # a record: (tag, fields)
        return '{"__corvane_struct":"%s","v":[%s]}' % (v[0], ",".join(text(x, False) for x in v[1]))
    return "[" + ",".join(text(x, False) for x in v) + "]"


def scalar(x):
    """A Float64 argument token: a finite JSON number, anything else refused."""
    return decode_typed("F", x)


def integer(x):
    """An Int argument token: the whole number it is (a fraction cut toward
    zero) within Int64."""
    return decode_typed("I", x)


def floats(x):
    """A List[Float64] token: a JSON array (null empty) of finite numbers."""
    return decode_typed("L", x)


def ints(x):
    """A List[Int] token, its elements read as integer() reads one."""
    return decode_typed("N", x)


# ---------------------------------------------------------------- contract

STATUS_NAMES = ["ok", "non_finite_input", "empty_input", "count_exceeds_list_length", "dimension_above_ceiling",
                "work_budget_exceeded", "event_time_before_clock", "capacity_out_of_range", "rate_out_of_range",
                "no_steady_state_utilisation_at_or_above_one", "too_few_observations",
                "transient_never_settled_within_the_run", "too_few_replications_for_an_interval",
                "confidence_level_out_of_range", "priority_out_of_range", "seed_or_replication_negative",
                "warmup_count_out_of_range", "negative_service_duration", "batch_size_out_of_range",
                "estimate_does_not_exist"]
CEILINGS = [1 << 20, 1 << 18, 1 << 16, 1 << 12, 1 << 20, 1 << 16, 1 << 20, BUDGET]


def levels(n):
    return 0 if n < 1 else n.bit_length()


def heap_work(n):
    if n < 0:
        return -1
    w = 2 * n * levels(n)
    return w if w <= BUDGET else -1


def product_fits(*args):
    if any(a < 0 for a in args):
        return False
    factors, cap = args[:-1], args[-1]
    if 0 in factors:
        return True
    return math.prod(factors) <= cap


def all_finite(values, n):
    if n > len(values):
        return False
    return all(math.isfinite(v) for v in values[:max(n, 0)])


def nondecreasing(values, n):
    if n > len(values):
        return False
    return not any(values[i - 1] > values[i] for i in range(1, max(n, 0)))


def lib_n(n):
    # the library calls refuse a negative count
    if n < 0:
        raise Refused
    return n


def lib_prefix(values, n):
    if n < 0 or n > len(values):
        raise Refused
    return n


CONTRACT = {
    "de_status_name": (1, lambda c: STATUS_NAMES[integer(c) - 400] if 400 <= integer(c) <= 419 else "unknown_status"),
    "de_finite": (1, lambda x: math.isfinite(scalar(x))),
    "de_absent": (0, lambda: 0.0),
    "de_scaled_tol": (2, lambda x, t: scaled_tol(scalar(x), scalar(t))),
    "de_scaled_tol_additions": (3, lambda x, t, a: scaled_tol(scalar(x), scalar(t), integer(a))),
    "de_event_order": (0, lambda: "time,priority,sequence/v1"),
    "de_rng_version": (0, lambda: "philox4x64-10/v1"),
    "de_stream_arrival": (0, lambda: stream_id("discrete_event.interarrival")),
    "de_stream_service": (0, lambda: stream_id("discrete_event.service")),
    "de_heap_levels": (1, lambda n: levels(lib_n(integer(n)))),
    "de_product_fits": (3, lambda a, b, c: product_fits(integer(a), integer(b), integer(c))),
    "de_product3_fits": (4, lambda a, b, c, d: product_fits(integer(a), integer(b), integer(c), integer(d))),
    "de_heap_work_fits": (1, lambda n: heap_work(lib_n(integer(n))) != -1),
    "de_heap_work": (1, lambda n: heap_work(lib_n(integer(n)))),
    "de_ceilings": (0, lambda: CEILINGS),
    "de_all_finite": (2, lambda v, n: all_finite(floats(v), lib_prefix(floats(v), integer(n)))),
    "de_nondecreasing": (2, lambda v, n: nondecreasing(floats(v), lib_prefix(floats(v), integer(n)))),
    "de_agrees": (4, lambda x, y, t, a: agrees(scalar(x), scalar(y), scalar(t), integer(a))),
}

# ---------------------------------------------------------------- calendar


def key_less(a, b):
    return a < b  # (time, priority, sequence) tuples; -0.0 == 0.0


def trace(status, events=None):
    """A CalendarTrace; events in pop order as (time, priority, sequence, kind, entity)."""
    if status != 400:
        return ("CalendarTrace", [status, 0, 0, 0, 0, False, False, [], [], [], [], []])
    keys = [e[:3] for e in events]
    n = len(events)
    return ("CalendarTrace", [400, n, n, n, 2 * n * levels(n),
                              all(keys[i][0] <= keys[i + 1][0] for i in range(n - 1)),
                              all(key_less(keys[i], keys[i + 1]) for i in range(n - 1)),
                              [e[0] for e in events], [e[1] for e in events], [e[2] for e in events],
                              [e[3] for e in events], [e[4] for e in events]])


def heapq_order(events):
    """Pops (time, priority, sequence, kind, entity) tuples through heapq;
    the sequences are distinct, so kind and entity never decide."""
    heap = list(events)
    heapq.heapify(heap)
    return [heapq.heappop(heap) for _ in range(len(events))]


def replay(times, priorities, kinds, entities, n):
    if any(n > len(x) for x in (times, priorities, kinds, entities)):
        return trace(403)
    if n <= 0:
        return trace(402)
    if n > MAX_EVENTS:
        return trace(404)
    if not all_finite(times, n):
        return trace(401)
    if any(p < 0 or p > MAX_EVENTS for p in priorities[:n]):
        return trace(414)
    return trace(400, heapq_order([(float(times[i]), priorities[i], i, kinds[i], entities[i]) for i in range(n)]))


def audit(times, priorities, sequences, n):
    if any(n > len(x) for x in (sequences, times, priorities)):
        return ("OrderAudit", [403, 0, False, False, -1, 0, 0, 0])
    if n <= 0:
        return ("OrderAudit", [402, 0, False, False, -1, 0, 0, 0])
    if n > MAX_EVENTS:
        return ("OrderAudit", [404, 0, False, False, -1, 0, 0, 0])
    if not all_finite(times, n):
        return ("OrderAudit", [401, 0, False, False, -1, 0, 0, 0])
    keys = [(times[i], priorities[i], sequences[i]) for i in range(n)]
    bad = [i + 1 for i in range(n - 1) if not key_less(keys[i], keys[i + 1])]
    pairs = list(zip(keys, keys[1:]))
    return ("OrderAudit", [400, n, not bad, bool(bad), bad[0] if bad else -1,
                           sum(a == b for a, b in pairs), sum(a[0] == b[0] for a, b in pairs),
                           sum(a[:2] == b[:2] for a, b in pairs)])


def stress(n, slots, levels_):
    if n <= 0 or slots <= 0 or levels_ <= 0:
        return trace(402)
    if max(n, slots, levels_) > MAX_EVENTS:
        return trace(404)
    return trace(400, heapq_order([(float(i % slots), i % levels_, i, i, i) for i in range(n)]))


CALENDAR = {
    "de_key_less": (6, lambda t1, p1, s1, t2, p2, s2: key_less((scalar(t1), integer(p1), integer(s1)),
                                                              (scalar(t2), integer(p2), integer(s2)))),
    "calendar_replay_flat": (5, lambda t, p, k, e, n: replay(floats(t), ints(p), ints(k), ints(e), integer(n))),
    "calendar_order_audit": (4, lambda t, p, s, n: audit(floats(t), ints(p), ints(s), integer(n))),
    "calendar_stress_flat": (3, lambda n, s, l: stress(integer(n), integer(s), integer(l))),
}

# ---------------------------------------------------------------- queue simulation

MAX_CUSTOMERS, MAX_SERVERS = 1 << 18, 1 << 16
ARRIVAL, SERVICE = stream_id("discrete_event.interarrival"), stream_id("discrete_event.service")


def positive_finite(x):
    return math.isfinite(x) and x > 0


def draws(stream, rate, n, seed, replication):
    if n < 1 or n > MAX_CUSTOMERS or seed < 0 or replication < 0 or not positive_finite(rate):
        return []
    return [exponential(seed, 0, replication, i, 0, stream, rate, 0) for i in range(n)]


def lib_draws(stream, rate, n, seed, replication):
    # the library lists refuse a rate not above 0, a negative n, seed or replication, n past the ceiling
    if not rate > 0 or n < 0 or n > MAX_CUSTOMERS or seed < 0 or replication < 0:
        raise Refused
    return draws(stream, rate, n, seed, replication)


def arrival_times(rate, n, seed, replication):
    out, s = [], 0.0
    for gap in lib_draws(ARRIVAL, rate, n, seed, replication):
        s = s + gap
        if not math.isfinite(s):
            return []
        out.append(s)
    return out


def erlang_b(a, c):
    b = 1.0
    for k in range(1, c + 1):
        t = a * b
        b = t / (t + k)
    return b


def erlang_c(c, lam, mu):
    """The pinned Float64 order (running products carry the same bits as
    powers and factorials formed afresh); the Erlang B form where that order
    has no finite value."""
    a = lam / mu
    if a >= c or c < 0:
        return 1.0
    p, f, s = 1.0, 1.0, 0.0
    for k in range(c):
        s = s + div(p, f)
        p = a * p
        f = f * (k + 1)
    t = div(div(p, f) * c, c - a)
    r = div(t, t + s)
    if math.isfinite(r):
        return r
    b = erlang_b(a, c)
    return div(c * b, c - a * (1 - b))


def erlang_c_exact(c, lam, mu):
    a = Fraction(lam) / Fraction(mu)
    term, s = Fraction(1), Fraction(0)
    for k in range(c):
        s += term
        term = term * a / (k + 1)
    t = term * c / (c - a)
    return t / (t + s)


def closed_form(c, lam, mu):
    fail = lambda st: ("ClosedForm", [st, False, 0, 0.0, 0.0, 0.0, 0.0, 0.0, False, 0.0])  # noqa: E731
    if not positive_finite(lam) or not positive_finite(mu):
        return fail(408)
    if c < 1 or c > MAX_SERVERS:
        return fail(407)
    g = mu * c
    if not positive_finite(g):
        return fail(408)
    rho = lam / g
    if math.isinf(rho):
        return fail(408)
    if rho >= 1:
        return ("ClosedForm", [400, False, c, rho, 0.0, 0.0, 0.0, 0.0, False, 0.0])
    if c == 1:
        h = lam / mu
        wq, w, l, lq = div(h, mu - lam), div(1.0, mu - lam), div(h, 1 - h), div(h * h, 1 - h)
        if not all(math.isfinite(v) for v in (wq, w, l, lq)):
            return fail(408)
        return ("ClosedForm", [400, True, 1, rho, wq, w, l, lq, True, rho])
    ec = erlang_c(c, lam, mu)
    wq = div(ec, g - lam)
    if not math.isfinite(wq) or wq < 0:
        return fail(408)
    w = 1.0 / mu + wq
    lq, l = lam * wq, lam * w
    if not all(math.isfinite(v) for v in (w, lq, l)):
        return fail(408)
    ok = 0 <= ec <= 1
    return ("ClosedForm", [400, True, c, rho, wq, w, l, lq, ok, ec if ok else 0.0])


def queue_run(lam, mu, n, servers, seed, replication, warmup):
    fail = lambda st: ("QueueRun", [st] + [0] * 9 + [0.0] * 5 + [False, 0.0] * 4 +  # noqa: E731
                       [False, 0.0, 0.0, 0.0, 0.0, False, False, 0.0])
    if not positive_finite(lam) or not positive_finite(mu):
        return fail(408)
    if n < 1:
        return fail(402)
    if n > MAX_CUSTOMERS:
        return fail(404)
    if seed < 0 or replication < 0:
        return fail(415)
    if servers < 1 or servers > MAX_SERVERS:
        return fail(407)
    gaps, services = draws(ARRIVAL, lam, n, seed, replication), draws(SERVICE, mu, n, seed, replication)
    if len(gaps) != n or len(services) != n:
        return fail(408)
    arrivals, a, total_gap, total_service = [], 0.0, 0.0, 0.0
    for i in range(n):
        a = a + gaps[i]
        if not math.isfinite(a):
            return fail(408)
        arrivals.append(a)
        total_gap += gaps[i]
        total_service += services[i]
    if not math.isfinite(total_gap) or not math.isfinite(total_service):
        return fail(408)
    run = serve(arrivals, services, [0] * n, n, servers, warmup)
    if run[0] != 400:
        return fail(run[0])
    cf = closed_form(servers, lam, mu)[1]
    cf_ok = cf[0] == 400 and cf[1]
    closed = [cf[3], cf[4], cf[5], cf[6]] if cf_ok else [0.0] * 4
    # the run's fields 4, 5 and 7 to 12, then 13 to 20, then 21 to 23
    return ("QueueRun", [400, n, servers] + run[3:5] + [seed, replication] + run[6:12] +
            [total_gap, total_service] + run[12:20] + [cf_ok] + closed + run[20:23])


QUEUE_SIM = {
    "qs_interarrivals": (4, lambda r, n, s, k: lib_draws(ARRIVAL, scalar(r), integer(n), integer(s), integer(k))),
    "qs_service_times": (4, lambda r, n, s, k: lib_draws(SERVICE, scalar(r), integer(n), integer(s), integer(k))),
    "qs_arrival_times": (4, lambda r, n, s, k: arrival_times(scalar(r), integer(n), integer(s), integer(k))),
    "qs_closed_form_flat": (3, lambda lam, mu, c: closed_form(integer(c), scalar(lam), scalar(mu))),
    "qs_run_flat": (7, lambda lam, mu, n, c, s, k, w: queue_run(scalar(lam), scalar(mu), integer(n), integer(c),
                                                               integer(s), integer(k), integer(w))),
}

MODULES = {"discrete_event.contract": CONTRACT, "discrete_event.calendar": CALENDAR,
           "discrete_event.queue_sim": QUEUE_SIM}


def model(module, function, args_text):
    table = MODULES[module]
    if function not in table:
        return "unknown"
    arity, f = table[function]
    args = split_array(args_text)
    if len(args) != arity:
        return "arity %d %d" % (len(args), arity)
    try:
        return "ok " + text(f(*args))
    except Refused:
        return "generic"
    except OverflowError:
        return "nonfinite"


def case_file(module):
    return os.path.join(CASE_DIR, module + ".cases")


def anchors(c):
    c.true("interarrival stream id", stream_id("discrete_event.interarrival") == 20600,
           stream_id("discrete_event.interarrival"), 20600)
    c.true("service stream id", stream_id("discrete_event.service") == 42252, stream_id("discrete_event.service"),
           42252)
    c.true("largest n whose heap work fits", heap_work(3050402) == 134217688 and heap_work(3050403) == -1,
           (heap_work(3050402), heap_work(3050403)), (134217688, -1))
    c.true("scaled tolerance of 1 is 2^-44", scaled_tol(1.0, 0.0) == 2.0 ** -44, scaled_tol(1.0, 0.0), 2.0 ** -44)
    # Erlang C: the Float64 order against exact fractions, the recurrence
    # where powers overflow (c = 200, a = 150; c = 170, a = 100)
    for c_, lam, mu in [(2, 1.0, 1.0), (3, 2.0, 1.0), (5, 3.7, 1.1), (10, 9.5, 1.0), (64, 60.0, 1.0),
                        (170, 100.0, 1.0), (200, 150.0, 1.0), (1000, 990.0, 1.0)]:
        got, want = erlang_c(c_, lam, mu), erlang_c_exact(c_, lam, mu)
        c.true("Erlang C (%d, %r, %r) within 1e-12" % (c_, lam, mu), abs(got - want) <= 1e-12 * want, got,
               float(want))
    c.true("Erlang C (2, 1, 1) in the pinned order", erlang_c(2, 1.0, 1.0) == 0.3333333333333333,
           erlang_c(2, 1.0, 1.0), 0.3333333333333333)


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "--fill":
        fill_cases(sys.argv[2], model)
        return
    c = Checker()
    anchors(c)
    modules = [m for m in MODULES if os.path.exists(case_file(m))]
    replay_cases(c, modules, case_file, model)
    c.finish()


if __name__ == "__main__":
    main()
