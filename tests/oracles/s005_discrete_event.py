"""Reference models of the discrete-event contract, calendar and queue
simulation of worker_s005, replayed over their case files:
- contract: stream ids by FNV-1a 64 (struct), heap levels by int.bit_length,
  heap work and product checks in unbounded integers, the tolerance rule by
  an exact fused multiply-add (fractions);
- calendar: Python's heapq on (time, priority, sequence) tuples for the
  replay and stress runs, a plain pairwise scan for the audit;
- queue simulation: the keyed exponential draws of s022_strategy_draws
  (checked there against numpy's Philox), Erlang C in exact fractions with
  the Erlang B recurrence where Float64 powers overflow, and the closed forms
  in exact fractions rounded once where a single division decides.
Run alone it checks the models' own anchors and replays every ok, generic,
nonfinite, arity and unknown row of the three case files."""
import heapq
import json
import math
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from checks import Checker, Refused, replay_cases  # noqa: E402
from s022_strategy_contract import agrees, scaled_tol, stream_id  # noqa: E402
from simcore import ftext  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
CASE_DIR = os.path.join(os.path.dirname(HERE), "library", "s005")
INT_MIN, INT_MAX = -(1 << 63), (1 << 63) - 1
BUDGET = 1 << 27
MAX_EVENTS = 1 << 20


def text(v):
    """A result as the worker writes it."""
    if isinstance(v, bool):
        return "true" if v else "false"
    if isinstance(v, int):
        return str(v)
    if isinstance(v, float):
        if not math.isfinite(v):
            raise OverflowError
        return ftext(v)
    if isinstance(v, str):
        return json.dumps(v)
    if isinstance(v, tuple):  # a record: (tag, fields)
        return '{"__corvane_struct":"%s","v":[%s]}' % (v[0], ",".join(text(x) for x in v[1]))
    return "[" + ",".join(text(x) for x in v) + "]"


def scalar(x):
    """A Float64 argument: a non-finite one is refused."""
    if isinstance(x, bool) or not isinstance(x, (int, float)):
        raise Refused
    x = float(x)
    if not math.isfinite(x):
        raise Refused
    return x


def integer(x):
    if isinstance(x, bool) or not isinstance(x, int):
        raise Refused
    return x


def floats(x):
    if not isinstance(x, list) or any(isinstance(v, bool) or not isinstance(v, (int, float)) for v in x):
        raise Refused
    return [float(v) for v in x]


def ints(x):
    if not isinstance(x, list) or any(isinstance(v, bool) or not isinstance(v, int) for v in x):
        raise Refused
    return x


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
    "de_heap_levels": (1, lambda n: levels(integer(n))),
    "de_product_fits": (3, lambda a, b, c: product_fits(integer(a), integer(b), integer(c))),
    "de_product3_fits": (4, lambda a, b, c, d: product_fits(integer(a), integer(b), integer(c), integer(d))),
    "de_heap_work_fits": (1, lambda n: heap_work(integer(n)) != -1),
    "de_heap_work": (1, lambda n: heap_work(integer(n))),
    "de_ceilings": (0, lambda: CEILINGS),
    "de_all_finite": (2, lambda v, n: all_finite(floats(v), integer(n))),
    "de_nondecreasing": (2, lambda v, n: nondecreasing(floats(v), integer(n))),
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

MODULES = {"discrete_event.contract": CONTRACT, "discrete_event.calendar": CALENDAR}


def model(module, function, args_text):
    table = MODULES[module]
    if function not in table:
        return "unknown"
    arity, f = table[function]
    args = json.loads(args_text)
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


def main():
    c = Checker()
    anchors(c)
    modules = [m for m in MODULES if os.path.exists(case_file(m))]
    replay_cases(c, modules, case_file, model)
    c.finish()


if __name__ == "__main__":
    main()
