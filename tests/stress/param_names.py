"""Parameter names of the library's bound functions, read from the C++ sources.

A binding is one line, fn("wire_name", &cxx_function, defaults...), inside a
module's `static const Module m{"module.name", {...}}`; the names are those of
the C++ definition (or declaration) of cxx_function with as many parameters
as the binding takes, found in the module's own file first and then anywhere
under src/. Unnamed parameters come back as None.

    names = param_names(root)          # {"convex.gradient_descent": [["x0", ...]], ...}
    pick(names, "convex.gradient_descent", 5)
    is_cap(name), is_tolerance(name)   # what a parameter's name says it is
    bounds_loop(picked, name)          # the parameter (or "param.field") bounds a loop
    declarations(text, "f")            # where f is declared or defined in a source text

A parameter bounds a loop when the body of the definition, or of a function
of the same file that it is handed to (two calls deep at most), uses it, or a
local copied from it (`runs = std::min(trials, kMaxTrials)`), as the count of
guard::passes, in the condition of a for or while loop, or in an
`if (...) break;`.
"""
import functools
import os
import re

_FN = re.compile(r'\bfn\(\s*"([A-Za-z_0-9]+)"\s*,\s*&([A-Za-z_0-9:]+)(?:<[^>]*>)?')
_MODULE = re.compile(r'static const Module [A-Za-z_0-9]+\{\s*"([a-z_0-9.]+)"')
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


class Params(list):
    """A definition's parameter names; `loops` holds those (and "name.field" of a record parameter) that bound
    a loop; `defaults` the binding's default arguments, for its last parameters (None where not a literal)."""

    def __init__(self, names, loops=(), defaults=()):
        super().__init__(names)
        self.loops = set(loops)
        self.defaults = list(defaults)


_LITERAL = re.compile(r"^(?:[A-Za-z_0-9:]+\s*[{(]\s*)?([-+]?(?:\d+\.?\d*|\.\d+)(?:[eE][-+]?\d+)?)[fFuUlL]*\s*[})]?$")


def _default(text):
    """The value of a default argument written as a literal (100, 1e-6, int64_t{100}, true), else None."""
    t = text.strip()
    if t in ("true", "false"):
        return t == "true"
    m = _LITERAL.match(t)
    if not m:
        return None
    v = m.group(1)
    return float(v) if any(c in v for c in ".eE") else int(v)


_PAIR = {"(": re.compile(r"[()]"), "{": re.compile(r"[{}]")}


def _closing(text, i, open_ch, close_ch):
    """The index past the bracket that closes the one just before i."""
    depth = 1
    for m in _PAIR[open_ch].finditer(text, i):
        depth += 1 if m.group() == open_ch else -1
        if not depth:
            return m.end()
    return len(text)


def _body_after(text, i):
    """The body of a definition whose parameter list ends at i, or None for a declaration."""
    m = re.match(r"\s*(?:const\b\s*)?(?:noexcept\b\s*)?(?:->\s*[^{;]*?)?\{", text[i:i + 200])
    if not m:
        return None
    start = i + m.end()
    return text[start:_closing(text, start, "{", "}") - 1]


def declarations(text, base):
    """(start, open, close) of each declaration or definition of function base in text (its comments
    removed or blanked): where its name starts, and the span of its parameter list inside the brackets."""
    pattern = re.compile(r"(?<![A-Za-z_0-9:.])" + re.escape(base) + r"\s*\(")
    for m in pattern.finditer(text):
        before = text[max(0, m.start() - 200):m.start()]
        if not re.search(r"[A-Za-z_0-9>&*]\s+$", before) or re.search(r"(return|=|\(|,)\s*$", before):
            continue
        i = _closing(text, m.end(), "(", ")")
        after = text[i:i + 40].lstrip()
        if after.startswith(("{", ";", "const", "->", "noexcept")):
            yield m.start(), m.end(), i - 1


def body_after(text, close):
    """The body of a definition whose parameter list closes at close, or None for a declaration."""
    return _body_after(text, close + 1)


def _definitions(sources, base, first, only_first=False):
    """[(names, body or None)] of base's definitions, in first's file or else the first file holding one."""
    found = []
    paths = [first] if only_first else [first] + [p for p in sources if p != first]
    for path in paths:
        text = sources[path]
        if found and path != first:
            break
        if base not in text:
            continue
        for _, start, end in declarations(text, base):
            found.append(([_name(p) for p in _split(text[start:end])], _body_after(text, end + 1)))
    return found


# ---------------------------------------------------------------- loop bounds

_KEYWORDS = {"if", "for", "while", "switch", "return", "sizeof", "catch", "static_cast", "reinterpret_cast",
             "const_cast", "decltype", "alignof", "throw"}
# Calls a copied count may go through and still be that count.
_PURE = re.compile(r"\b(?:std::)?(?:min|max|clamp|abs|llabs)\s*(?:<[^<>()]*>)?\s*\(|"
                   r"\b(?:static_cast|numeric_cast)\s*<[^<>]*>\s*\(|\b(?:guard::)?saturating_\w+\s*\(|"
                   r"\b(?:u?int(?:8|16|32|64)_t|size_t|double)\s*\(|\bat\s*\(")
_COUNT_TYPES = r"(?:const\s+)?(?:std::)?(?:u?int(?:8|16|32|64)_t|int|long|unsigned|auto|size_t)\s+"
_DECL = re.compile(r"(?<![A-Za-z_0-9])" + _COUNT_TYPES + r"([A-Za-z_][A-Za-z_0-9]*)\s*(?:=\s*([^;{}]+)|\{([^;{}]+)\});")
_ASSIGN = re.compile(r"(?<![A-Za-z_0-9.>])([A-Za-z_][A-Za-z_0-9]*)\s*=\s*([^=;{}][^;{}]*);")


_CALLEE = re.compile(r"(?<![A-Za-z_0-9.>:])([A-Za-z_][A-Za-z_0-9]*)\s*\(")


@functools.lru_cache(maxsize=16)
def _call_re(word):
    return re.compile(r"(?<![A-Za-z_0-9.>])(?:" + word + r")\s*\(")


_CHAIN = re.compile(r"(?<![A-Za-z_0-9.>])[A-Za-z_][A-Za-z_0-9]*(?:\.[A-Za-z_][A-Za-z_0-9]*)*(?![A-Za-z_0-9])(\s*\()?")


def _mentions_any(expr, aliases):
    """True when expr names one of aliases (a name or "name.field"), not as a function."""
    for m in _CHAIN.finditer(expr):
        parts = m.group(0).rstrip("( \t\n").split(".")
        last = len(parts) - (1 if m.group(1) else 0)
        if any(".".join(parts[:k]) in aliases for k in range(1, last + 1)):
            return True
    return False


def _simple(expr):
    """True when expr holds no call but those a count passes through unchanged in kind."""
    return re.search(r"[A-Za-z_0-9>]\s*\(", _PURE.sub("(", expr)) is None


@functools.lru_cache(maxsize=256)
def _facts(body):
    """What the loop-bound rule reads of a body: (copies, bounds, calls). copies: (local, expression) of the
    count locals; bounds: the expressions that bound a loop; calls: (callee, [(argument, simple)])."""
    copies = []
    for m in _DECL.finditer(body):
        rhs = m.group(2) or m.group(3)
        if _simple(rhs):
            copies.append((m.group(1), rhs))
    for m in _ASSIGN.finditer(body):
        if re.match(r"\s*std::(?:min|max|clamp)\b", m.group(2)):
            copies.append((m.group(1), m.group(2)))
    bounds = []
    for m in _call_re(r"(?:guard::)?passes").finditer(body):
        parts = _split(body[m.end():_closing(body, m.end(), "(", ")") - 1])
        bounds += parts[:-1] if len(parts) >= 2 else []
    for m in _call_re("for").finditer(body):
        parts = body[m.end():_closing(body, m.end(), "(", ")") - 1].split(";")
        if len(parts) == 3 and re.search(r"[<>!]=?", parts[1]):
            bounds.append(parts[1])
    for m in _call_re("while").finditer(body):
        bounds.append(body[m.end():_closing(body, m.end(), "(", ")") - 1])
    for m in _call_re("if").finditer(body):
        end = _closing(body, m.end(), "(", ")")
        if re.match(r"\s*\{?\s*break\s*;", body[end:end + 20]):
            bounds.append(body[m.end():end - 1])
    calls = []
    for m in _CALLEE.finditer(body):
        name = m.group(1)
        if name in _KEYWORDS or name in ("min", "max", "clamp", "passes"):
            continue
        parts = [p.strip() for p in _split(body[m.end():_closing(body, m.end(), "(", ")") - 1])]
        calls.append((name, [(p, _simple(p)) for p in parts]))
    return copies, bounds, calls


def _aliases(body, expr):
    """expr and the locals copied from it (through min, max, casts and arithmetic)."""
    aliases = {expr}
    copies = _facts(body)[0]
    while True:
        size = len(aliases)
        for var, rhs in copies:
            if var not in aliases and _mentions_any(rhs, aliases):
                aliases.add(var)
        if len(aliases) == size:
            return aliases


def _bounds_here(body, aliases):
    return any(_mentions_any(e, aliases) for e in _facts(body)[1])


def _handed_on(body, aliases):
    """[(callee, argument index, argument count)] of the calls in body that take one of aliases."""
    out = []
    for name, parts in _facts(body)[2]:
        for k, (part, simple) in enumerate(parts):
            if part in aliases or (simple and _mentions_any(part, aliases)):
                out.append((name, k, len(parts)))
    return out


def _bounds(expr, body, local, depth, seen):
    """True when expr (a parameter or "param.field") bounds a loop in body or, depth < 2, in a function that
    body hands it to (local(name): that function's definitions in the module's file)."""
    aliases = _aliases(body, expr)
    if _bounds_here(body, aliases):
        return True
    if depth >= 2:
        return False
    for callee, k, count in _handed_on(body, aliases):
        if (callee, k) in seen:
            continue
        seen.add((callee, k))
        for names, inner in local(callee):
            if inner and len(names) >= count and names[k] and _bounds(names[k], inner, local, depth + 1, seen):
                return True
    return False


def _loop_bounds(names, body, local):
    out = set()
    if not body:
        return out
    fields = {}  # name -> fields read as name.field
    for m in _CHAIN.finditer(body):
        parts = m.group(0).rstrip("( \t\n").split(".")
        if len(parts) > 2 or (len(parts) == 2 and not m.group(1)):
            fields.setdefault(parts[0], set()).add(parts[1])
    for name in names:
        if not name:
            continue
        if _bounds(name, body, local, 0, set()):
            out.add(name)
        for field in sorted(fields.get(name, ())):
            if _bounds(name + "." + field, body, local, 0, set()):
                out.add(name + "." + field)
    return out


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
        cache = {}

        def local(callee, text=text, cache=cache):
            if callee not in cache:
                cache[callee] = _definitions({"": text}, callee, "", only_first=True) if callee in text else []
            return cache[callee]

        for m in _FN.finditer(text):
            wire, cxx = m.group(1), m.group(2)
            rest = _split(text[m.end():_closing(text, m.end(), "(", ")") - 1])
            defaults = [_default(d) for d in rest if d.strip()]
            defs = _definitions(sources, cxx.split("::")[-1], path)
            out[module.group(1) + "." + wire] = [Params(names, _loop_bounds(names, body, local), defaults)
                                                 for names, body in defs]
    return out


def pick(names, key, count):
    """The parameter names of key's definition with `count` parameters (Nones where unnamed or unknown)."""
    cands = [c for c in names.get(key, []) if len(c) == count]
    named = [c for c in cands if all(c)]
    return (named or cands or [Params([None] * count)])[0]


def bounds_loop(picked, name):
    """True when the picked definition's parameter `name` (or "param.field") bounds a loop."""
    return bool(name) and name in getattr(picked, "loops", ())
