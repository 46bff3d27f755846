"""Parameter names of the library's bound functions, read from the C++ sources.

A binding is one line, fn("wire_name", &cxx_function, defaults...), inside a
module's `static const Module m{"module.name", {...}}`; the names are those of
the C++ definition (or declaration) of cxx_function with as many parameters
as the binding takes, found in the module's own file first and then anywhere
under src/. Unnamed parameters come back as None.

    names = param_names(root)          # {"convex.gradient_descent": [["x0", ...]], ...}
    pick(names, "convex.gradient_descent", 5)
    is_cap(name), is_tolerance(name)   # what a parameter's name says it is
"""
import os
import re

_FN = re.compile(r'\bfn\(\s*"([A-Za-z_0-9]+)"\s*,\s*&([A-Za-z_0-9:]+)(?:<[^>]*>)?')
_MODULE = re.compile(r'static const Module m\{\s*"([a-z_0-9.]+)"')
_TYPES = {"int64_t", "double", "float", "bool", "uint8_t", "uint16_t", "uint32_t", "uint64_t", "string"}

# Name parts of an iteration, epoch, step, sweep or node cap.
_CAP_PARTS = {"iter", "iters", "iteration", "iterations", "epoch", "epochs", "steps", "sweep", "sweeps",
              "passes", "rounds", "generations", "restarts", "evals", "evaluations", "cycles"}
_CAP_NAMES = {"limit", "max_nodes", "node_limit", "max_passes", "max_steps", "max_depth"}


def is_cap(name):
    if not name:
        return False
    parts = name.lower().split("_")
    return name in _CAP_NAMES or bool(_CAP_PARTS.intersection(parts)) or (parts[0] == "max" and len(parts) > 1)


def is_tolerance(name):
    if not name:
        return False
    parts = name.lower().split("_")
    return any(p in ("tol", "tolerance", "atol", "rtol", "ftol", "xtol", "gtol", "eps", "epsilon") for p in parts)


def _strip_comments(s):
    s = re.sub(r"//[^\n]*", "", s)
    return re.sub(r"/\*.*?\*/", "", s, flags=re.S)


def _split(text):
    out, depth, cur = [], 0, ""
    for ch in text:
        if ch in "(<[{":
            depth += 1
        elif ch in ")>]}":
            depth -= 1
        if ch == "," and depth == 0:
            out.append(cur)
            cur = ""
        else:
            cur += ch
    if cur.strip():
        out.append(cur)
    return out


def _name(param):
    p = param.split("=")[0].strip()
    m = re.search(r"([A-Za-z_][A-Za-z_0-9]*)\s*$", p)
    if not m or p == m.group(1):
        return None
    name = m.group(1)
    return None if name in _TYPES else name


def _definitions(sources, base, first):
    pattern = re.compile(r"(?<![A-Za-z_0-9:.])" + re.escape(base) + r"\s*\(")
    found = []
    for path in [first] + [p for p in sources if p != first]:
        text = sources[path]
        if found and path != first:
            break
        if base not in text:
            continue
        for m in pattern.finditer(text):
            before = text[max(0, m.start() - 200):m.start()]
            if not re.search(r"[A-Za-z_0-9>&*]\s+$", before) or re.search(r"(return|=|\(|,)\s*$", before):
                continue
            i, depth = m.end(), 1
            while i < len(text) and depth:
                depth += {"(": 1, ")": -1}.get(text[i], 0)
                i += 1
            after = text[i:i + 40].lstrip()
            if after.startswith(("{", ";", "const", "->", "noexcept")):
                found.append([_name(p) for p in _split(text[m.end():i - 1])])
    return found


def param_names(root):
    sources = {}
    for d, _, files in os.walk(os.path.join(root, "src")):
        for f in files:
            if f.endswith((".cpp", ".h")):
                path = os.path.join(d, f)
                with open(path, encoding="utf-8") as fh:
                    sources[path] = _strip_comments(fh.read())
    out = {}
    for path, text in sources.items():
        module = _MODULE.search(text)
        if not path.endswith(".cpp") or not module:
            continue
        for wire, cxx in _FN.findall(text):
            out[module.group(1) + "." + wire] = _definitions(sources, cxx.split("::")[-1], path)
    return out


def pick(names, key, count):
    """The parameter names of key's definition with `count` parameters (Nones where unnamed or unknown)."""
    cands = [c for c in names.get(key, []) if len(c) == count]
    named = [c for c in cands if all(c)]
    return (named or cands or [[None] * count])[0]
