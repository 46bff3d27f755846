#!/usr/bin/env python3
"""The library functions whose calls run admitted work, against README.md's
"Calls that may run long" table.

Every `guard::Admitted` scope in src/library opens inside some C++ function.
The wire functions that reach it are found by walking the callers of that
function (by name, in the file itself first, then in the files it includes,
then anywhere) up to the functions a module binds with fn("name", &f). The
table must list exactly those wire functions.

  scripts/admitted_set.py           check: fail on a missing or an extra row
  scripts/admitted_set.py --list    print each admitted wire function and the
                                    scope it reaches
"""
import os
import re
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
LIB = os.path.join(ROOT, "src", "library")
README = os.path.join(ROOT, "README.md")
TABLE_HEADING = "### Calls that may run long"

IDENT = re.compile(r"[A-Za-z_]\w*")
KEYWORDS = {
    "if", "for", "while", "switch", "return", "sizeof", "catch", "alignof", "decltype", "static_assert",
    "noexcept", "requires", "operator", "defined", "assert",
}
CONTAINERS = re.compile(r"\b(namespace|struct|class|union|enum)\b[^;{}()]*$")


def strip(text):
    """The text with comments, string and character literals blanked (newlines kept)."""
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
        elif c == 'R' and text.startswith('R"', i):
            m = re.match(r'R"([^(]*)\(', text[i:])
            end = text.find(")" + m.group(1) + '"', i) if m else -1
            j = n if end < 0 else end + len(m.group(1)) + 2
            out.append('""' + re.sub(r"[^\n]", " ", text[i + 2:j]))
            i = j
        elif c in "\"'":
            j = i + 1
            while j < n and text[j] != c:
                j += 2 if text[j] == "\\" else 1
            out.append(c + " " * (j - i - 1) + c)
            i = j + 1
        else:
            out.append(c)
            i += 1
    return blank_macro_lines("".join(out))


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
        rest = code[i + 1:code.find("\n", i + 1) if code.find("\n", i + 1) >= 0 else len(code)]
        if rest.strip() == "":
            for j in range(m.start(), i + 1):
                if out[j] != "\n":
                    out[j] = " "
    return "".join(out)


def functions(code):
    """(name, body start, body end) of every function body outside another body.

    Braces of namespaces, classes and the like are transparent; a brace that
    follows a closing parenthesis (after qualifiers, an initialiser list or a
    trailing return type) opens a function body named by the identifier
    before that parenthesis's opening one."""
    found = []
    stack = []  # for each open brace: True when a function body
    depth_body = 0
    last = 0
    for m in re.finditer(r"[{};]", code):
        ch, pos = m.group(), m.start()
        if ch == ";":
            if depth_body == 0:
                last = pos + 1
            continue
        if ch == "}":
            if stack:
                was_body = stack.pop()
                if was_body:
                    depth_body -= 1
                    if depth_body == 0:
                        found[-1][2] = pos
            if depth_body == 0:
                last = pos + 1
            continue
        if depth_body > 0:
            stack.append(False)
            continue
        head = code[last:pos]
        name = function_name(head)
        if name is None or CONTAINERS.search(head.split(")")[0] if ")" in head else head):
            stack.append(False)
            last = pos + 1
            continue
        stack.append(True)
        depth_body = 1
        found.append([name, pos, len(code)])
    return [tuple(f) for f in found]


def function_name(head):
    """The name of the function whose definition `head` begins, or None."""
    h = head.strip()
    if not h or h.endswith("=") or re.search(r"\b(namespace|struct|class|union|enum)\b", h.split("(")[0]):
        return None
    if "(" not in h:
        return None
    # The parameter list: the first parenthesis group at top level.
    depth = 0
    for i, c in enumerate(h):
        if c == "(":
            if depth == 0:
                before = h[:i].rstrip()
                ids = IDENT.findall(before)
                if not ids:
                    return None
                name = ids[-1]
                if name in KEYWORDS or before.endswith("]"):
                    return None
                if re.search(r"operator\s*\S*$", before):
                    return None
                return name
            depth += 1
        elif c == ")":
            depth -= 1
    return None


def bound_functions(code, text):
    """{C++ function name: [wire names]} of the module in this file."""
    mod = re.search(r'Module\s+\w+\s*\{\s*"([^"]+)"', text)
    if not mod:
        return {}
    out = {}
    for m in re.finditer(r'fn\(\s*"([^"]+)"\s*,\s*&\s*([\w:]+)', text):
        cpp = m.group(2).split("::")[-1]
        out.setdefault(cpp, []).append(mod.group(1) + "." + m.group(1))
    return out


def included_files(text, path):
    out = set()
    for m in re.finditer(r'#include\s+"([^"]+)"', text):
        inc = os.path.join(ROOT, "src", m.group(1))
        for cand in (inc, os.path.splitext(inc)[0] + ".cpp"):
            if os.path.exists(cand):
                out.add(os.path.relpath(cand, ROOT))
    return out


def scan():
    files = {}
    for dirpath, _, names in os.walk(LIB):
        for name in names:
            if name.endswith((".cpp", ".h")):
                path = os.path.join(dirpath, name)
                rel = os.path.relpath(path, ROOT)
                with open(path, encoding="utf-8") as f:
                    text = f.read()
                code = strip(text)
                files[rel] = {
                    "text": text,
                    "code": code,
                    "functions": functions(code),
                    "bound": bound_functions(code, text),
                    "includes": included_files(text, rel),
                }
    # A header's functions are also defined by its .cpp: a file including
    # the header reaches both.
    defs = {}  # name -> set of (file, index)
    for rel, f in files.items():
        for k, (name, _, _) in enumerate(f["functions"]):
            defs.setdefault(name, set()).add((rel, k))
    return files, defs


def resolve(name, rel, files, defs):
    """The definitions a use of `name` in file `rel` may mean."""
    every = defs.get(name, set())
    if not every:
        return set()
    here = {d for d in every if d[0] == rel}
    if here:
        return here
    # Declared in a header this file includes (or one that header includes):
    # the definitions in the files that include that header too.
    headers, todo = set(), list(files[rel]["includes"])
    while todo:
        h = todo.pop()
        if h in headers or h not in files:
            continue
        headers.add(h)
        if h.endswith(".h"):
            todo.extend(files[h]["includes"])
    declaring = {h for h in headers if h.endswith(".h") and re.search(r"\b%s\s*\(" % re.escape(name), files[h]["code"])}
    near = {d for d in every if d[0] in declaring or (files[d[0]]["includes"] & declaring)}
    if near:
        return near
    return every if len({d[0] for d in every}) == 1 else set()


def admitted_wire_functions():
    files, defs = scan()
    callers = {}  # definition -> set of definitions using its name
    for rel, f in files.items():
        for k, (name, start, end) in enumerate(f["functions"]):
            body = f["code"][start:end]
            for ident in set(IDENT.findall(body)):
                if ident == name or ident not in defs:
                    continue
                for d in resolve(ident, rel, files, defs):
                    callers.setdefault(d, set()).add((rel, k))
    scopes = []  # (file, line, definition)
    for rel, f in files.items():
        for m in re.finditer(r"\bguard::Admitted\b(?!\s*\()", f["code"]):
            pos = m.start()
            for k, (name, start, end) in enumerate(f["functions"]):
                if start < pos < end:
                    scopes.append((rel, f["code"].count("\n", 0, pos) + 1, (rel, k)))
                    break
    wires = {}  # definition -> the wire names a module binds to it
    for rel, f in files.items():
        for name, names in f["bound"].items():
            for d in resolve(name, rel, files, defs):
                wires.setdefault(d, []).extend(names)
    reached = {}  # wire name -> set of "file:line (function)"
    for rel, line, d in scopes:
        label = "%s:%d (%s)" % (rel, line, files[d[0]]["functions"][d[1]][0])
        seen, todo = {d}, [d]
        while todo:
            cur = todo.pop()
            for wire in wires.get(cur, []):
                reached.setdefault(wire, set()).add(label)
            for c in callers.get(cur, ()):
                if c not in seen:
                    seen.add(c)
                    todo.append(c)
    return reached, scopes


def table_functions():
    with open(README, encoding="utf-8") as f:
        text = f.read()
    start = text.find(TABLE_HEADING)
    if start < 0:
        sys.exit("admitted_set: README.md has no '%s' table" % TABLE_HEADING)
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
    reached, scopes = admitted_wire_functions()
    if "--list" in sys.argv[1:]:
        for wire in sorted(reached):
            print(wire + ": " + "; ".join(sorted(reached[wire])))
        return 0
    listed = table_functions()
    missing = sorted(set(reached) - listed)
    extra = sorted(listed - set(reached))
    for wire in missing:
        print("admitted_set: %s runs admitted work (%s) but has no row in README.md's long-call table"
              % (wire, "; ".join(sorted(reached[wire]))))
    for wire in extra:
        print("admitted_set: %s has a row in README.md's long-call table but reaches no admitted scope" % wire)
    return 1 if missing or extra else 0


if __name__ == "__main__":
    sys.exit(main())
