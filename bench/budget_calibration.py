#!/usr/bin/env python3
"""The call budget's calibration: how many yardsticks each cut loop costs.

Every loop the budget cuts should be refused after about one yardstick of CPU
(docs/budget.md): 0.5 to 1.5 of them. This runs the stress sweep's kinds that
reach the budget with the largest work (`heavy`: each function's case calls
grown, with caps at 2^31 - 1 and tolerances 0, and the cases' own sizes with
those caps; `worst`: the shapes that make loops slowest), keeps the request of
every refusal, and sends each cut one again alone, on a fresh worker right
after the yardstick on a fresh worker of its own (sweep.py's replay), in
turns: every case once, then every case again. It prints each case's median
ratio of CPU times, sorted, and flags those outside 0.5-1.5x. Refusals made
before the work (`at once`) and the long calls are counted, not rated.

    python3 bench/budget_calibration.py --build-dir build-rel --jobs 4
    python3 bench/budget_calibration.py --build-dir build-rel --builds s018 --modules '^linear_programming$'
    # a sweep's log and kept requests instead of a sweep of its own
    python3 bench/budget_calibration.py --build-dir build-rel --log /tmp/hw.jsonl --calls-dir /tmp/calls
"""
import argparse
import json
import multiprocessing
import os
import statistics
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests", "stress"))
import sweep  # noqa: E402
import yardstick  # noqa: E402

SWEEP = os.path.join(ROOT, "tests", "stress", "sweep.py")


def run_sweep(args, log, calls):
    """Runs the sweep's kinds with no ratios of its own, keeping every budget refusal's request."""
    cmd = [sys.executable, SWEEP, "--build-dir", args.build_dir, "--cases", args.cases, "--jobs", str(args.jobs),
           "--yardstick-runs", "0", "--out", log, "--calls-dir", calls, "--keep-refusals"]
    for opt in ("signatures", "builds", "modules", "functions"):
        if getattr(args, opt):
            cmd += ["--" + opt, getattr(args, opt)]
    print("sweep: " + " ".join(cmd), file=sys.stderr, flush=True)
    # Failures of the sweep (a slow refusal, a timeout) are its own report; the refusals are still kept.
    subprocess.run(cmd, stdout=sys.stderr, check=False)


def cut_cases(log, long_calls):
    """(cases, counts): the kept cut refusals of a sweep log, one per request file, and how many refusals of
    each other class the log holds."""
    cases, counts = {}, {"at once": 0, "backstop": 0, "long": 0, "not kept": 0}
    with open(log, encoding="utf-8") as f:
        for line in f:
            rec = json.loads(line)
            if rec.get("refusal") != "budget":
                continue
            cls = yardstick.classify(rec.get("reason"))
            if cls != "cut":
                counts[cls] += 1
            elif rec.get("long") or "%s.%s" % (rec["module"], rec["function"]) in long_calls:
                counts["long"] += 1
            elif not rec.get("call"):
                counts["not kept"] += 1
            else:
                cases.setdefault(rec["call"], rec)
    return list(cases.values()), counts


def _replay(job):
    opts, sock_dir, path = job
    try:
        return sweep.replay_one(opts, sock_dir, path)
    except OSError as e:  # a worker that cannot start: that send has no ratio, the others go on
        return {"file": os.path.basename(path), "failure": "%s: %s" % (type(e).__name__, e)}


def measure(args, cases, calls):
    """{request file: [replayed records]}: each case --turns times, all of them once a turn."""
    opts = sweep.arg_parser().parse_args(["--build-dir", args.build_dir])
    opts.long_calls = sweep.long_calls(os.path.join(ROOT, "docs", "budget.md"))
    got = {c["call"]: [] for c in cases}
    with tempfile.TemporaryDirectory(prefix="vorn-calibration-") as sock_dir:
        jobs = [(opts, sock_dir, os.path.join(calls, c["call"])) for _ in range(args.turns) for c in cases]
        with multiprocessing.get_context("fork").Pool(args.jobs) as pool:
            for i, rec in enumerate(pool.imap(_replay, jobs)):
                got[rec["file"]].append(rec)
                if (i + 1) % len(cases) == 0:
                    print("turn %d of %d done" % ((i + 1) // len(cases), args.turns), file=sys.stderr, flush=True)
    return got


def rows(cases, got):
    """(median ratio, case, [ratios], [yardstick CPU seconds], note) of each case, lowest first."""
    out = []
    for c in cases:
        recs = got[c["call"]]
        ratios = [r["ratio"] for r in recs if r.get("ratio") is not None and r.get("class") == "cut"]
        yards = [r["yardstick"][0] for r in recs if r.get("yardstick")]
        other = sorted({r.get("failure") or r.get("reason") or r.get("status") for r in recs
                        if r.get("class") != "cut"} - {None})
        note = "; ".join(str(o)[:60] for o in other)
        out.append((statistics.median(ratios) if ratios else None, c, ratios, yards, note))
    return sorted(out, key=lambda r: (r[0] is None, r[0] or 0))


def flag(ratio):
    if ratio is None:
        return "not cut alone"
    return "LOW" if ratio < yardstick.LOW else "HIGH" if ratio > yardstick.HIGH else ""


def summary(table):
    rated = [r[0] for r in table if r[0] is not None]
    if not rated:
        return "no cut refusal rated"
    low = sum(1 for x in rated if x < yardstick.LOW)
    high = sum(1 for x in rated if x > yardstick.HIGH)
    return "%d cut loops: %d below %gx, %d above %gx, %d within; ratio min %.2fx, median %.2fx, max %.2fx" % (
        len(rated), low, yardstick.LOW, high, yardstick.HIGH, len(rated) - low - high, min(rated),
        statistics.median(rated), max(rated))


def print_text(table, counts, turns):
    print("%-7s %-5s %-52s %-6s %-40s %s" % ("ratio", "flag", "function", "kind", "label", "turns (yardstick CPU)"))
    for med, c, ratios, yards, note in table:
        print("%-7s %-5s %-52s %-6s %-40s %s%s" % (
            "%.2fx" % med if med is not None else "-", flag(med)[:5],
            "%s %s.%s" % (c["build"], c["module"], c["function"]), c["kind"], c["label"][:40],
            " ".join("%.2f" % x for x in ratios),
            " (%s s)" % " ".join("%.2f" % y for y in yards) + (" " + note if note else "")))
    print(summary(table))
    print("not rated: %d at once, %d by the CPU backstop, %d long calls, %d not kept; %d turns each" % (
        counts["at once"], counts["backstop"], counts["long"], counts["not kept"], turns))


def print_markdown(table, counts, turns, all_rows):
    yards = sorted(y for r in table for y in r[3])
    print("| ratio | | turns | build | function | kind | label |")
    print("|---|---|---|---|---|---|---|")
    for med, c, ratios, _, note in table:
        if not all_rows and med is not None and yardstick.LOW <= med <= yardstick.HIGH:
            continue
        print("| %s | %s | %s | %s | `%s.%s` | %s | %s |" % (
            "%.2f" % med if med is not None else "-", flag(med) + (" " + note if note and med is None else ""),
            " ".join("%.2f" % x for x in ratios), c["build"], c["module"], c["function"], c["kind"],
            c["label"][:60].replace("|", "\\|")))
    print()
    print("%s (median of %d turns each; yardstick %s)." % (
        summary(table), turns, "%.2f-%.2f s of CPU, median %.2f s" % (yards[0], yards[-1], statistics.median(yards))
        if yards else "not measured"))
    print("Not rated: %d refusals at once, %d by the CPU backstop, %d of long calls, %d not kept." % (
        counts["at once"], counts["backstop"], counts["long"], counts["not kept"]))


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--build-dir", default=os.path.join(ROOT, "build-rel"), help="where worker_sNNN are")
    ap.add_argument("--signatures", help="the sweep's --signatures")
    ap.add_argument("--builds", help="comma-separated build ids (s000,s014)")
    ap.add_argument("--modules", help="regular expression on module names")
    ap.add_argument("--functions", help="regular expression on function names")
    ap.add_argument("--cases", default="heavy,worst", help="the sweep's kinds to run (default heavy,worst)")
    ap.add_argument("--turns", type=int, default=3, help="sends of each case, each after its own yardstick")
    ap.add_argument("--jobs", type=int, default=4, help="sweep processes, then replays at a time")
    ap.add_argument("--log", help="a sweep's --out log to take the refusals from, instead of a sweep of its own "
                    "(with --calls-dir: where it kept their requests, by --keep-refusals)")
    ap.add_argument("--calls-dir", help="with --log: the sweep's --calls-dir")
    ap.add_argument("--markdown", action="store_true", help="a Markdown table (bench/README.md) of the cases "
                    "outside 0.5-1.5x and a summary of the rest")
    ap.add_argument("--all", action="store_true", help="with --markdown: every case")
    ap.add_argument("--out", help="JSON lines: each case with its ratios")
    args = ap.parse_args()
    if args.log and not args.calls_dir:
        ap.error("--log needs --calls-dir")
    long_calls = sweep.long_calls(os.path.join(ROOT, "docs", "budget.md"))
    with tempfile.TemporaryDirectory(prefix="vorn-calibration-sweep-") as tmp:
        log, calls = args.log, args.calls_dir
        if not log:
            log, calls = os.path.join(tmp, "sweep.jsonl"), os.path.join(tmp, "calls")
            run_sweep(args, log, calls)
        cases, counts = cut_cases(log, long_calls)
        if args.builds or args.modules or args.functions:
            import re
            mre = re.compile(args.modules) if args.modules else None
            fre = re.compile(args.functions) if args.functions else None
            cases = [c for c in cases if (not args.builds or c["build"] in args.builds.split(",")) and
                     (not mre or mre.search(c["module"])) and (not fre or fre.search(c["function"]))]
        print("%d cut refusals to send, %d turns, %d at a time" % (len(cases), args.turns, args.jobs),
              file=sys.stderr, flush=True)
        got = measure(args, cases, calls) if cases else {}
    table = rows(cases, got)
    if args.out:
        with open(args.out, "w", encoding="utf-8") as f:
            for med, c, ratios, yards, note in table:
                f.write(json.dumps({"ratio": med, "build": c["build"], "module": c["module"],
                                    "function": c["function"], "kind": c["kind"], "label": c["label"],
                                    "call": c["call"], "sweep_ratio": c.get("ratio"), "ratios": ratios,
                                    "yardsticks": yards, "note": note}) + "\n")
    if args.markdown:
        print_markdown(table, counts, args.turns, args.all)
    else:
        print_text(table, counts, args.turns)
    return 0


if __name__ == "__main__":
    sys.exit(main())
