"""The budget's yardstick, and budget refusals measured against it.

The yardstick is convex.gradient_descent on worker_s003 over 200,000
dimensions of Rosenbrock with tolerance 0 and no cap to speak of: the call
budget refuses it after about 3.5 s of CPU on an idle machine. The budget counts
work, not waiting: a refusal's ratio is the CPU time its worker spent on the
call (all its threads) over the yardstick's, measured nearest to it, and a
loop the budget cuts should take 0.5 to 1.5 times the yardstick. The ratio of
elapsed times is kept beside it: a loop on many threads is refused sooner.
Every other call is rated the same way: none may pass 2 yardsticks, and no
refusal by steps (cut or at once) 1.5, but the long calls, whose admitted work
runs past the budget. A loop the budget cuts before FLOOR yardsticks fails too:
its steps are dearer than its work (a kernel sped up under an old weight), but
the known ones (FAST_KNOWN, with their measured ratios) until they are weighed
again.
"""
import os
import re

BUILD = "s003"
MODULE, FUNCTION = "convex", "gradient_descent"
REQUEST = ('{"type":"library_execute","module":"convex","function":"gradient_descent","args":[[%s],0.0001,'
           '2147483647,0,1]}' % ",".join(["0.5"] * 200_000))
CALL_BUDGET = "call work budget spent"
# The reasons of the CPU backstop's refusals (core/work_meter.h): a call whose
# steps missed its work, each a loop whose weight to fix.
BACKSTOP = re.compile(r"^(call|admitted work's) CPU backstop passed")
# The range a loop the budget cuts should take, in yardsticks.
LOW, HIGH = 0.5, 1.5
# Refusals outside that range the summary lists besides the lowest and highest.
MORE_OUTSIDE = 40
# No call may take more yardsticks than this, and no refusal by steps more than HIGH.
CALL_MOST = 2.0
# No cut loop may be refused sooner than this (sweep.py --fast-refusal; 0: no floor). Below LOW, so that the
# noise of a busy machine (each ratio in a sweep is rechecked alone before it fails) stays clear of it.
FLOOR = 0.4
# The cut loops refused before FLOOR today, each with its measured ratio: not failures until weighed again.
FAST_KNOWN = os.path.join(os.path.dirname(os.path.abspath(__file__)), "fast_refusals.txt")
# The highest ratios the summary lists, of all calls and of all refusals.
SHOW = 10


def classify(reason):
    """"cut" for a running loop the call budget stopped, "backstop" for a call the CPU backstop stopped, "at
    once" for a refusal made before the work: an up-front size, allocation or result check, or a charge asked
    with more than half the budget left, which the worker's reason marks "call work budget spent at once"."""
    if reason == CALL_BUDGET:
        return "cut"
    return "backstop" if BACKSTOP.match(reason or "") else "at once"


def nearest(times, when):
    """The (CPU seconds, elapsed seconds) of the yardstick among (midpoint, CPU, elapsed) `times` measured
    nearest to the time `when`, or None."""
    return min(times, key=lambda t: abs(t[0] - when))[1:] if times else None


def ratio(seconds, yard):
    return round(seconds / yard, 3) if yard else None


def rate(rec, yard):
    """Gives the budget refusal `rec` (its "elapsed" and, when measured, "cpu") its class and, against the
    yardstick's (CPU, elapsed) `yard`, its "ratio" of CPU times and "wall_ratio" of elapsed times."""
    rec["class"] = classify(rec.get("reason"))
    rec["yardstick"] = [round(t, 3) for t in yard] if yard else None
    rec["ratio"] = ratio(rec["cpu"], yard[0]) if yard and rec.get("cpu") is not None else None
    rec["wall_ratio"] = ratio(rec["elapsed"], yard[1]) if yard else None


def rate_call(rec, yard):
    """Gives the call `rec` that is no budget refusal its "ratio" and "wall_ratio" against the yardstick's (CPU,
    elapsed) `yard`, as rate does."""
    rec["yardstick"] = [round(t, 3) for t in yard] if yard else None
    rec["ratio"] = ratio(rec["cpu"], yard[0]) if yard and rec.get("cpu") is not None else None
    rec["wall_ratio"] = ratio(rec["elapsed"], yard[1]) if yard and rec.get("elapsed") is not None else None


def rate_any(rec, yard, floor=0.0, known=()):
    """Rates the call `rec` by rate (a budget refusal) or rate_call (any other), and returns the failure its
    ratio makes (judge, with `floor` and `known`), or None."""
    if rec.get("refusal") == "budget":
        rate(rec, yard)
    else:
        rate_call(rec, yard)
    return judge(rec, floor, known)


def known_fast(path=FAST_KNOWN):
    """The cut loops refused before the floor that are known, from `path`: a set of (module.function, kind,
    label). A line is `<module>.<function> <kind> <ratio> <label>`, the label the rest of the line."""
    known = set()
    with open(path, encoding="utf-8") as f:
        for line in f:
            words = line.rstrip("\n").split(" ", 3)
            if len(words) == 4 and not line.startswith("#"):
                known.add((words[0], words[1], words[3].strip()))
    return known


def is_known_fast(rec, known):
    return ("%s.%s" % (rec.get("module"), rec.get("function")), rec.get("kind"), rec.get("label")) in known


def judge(rec, floor=0.0, known=()):
    """The failure a rated call's ratio makes, or None: a refusal by steps (cut or at once) past HIGH
    yardsticks, a cut one before `floor` unless it is `known` (known_fast), any call past CALL_MOST; the long
    calls make none."""
    r = rec.get("ratio")
    if r is None or rec.get("long"):
        return None
    what = "%.2fx (CPU %.2fs, yardstick %.2fs)" % (r, rec["cpu"], rec["yardstick"][0])
    if rec.get("refusal") == "budget" and rec.get("class") in ("cut", "at once") and r > HIGH:
        return "step refusal past %gx: %s, %s" % (HIGH, rec["class"], what)
    if rec.get("refusal") == "budget" and rec.get("class") == "cut" and r < floor and not is_known_fast(rec, known):
        return "step refusal before %gx: cut, %s" % (floor, what)
    if r > CALL_MOST:
        return "call past %gx: %s" % (CALL_MOST, what)
    return None


def _row(r):
    return "  %6.2fx  cpu %6.2fs  elapsed %6.2fs (%.2fx)  %s %s.%s %s %s%s" % (
        r["ratio"], r["cpu"], r["elapsed"], r["wall_ratio"] or 0, r["build"], r["module"], r["function"], r["kind"],
        r["label"][:70], " (long call)" if r.get("long") else "")


def summary(refusals, yardsticks, show=SHOW, rated=(), past=None):
    """Summary lines for budget refusal records that carry "ratio" and "class", the (process, CPU seconds,
    elapsed seconds) yardstick times measured, the `rated` calls of the highest ratios, highest first, and
    the counts of the failures judge made, by their first words (`past`)."""
    lines = []
    cpu = sorted(c for _, c, _ in yardsticks)
    wall = sorted(w for _, _, w in yardsticks)
    if cpu:
        lines.append("yardstick (%s %s.%s, 200,000 dimensions): %d runs in %d processes, CPU %.2f-%.2fs, median "
                     "%.2fs; elapsed %.2f-%.2fs, median %.2fs" % (
                         BUILD, MODULE, FUNCTION, len(cpu), len({t[0] for t in yardsticks}), cpu[0], cpu[-1],
                         cpu[len(cpu) // 2], wall[0], wall[-1], wall[len(wall) // 2]))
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
            if key.startswith(CALL_BUDGET):
                key = CALL_BUDGET + " at once"
            reasons[key] = reasons.get(key, 0) + 1
    backstop = sorted((r for r in refusals if r["class"] == "backstop"), key=lambda r: -(r.get("ratio") or 0))
    lines.append("budget refusals against the yardstick: %d cut a running loop%s, %d at once (%s), %d by the CPU "
                 "backstop%s" % (
                     len(cut), " (and %d with no time of their own, in cap checks)" % unrated if unrated else "",
                     at_once, ", ".join("%s %d" % kv for kv in sorted(reasons.items(), key=lambda kv: -kv[1])),
                     len(backstop), ", each a loop whose steps miss its work:" if backstop else ""))
    for r in backstop:
        lines.append(_row(r) if r.get("ratio") is not None else "  %s %s.%s %s %s" % (
            r["build"], r["module"], r["function"], r["kind"], r["label"][:70]))
    lines += _highest(refusals, rated, show, past or {})
    if not cut:
        return lines
    lines.append("  cut, ratio of CPU times to the yardstick (CPU, elapsed, ratio of elapsed times): lowest %d:" %
                 min(show, len(cut)))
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


def _highest(refusals, rated, show, past):
    """Lines of the highest ratios: of all calls, of all budget refusals, of those at once; and the counts of
    the failures the ratios make."""
    lines = ["  failures by ratio (the long calls aside): %d step refusals past %gx, %d cut before the floor, %d "
             "calls past %gx" % (past.get("step refusal", 0), HIGH, past.get("fast refusal", 0),
                                 past.get("call past", 0), CALL_MOST)]
    every = sorted((r for r in refusals if r.get("ratio") is not None), key=lambda r: -r["ratio"])
    lines.append("  highest %d ratios of all calls:" % min(show, len(rated)))
    lines += [_row(r) for r in rated[:show]]
    lines.append("  highest %d ratios of all budget refusals:" % min(show, len(every)))
    lines += ["%s  [%s]" % (_row(r), r["class"]) for r in every[:show]]
    at_once = [r for r in every if r["class"] == "at once"]
    if at_once:
        lines.append("  at once, highest %d of %d rated:" % (min(show, len(at_once)), len(at_once)))
        lines += [_row(r) for r in at_once[:show]]
    return lines
