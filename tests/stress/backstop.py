"""The backstop kind of the stress sweep: the Int arguments that drive a loop or a reply's size, raised until
the call is refused, on workers started with a low VORN_CPU_BACKSTOP_MS (sweep.py --backstop-ms, 200 unless
given). Each call must be answered or refused within twice the backstop of CPU, however it is refused.

The positions are those the other kinds know as sizes or caps: an Int argument, or an Int field of a record
argument, named as a size (heavy.size_like; unnamed ones count), as a cap (param_names.is_cap), or bounding a
loop of the function's body (param_names.bounds_loop). Each is raised alone from the base call's value, GROWTH
times a call, up to MOST, and stops at the first reply that is no result, after BETWEEN calls that look between the
last factor answered and the refused one (where the answered work is largest); where a function has several, they
are then raised together the same way. A series refused by the CPU backstop (its work under way) goes on
growing while the backstop is what refuses it: a larger Int may allocate and fill more before the work looks at
the clock, until a refusal made before the work (by the budget at once, an allocation or an argument check). FIXED holds calls that are always sent, each in its module's unit.
"""
import frame
import heavy
import param_names

# Each call's Int ten times the last one's, from the base call's (at least 1), up to 2^62.
GROWTH = 10
MOST = 1 << 62
# (build, module, function, argument values): calls that ran past the backstop, sent whatever the positions.
FIXED = (
    ("s019", "reservoir", "reservoir_sample_indices", [20000000, 20000000]),
    ("s022", "stochastic", "geometric_brownian_motion", [1.0, 0.05, 0.2, 0.01, 10000000]),
    ("s022", "stochastic", "ornstein_uhlenbeck", [0.0, 1.0, 0.0, 1.0, 0.01, 10000000]),
)


def fixed(build, module):
    """[(function, argument values)] of the fixed calls of one unit."""
    return [(f, args) for b, m, f, args in FIXED if (b, m) == (build, module)]


def positions(sig, base, names):
    """[(label, value, make(value) -> argument values)] of the Ints of the base call that drive a loop or a
    reply's size."""
    def wanted(name, full, _value):
        return heavy.size_like(name) or param_names.is_cap(name) or param_names.bounds_loop(names, full)

    return frame.int_positions(sig, base, names, wanted)


# The position of the series that raises every Int together.
ALL = -10
# Once a series is refused, the calls that look between the last answered factor and the refused one.
BETWEEN = 4


def position(label, names):
    """The argument position of a label of frame.int_positions (a name, "name.field" or a number)."""
    name = label.split(".")[0]
    return names.index(name) if name in names else int(name) if name.isdigit() else ALL


class Series:
    """One position's Ints (or all of them together) raised by a factor: call(f) is (label, argument values)
    with each Int v at min(MOST, max(1, v) * f), None once every one is MOST already at f."""

    def __init__(self, position, base, found):
        self.position, self.base, self.found = position, base, found

    def call(self, f):
        args, labels, grown = list(self.base), [], False
        for label, v, make in self.found:
            x = min(MOST, max(1, v) * f)
            grown = grown or min(MOST, max(1, v) * f // GROWTH) < MOST
            # make() changes one position of the base: applied to the arguments so far.
            args = [g if g is not b else a for g, b, a in zip(make(x), self.base, args)]
            labels.append("%s=%d" % (label, x))
        if not grown:
            return None
        return ("all*%d" % f if len(self.found) > 1 else labels[0]), args

    def factors(self):
        f = GROWTH
        while self.call(f) is not None:
            yield f
            f *= GROWTH


def by_backstop(rec):
    """Whether a call's record is a refusal by the CPU backstop (the work was under way, not refused before
    it began)."""
    return rec.get("status") != "ok" and "CPU backstop passed" in (rec.get("reason") or "")


def between(lo, hi):
    """The factor halfway (geometrically) between an answered factor and a refused one, or None."""
    mid = int(round((lo * hi) ** 0.5))
    return mid if lo < mid < hi else None


def series(sig, base, names):
    """[Series]: each position's, then all together (ALL) where there are several; the caller raises each by
    its factors until a reply that is no result, then looks BETWEEN times between the last answered factor and
    the refused one."""
    found = positions(sig, base, names)
    out = [Series(position(label, names), base, [(label, v, make)]) for label, v, make in found]
    if len(found) > 1:
        out.append(Series(ALL, base, found))
    return out
