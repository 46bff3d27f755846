"""The budget's yardstick, and budget refusals measured against it.

The yardstick is convex.gradient_descent on worker_s003 over 200,000
dimensions of Rosenbrock with tolerance 0 and no cap to speak of: the call
budget refuses it after about 4-5 s on an idle machine. A refusal's ratio is
its elapsed time over the yardstick's time measured nearest to it; a loop the
budget cuts should take 0.5 to 1.5 times the yardstick.
"""
import re

BUILD = "s003"
MODULE, FUNCTION = "convex", "gradient_descent"
REQUEST = ('{"type":"library_execute","module":"convex","function":"gradient_descent","args":[[%s],0.0001,'
           '2147483647,0,1]}' % ",".join(["0.5"] * 200_000))
CALL_BUDGET = "call work budget spent"
# A refusal this small against the yardstick was made before the work, whatever its reason.
AT_ONCE_BELOW = 0.05
# The range a loop the budget cuts should take, in yardsticks.
LOW, HIGH = 0.5, 1.5
# Refusals outside that range the summary lists besides the lowest and highest.
MORE_OUTSIDE = 40


def classify(reason, ratio):
    """"cut" for a running loop the call budget stopped, "at once" for a refusal made before the work (an
    up-front size, allocation or result check, or one that took next to no time)."""
    if reason != CALL_BUDGET or (ratio is not None and ratio < AT_ONCE_BELOW):
        return "at once"
    return "cut"


def nearest(times, when):
    """The yardstick time of (midpoint, seconds) pairs `times` measured nearest to the time `when`, or None."""
    return min(times, key=lambda t: abs(t[0] - when))[1] if times else None


def ratio(elapsed, yard):
    return round(elapsed / yard, 3) if yard else None


def _row(r):
    return "  %6.2fx %6.2fs  %s %s.%s %s %s%s" % (r["ratio"], r["elapsed"], r["build"], r["module"], r["function"],
                                                 r["kind"], r["label"][:70], " (long call)" if r.get("long") else "")


def summary(refusals, yardsticks, show=10):
    """Summary lines for budget refusal records that carry "ratio" and "class", and the (process, seconds)
    yardstick times measured."""
    lines = []
    secs = sorted(s for _, s in yardsticks)
    if secs:
        lines.append("yardstick (%s %s.%s, 200,000 dimensions): %d runs in %d processes, %.2f-%.2fs, median %.2fs" % (
            BUILD, MODULE, FUNCTION, len(secs), len({p for p, _ in yardsticks}), secs[0], secs[-1],
            secs[len(secs) // 2]))
    else:
        lines.append("yardstick: not measured; budget refusals have no ratio")
    cut = sorted((r for r in refusals if r["class"] == "cut" and r.get("ratio") is not None),
                 key=lambda r: r["ratio"])
    unrated = sum(1 for r in refusals if r["class"] == "cut" and r.get("ratio") is None)
    at_once = sum(1 for r in refusals if r["class"] == "at once")
    reasons = {}
    for r in refusals:
        if r["class"] == "at once":
            key = re.sub(r"[0-9]+", "N", r.get("reason", ""))[:60]
            if key == CALL_BUDGET:
                key += " under %gx" % AT_ONCE_BELOW
            reasons[key] = reasons.get(key, 0) + 1
    lines.append("budget refusals against the yardstick: %d cut a running loop%s, %d at once (%s)" % (
        len(cut), " (and %d with no time of their own, in cap checks)" % unrated if unrated else "", at_once,
        ", ".join("%s %d" % kv for kv in sorted(reasons.items(), key=lambda kv: -kv[1]))))
    if not cut:
        return lines
    lines.append("  cut, ratio to the yardstick: lowest %d:" % min(show, len(cut)))
    lines += [_row(r) for r in cut[:show]]
    lines.append("  highest %d:" % min(show, len(cut)))
    lines += [_row(r) for r in cut[::-1][:show]]
    outside = [r for r in cut if not LOW <= r["ratio"] <= HIGH]
    shown = {id(r) for r in cut[:show] + cut[-show:]}
    rest = [r for r in outside if id(r) not in shown]
    lines.append("  outside %gx-%gx: %d of %d (%d below, %d above)%s" % (
        LOW, HIGH, len(outside), len(cut), sum(1 for r in outside if r["ratio"] < LOW),
        sum(1 for r in outside if r["ratio"] > HIGH), "; besides those above:" if rest else ""))
    lines += [_row(r) for r in rest[:MORE_OUTSIDE]]
    if len(rest) > MORE_OUTSIDE:
        lines.append("  ... and %d more (the log's ratios)" % (len(rest) - MORE_OUTSIDE))
    return lines
