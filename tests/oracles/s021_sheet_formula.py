#!/usr/bin/python3
"""Cases of sheet.formula (worker_s021) on generated formulas, answered by a
model written here: a regular-expression tokenizer and a precedence-climbing
parser (a different algorithm from the worker's one routine per level) that
builds a tree, which is then written out in post-order as the node list and
child-index list the worker appends.

The grammar modelled: comparison < "&" < "+ -" < "* /" < "^" < prefix sign <
postfix "%" < primary; every infix level left-associative; a prefix sign
binds tighter than "^" and looser than "%". Primaries: numbers, strings,
booleans, cells and cell ranges (relative bits with the sorted corners),
calls with empty arguments, parentheses.

Run with no arguments: the generated case file must equal the committed
tests/library/s021/sheet.formula.generated.cases (exit status 1 otherwise).
With --write the file is written.
"""
import json
import os
import random
import re
import sys

OUT = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))),
                   "library", "s021", "sheet.formula.generated.cases")

FUNCTION_IDS = {"SUM": 5, "IF": 4, "MAX": 12, "MIN": 3, "NOW": -2, "MYFUNC": -1, "ROUNDUP": 32, "CHOOSE": 44}
BINARY = {"=": (1, 7), "<>": (1, 8), "<": (1, 9), ">": (1, 10), "<=": (1, 11), ">=": (1, 12),
          "&": (2, 6), "+": (3, 1), "-": (3, 2), "*": (4, 3), "/": (4, 4), "^": (5, 5)}

# ---- generator ---------------------------------------------------------------


def col_letters(c):
    s = ""
    c += 1
    while c:
        c, r = divmod(c - 1, 26)
        s = chr(65 + r) + s
    return s


def gen_cell(rng):
    col = rng.choice([0, 1, 2, 25, 26, 701, 16383])
    row = rng.choice([0, 1, 9, 99, 1048575])
    letters = col_letters(col)
    if rng.random() < 0.3:
        letters = letters.lower()
    return (("$" if rng.random() < 0.3 else "") + letters + ("$" if rng.random() < 0.3 else "") + str(row + 1))


def gen_primary(rng, depth):
    r = rng.random()
    if depth > 3 or r < 0.25:
        return rng.choice(["0", "1", "7", "42", "2.5", "0.25", "1e3", "3E-1", ".5"])
    if r < 0.32:
        return rng.choice(['"s"', '""', '"a""b"'])
    if r < 0.37:
        return rng.choice(["TRUE", "false", "True"])
    if r < 0.50:
        return gen_cell(rng)
    if r < 0.57:
        return gen_cell(rng) + ":" + gen_cell(rng)
    if r < 0.77:
        name = rng.choice(["SUM", "if", "Max", "min", "now", "MyFunc", "_xlfn.ROUNDUP", "choose"])
        n = rng.choice([0, 1, 1, 2, 3])
        args = []
        for _ in range(n):
            args.append("" if rng.random() < 0.15 else gen_expr(rng, depth + 1))
        return name + "(" + ",".join(args) + ")"
    return "(" + gen_expr(rng, depth + 1) + ")"


def gen_unary(rng, depth):
    s = gen_primary(rng, depth)
    while rng.random() < 0.1:
        s += "%"
    while rng.random() < 0.15:
        s = rng.choice(["-", "+", "-"]) + s
    return s


def gen_expr(rng, depth):
    s = gen_unary(rng, depth)
    for _ in range(rng.choice([0, 0, 1, 1, 2, 3, 4])):
        op = rng.choice(list(BINARY))
        sp = rng.choice(["", "", " "])
        s += sp + op + sp + gen_unary(rng, depth)
    return s


# ---- model -------------------------------------------------------------------

TOKEN_RE = re.compile(r"""
    (?P<blank>[ \t\r\n]+)
  | (?P<string>"(?:[^"]|"")*")
  | (?P<number>(?:\d+\.?\d*|\.\d+)(?:[eE][+-]?\d+)?)
  | (?P<name>[A-Za-z_$\\?][A-Za-z0-9_.$\\?]*)
  | (?P<op><>|<=|>=|[-+*/^&%=<>(),:])
""", re.X)

PUNCT = {"(": 7, ")": 8, ",": 9, ":": 10, "+": 15, "-": 16, "*": 17, "/": 18, "^": 19, "&": 20, "%": 21,
         "=": 22, "<>": 23, "<": 24, ">": 25, "<=": 26, ">=": 27}


def tokenize(text):
    out, pos = [], 0
    while pos < len(text):
        m = TOKEN_RE.match(text, pos)
        assert m, text[pos:]
        pos = m.end()
        kind, s = m.lastgroup, m.group()
        if kind == "blank":
            continue
        if kind == "string":
            out.append((2, 0.0, s[1:-1].replace('""', '"')))
        elif kind == "number":
            out.append((1, float(s), s))
        elif kind == "name":
            out.append((4, 0.0, s))
        else:
            out.append((PUNCT[s], 0.0, ""))
    out.append((0, 0.0, ""))
    return out


A1_RE = re.compile(r"^(\$?)([A-Za-z]{1,3})(\$?)(\d{1,7})$")


def a1(text):
    m = A1_RE.match(text)
    if not m:
        return None
    col = 0
    for ch in m.group(2).upper():
        col = col * 26 + ord(ch) - 64
    row = int(m.group(4))
    if col > 16384 or not 1 <= row <= 1048576:
        return None
    return row - 1, col - 1, m.group(3) == "", m.group(1) == ""


class Model:
    def __init__(self, tokens):
        self.t, self.i = tokens, 0

    def kind(self, k=0):
        return self.t[min(self.i + k, len(self.t) - 1)][0]

    def take(self):
        tok = self.t[self.i]
        self.i += 1
        return tok

    # precedence climbing over unary operands
    def expr(self, min_prec=1):
        left = self.unary()
        while True:
            op = self.op_text()
            if op is None or BINARY[op][0] < min_prec:
                return left
            self.take()
            right = self.expr(BINARY[op][0] + 1)
            left = ("infix", BINARY[op][1], left, right)

    def op_text(self):
        inv = {v: k for k, v in PUNCT.items()}
        k = self.kind()
        return inv[k] if k in inv and inv[k] in BINARY else None

    def unary(self):
        if self.kind() == 15:
            self.take()
            return self.unary()
        if self.kind() == 16:
            self.take()
            return ("neg", self.unary())
        node = self.primary()
        while self.kind() == 21:
            self.take()
            node = ("pct", node)
        return node

    def primary(self):
        kind, num, text = self.take()
        if kind == 1:
            return ("num", num)
        if kind == 2:
            return ("str", text)
        if kind == 7:
            inner = self.expr()
            assert self.take()[0] == 8
            return inner
        assert kind == 4
        if self.kind() == 7:
            self.take()
            args = []
            if self.kind() == 8:
                self.take()
            else:
                while True:
                    if self.kind() in (9, 8):
                        args.append(("missing",))
                    else:
                        args.append(self.expr())
                    sep = self.take()[0]
                    if sep == 8:
                        break
                    assert sep == 9
            name = text.upper()
            if name.startswith("_XLFN."):
                name = name[6:]
            return ("call", name, args)
        if self.kind() == 10:
            self.take()
            a, b = a1(text), a1(self.take()[2])
            top, bottom = (b, a) if b[0] < a[0] else (a, b)
            left, right = (b, a) if b[1] < a[1] else (a, b)
            flags = top[2] * 1 + left[3] * 2 + bottom[2] * 4 + right[3] * 8
            return ("range", top[0], left[1], bottom[0], right[1], flags)
        if text.upper() in ("TRUE", "FALSE"):
            return ("bool", 1.0 if text.upper() == "TRUE" else 0.0)
        c = a1(text)
        assert c, text
        return ("cell", c[0], c[1], c[2] * 1 + c[3] * 2)


def fnode(kind, num=0.0, text="", i1=0, i2=0, i3=0, i4=0, i5=0, i6=0, cs=0, cc=0):
    return [kind, num, text, i1, i2, i3, i4, i5, i6, cs, cc]


def emit(tree, nodes, children):
    """Post-order, each node's children appended when the node is made; an
    explicit stack (frames: node, child indices so far)."""
    stack = [(tree, [])]
    result = None
    while stack:
        node, done = stack[-1]
        kids = {"infix": node[2:4] if node[0] == "infix" else None, "neg": node[1:2], "pct": node[1:2],
                "call": node[2] if node[0] == "call" else None}.get(node[0]) or []
        if len(done) < len(kids):
            stack.append((kids[len(done)], []))
            continue
        stack.pop()
        start = len(children)
        children.extend(done)
        t = node[0]
        if t == "num":
            n = fnode(1, num=node[1])
        elif t == "str":
            n = fnode(2, text=node[1])
        elif t == "bool":
            n = fnode(3, num=node[1])
        elif t == "cell":
            n = fnode(5, i1=-1, i2=node[1], i3=node[2], i6=node[3])
        elif t == "range":
            n = fnode(6, i1=-1, i2=node[1], i3=node[2], i4=node[3], i5=node[4], i6=node[5])
        elif t == "missing":
            n = fnode(11)
        elif t == "infix":
            n = fnode(9, i1=node[1], cs=start, cc=2)
        elif t == "neg":
            n = fnode(10, i1=20, cs=start, cc=1)
        elif t == "pct":
            n = fnode(10, i1=21, cs=start, cc=1)
        else:
            n = fnode(8, text=node[1], i2=FUNCTION_IDS[node[1]], cs=start, cc=len(done))
        nodes.append(n)
        result = len(nodes) - 1
        if stack:
            stack[-1][1].append(result)
    return result


# ---- wire text ---------------------------------------------------------------


def f64(x):
    r = repr(float(x))
    assert "e" not in r and "inf" not in r and "nan" not in r, r
    return r


def jstr(s):
    return json.dumps(s, ensure_ascii=False)


def token_text(t):
    return '{"__corvane_struct":"Token","v":[%d,%s,%s]}' % (t[0], f64(t[1]), jstr(t[2]))


def node_text(n):
    return '{"__corvane_struct":"FNode","v":[%d,%s,%s,%s]}' % (n[0], f64(n[1]), jstr(n[2]),
                                                              ",".join(str(v) for v in n[3:]))


def build():
    rng = random.Random(2021)
    lines = ["# Generated by tests/oracles/s021_sheet_formula.py (do not edit): tokens and",
             "# trees of generated formulas from a precedence-climbing model.",
             "module sheet.formula", "", "== generated formulas"]
    seen = set()
    while len(seen) < 64:
        text = gen_expr(rng, 0)
        if text in seen or len(text) > 90:
            continue
        seen.add(text)
        tokens = tokenize(text)
        m = Model(tokens)
        tree = m.expr()
        assert m.kind() == 0, text
        nodes, children = [], []
        root = emit(tree, nodes, children)
        lines.append("tokenize [%s,[]]" % jstr(text))
        lines.append('mutated true | {"1":[%s]}' % ",".join(token_text(t) for t in tokens))
        lines.append("parse_formula [%s,[],[],[]]" % jstr(text))
        lines.append('mutated %d | {"2":[%s],"3":[%s]}' % (root, ",".join(node_text(n) for n in nodes),
                                                          ",".join(str(c) for c in children)))
    return "\n".join(lines) + "\n"


def self_checks():
    # The grouping rules on their own, as trees.
    def tree(text):
        m = Model(tokenize(text))
        return m.expr()
    assert tree("2^3^2") == ("infix", 5, ("infix", 5, ("num", 2.0), ("num", 3.0)), ("num", 2.0))
    assert tree("-2^2") == ("infix", 5, ("neg", ("num", 2.0)), ("num", 2.0))
    assert tree("-5%") == ("neg", ("pct", ("num", 5.0)))
    assert tree("1+2*3")[1] == 1 and tree("1&2+3")[1] == 6 and tree("1=2&3")[1] == 7
    assert tree("1-2-3") == ("infix", 2, ("infix", 2, ("num", 1.0), ("num", 2.0)), ("num", 3.0))


def main():
    self_checks()
    text = build()
    if "--write" in sys.argv[1:]:
        with open(OUT, "w", encoding="utf-8") as f:
            f.write(text)
        print("wrote", OUT)
        return 0
    with open(OUT, encoding="utf-8") as f:
        committed = f.read()
    if committed != text:
        print("mismatch: tests/library/s021/sheet.formula.generated.cases differs from the model; run with --write")
        return 1
    print("sheet.formula generated cases: model and file agree")
    return 0


if __name__ == "__main__":
    sys.exit(main())
