#!/usr/bin/env python3
"""Edge probe: every registered function of every build, called from its base
call (the sweep's: its first successful case call, else values made from its
types) with one argument at a time moved to an edge its type and name imply,
on Release workers. Each reply is recorded, and a reply is flagged where the
function answers a value it has none for:

  negative_count       a result for a negative count, size or rate
  probability_outside  a result for a probability, fraction or share outside [0, 1]
  index_outside        a result for an index before or past the list it indexes
  empty_image          a result for a width, height or channel count of 0 or less
  length_mismatch      a result for a list one element shorter than the sizes beside it say
  empty_input          a scalar 0.0, 1.0 or -1 for an empty list
  no_value_non_finite  non_finite_result where an argument has no value (a negative size,
                       a probability outside [0, 1]), which is a refusal
  underflow_refused    a refusal that calls a tiny non-zero argument (1e-300) zero
  tiny_cut             a refusal of a tiny argument (1e-300) by a cut of its magnitude (below 1e-30,
                       say) where the function has a finite answer
  unnamed_refusal      a refusal whose text names neither the argument (by its parameter name or
                       position) nor, for a non-finite result, the arguments it came from

A flagged reply passes only where tests/stress/edges_kept.tsv keeps it (the
function, the edge, the reply's head and why the value is defined: the
library or convention that answers the same). --check fails on any other
flagged reply, and on a register row whose edge no longer flags (mended: the
row goes).

    tests/stress/edges.py --build-dir BUILD --signatures SIGS [--jobs N] [--builds s000,...]
                          [--functions REGEX] [--out FINDINGS.tsv] [--check]
"""
import argparse
import json
import multiprocessing
import os
import re
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import heavy  # noqa: E402
import param_names  # noqa: E402
import sweep  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(HERE))
KEPT = os.path.join(HERE, "edges_kept.tsv")
FAILING = ("negative_count", "probability_outside", "index_outside", "empty_image", "length_mismatch",
           "empty_input", "no_value_non_finite", "underflow_refused", "tiny_cut", "unnamed_refusal")
TIMEOUT = 10.0
CHUNK = 24
FUNCTION_SECONDS = 30.0
REPLY_HEAD = 160
NAMES = {}
# A library call's refusal: an argument the binding refuses, or the module's own (a generic failure whose
# detail says why).
REFUSAL_CODES = ("invalid_arguments", "vorn_library_execution_failed")

_PROB = {"p", "prob", "probability", "probabilities", "fraction", "frac", "share", "proportion", "quantile",
         "crossover", "mutation", "swap"}
# A rate alone may be an interest or growth rate, defined below zero; these are a process's intensity.
_RATE = {"lam", "lambda", "intensity", "arrival", "arrivals", "poisson"}
_IMAGE = {"width", "height", "channels", "w", "h"}
_INDEX = {"index", "idx", "pos", "position", "column", "col", "row", "field", "which", "i", "j"}
_COUNT_FLOAT = {"count", "n", "size", "width", "height", "samples", "trials"}


def parts(name):
    return set(name.lower().split("_")) if name else set()


def is_probability(name):
    p = parts(name)
    return bool(p & _PROB) and not p & {"rate", "ratio", "count", "n"}


def is_rate(name):
    return bool(parts(name) & _RATE)


def is_image_size(name):
    p = parts(name)
    return bool(p & _IMAGE) or (name or "").lower() in ("channels", "n_channels", "num_channels")


def is_index(name):
    p = parts(name)
    return bool(p & _INDEX) and not p & {"count", "n", "num", "size", "len", "width", "height"}


def is_size(name, scalar):
    if not name:
        return False
    if scalar == "Int":
        return heavy.size_like(name) and not is_index(name)
    return bool(parts(name) & _COUNT_FLOAT)


class Leaf:
    """One argument (or one field of a record argument) that the probe moves."""

    def __init__(self, pos, field, name, type_):
        self.pos = pos          # argument position
        self.field = field      # field index in a record argument, or None
        self.name = name        # parameter or field name (None when unknown)
        self.type = heavy.strip_optional(type_)

    def label(self):
        return self.name or ("#%d" % self.pos if self.field is None else "#%d.%d" % (self.pos, self.field))

    def get(self, args):
        v = args[self.pos]
        if self.field is None:
            return v
        try:
            return v["v"][self.field]
        except (TypeError, KeyError, IndexError):
            return None

    def put(self, args, value):
        out = json.loads(json.dumps(args))
        if self.field is None:
            out[self.pos] = value
        else:
            out[self.pos]["v"][self.field] = value
        return out


def leaves(sig, names, args):
    out = []
    for pos, t in enumerate(sig["params"][:len(args)]):
        t = heavy.strip_optional(t)
        name = names[pos] if pos < len(names) else None
        if isinstance(t, dict) and "record" in t and t.get("fields") and isinstance(args[pos], dict):
            for k, f in enumerate(t["fields"]):
                out.append(Leaf(pos, k, f.get("name"), f["type"]))
        else:
            out.append(Leaf(pos, None, name, t))
    return out


def scalar(t):
    n = heavy.named(t)
    if n in ("Float64", "Float32"):
        return "Float"
    if n in ("Int", "UInt8", "UInt16", "UInt32", "UInt64"):
        return "Int"
    return n


def list_of(t):
    t = heavy.strip_optional(t)
    return heavy.strip_optional(t["list"]) if isinstance(t, dict) and "list" in t else None


def edges(leaf, base, all_leaves, args):
    """[(edge label, value, what it is)] for one leaf; `what` names the flag rule the edge feeds."""
    out = []
    s = scalar(leaf.type)
    v = leaf.get(args)
    if s == "Float":
        out += [("0", 0.0, "zero"), ("-0.0", -0.0, "zero"), ("-1", -1.0, "negative"), ("1e-300", 1e-300, "tiny"),
                ("-1e300", -1e300, "negative")]
        if is_probability(leaf.name):
            out += [("-0.5", -0.5, "outside01"), ("1.5", 1.5, "outside01")]
        elif is_rate(leaf.name):
            out += [("-0.5", -0.5, "negative")]
    elif s == "Int":
        out += [("0", 0, "zero"), ("-1", -1, "negative"), ("-2^63", -2 ** 63, "negative")]
        if is_index(leaf.name):
            longest = max((len(l.get(args)) for l in all_leaves
                           if l is not leaf and isinstance(l.get(args), list)), default=None)
            if longest is not None:
                out.append(("one past the end", longest, "past_end"))
    elif s == "String":
        out += [("empty", "", "empty_string"), ("non-ASCII", "\u00e9\u4e2d\u2603", "text")]
    elif list_of(leaf.type) is not None and isinstance(v, list):
        e = scalar(list_of(leaf.type))
        out.append(("[]", [], "empty_list"))
        if v:
            out.append(("one element", v[:1], "one"))
        if v and e in ("Float", "Int") and all(isinstance(x, (int, float)) and not isinstance(x, bool) for x in v):
            zero = 0.0 if e == "Float" else 0
            out.append(("all zeros", [zero] * len(v), "zeros"))
            if any(x > 0 for x in v):
                out.append(("all negative", [-abs(x) if x else (-1.0 if e == "Float" else -1) for x in v],
                            "negative_list"))
        if len(v) >= 2 and sized_by(leaf, all_leaves, args):
            out.append(("one short of its sizes", v[:-1], "short"))
    return out


def sized_by(leaf, all_leaves, args):
    """True when the base call's Int sizes (one, or the product of two or three) give this list's length."""
    n = len(leaf.get(args))
    sizes = [l.get(args) for l in all_leaves if l is not leaf and scalar(l.type) == "Int" and l.name
             and heavy.size_like(l.name) and isinstance(l.get(args), int) and l.get(args) > 0]
    if n in sizes:
        return True
    for i in range(len(sizes)):
        for j in range(i + 1, len(sizes)):
            if sizes[i] * sizes[j] == n:
                return True
            for k in range(j + 1, len(sizes)):
                if sizes[i] * sizes[j] * sizes[k] == n:
                    return True
    return False


def is_constant(result):
    """A scalar made up for no input: 0.0, 1.0 or a -1 marker (an empty list, a count of 0 or false can be
    the true answer for no input)."""
    if isinstance(result, bool):
        return False
    if isinstance(result, float):
        return result in (0.0, 1.0, -1.0)
    return isinstance(result, int) and result == -1


# A result record's fields that say whether it holds a value: a call answering another status than its base
# call's has told why (in band), so its values are not judged.
STATUS_FIELDS = {"status", "ok", "valid", "defined", "status_name", "feasible", "error"}


def status_of(sig, result):
    """The status-like fields of a result record, or None."""
    r = heavy.strip_optional(sig.get("result")) if sig else None
    if not isinstance(r, dict) or "fields" not in r or not isinstance(result, dict):
        return None
    values = result.get("v")
    if not isinstance(values, list):
        return None
    picked = [values[i] for i, f in enumerate(r["fields"]) if f.get("name") in STATUS_FIELDS and i < len(values)]
    return picked or None


def judge(leaf, label, what, reply_text, base_ok, base_status=None, sig=None):
    """[flag kinds] of one reply."""
    try:
        reply = json.loads(reply_text)
    except ValueError:
        return []
    flags = []
    answered = isinstance(reply, dict) and "result" in reply and "error" not in reply
    if answered and base_status is not None and status_of(sig, reply["result"]) != base_status:
        answered = False
    code = reply.get("error_code") if isinstance(reply, dict) else None
    name = leaf.name
    s = scalar(leaf.type)
    if answered and base_ok:
        if what == "negative" and (is_size(name, s) or is_rate(name) or (s == "Int" and is_image_size(name))):
            flags.append("negative_count")
        if what == "outside01" and is_probability(name):
            flags.append("probability_outside")
        if (what == "past_end" or (what == "negative" and s == "Int")) and is_index(name):
            flags.append("index_outside")
        if what in ("zero", "negative") and is_image_size(name) and s == "Int":
            flags.append("empty_image")
        if what == "short":
            flags.append("length_mismatch")
        if what == "empty_list" and is_constant(reply.get("result")):
            flags.append("empty_input")
    if code == "non_finite_result" and base_ok:
        if (what == "negative" and (is_size(name, s) or is_rate(name))) or (what == "outside01" and is_probability(name)):
            flags.append("no_value_non_finite")
    if code in REFUSAL_CODES:
        msg = str(reply.get("error_message", "")) + " " + str(reply.get("detail", ""))
        if what == "tiny" and re.search(r"\bzero\b|must not be 0\b|non-?zero|== 0|!= 0", msg):
            flags.append("underflow_refused")
        elif what == "tiny" and base_ok and re.search(r"\b1e-(?:[1-9]\d)\b", msg):
            flags.append("tiny_cut")
        if not names_argument(msg, leaf, label):
            flags.append("unnamed_refusal")
    return flags


def names_argument(msg, leaf, label):
    low = msg.lower()
    if leaf.name and re.search(r"(?<![a-z0-9_])%s(?![a-z0-9_])" % re.escape(leaf.name.lower()), low):
        return True
    if re.search(r"\b(argument|arg|args\[|position|parameter)\s*#?\[?%d\b" % leaf.pos, low):
        return True
    # A non-finite result's detail lists the arguments it came from by position and value.
    at = low.find("from the argument")
    if at >= 0 and re.search(r"(?:arguments? |, )%d = " % leaf.pos, low[at:]):
        return True
    return False


def head(text):
    """The start of a reply; of a refusal, its code and detail (what a reader judges it by)."""
    try:
        reply = json.loads(text)
    except ValueError:
        reply = None
    if isinstance(reply, dict) and "error_code" in reply and "result" not in reply:
        text = "%s: %s" % (reply["error_code"], reply.get("detail", reply.get("error_message", "")))
    text = text.replace("\t", " ").replace("\n", " ")
    return text[:REPLY_HEAD]


def probe_build(job):
    opts, build, sigs = job
    binary = os.path.join(opts.build_dir, "worker_%s" % build)
    names = NAMES
    bases = sweep.base_calls(os.path.join(ROOT, "tests", "library"), build)
    sock_dir = tempfile.mkdtemp(prefix="edges")
    w = sweep.Worker(binary, sock_dir, 0)
    w.start()
    rows, calls = [], 0
    pattern = re.compile(opts.functions) if opts.functions else None

    def ask(module, fn, args):
        nonlocal w
        text = '{"type":"library_execute","module":%s,"function":%s,"args":%s}' % (
            heavy.dumps(module), heavy.dumps(fn), heavy.dumps(args))
        try:
            return w.request(text, TIMEOUT)[0]
        except Exception as e:  # a lost worker is the sweep's to judge; start afresh
            w.stop()
            w = sweep.Worker(binary, sock_dir, 0)
            w.start()
            return '{"error":"probe: %s"}' % type(e).__name__

    slow = []
    try:
        for sig in sigs:
            began = time.monotonic()
            module, fn = sig["module"], sig["function"]
            key = module + "." + fn
            if pattern and not pattern.search(key):
                continue
            found = bases.get((module, fn))
            base = found[0] if found else []
            if not sig["min_args"] <= len(base) <= sig["max_args"]:
                base = [sweep.synth(t) for t in sig["params"][:sig["min_args"]]]
            picked = list(param_names.pick(names, key, len(sig["params"])))
            base_reply = ask(module, fn, base)
            calls += 1
            base_ok = '"result"' in base_reply[:12]
            base_status = None
            if base_ok:
                try:
                    base_status = status_of(sig, json.loads(base_reply)["result"])
                except (ValueError, KeyError, TypeError):
                    base_status = None
            lv = leaves(sig, picked, base)
            for leaf in lv:
                for label, value, what in edges(leaf, leaf.get(base), lv, base):
                    # A function whose edges run to its budget (a tiny step, say) is probed for a while only.
                    if time.monotonic() - began > FUNCTION_SECONDS:
                        break
                    reply = ask(module, fn, leaf.put(base, value))
                    calls += 1
                    edge = "%s=%s" % (leaf.label(), label)
                    for flag in judge(leaf, label, what, reply, base_ok, base_status, sig):
                        rows.append((build, key, edge, flag, head(reply)))
            slow.append((time.monotonic() - began, key))
    finally:
        w.stop()
    return sorted(slow)[-3:], rows, calls


def read_register(path, width):
    """{the first `width` columns: the row} of a tab-separated register (# starts a comment)."""
    out = {}
    if not os.path.exists(path):
        return out
    with open(path, encoding="utf-8") as f:
        for n, line in enumerate(f, 1):
            if not line.strip() or line.startswith("#"):
                continue
            cols = line.rstrip("\n").split("\t")
            if len(cols) < width:
                raise SystemExit("%s:%d: expected %d tab-separated columns" % (path, n, width))
            out[tuple(cols[:width])] = cols
    return out


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--build-dir", required=True, help="the directory of the Release workers")
    ap.add_argument("--signatures", required=True, help="stress_signatures, or its output as .jsonl")
    ap.add_argument("--jobs", type=int, default=os.cpu_count() or 1)
    ap.add_argument("--builds", default="", help="comma-separated builds (default: every one)")
    ap.add_argument("--functions", default="", help="a regular expression over module.function")
    ap.add_argument("--out", default="", help="write every flagged reply here (TSV)")
    ap.add_argument("--check", action="store_true", help="fail on flagged replies the register does not keep")
    opts = ap.parse_args()
    sigs = sweep.load_signatures(opts)
    by_build = {}
    for s in sigs:
        by_build.setdefault(s["build"], []).append(s)
    wanted = [b for b in sorted(by_build) if not opts.builds or b in opts.builds.split(",")]
    start = time.monotonic()
    rows, calls = [], 0
    global NAMES
    NAMES = param_names.param_names(ROOT)  # read once, before the pool forks
    # Each build's functions in slices of CHUNK, a worker each, the largest builds' first.
    jobs = [(opts, b, by_build[b][i:i + CHUNK]) for b in sorted(wanted, key=lambda b: -len(by_build[b]))
            for i in range(0, len(by_build[b]), CHUNK)]
    with multiprocessing.Pool(max(1, min(opts.jobs, len(jobs)))) as pool:
        slowest = []
        for slow, found, n in pool.imap_unordered(probe_build, jobs):
            rows += found
            calls += n
            slowest = sorted(slowest + slow)[-5:]
    rows.sort()
    kept = {k[:2]: v for k, v in read_register(KEPT, 4).items()}
    failing = FAILING
    counts, unjudged = {}, []
    for build, key, edge, flag, reply in rows:
        counts[flag] = counts.get(flag, 0) + 1
        if flag not in failing:
            continue
        if (key, edge) in kept:
            continue
        unjudged.append((build, key, edge, flag, reply))
    if opts.out:
        with open(opts.out, "w", encoding="utf-8") as f:
            f.write("# build\tfunction\tedge\tflag\treply\n")
            for r in rows:
                f.write("\t".join(r) + "\n")
    print("edges: %d calls over %d builds in %.0f s; the slowest functions: %s" % (
        calls, len(wanted), time.monotonic() - start, ", ".join("%s %.0f s" % (k, t) for t, k in reversed(slowest))))
    for flag in FAILING:
        print("  %-20s %6d flagged replies" % (flag, counts.get(flag, 0)))
    stale = []
    if not opts.functions and not opts.builds:
        flagged = {(k, e) for _, k, e, f, _ in rows if f in failing}
        stale = sorted("%s %s" % k for k in kept if k not in flagged)
    for build, key, edge, flag, reply in unjudged:
        print("FLAGGED %s %s %s %s: %s" % (build, key, edge, flag, reply))
    for row in stale:
        print("NO LONGER FLAGGED (drop its register row) %s" % row)
    print("edges: %d flagged replies unjudged, %d register rows no longer flagged" % (len(unjudged), len(stale)))
    if opts.check and (unjudged or stale):
        sys.exit(1)


if __name__ == "__main__":
    main()
