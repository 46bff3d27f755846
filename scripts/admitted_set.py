#!/usr/bin/env python3
"""The library functions whose calls run admitted work, against docs/budget.md's
"Calls that may run long" table.

A scope is understood in one form only: `guard::Admitted name;` (or with
arguments in parentheses or braces), a statement of its own at the top level
of a function body. Any other occurrence of the identifier Admitted is an
error: in src/library in any other form or place (a lambda, a macro, an
alias, a returned or held scope), and anywhere else in src/ but
src/core/work_meter.h, which defines it. The wire functions that reach a
scope are found by walking the callers of its function (by name: in the file
itself first, then the files declaring it in the headers it includes, then
anywhere) up to the functions a module binds with fn("name", &f) or
fn("name", f). A function on that walk named outside any function body (a
table of function pointers, an initialiser) is an error too, since the walk
cannot follow it. The table must list exactly those wire functions.

  scripts/admitted_set.py [--root DIR] [--readme FILE]    check
  scripts/admitted_set.py --list      print each admitted wire function and
                                      the scopes it reaches
"""
import argparse
import bisect
import os
import re
import sys

TABLE_HEADING = "## Calls that may run long"
DEFINING_HEADER = os.path.join("src", "core", "work_meter.h")

IDENT = re.compile(r"[A-Za-z_]\w*")
ADMITTED = re.compile(r"\bAdmitted\b")
SCOPE = re.compile(r"guard::Admitted\s+[A-Za-z_]\w*\s*(;|\(|\{)")
KEYWORDS = {
    "if", "for", "while", "switch", "return", "sizeof", "catch", "alignof", "decltype", "static_assert",
    "noexcept", "requires", "operator", "defined", "assert",
}
CONTAINER = re.compile(r"\b(namespace|struct|class|union|enum)\b|\bextern\s*\"\"")
# What may follow a function's parameter list before its body.
TRAILER = re.compile(r"^\s*((const|volatile|noexcept|override|final|&&|&|->[^{}]*?|requires[^{}]*?)\s*)*"
                     r"(:[^{}]*)?$")
BINDING = re.compile(r'\bfn\(\s*"([^"\\]+)"\s*,\s*&?\s*([A-Za-z_][\w:]*(?:<[^<>(){}]*>)?)\s*[,)]')
MODULE = re.compile(r'\bModule\s+\w+\s*\{\s*"([^"]+)"')


def strip(text):
    """The text with comments, string and character literals blanked (newlines
    and offsets kept)."""
    out = []
    i, n = 0, len(text)
    while i < n:
        c = text[i]
        if text.startswith("//", i):
            j = text.find("\n", i)
            j = n if j < 0 else j
            out.append(" " * (j - i))
            i = j
        elif text.startswith("/*", i):
            j = text.find("*/", i + 2)
            j = n if j < 0 else j + 2
            out.append(re.sub(r"[^\n]", " ", text[i:j]))
            i = j
        elif c == 'R' and text.startswith('R"', i) and (i == 0 or not (text[i - 1].isalnum() or text[i - 1] == "_")):
            m = re.match(r'R"([^(]*)\(', text[i:])
            end = text.find(")" + m.group(1) + '"', i) if m else -1
            j = n if end < 0 else end + len(m.group(1)) + 2
            out.append('""' + re.sub(r"[^\n]", " ", text[i + 2:j]))
            i = j
        elif c in "\"'" and not (c == "'" and i > 0 and text[i - 1].isalnum()):  # 1'000 is a digit separator
            j = i + 1
            while j < n and text[j] != c:
                j += 2 if text[j] == "\\" else 1
            out.append(c + " " * (j - i - 1) + c)
            i = j + 1
        else:
            out.append(c)
            i += 1
    return "".join(out)


def preprocessor_lines(code):
    """The code with its preprocessor lines (and their continuations) blanked."""
    out = list(code)
    for m in re.finditer(r"(?m)^[ \t]*#", code):
        i = m.start()
        while True:
            j = code.find("\n", i)
            j = len(code) if j < 0 else j
            for k in range(i, j):
                out[k] = " "
            if j > 0 and code[j - 1] == "\\" and j < len(code):
                i = j + 1
            else:
                break
    return "".join(out)


def blank_macro_lines(code):
    """Blanks statement-level macro invocations written without a semicolon
    (VORN_RECORD(...) and the like), which would otherwise read as the head
    of the next function."""
    out = list(code)
    for m in re.finditer(r"(?m)^[ \t]*[A-Z][A-Z0-9_]+\(", code):
        depth, i = 0, m.end() - 1
        while i < len(code):
            if code[i] == "(":
                depth += 1
            elif code[i] == ")":
                depth -= 1
                if depth == 0:
                    break
            i += 1
        end = code.find("\n", i + 1)
        if code[i + 1:len(code) if end < 0 else end].strip() == "":
            for j in range(m.start(), i + 1):
                if out[j] != "\n":
                    out[j] = " "
    return "".join(out)


def matching(code, i):
    """The index of the brace closing the one at i."""
    depth = 0
    for j in range(i, len(code)):
        if code[j] == "{":
            depth += 1
        elif code[j] == "}":
            depth -= 1
            if depth == 0:
                return j
    return len(code)


def without_templates(head):
    """head without its attributes and template parameter lists."""
    h = re.sub(r"\[\[.*?\]\]", " ", head, flags=re.S)
    for opening, pair in ((r"\b__attribute__\s*\(", "()"), (r"\btemplate\s*<", "<>")):
        while True:
            m = re.search(opening, h)
            if not m:
                break
            depth, i = 0, m.end() - 1
            while i < len(h):
                depth += {pair[0]: 1, pair[1]: -1}.get(h[i], 0)
                if depth == 0:
                    break
                i += 1
            h = h[:m.start()] + " " + h[i + 1:]
    return h


def function_name(head):
    """The name of the function whose definition `head` begins, or None."""
    h = without_templates(head).strip()
    if not h or "(" not in h or CONTAINER.search(h.split("(")[0]):
        return None
    depth = 0
    for i, c in enumerate(h):
        if c == "(":
            if depth == 0:
                before = h[:i].rstrip()
                ids = IDENT.findall(before)
                if not ids or ids[-1] in KEYWORDS or before.endswith(("]", "=")):
                    return None
                if re.search(r"\boperator\b\s*\S*$", before):
                    return None
                close = i
                for k in range(i, len(h)):
                    depth += {"(": 1, ")": -1}.get(h[k], 0)
                    if depth == 0:
                        close = k
                        break
                return ids[-1] if TRAILER.match(h[close + 1:]) else None
            depth += 1
        elif c == ")":
            depth -= 1
    return None


def functions(code):
    """([name, head start, body start, body end] of every function body
    outside another body, [start, end] of every other brace outside one).
    Braces of namespaces, classes and the like are transparent; braces inside
    parentheses (default arguments) or of initialisers are not bodies."""
    found, others = [], []
    i, n, head, parens = 0, len(code), 0, 0
    while i < n:
        c = code[i]
        if c == "(":
            parens += 1
        elif c == ")":
            parens -= 1
        elif c == ";" and parens == 0:
            head = i + 1
        elif c == "}" and parens == 0:
            head = i + 1  # a namespace or class ends
        elif c == "{":
            text = code[head:i]
            if parens > 0:
                end = matching(code, i)
                others.append([i, end])
                i = end
            elif CONTAINER.search(without_templates(text)) and "(" not in text:
                head = i + 1
            elif re.search(r"\)\s*:[^;{}]*[\w>]\s*$", text) and function_name(text[:text.rindex(":")]):
                i = matching(code, i)  # a brace initialiser in a constructor's list
            else:
                name = function_name(text)
                end = matching(code, i)
                if name is not None:
                    found.append([name, head, i, end])
                else:
                    others.append([i, end])
                head = end + 1
                i = end
        i += 1
    return found, others


def at_body_level(code, body_start, pos):
    """True when pos lies directly in the body opened at body_start, outside
    any nested brace or parenthesis."""
    braces = parens = 0
    for c in code[body_start + 1:pos]:
        if c == "{":
            braces += 1
        elif c == "}":
            braces -= 1
        elif c == "(":
            parens += 1
        elif c == ")":
            parens -= 1
    return braces == 0 and parens == 0


def included_files(root, text):
    out = set()
    for m in re.finditer(r'#include\s+"([^"]+)"', text):
        inc = os.path.join(root, "src", m.group(1))
        for cand in (inc, os.path.splitext(inc)[0] + ".cpp"):
            if os.path.exists(cand):
                out.add(os.path.relpath(cand, root))
    return out


class Spans:
    """Ranges [start, end), disjoint or nested; `pos in spans` when one holds pos."""

    def __init__(self, ranges):
        self.starts, self.ends = [], []
        for start, end in sorted(ranges):
            if self.ends and start < self.ends[-1]:
                continue  # nested in the one before
            self.starts.append(start)
            self.ends.append(end)

    def __contains__(self, pos):
        k = bisect.bisect_right(self.starts, pos) - 1
        return k >= 0 and pos < self.ends[k]


def line_of(code, pos):
    return code.count("\n", 0, pos) + 1


class Tree:
    def __init__(self, root):
        self.root = root
        self.errors = []
        self.files = {}
        src = os.path.join(root, "src")
        for dirpath, _, names in os.walk(src):
            for name in sorted(names):
                if not name.endswith((".cpp", ".h", ".inc", ".hpp", ".cc")):
                    continue
                path = os.path.join(dirpath, name)
                rel = os.path.relpath(path, root)
                with open(path, encoding="utf-8") as f:
                    text = f.read()
                if not rel.startswith(os.path.join("src", "library") + os.sep):
                    if rel != DEFINING_HEADER:
                        for m in ADMITTED.finditer(strip(text)):
                            self.error(rel, line_of(text, m.start()),
                                       "Admitted outside src/library: only library functions open Admitted scopes")
                    continue
                self.add(rel, text)
        self.defs = {}  # name -> set of (file, index)
        for rel, f in self.files.items():
            for k, (name, _, _, _) in enumerate(f["functions"]):
                self.defs.setdefault(name, set()).add((rel, k))

    def error(self, rel, line, message):
        self.errors.append("%s:%d: %s" % (rel, line, message))

    def add(self, rel, text):
        stripped = strip(text)
        code = blank_macro_lines(preprocessor_lines(stripped))
        bodies, others = functions(code)
        self.files[rel] = {
            "text": text,
            "stripped": stripped,  # preprocessor lines kept
            "code": code,
            "functions": bodies,
            "others": others,
            "includes": included_files(self.root, text),
        }

    def body_at(self, rel, pos):
        for k, (_, _, start, end) in enumerate(self.files[rel]["functions"]):
            if start < pos < end:
                return k
        return None

    def resolve(self, name, rel, qualified=False, self_def=None):
        """The definitions a use of `name` in file `rel` may mean."""
        every = self.defs.get(name, set()) - {self_def}
        if not every:
            return set()
        if qualified:
            return every
        here = {d for d in every if d[0] == rel}
        if here:
            return here
        # Declared in a header this file includes (or one that header
        # includes): the definitions in the files that include that header too.
        headers, todo = set(), list(self.files[rel]["includes"])
        while todo:
            h = todo.pop()
            if h in headers or h not in self.files:
                continue
            headers.add(h)
            if h.endswith(".h"):
                todo.extend(self.files[h]["includes"])
        declaring = {h for h in headers
                     if h.endswith(".h") and re.search(r"\b%s\s*\(" % re.escape(name), self.files[h]["code"])}
        near = {d for d in every if d[0] in declaring or (self.files[d[0]]["includes"] & declaring)}
        return near or every

    def scopes(self):
        """(file, line, definition) of every understood scope; an error for
        every other occurrence of Admitted."""
        found = []
        for rel, f in self.files.items():
            code = f["code"]
            for m in ADMITTED.finditer(f["stripped"]):
                line = line_of(code, m.start())
                start = m.start() - len("guard::")
                k = self.body_at(rel, m.start())
                if (k is None or not SCOPE.match(code, start) or code[start - 2:start] == "::"
                        or code[:start].rstrip()[-1:] not in (";", "{", "}")):
                    self.error(rel, line, "an Admitted this check cannot place: write the scope as "
                               "`guard::Admitted admitted;` at the top level of the body of a function")
                    continue
                body_start = f["functions"][k][2]
                if not at_body_level(code, body_start, m.start()):
                    self.error(rel, line, "an Admitted scope nested in a block or lambda of %s: open it at "
                               "the top level of a function's body" % f["functions"][k][0])
                    continue
                found.append((rel, line, (rel, k)))
        return found

    def callers(self):
        """definition -> the definitions that name it in their heads (default
        arguments, initialiser lists) or bodies."""
        out = {}
        for rel, f in self.files.items():
            code = f["code"]
            binds = Spans((b.start(), b.end()) for b in BINDING.finditer(f["text"]))
            for k, (name, head, _, end) in enumerate(f["functions"]):
                uses = {(m.group(), code[m.start() - 2:m.start()] == "::")
                        for m in IDENT.finditer(code, head, end) if m.group() in self.defs and m.start() not in binds}
                for ident, qualified in uses:
                    for d in self.resolve(ident, rel, qualified, (rel, k) if ident == name else None):
                        out.setdefault(d, set()).add((rel, k))
        return out

    def bindings(self):
        """definition -> the wire names bound to it; an error for every fn(
        binding this check cannot read."""
        out = {}
        for rel, f in self.files.items():
            text, code = f["text"], f["code"]
            modules = [(m.start(), m.group(1)) for m in MODULE.finditer(text) if code.startswith("Module", m.start())]
            if not modules:
                continue
            for m in re.finditer(r"\bfn\s*\(", code):
                b = BINDING.match(text, m.start())
                if not b:
                    self.error(rel, line_of(code, m.start()), "a binding this check cannot read: write "
                               "fn(\"name\", &function)")
                    continue
                module = [name for pos, name in modules if pos < m.start()]
                if not module:
                    self.error(rel, line_of(code, m.start()), "a binding before its Module")
                    continue
                wire = module[-1] + "." + b.group(1)
                for ident in IDENT.findall(b.group(2)):
                    for d in self.resolve(ident, rel, "::" in b.group(2)):
                        out.setdefault(d, []).append(wire)
        return out

    def check_names_outside_bodies(self, reaching):
        """An error for every use of the name of a function that reaches a
        scope outside the functions (but as a declaration or a binding)."""
        names = {self.files[d[0]]["functions"][d[1]][0] for d in reaching}
        for rel, f in self.files.items():
            stripped = f["stripped"]
            spans = Spans([(head, end) for _, head, _, end in f["functions"]] +
                          [(b.start(), b.end()) for b in BINDING.finditer(f["text"])])
            others = Spans((start, end) for start, end in f["others"] if start not in spans)
            for m in IDENT.finditer(stripped):
                if m.group() not in names or m.start() in spans:
                    continue
                after = stripped[m.end():m.end() + 200].lstrip()
                if m.start() not in others and (after.startswith("(") or (
                        after.startswith(";") and re.search(r"\busing\s+[\w:]*$", stripped[m.start() - 200:m.start()]))):
                    continue  # a declaration, a definition's head or a using-declaration
                self.error(rel, line_of(stripped, m.start()),
                           "%s reaches an Admitted scope but is named here outside any function, "
                           "where this check cannot follow its calls" % m.group())


def admitted_wire_functions(tree):
    scopes = tree.scopes()
    callers = tree.callers()
    wires = tree.bindings()
    reached = {}  # wire name -> set of "file:line (function)"
    reaching = set()
    for rel, line, d in scopes:
        label = "%s:%d (%s)" % (rel, line, tree.files[d[0]]["functions"][d[1]][0])
        seen, todo = {d}, [d]
        while todo:
            cur = todo.pop()
            for wire in wires.get(cur, []):
                reached.setdefault(wire, set()).add(label)
            for c in callers.get(cur, ()):
                if c not in seen:
                    seen.add(c)
                    todo.append(c)
        reaching |= seen
    tree.check_names_outside_bodies(reaching)
    return reached


def table_functions(readme):
    with open(readme, encoding="utf-8") as f:
        text = f.read()
    start = text.find(TABLE_HEADING)
    if start < 0:
        sys.exit("admitted_set: %s has no '%s' table" % (readme, TABLE_HEADING))
    names = set()
    for line in text[start:].splitlines()[1:]:
        if line.startswith("#"):
            break
        if not line.startswith("|"):
            continue
        first = line.split("|")[1]
        names |= set(re.findall(r"`([a-z0-9_]+(?:\.[a-z0-9_]+)+)`", first))
    return names


def main():
    default_root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--root", default=default_root, help="the tree whose src/ is checked")
    parser.add_argument("--table", help="the page holding the table (default: the root's docs/budget.md)")
    parser.add_argument("--list", action="store_true", help="print each admitted wire function and its scopes")
    args = parser.parse_args()
    tree = Tree(args.root)
    reached = admitted_wire_functions(tree)
    if args.list:
        for wire in sorted(reached):
            print(wire + ": " + "; ".join(sorted(reached[wire])))
        return 0
    listed = table_functions(args.table or os.path.join(args.root, "docs", "budget.md"))
    missing = sorted(set(reached) - listed)
    extra = sorted(listed - set(reached))
    for e in tree.errors:
        print("admitted_set: " + e)
    for wire in missing:
        print("admitted_set: %s runs admitted work (%s) but has no row in docs/budget.md's long-call table"
              % (wire, "; ".join(sorted(reached[wire]))))
    for wire in extra:
        print("admitted_set: %s has a row in docs/budget.md's long-call table but reaches no admitted scope" % wire)
    return 1 if tree.errors or missing or extra else 0


if __name__ == "__main__":
    sys.exit(main())
