"""Which library functions pass through the runtime's own exp, ln and pow (src/core/rtmath.h).

A call graph over src/, read from the sources with their comments blanked: every definition found
by param_names.declarations, linked to the names its body calls (plain, qualified or as a member)
and the functions it takes the address of. A name is looked up in the file's own definitions and
those of the sources its includes reach (a header and the .cpp beside it), so a helper of the same
name in an unrelated module is not taken for it. A function is marked with the runtime routines its
body names (rt::exp, rt::ln, rt::pow and the routines built on them) or reaches through that graph.
The graph is a superset of what runs: a branch taken only for some inputs counts, and so does a
helper reached under a name it shares with another in the same reach. A source line carrying the
comment "runtime seed" adds nothing: it computes a starting value that the code after it refines to
its own accuracy (a Newton or Halley step on an accurate function).
"""
import os
import re
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))),
                                "tests", "stress"))
import param_names  # noqa: E402

# The runtime routines whose bits are the runtime's own approximation, by the routine each is built on.
ROUTINES = {
    "exp": "exp", "exp_n": "exp", "exp10": "exp",
    "ln": "ln", "log2": "ln", "log2_fused": "ln", "log2_fused_n": "ln", "log10": "ln",
    "log10_exact_ln10": "ln", "accumulate_neg_log2": "ln",
    "pow": "pow", "pow_squaring_unbounded": "pow", "pow_exp_ln": "pow",
}
ORDER = ("exp", "ln", "pow")
RUNTIME = re.compile(r"(?<![A-Za-z_0-9])(?:vorn::)?rt::(" + "|".join(sorted(ROUTINES, key=len, reverse=True))
                     + r")(?![A-Za-z_0-9])")
# A call, with its qualifier: one by std:: (the C library's std::exp) or :: is never a routine of ours.
CALL = re.compile(r"(?<![A-Za-z_0-9:])(::)?((?:[A-Za-z_][A-Za-z_0-9]*::)*)([A-Za-z_][A-Za-z_0-9]*)\s*"
                  r"(?:<[^<>;{}()]*>\s*)?\(")


def calls(body):
    return {m.group(3) for m in CALL.finditer(body) if not m.group(1) and not m.group(2).startswith("std::")}


ADDRESS = re.compile(r"&\s*(?:[A-Za-z_][A-Za-z_0-9]*::)*([A-Za-z_][A-Za-z_0-9]*)(?![A-Za-z_0-9:(])")
NOT_CALLS = {"if", "for", "while", "switch", "return", "sizeof", "catch", "static_cast", "reinterpret_cast",
             "const_cast", "dynamic_cast", "decltype", "alignof", "throw", "noexcept", "static_assert",
             "defined", "alignas", "operator"}
SEED = "runtime seed"
DEFINITION = re.compile(r"(?<![A-Za-z_0-9:.])([A-Za-z_][A-Za-z_0-9]*)\s*\(")


class Graph:
    def __init__(self, sources):
        """sources: a gen_reference.Sources (raw and comment-blanked text of every file under src/)."""
        self.src = sources
        self.defs = {}  # path -> {name: [body, ...]}
        for path, code in sources.code.items():
            if os.path.basename(path).startswith("rtmath."):
                continue
            if SEED in sources.raw[path]:
                raw = sources.raw[path].split("\n")
                code = "\n".join(" " * len(c) if SEED in r else c for r, c in zip(raw, code.split("\n")))
            found = {}
            for m in DEFINITION.finditer(code):
                name = m.group(1)
                if name in NOT_CALLS:
                    continue
                before = code[max(0, m.start() - 200):m.start()]
                if not re.search(r"[A-Za-z_0-9>&*]\s+$", before) or re.search(r"(return|=|\(|,)\s*$", before):
                    continue
                close = param_names._closing(code, m.end(), "(", ")") - 1
                body = param_names.body_after(code, close)
                if body is not None:
                    found.setdefault(name, []).append(body)
            self.defs[path] = found
        self.reach_of = {}
        self.marks = {}

    def reach(self, path):
        """The file and the sources its includes reach, as gen_reference.Sources.search_order."""
        if path not in self.reach_of:
            order, seen, todo = [], set(), [path]
            while todo:
                p = todo.pop(0)
                if p in seen or p not in self.src.code:
                    continue
                seen.add(p)
                order.append(p)
                for inc in re.findall(r'^#include "([^"]+)"', self.src.raw[p], re.M):
                    h = os.path.join(self.src.src, inc)
                    todo += [h, os.path.splitext(h)[0] + ".cpp"]
            self.reach_of[path] = order
        return self.reach_of[path]

    def _resolve(self, path, name):
        return [(p, name) for p in self.reach(path) if name in self.defs.get(p, {})]

    def routines(self, path, name):
        """The runtime routines (a sorted tuple of exp, ln, pow) the function name, as seen from path, reaches."""
        self._solve()
        out = set()
        for node in self._resolve(path, name):
            out |= self.marks.get(node, set())
        return tuple(r for r in ORDER if r in out)

    def _solve(self):
        if self.marks:
            return
        direct, edges = {}, {}
        for path, found in self.defs.items():
            for name, bodies in found.items():
                node = (path, name)
                hits, callees = set(), set()
                for body in bodies:
                    hits |= {ROUTINES[m] for m in RUNTIME.findall(body)}
                    names = calls(body) | set(ADDRESS.findall(body))
                    callees |= names - NOT_CALLS
                direct[node] = hits
                edges[node] = [n for c in sorted(callees) for n in self._resolve(path, c) if n != node]
        marks = {node: set(h) for node, h in direct.items()}
        # Fixed point: a mark flows from a callee to each caller.
        callers = {}
        for node, outs in edges.items():
            for n in outs:
                callers.setdefault(n, []).append(node)
        todo = [node for node, h in marks.items() if h]
        while todo:
            node = todo.pop()
            for caller in callers.get(node, []):
                if not marks[node] <= marks[caller]:
                    marks[caller] |= marks[node]
                    todo.append(caller)
        self.marks = marks
