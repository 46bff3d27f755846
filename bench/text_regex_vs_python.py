#!/usr/bin/python3
"""text.regex of worker_s024 against Python's re, end to end.

    text_regex_vs_python.py WORKER [--reps K]

Each case is one library_execute request text carrying a pattern and 1 MB
of ASCII text (words in lines of about 70 bytes, with numbers and a few
addresses mixed in). Our side sends it to a worker over its Unix socket and
reads the whole reply. The re side starts from the same request text:
json.loads, re.findall / re.sub (module-level calls with re.ASCII, so the
pattern comes from re's cache), the reply written with json.dumps. The
patterns avoid the places where the two disagree (anchors, "." and
newlines, empty matches). Both answers are checked to be equal before
timing (which also warms the worker's heap); medians of K runs are printed
side by side, with re's call alone on the ready string for reference.
"""
import json
import os
import re
import sys
import tempfile

from peer import Worker, median_time, request

WORDS = ("the of and to in is was that for on with as by at from this have not are but had his they were which "
         "one all when there been their would more other time into some could them people being made after "
         "looking morning reading setting colder color colour").split()

FIND_ALL = [r"\d+", r"[a-z]+ing", r"the|and", r"\w+@\w+\.com", r"colou?r", r"[A-Z][a-z]+"]
REPLACE = [(r"\s+", " "), (r"[aeiou]", "*"), (r"the", "THE"), (r"\d+", "<n>")]


def text(size):
    import random
    rng = random.Random(size)
    out, line, total = [], 0, 0
    while total < size:
        r = rng.random()
        if r < 0.05:
            w = str(rng.randrange(100000))
        elif r < 0.06:
            w = "%s@%s.com" % (rng.choice(WORDS), rng.choice(WORDS))
        elif r < 0.10:
            w = rng.choice(WORDS).capitalize()
        else:
            w = rng.choice(WORDS)
        line += len(w) + 1
        sep = "\n" if line > 70 else " "
        if line > 70:
            line = 0
        out.append(w + sep)
        total += len(w) + 1
    return "".join(out)[:size]


def main():
    if len(sys.argv) < 2:
        print(__doc__)
        sys.exit(2)
    reps = int(sys.argv[sys.argv.index("--reps") + 1]) if "--reps" in sys.argv else 7
    t = text(1 << 20)
    cases = [("regex_find_all", p, None) for p in FIND_ALL] + [("regex_replace", p, r) for p, r in REPLACE]
    with tempfile.TemporaryDirectory() as d:
        w = Worker(sys.argv[1], os.path.join(d, "s024.sock"))
        try:
            print("python %s; load average %s" % (sys.version.split()[0],
                                                  " ".join("%.1f" % v for v in os.getloadavg())))
            print("| function | pattern | matches | worker_s024 ms | re, from the request ms | re call alone ms "
                  "| worker / re |")
            print("|---|---|---|---|---|---|---|")
            runs = []
            for fn, pattern, repl in cases:
                if repl is None:
                    req = request(fn, "text.regex", [pattern, t])
                    call = lambda pattern=pattern: re.findall(pattern, t, re.A)  # noqa: E731

                    def peer(req=req):
                        args = json.loads(req)["args"]
                        return json.dumps({"result": re.findall(args[0], args[1], re.A)}, separators=(",", ":"))
                else:
                    req = request(fn, "text.regex", [pattern, t, repl])
                    call = lambda pattern=pattern, repl=repl: re.sub(pattern, repl, t, flags=re.A)  # noqa: E731

                    def peer(req=req):
                        args = json.loads(req)["args"]
                        return json.dumps({"result": re.sub(args[0], args[2], args[1], flags=re.A)},
                                          separators=(",", ":"))
                ours_reply, peer_reply = w.ask(req), peer()
                if json.loads(ours_reply).get("result") != json.loads(peer_reply)["result"]:
                    sys.exit("%s %r: the answers differ: %s ... / %s ..." % (fn, pattern, ours_reply[:200],
                                                                             peer_reply[:200]))
                runs.append((fn, pattern, repl, req, peer, call))
            # The checks above also warm the worker: its first requests pay
            # for growing the heap (page faults), which later ones reuse.
            for fn, pattern, repl, req, peer, call in runs:
                matches = len(re.findall(pattern, t, re.A))
                t_ours = median_time(lambda: w.ask(req), reps)
                t_peer = median_time(peer, reps)
                t_call = median_time(call, reps)
                shown = pattern.replace("|", "\\|") + ("" if repl is None else " -> " + repl)
                print("| %s | `%s` | %d | %.2f | %.2f | %.2f | %.2f |" % (fn, shown, matches, t_ours * 1e3,
                                                                       t_peer * 1e3, t_call * 1e3, t_ours / t_peer),
                      flush=True)
            print("load average %s" % " ".join("%.1f" % v for v in os.getloadavg()))
        finally:
            w.close()


if __name__ == "__main__":
    main()
