"""Heavy calls for the stress sweep (kind "heavy"): a function's case call grown to large inputs of the
same shape, so that request-driven loops run until they answer or the call budget refuses them.

The case call's arguments are read as leaves: numbers, lists, matrices (lists of rows), lists of records,
strings, and the fields of record arguments. Lengths that are equal belong to one dimension, and each
dimension grows as a whole:

- an Int list that rises from 0 to the length of other lists is an offset array (a CSR row_ptr): its rows
  grow to 100,000 over 300,000 entries, each row's entries sorted and distinct, symmetric where the base
  graph is, with a (dominant) diagonal where the base has one in every row;
- an Int list, or an Int matrix, whose values stay below a length or an Int argument K (node ids, targets,
  labels, next states) is drawn below the grown K; two such lists of one length beside a node count are
  an edge list (300,000 edges over 100,000 nodes), and a table whose values point at its own rows
  (adjacency lists, transition tables) grows to 100,000 rows;
- an Int argument equal to a length (and named as a size) grows with it; a list whose length is the
  product of two Int arguments is a flat matrix whose sides grow together;
- square matrices grow to 400 x 400 (symmetric, with a zero or dominant diagonal where the base is),
  other matrices along their longer side up to 200,000 cells;
- every other list grows in proportion, the longest to 200,000 elements, drawn from the base's range and
  keeping what the base shows: constant, integral, sorted, a few categories, summing to 1; lists of
  records repeat the base's elements with their numeric fields drawn the same way; long or spaced
  strings are repeated to 200,000 characters.

Variants: "grown" (the case's caps), "grown+caps" (caps at 2^31 - 1, tolerances 0) and "caps" (the
case's sizes, caps at 2^31 - 1, tolerances 0); a variant equal to an earlier one or to the case is left
out. Draws come from streams seeded by the function's name (graphs: by their shape), so runs repeat.
"""
import json
import math
import random
import zlib

N_LIST = 200_000
N_NODES = 100_000
N_EDGES = 300_000
N_SQUARE = 400
N_CELLS = 200_000
# No request holds more numbers than this; larger plans shrink in proportion.
N_TOTAL = 3_000_000
CAP = 2147483647
STRING_CHARS = 200_000

_INT = {"Int", "UInt8", "UInt16", "UInt32", "UInt64"}
_FLOAT = {"Float64", "Float32"}
_UMAX = {"UInt8": 255, "UInt16": 65535, "UInt32": 4294967295}

# Name parts of an Int argument that is a size.
_SIZE_PARTS = {"n", "num", "count", "size", "len", "length", "rows", "cols", "nrows", "ncols", "width",
               "height", "dim", "dims", "d", "m", "nodes", "vertices", "points", "samples", "states", "items",
               "elements", "features", "obs", "observations", "entries", "edges", "cells", "frames", "tokens",
               "seq", "nnz", "capacity", "columns", "pixels", "nx", "ny", "nz", "vars", "variables", "k"}


# Int arguments beside an offset array that give its rows, its columns and its entry count.
_ROWS = {"nrows", "n_rows", "rows", "num_rows", "n_nodes", "num_nodes", "nodes", "n", "n_vertices"}
_COLS = {"ncols", "n_cols", "cols", "num_cols", "n_columns", "columns"}
_NNZ = {"nnz", "n_entries", "n_edges", "num_edges", "edges"}


def size_like(name):
    """True when an Int argument's name says it is a size (unnamed ones count as sizes)."""
    if not name:
        return True
    low = name.lower()
    return bool(_SIZE_PARTS.intersection(low.split("_"))) or low.startswith(("n_", "num_")) \
        or low.endswith(("count", "size", "len"))


def strip_optional(t):
    while isinstance(t, dict) and "optional" in t:
        t = t["optional"]
    return t


def named(t):
    """The scalar type name of t (through optionals), or None."""
    t = strip_optional(t)
    return t if isinstance(t, str) else None


def dumps(v):
    return json.dumps(v, separators=(",", ":"), ensure_ascii=False)


def _number(v):
    return isinstance(v, (int, float)) and not isinstance(v, bool)


def _integral(vals):
    return all(isinstance(v, int) or (isinstance(v, float) and v.is_integer()) for v in vals)


class Leaf:
    """One value of the call: kind "int", "float", "string", "list", "matrix" or "records"."""

    def __init__(self, path, kind, value, name, elem=None):
        self.path = path
        self.kind = kind
        self.value = value
        self.name = name
        self.elem = elem  # a list's or matrix's scalar element type; a record list's record type
        self.role = None  # offsets, index, permutation, table, edges
        self.target = None  # the size an index list's or table's values stay below
        self.rows = None  # offsets: its rows; a matrix: its row count
        self.cols = None  # offsets: the column count of its entries' targets

    def width(self):
        ws = {len(r) for r in self.value}
        return ws.pop() if len(ws) == 1 else None


def _leaves(args, params, names):
    out = []

    def visit(v, t, name, path):
        t = strip_optional(t)
        if v is None:
            return
        s = named(t)
        if s is not None:
            if s in _INT and isinstance(v, int) and not isinstance(v, bool):
                out.append(Leaf(path, "int", v, name))
            elif s in _FLOAT and _number(v):
                out.append(Leaf(path, "float", v, name))
            elif s == "String" and isinstance(v, str):
                out.append(Leaf(path, "string", v, name))
            return
        if not isinstance(t, dict):
            return
        if "list" in t:
            if not isinstance(v, list) or not v:
                return
            e = strip_optional(t["list"])
            es = named(e)
            if es is not None:
                if (es in _INT | _FLOAT and all(_number(x) for x in v)) or \
                        (es == "Bool" and all(isinstance(x, bool) for x in v)) or \
                        (es == "String" and all(isinstance(x, str) for x in v)):
                    out.append(Leaf(path, "list", v, name, es))
            elif isinstance(e, dict) and "list" in e and named(e["list"]) in _INT | _FLOAT:
                if all(isinstance(r, list) and all(_number(x) for x in r) for r in v) and any(v):
                    out.append(Leaf(path, "matrix", v, name, named(e["list"])))
            elif isinstance(e, dict) and "record" in e and e.get("fields"):
                if all(isinstance(r, dict) and isinstance(r.get("v"), list) for r in v):
                    out.append(Leaf(path, "records", v, name, e))
            return
        if "record" in t and isinstance(v, dict) and isinstance(v.get("v"), list):
            for i, f in enumerate(t.get("fields") or []):
                if i < len(v["v"]):
                    visit(v["v"][i], f["type"], f["name"], path + ("v", i))

    for p, v in enumerate(args):
        if p < len(params):
            visit(v, params[p], names[p] if p < len(names) else None, (p,))
    return out


def _set(root, path, value):
    cur = root
    for k in path[:-1]:
        cur = cur[k]
    cur[path[-1]] = value


def _copy(v):
    return json.loads(dumps(v))


# ---------------------------------------------------------------- the plan

class Plan:
    """The dimensions of one call (keyed by their base size) and their grown sizes."""

    def __init__(self):
        self.size = {}
        self.kind = {}  # nodes, edges, square
        self.fixed = set()  # sizes that never grow (a matrix's short side)
        self.linked = []  # Int leaves that follow a dimension
        self.factors = []  # (flat list, Int leaf, Int leaf)
        self.pinned = []  # (Int leaf, value): an offset array's row, column and entry counts

    def grown(self, n):
        return self.size.get(n, n)


def _index_target(vals, targets):
    """The smallest K of targets above every value and not far above the largest, or None."""
    if not vals or min(vals) < 0:
        return None
    top = max(vals)
    ks = [k for k in targets if top < k <= 4 * (top + 1) + 2]
    return min(ks) if ks else None


def plan(leaves, caps):
    p = Plan()
    lists = [lf for lf in leaves if lf.kind in ("list", "matrix", "records")]
    ints = [lf for lf in leaves if lf.kind == "int" and lf not in caps]
    lengths = [len(lf.value) for lf in lists]
    # Offset arrays.
    for lf in lists:
        v = lf.value
        if lf.kind == "list" and lf.elem in _INT and len(v) >= 2 and v[0] == 0 and v[-1] >= 1 and \
                all(a <= b for a, b in zip(v, v[1:])) and lengths.count(v[-1]) - (len(v) == v[-1]) >= 1:
            lf.role, lf.rows = "offsets", len(v) - 1
            p.kind[lf.rows] = "nodes"
            p.kind.setdefault(v[-1], "edges")
    lengths = [len(lf.value) if lf.role != "offsets" else lf.rows for lf in lists]
    pinned = set()
    for lf in lists:
        if lf.role != "offsets":
            continue
        beside = [o for o in ints if o.path[:-1] == lf.path[:-1]]
        named = {k: [o for o in beside if (o.name or "").lower() in names] for k, names in
                 (("rows", _ROWS), ("cols", _COLS), ("nnz", _NNZ))}
        lf.cols = named["cols"][0].value if named["cols"] else lf.rows
        for o in named["rows"] + named["cols"]:
            p.pinned.append((o, N_NODES if o.value >= 1 else o.value))
        for o in named["nnz"]:
            p.pinned.append((o, N_EDGES))
        pinned |= {id(o) for os in named.values() for o in os}
        if lf.cols not in lengths:
            lengths.append(lf.cols)
        p.kind[lf.cols] = "nodes"
    ints = [lf for lf in ints if id(lf) not in pinned]
    sizes = set(lengths) | {lf.value for lf in ints if lf.value >= 2}
    # Index lists and tables.
    for lf in lists:
        if lf.role is not None:
            continue
        v = lf.value
        if lf.kind == "list" and lf.elem in _INT and len(v) >= 1:
            offs = [o for o in lists if o.role == "offsets" and o.value[-1] == len(v)]
            if offs and min(v) >= 0:
                lf.role = "index"
                lf.target = _index_target(v, sizes - {len(v)}) or offs[0].rows
                continue
            if len(v) >= 3 and sorted(v) == list(range(len(v))) and v != sorted(v):
                lf.role = "permutation"
                continue
            if len(set(v)) > 2 or len(v) == 1:
                k = _index_target(v, sizes - {len(v)})
                if k is not None:
                    lf.role, lf.target = "index", k
        elif lf.kind == "matrix" and lf.elem in _INT:
            flat = [x for row in v for x in row]
            lf.rows = len(v)
            w = lf.width()
            if not flat or min(flat) < 0:
                continue
            if max(flat) < len(v) and len(v) >= 2 and (w is None or w >= 1) and \
                    (len(set(flat)) > 2 or len(v) > 2):
                lf.role, lf.target = "table", len(v)
                p.kind[len(v)] = "nodes"
            elif w in (2, 3):
                k = _index_target([x for row in v for x in row[:2]], sizes)
                if k is not None:
                    lf.role, lf.target = "edges", k
                    p.kind.setdefault(len(v), "edges")
                    p.kind[k] = "nodes"
    # Edge lists: two index lists of one length with one target.
    by_len = {}
    for lf in lists:
        if lf.kind == "list" and lf.role == "index" and lf.target is not None:
            by_len.setdefault(len(lf.value), []).append(lf)
    for n, idx in by_len.items():
        if (len(idx) >= 2 or p.kind.get(n) == "edges") and len({lf.target for lf in idx}) == 1 and \
                idx[0].target != n:
            p.kind.setdefault(n, "edges")
            p.kind[idx[0].target] = "nodes"
    # Matrices: square ones, and the short side of the others.
    for lf in lists:
        if lf.kind != "matrix" or lf.role in ("table", "edges"):
            continue
        r, w = len(lf.value), lf.width()
        if w is not None and r == w and r >= 2:
            p.kind.setdefault(r, "square")
        elif w is not None and r >= 2 and w >= 1:
            p.fixed.add(min(r, w) if r != 1 else r)
    # Int arguments that are sizes, and flat matrices.
    dims = set(lengths) | set(p.kind)
    for lf in ints:
        if lf.value >= 2 and size_like(lf.name) and lf.value in dims:
            p.linked.append(lf)
    free = [lf for lf in ints if lf.value >= 2 and size_like(lf.name) and lf not in p.linked]
    for lf in lists:
        if lf.kind != "list" or lf.role is not None or len(lf.value) < 4:
            continue
        for a in free + p.linked:
            for b in free + p.linked:
                if a is not b and a.value * b.value == len(lf.value) and (a in free or b in free) and \
                        not any(f[0] is lf for f in p.factors):
                    p.factors.append((lf, a, b))
    # Sizes: graphs and square matrices first, then flat matrices (their sides together), then the rest in
    # proportion.
    for n in dims:
        k = p.kind.get(n)
        if k == "nodes":
            p.size[n] = max(n, N_NODES)
        elif k == "edges":
            p.size[n] = max(n, N_EDGES)
        elif k == "square":
            p.size[n] = max(n, N_SQUARE)
    for lf in lists:
        if lf.role == "offsets":
            # Rows and columns win over entries where the base's counts meet.
            if lf.value[-1] not in (lf.rows, lf.cols):
                p.size[lf.value[-1]] = max(lf.value[-1], N_EDGES)
            p.size[lf.rows] = max(lf.rows, N_NODES)
            p.size[lf.cols] = max(lf.cols, N_NODES)
    products = {len(lf.value) for lf, _, _ in p.factors}
    for lf, a, b in p.factors:
        f = math.sqrt(N_LIST / float(len(lf.value)))
        for s in (a, b):
            if s.value not in p.size:
                p.size[s.value] = max(s.value, int(round(s.value * f)))
    grows = [n for n in dims if n >= 2 and n not in p.fixed and n not in p.size and n not in products]
    longest = max(grows) if grows else 1
    for n in grows:
        p.size[n] = max(n, int(N_LIST * n / longest))
    for lf, a, b in p.factors:
        p.size[len(lf.value)] = p.grown(a.value) * p.grown(b.value)
    for lf in lists:
        if lf.kind == "records" and len(lf.value) in p.size:
            n = len(lf.value)
            p.size[n] = max(n, min(p.size[n], N_CELLS // max(1, len(lf.elem.get("fields") or ()))))
        if lf.kind == "matrix" and lf.role is None:
            r, w = len(lf.value), lf.width()
            if w is None or r == w:
                continue
            longer, shorter = (w, r) if r == 1 or w > r else (r, w)
            if longer in p.size:
                p.size[longer] = max(longer, min(p.size[longer], N_CELLS // max(1, p.grown(shorter))))
    total = sum(_cells(lf, p) for lf in lists)
    if total > N_TOTAL:
        shrink = N_TOTAL / float(total)
        sides = {s.value for _, a, b in p.factors for s in (a, b)}
        for n in list(p.size):
            if n not in products:
                p.size[n] = max(n, int(p.size[n] * (math.sqrt(shrink) if n in sides else shrink)))
        for lf, a, b in p.factors:
            p.size[len(lf.value)] = p.grown(a.value) * p.grown(b.value)
    return p


def _cells(lf, p):
    v = lf.value
    if lf.kind == "matrix":
        r, w = len(v), lf.width()
        if lf.role in ("table", "edges") or w is None:
            return p.grown(r) * max(1, sum(len(x) for x in v) // r)
        return p.grown(r) * p.grown(w)
    if lf.role == "offsets":
        return p.grown(lf.rows)
    if lf.kind == "records":
        return p.grown(len(v)) * len(lf.elem.get("fields") or ())
    return p.grown(len(v))


# ---------------------------------------------------------------- values

def _rounder(lo, hi):
    span = hi - lo
    digits = 6 - int(math.ceil(math.log10(span))) if span > 0 else 6
    return max(0, min(15, digits))


def _floats(rng, base, n):
    base = [x for x in base if math.isfinite(x)] or [0.0]
    vals = [float(x) for x in base]
    lo, hi = min(vals), max(vals)
    r = rng.random
    if lo == hi:
        return [base[0]] * n
    # Order and categories are read from three values or more.
    pairs = list(zip(vals, vals[1:])) if len(vals) >= 3 else [(0, 0), (1, 0)]
    inc = all(a < b for a, b in pairs)
    dec = all(a > b for a, b in pairs)
    nondec = all(a <= b for a, b in pairs)
    if _integral(base):
        ilo, ihi = int(lo), int(hi)
        if len(set(vals)) <= 4 and len(vals) >= 3:
            out = [base[int(r() * len(base))] for _ in range(n)]
        elif inc or dec:
            step = max(1, (ihi - ilo) // max(1, len(vals) - 1))
            out, x = [], ilo
            for _ in range(n):
                out.append(x)
                x += 1 + int(r() * (2 * step - 1))
            if dec:
                out.reverse()
        else:
            span = ihi - ilo + 1
            out = [ilo + int(r() * span) for _ in range(n)]
            if nondec:
                out.sort()
        return [float(x) for x in out] if isinstance(base[0], float) else out
    d = _rounder(lo, hi)
    span = hi - lo
    if max(abs(lo), abs(hi)) < 1e15:
        out = [round(lo + span * r(), d) for _ in range(n)]
    else:
        out = [lo + span * r() for _ in range(n)]
    if inc or nondec:
        out.sort()
    elif dec:
        out.sort(reverse=True)
    if lo >= 0 and abs(sum(vals) - 1.0) < 1e-9 and len(vals) >= 2:
        s = sum(out)
        out = [x / s for x in out]
    return out


def _ints(rng, base, n, elem, below=None):
    r = rng.random
    if below is not None:
        return [int(r() * below) for _ in range(n)]
    out = _floats(rng, [int(x) for x in base], n)
    hi = _UMAX.get(elem)
    if hi is not None or elem != "Int":
        return [min(hi or (1 << 62), max(0, int(x))) for x in out]
    return [int(x) for x in out]


def _strings(rng, base, n):
    if len(set(base)) == len(base):
        return ["%s_%d" % (base[i % len(base)], i) for i in range(n)]
    r = rng.random
    return [base[int(r() * len(base))] for _ in range(n)]


_GRAPHS = {}


def _graph(rows, entries, cols, diag, sym, loops):
    """(row_ptr, indices) of a random graph: rows x cols, about `entries` entries, each row's indices
    sorted and distinct; with the diagonal in every row (diag), symmetric (sym), self-loops allowed (loops).
    Made once a shape, from a stream seeded by the shape."""
    key = (rows, entries, cols, diag, sym, loops)
    if key in _GRAPHS:
        return _GRAPHS[key]
    rng = random.Random(zlib.crc32(repr(key).encode()))
    r = rng.random
    adj = [set() for _ in range(rows)]
    want = entries - (rows if diag else 0)
    if sym:
        for _ in range(max(1, want // 2)):
            a, b = int(r() * rows), int(r() * rows)
            if a != b:
                adj[a].add(b)
                adj[b].add(a)
    else:
        for _ in range(max(1, want)):
            a, b = int(r() * rows), int(r() * cols)
            if a != b or loops:
                adj[a].add(b)
    if diag:
        for i in range(rows):
            adj[i].add(i)
    ptr, idx = [0], []
    for row in adj:
        idx.extend(sorted(row))
        ptr.append(len(idx))
    if len(_GRAPHS) > 8:
        _GRAPHS.clear()
    _GRAPHS[key] = (ptr, idx)
    return ptr, idx


def _csr_values(rng, base_ptr, base_idx, base_vals, ptr, idx):
    """Entry values for the graph (ptr, idx): drawn from the base's, symmetric where the base's are and
    with a dominant diagonal where the base has one."""
    vals = _floats(rng, base_vals, len(idx))
    n0 = len(base_ptr) - 1
    dom = n0 > 0
    for i in range(n0):
        d, off = None, 0.0
        for k in range(base_ptr[i], base_ptr[i + 1]):
            if k < len(base_idx) and k < len(base_vals):
                if base_idx[k] == i:
                    d = base_vals[k]
                else:
                    off += abs(base_vals[k])
        if d is None or abs(d) <= off:
            dom = False
            break
    if _symmetric(base_ptr, base_idx, base_vals) and len(set(vals)) > 1:
        at = {}
        for i in range(len(ptr) - 1):
            for k in range(ptr[i], ptr[i + 1]):
                at[(i, idx[k])] = k
        for (i, j), k in at.items():
            if j < i and (j, i) in at:
                vals[k] = vals[at[(j, i)]]
    if dom:
        for i in range(len(ptr) - 1):
            off = sum(abs(vals[k]) for k in range(ptr[i], ptr[i + 1]) if idx[k] != i)
            for k in range(ptr[i], ptr[i + 1]):
                if idx[k] == i:
                    vals[k] = off + 1.0
    return vals


def _symmetric(ptr, idx, vals=None):
    entries = {}
    for i in range(len(ptr) - 1):
        for k in range(ptr[i], min(ptr[i + 1], len(idx))):
            entries[(i, idx[k])] = vals[k] if vals is not None and k < len(vals) else 1
    return len(entries) > 1 and any(i != j for i, j in entries) and \
        all(entries.get((j, i)) == x for (i, j), x in entries.items())


def _grow_csr(rng, lf, lists, p, out):
    rows, entries, cols = max(lf.rows, N_NODES), max(lf.value[-1], N_EDGES), max(lf.cols, N_NODES)
    peers = [o for o in lists if o is not lf and o.kind == "list" and len(o.value) == lf.value[-1] and
             o.path[:-1] == lf.path[:-1]]
    index = [o for o in peers if o.role == "index"]
    if index:
        base_idx = index[0].value
        n0 = lf.rows
        diag = cols == rows and all(i in base_idx[lf.value[i]:lf.value[i + 1]] for i in range(n0))
        loops = any(i in base_idx[lf.value[i]:lf.value[i + 1]] for i in range(n0))
        sym = cols == rows and _symmetric(lf.value, base_idx)
        ptr, idx = _graph(rows, entries, cols, diag, sym, loops)
    else:
        r = rng.random
        cuts = sorted(int(r() * (entries + 1)) for _ in range(rows - 1))
        ptr, idx = [0] + cuts + [entries], None
    _set(out, lf.path, ptr)
    m = ptr[-1]
    done = {id(lf)}
    for o in peers:
        if index and o is index[0]:
            _set(out, o.path, idx)
        elif index and o.kind == "list" and o.elem in _FLOAT:
            _set(out, o.path, _csr_values(rng, lf.value, index[0].value, o.value, ptr, idx))
        elif o.kind == "list":
            _set(out, o.path, _grow_list(rng, o, m, p))
        else:
            continue
        done.add(id(o))
    return done


def _grow_list(rng, lf, n, p):
    v = lf.value
    if lf.role == "index" and lf.target is not None:
        return _ints(rng, v, n, lf.elem, below=p.grown(lf.target))
    if lf.role == "permutation":
        out = list(range(n))
        rng.shuffle(out)
        return out
    if lf.elem == "Bool":
        share = sum(1 for x in v if x) / float(len(v))
        r = rng.random
        return [r() < share for _ in range(n)]
    if lf.elem == "String":
        return _strings(rng, v, n)
    if lf.elem in _INT:
        return _ints(rng, v, n, lf.elem)
    return _floats(rng, v, n)


def _grow_matrix(rng, lf, p):
    v = lf.value
    r, w = len(v), lf.width()
    rnd = rng.random
    if lf.role == "table":
        n = p.grown(r)
        below = p.grown(lf.target)
        loops = any(i in v[i] for i in range(r))
        out = []
        for i in range(n):
            row = []
            for _ in range(len(v[i % r])):
                j = int(rnd() * below)
                row.append(j if j != i or loops else (j + 1) % below)
            out.append(row)
        return out
    if lf.role == "edges":
        m, k = p.grown(r), p.grown(lf.target)
        third = [row[2] for row in v] if w == 3 else None
        weights = _ints(rng, third, m, lf.elem) if third else None
        out = []
        for e in range(m):
            a, b = int(rnd() * k), int(rnd() * k)
            if a == b and k > 1:
                b = (a + 1) % k
            out.append([a, b, weights[e]] if weights else [a, b])
        return out
    if w is None:
        # Rows of their own lengths: more of them, each drawn like its base row.
        if r == 1:
            return [_floats(rng, v[0], max(len(v[0]), N_LIST))] if v[0] else v
        return _typed([_floats(rng, v[i % r], len(v[i % r])) if v[i % r] else [] for i in range(p.grown(r))],
                      lf.elem)
    if r == w and r >= 2:
        return _square(rng, v, p.grown(r), lf.elem)
    if r == 1:
        return [_ints(rng, v[0], p.grown(w), lf.elem) if lf.elem in _INT else _floats(rng, v[0], p.grown(w))]
    n, m = p.grown(r), p.grown(w)
    cols = []
    for j in range(m):
        col = [row[j % w] for row in v]
        cols.append(_ints(rng, col, n, lf.elem) if lf.elem in _INT else _floats(rng, col, n))
    return [list(row) for row in zip(*cols)]


def _square(rng, v, n, elem):
    r = len(v)
    rnd = rng.random
    sym = all(v[i][j] == v[j][i] for i in range(r) for j in range(r))
    zero = all(v[i][i] == 0 for i in range(r))
    dom = all(abs(v[i][i]) > sum(abs(v[i][j]) for j in range(r) if j != i) for i in range(r))
    off = [v[i][j] for i in range(r) for j in range(r) if i != j]
    lo, hi = min(off), max(off)
    sparse = sum(1 for x in off if x == 0) / float(len(off))
    integral = _integral([x for row in v for x in row])
    d = _rounder(lo, hi)
    out = [[0] * n for _ in range(n)]
    for i in range(n):
        row = out[i]
        for j in range(i + 1 if sym else 0, n):
            if i == j:
                continue
            if rnd() < sparse:
                x = 0
            elif integral:
                x = int(lo) + int(rnd() * (int(hi) - int(lo) + 1))
            else:
                x = round(lo + (hi - lo) * rnd(), d)
            row[j] = x
            if sym:
                out[j][i] = x
    diag = [v[k][k] for k in range(r)]
    for i in range(n):
        if zero:
            out[i][i] = 0
        elif dom:
            s = sum(abs(x) for x in out[i]) + 1
            out[i][i] = s if diag[i % r] > 0 else -s
        elif min(diag) == max(diag):
            out[i][i] = diag[0]
        else:
            out[i][i] = round(min(diag) + (max(diag) - min(diag)) * rnd(), _rounder(min(diag), max(diag)))
    return _typed(out, elem)


def _typed(rows, elem):
    if elem in _INT:
        return [[int(x) for x in row] for row in rows]
    return rows


def _grow_records(rng, lf, n):
    v = lf.value
    fields = lf.elem.get("fields") or []
    cols = {}
    for i, f in enumerate(fields):
        s = named(f["type"])
        vals = [r["v"][i] for r in v if i < len(r["v"])]
        if s in _INT | _FLOAT and len(vals) == len(v) >= 2 and all(_number(x) for x in vals):
            cols[i] = _floats(rng, vals, n) if s in _FLOAT else _ints(rng, vals, n, s)
    out = []
    for k in range(n):
        src = v[k % len(v)]
        rec = dict(src)
        rec["v"] = list(src["v"])
        for i, col in cols.items():
            rec["v"][i] = col[k]
        out.append(rec)
    if "__corvane_struct" in v[0]:
        out[0] = dict(out[0])
        out[0]["__corvane_struct"] = v[0]["__corvane_struct"]
    return out


def _grow_string(rng, s):
    if len(s) < 4 or s.startswith("/"):
        return None
    alphabet = sorted(set(s))
    if s.isalpha() and len(alphabet) <= 4:
        r = rng.random
        return "".join(alphabet[int(r() * len(alphabet))] for _ in range(STRING_CHARS))
    if " " in s or len(s) >= 12:
        sep = " " if " " in s else ""
        return sep.join([s] * max(1, STRING_CHARS // (len(s) + len(sep))))
    return None


def grow(args, leaves, p, rng):
    """The call's arguments with every dimension grown (a new value; args is left as it was)."""
    out = _copy(args)
    lists = [lf for lf in leaves if lf.kind in ("list", "matrix", "records")]
    done = set()
    for lf in lists:
        if lf.role == "offsets":
            done |= _grow_csr(rng, lf, lists, p, out)
    for lf in lists:
        if id(lf) in done or lf.role == "offsets":
            continue
        v = lf.value
        if lf.kind == "list":
            n = p.grown(len(v))
            if n == len(v) and not (lf.role == "index" and p.grown(lf.target) != lf.target):
                continue
            if len(v) < 2 and lf.role is None and [len(o.value) for o in lists].count(len(v)) < 2:
                continue
            _set(out, lf.path, _grow_list(rng, lf, n, p))
        elif lf.kind == "matrix":
            r, w = len(v), lf.width()
            if p.grown(r) == r and (w is None or p.grown(w) == w) and \
                    not (lf.role in ("table", "edges") and p.grown(lf.target) != lf.target):
                continue
            _set(out, lf.path, _grow_matrix(rng, lf, p))
        elif lf.kind == "records" and p.grown(len(v)) != len(v):
            _set(out, lf.path, _grow_records(rng, lf, p.grown(len(v))))
    for lf in p.linked:
        _set(out, lf.path, p.grown(lf.value))
    for lf, v in p.pinned:
        _set(out, lf.path, v)
    for _, a, b in p.factors:
        for s in (a, b):
            _set(out, s.path, p.grown(s.value))
    for lf in leaves:
        if lf.kind == "string":
            s = _grow_string(rng, lf.value)
            if s is not None:
                _set(out, lf.path, s)
    return out


# ---------------------------------------------------------------- calls

def variants(key, args, params, names, is_cap, is_tolerance):
    """[(label, [argument texts])] of the heavy calls of one function (key: "module.function") from its case
    call args. is_cap(name, path) and is_tolerance(name) say which Int and Float leaves (a parameter, path
    (p,), or a record field, path (p, "v", i, ...)) are caps and tolerances."""
    leaves = _leaves(args, params, names)
    lengths = {len(lf.value) for lf in leaves if lf.kind in ("list", "matrix", "records")}
    caps = [lf for lf in leaves if lf.kind == "int" and is_cap(lf.name, lf.path)
            and not (size_like(lf.name) and (lf.value in lengths or lf.value - 1 in lengths))]
    tols = [lf for lf in leaves if lf.kind == "float" and is_tolerance(lf.name)]
    rng = random.Random(zlib.crc32(key.encode("utf-8")))
    p = plan(leaves, caps)
    grown = grow(args, leaves, p, rng)
    base_texts = [dumps(a) for a in args]
    grown_texts = [dumps(a) for a in grown]
    touched = {lf.path[0] for lf in caps + tols}

    def capped(a, texts):
        a = list(a)
        for q in touched:
            a[q] = _copy(a[q])
        for lf in caps:
            _set(a, lf.path, CAP)
        for lf in tols:
            _set(a, lf.path, 0.0)
        return [dumps(a[q]) if q in touched else t for q, t in enumerate(texts)]

    sizes = " ".join("%d>%d" % (n, m) for n, m in sorted(p.size.items()) if m != n)
    capping = ",".join([lf.name or "?" for lf in caps] + [(lf.name or "?") + "=0" for lf in tols])
    out, seen = [], {tuple(base_texts)}
    if grown_texts == base_texts:
        grown_texts = None
    both = capped(grown, grown_texts) if touched and grown_texts else None
    for label, texts in (("grown " + sizes, grown_texts),
                         ("grown+caps %s %s" % (sizes, capping), both),
                         ("caps " + capping, capped(args, base_texts) if touched else None)):
        if texts is None or tuple(texts) in seen:
            continue
        seen.add(tuple(texts))
        out.append((label.strip(), texts))
    return out
