"""Worst shapes for the stress sweep (kind "worst"): inputs of the shapes that make loops slowest for their
size, in the places a function's types and parameter names allow, each from the function's base call.

One position at a time (the other positions keep the base call's values):

- a Float argument: 1e308, -1e308, 1e-308 and 5e-324 (huge, tiny and subnormal); a numeric list and a
  numeric matrix: every element one of those, at the base's shape; a record: every Float field; a Float
  list also 1,000,000 subnormals (5e-324) and 1,000,000 of the four in turn, a Float matrix 500 x 500 of
  each of those two;
- a list: many ties, 2,000,000 copies of its first value (true for Bool lists);
- a matrix (a list of lists): page-long rows, 30,000 rows of 512 values (the base's first row padded with
  zeros); 500,000 all-zero rows of 32; 8,000,000 rows of one value (`[0]`); 10,000,000 empty rows;
- an adjacency list (heavy.py's "table", or a matrix named as a graph, `adj`, `graph`, `next`, ...): also
  graphs past the cache, a random one of 3,000,000 nodes of two random neighbours, a star of 2,000,000
  nodes and a chain of 4,000,000; the all-zero rows are left out;
- a String: 4,000,000 of one byte, `}`, `{` and `a`; a list of strings: 1,000,000 keys `}` and 4,000
  keys of 1,000 `a`.

Several positions together (position -7):

- an index list (heavy.py's "index": an Int list whose values stay below a length or an Int argument):
  2,000,000 indices drawn at random below 4,000,000, the lists it indexes grown to 4,000,000 (their base
  values repeated) and the Int arguments that gave the bound set to it;
- an edge list, two index lists of one length into one node count (`src`/`dst`, `tail`/`head`, ...) or a
  matrix of pairs (heavy.py's "edges", or a matrix named `edges`, `arcs`, `pairs`): 3,000,000 random
  edges over 2,000,000 nodes, a star and a chain of 2,000,000 nodes; Float lists of the edges' length
  (weights, capacities) are ones, the node count is set;
- a CSR graph (heavy.py's offsets with their index list): a random graph of 1,000,000 nodes and 4,000,000
  entries, a star and a chain of 2,000,000 nodes, values of ones, the row, column and entry counts set;
- strings together, for a function of two string positions or more: every string `}` x 1,000,000 and
  every list of strings 20,000 keys `}`; then the first string 2,000,000 `a`, the others 1,000 `a` and a
  `b`, and the lists 20,000 keys of 100 `a`; where a string is named as a pattern (`pattern`, `needle`,
  `sub`, `prefix`, ...), also long repeated literals: the first string 5,000 `a` and the others
  30,000,000 `a`, then the first 30,000,000 `a` and the others 4,999 `a` and a `b`;
- labels past the cache: an Int list named as labels (`labels`, `clusters`, `assignments`, ...) 2,000,000
  labels, each of 0 to 999,999 twice in random order, with the lists and matrices of its length (the points) grown to
  2,000,000 (their base values repeated).

No request passes 64 MB. Draws come from streams of a fixed seed, so runs repeat. The large texts depend
only on their shape, so each sweep process makes each once.
"""
import random
import zlib

import heavy
from heavy import dumps, named, strip_optional

FLOATS = ("1e308", "-1e308", "1e-308", "5e-324")
TIES = 2_000_000
PAGE_ROWS, PAGE_WIDTH = 30_000, 512
ZERO_ROWS, ZERO_WIDTH = 500_000, 32
ONE_ROWS = 8_000_000
EMPTY_ROWS = 10_000_000
RANDOM_NODES, RANDOM_DEGREE = 3_000_000, 2
STAR_NODES = 2_000_000
CHAIN_NODES = 4_000_000
INDEX_N, INDEX_TARGET = 2_000_000, 4_000_000
EDGE_M, EDGE_NODES = 3_000_000, 2_000_000
CSR_NODES, CSR_ENTRIES = 1_000_000, 4_000_000
STRING_N = 4_000_000
KEYS_N = 1_000_000
LONG_KEYS = (4_000, 1_000)
TOGETHER_N, TOGETHER_KEYS = 1_000_000, 20_000
# Long repeated literals: a pattern of LITERAL_N bytes against a text of LITERAL_TEXT.
LITERAL_N, LITERAL_TEXT = 5_000, 30_000_000
# Float lists and square matrices of the subnormal and of the four floats in turn.
FLOAT_LIST_N, FLOAT_SQUARE = 1_000_000, 500
FLOAT_MIX = ",".join(FLOATS)
# Labels past the cache: LABELS_N labels, LABELS_DISTINCT of them distinct.
LABELS_N, LABELS_DISTINCT = 2_000_000, 1_000_000
SEED = 20_261_230
# No request is larger; a grown call that would be is left out.
REQUEST_MAX = 64_000_000
POSITION = -7

_INT = {"Int", "UInt8", "UInt16", "UInt32", "UInt64"}
_FLOAT = {"Float64", "Float32"}
_NUMERIC = _INT | _FLOAT
# Parameter names of an adjacency list, of an edge list's matrix, of an edge list's two ends.
ADJACENCY = {"adj", "adjacency", "graph", "neighbors", "neighbours", "next", "succ", "successors", "children",
             "out_edges", "lists"}
EDGE_ROWS = {"edges", "edge_list", "arcs", "pairs"}
ENDS = ({"src", "dst"}, {"from", "to"}, {"tail", "head"}, {"u", "v"}, {"sources", "targets"})
# Int arguments beside a graph that give its node count.
NODE_COUNTS = heavy._ROWS | {"num_vertices", "vertices", "n_nodes"}
# Parameter names of a pattern among strings, and of a list of labels.
PATTERNS = {"pattern", "pat", "needle", "sub", "substring", "prefix", "suffix", "old", "glob", "literal", "word",
            "query", "target", "search", "find"}
LABEL_NAMES = {"labels", "label", "clusters", "cluster", "assignments", "assignment", "groups", "group",
               "communities", "membership", "partition", "classes", "components"}


def _rng(key):
    return random.Random(SEED ^ zlib.crc32(repr(key).encode("utf-8")))


class Cache:
    """The large texts of one sweep process, each made once; dropped whole past `most` bytes."""

    def __init__(self, most=900_000_000):
        self.texts, self.size, self.most = {}, 0, most

    def get(self, key, make):
        t = self.texts.get(key)
        if t is None:
            t = make()
            n = len(t) if isinstance(t, str) else sum(len(x) for x in t if isinstance(x, str))
            if self.size + n > self.most:
                self.texts.clear()
                self.size = 0
            self.texts[key] = t
            self.size += n
        return t


TEXTS = Cache()


def _join(items):
    return "[" + ",".join(items) + "]"


def _repeat(item, n):
    return "[" + ",".join([item] * n) + "]" if n else "[]"


# ---------------------------------------------------------------- graphs

def adjacency_random():
    def make():
        rng = _rng("adjacency random")
        ends = rng.choices(range(RANDOM_NODES), k=RANDOM_NODES * RANDOM_DEGREE)
        it = iter(ends)
        return _join("[%d,%d]" % (a, b) for a, b in zip(it, it))
    return TEXTS.get("adjacency random", make)


def adjacency_star():
    return TEXTS.get("adjacency star", lambda: "[[" + ",".join(map(str, range(1, STAR_NODES))) + "]," +
                     ",".join(["[0]"] * (STAR_NODES - 1)) + "]")


def adjacency_chain():
    return TEXTS.get("adjacency chain", lambda: "[" + ",".join("[%d]" % (i + 1) for i in range(CHAIN_NODES - 1)) +
                     ",[]]")


def _edges(shape):
    """(sources, targets) lists of an edge list: random, star or chain."""
    if shape == "random":
        rng = _rng("edges random")
        src = rng.choices(range(EDGE_NODES), k=EDGE_M)
        dst = rng.choices(range(EDGE_NODES), k=EDGE_M)
        return src, dst
    if shape == "star":
        return [0] * (STAR_NODES - 1), list(range(1, STAR_NODES))
    return list(range(STAR_NODES - 1)), list(range(1, STAR_NODES))


def edge_ends(shape):
    def make():
        src, dst = _edges(shape)
        return _join(map(str, src)), _join(map(str, dst)), len(src), (EDGE_NODES if shape == "random" else
                                                                       STAR_NODES)
    return TEXTS.get(("edge ends", shape), make)


def edge_rows(shape, width):
    def make():
        src, dst = _edges(shape)
        tail = ",1" * (width - 2)
        return _join("[%d,%d%s]" % (a, b, tail) for a, b in zip(src, dst))
    return TEXTS.get(("edge rows", shape, width), make)


def csr(shape):
    """(offsets text, indices text, entries, nodes) of a CSR graph."""
    def make():
        if shape == "random":
            n, m = CSR_NODES, CSR_ENTRIES
            rng = _rng("csr random")
            cuts = sorted(rng.choices(range(m + 1), k=n - 1))
            ptr = [0] + cuts + [m]
            idx = []
            for i in range(n):
                idx.extend(sorted(set(rng.choices(range(n), k=ptr[i + 1] - ptr[i]))))
                # Repeated draws dropped: the row's offsets follow what is left.
                ptr[i + 1] = len(idx)
            return _join(map(str, ptr)), _join(map(str, idx)), len(idx), n
        n = STAR_NODES
        if shape == "star":
            ptr = [0, n - 1] + list(range(n, 2 * n - 1))
            idx = list(range(1, n)) + [0] * (n - 1)
        else:
            ptr = list(range(n)) + [n - 1]
            idx = list(range(1, n))
        return _join(map(str, ptr)), _join(map(str, idx)), len(idx), n
    return TEXTS.get(("csr", shape), make)


# ---------------------------------------------------------------- one position

def _first_number(v, default=0):
    while isinstance(v, list) and v:
        v = v[0]
    return v if isinstance(v, (int, float)) and not isinstance(v, bool) else default


def _shape_like(v, text):
    """v (a list, or a list of lists) with every number written as `text`."""
    if isinstance(v, list):
        return "[" + ",".join(_shape_like(x, text) for x in v) + "]"
    return text if isinstance(v, (int, float)) and not isinstance(v, bool) else dumps(v)


def _int_text(elem, v):
    v = _first_number(v)
    return str(int(v)) if elem in _INT else dumps(v)


def _page_rows(base, elem):
    row = base[0] if isinstance(base, list) and base and isinstance(base[0], list) else []
    row = [x for x in row if isinstance(x, (int, float)) and not isinstance(x, bool)][:PAGE_WIDTH]
    if elem in _INT:
        row = [int(x) for x in row]
    text = "[" + ",".join([dumps(x) for x in row] + ["0"] * (PAGE_WIDTH - len(row))) + "]"
    return _repeat(text, PAGE_ROWS)


def is_adjacency(name, role):
    return role == "table" or (name or "").lower() in ADJACENCY


def is_edge_rows(name, role, base):
    if role == "edges":
        return True
    w = {len(r) for r in base if isinstance(r, list)} if isinstance(base, list) else set()
    return (name or "").lower() in EDGE_ROWS and w in ({2}, {3}, set())


def position_shapes(t, base, name, role=None):
    """[(label, text)] for one argument position of wire type t (base: its value in the base call)."""
    t = strip_optional(t)
    s = named(t)
    out = []
    if s in _FLOAT:
        return [(f, f) for f in FLOATS]
    if s == "String":
        return [('"%s"*%d' % (c, STRING_N), TEXTS.get(("string", c), lambda c=c: '"' + c * STRING_N + '"'))
                for c in "}{a"]
    if not isinstance(t, dict):
        return out
    if "record" in t:
        fields = t.get("fields") or []
        v = base.get("v") if isinstance(base, dict) else None
        floats = [i for i, f in enumerate(fields) if isinstance(v, list) and i < len(v) and named(f["type"]) in _FLOAT]
        for f in FLOATS if floats else ():
            vals = [f if i in floats else dumps(x) for i, x in enumerate(v)]
            out.append(("%s=%s" % (",".join(fields[i]["name"] for i in floats)[:40], f),
                        '{"__corvane_struct":%s,"v":[%s]}' % (dumps(t["record"]), ",".join(vals))))
        return out
    if "list" not in t:
        return out
    e = strip_optional(t["list"])
    es = named(e)
    blist = base if isinstance(base, list) else []
    if es in _NUMERIC:
        if es in _FLOAT:
            out += [("[%s]*%d" % (f, len(blist) or 3), _shape_like(blist or [0, 0, 0], f)) for f in FLOATS]
            out += [("[5e-324]*%d" % FLOAT_LIST_N, TEXTS.get("subnormals", lambda: _repeat("5e-324", FLOAT_LIST_N))),
                    ("[%s]*%d" % (FLOAT_MIX, FLOAT_LIST_N // 4),
                     TEXTS.get("float mix", lambda: _repeat(FLOAT_MIX, FLOAT_LIST_N // 4)))]
        tie = _int_text(es, blist)
        out.append(("ties %s*%d" % (tie, TIES), TEXTS.get(("ties", tie), lambda: _repeat(tie, TIES))))
        return out
    if es == "Bool":
        return [("ties true*%d" % TIES, TEXTS.get("ties bool", lambda: _repeat("true", TIES)))]
    if es == "String":
        n, k = LONG_KEYS
        return [('keys "}"*%d' % KEYS_N, TEXTS.get("keys }", lambda: _repeat('"}"', KEYS_N))),
                ('keys "a"*%dx%d' % (k, n), TEXTS.get("keys a", lambda: _repeat('"' + "a" * k + '"', n)))]
    inner = strip_optional(e.get("list")) if isinstance(e, dict) else None
    ie = named(inner)
    if ie not in _NUMERIC:
        return out
    if ie in _FLOAT and blist and all(isinstance(r, list) for r in blist):
        out += [("rows of %s" % f, _shape_like(blist, f)) for f in FLOATS]
    if ie in _FLOAT:
        k = FLOAT_SQUARE
        out += [("square %dx%d of 5e-324" % (k, k), TEXTS.get("square subnormals", lambda: _repeat(
                    _repeat("5e-324", k), k))),
                ("square %dx%d of %s" % (k, k, FLOAT_MIX), TEXTS.get("square mix", lambda: _repeat(
                    _repeat(FLOAT_MIX, k // 4), k)))]
    out.append(("page rows %dx%d" % (PAGE_ROWS, PAGE_WIDTH), _page_rows(blist, ie)))
    adjacency = is_adjacency(name, role)
    if not adjacency and not is_edge_rows(name, role, blist):
        out.append(("zero rows %dx%d" % (ZERO_ROWS, ZERO_WIDTH),
                    TEXTS.get("zero rows", lambda: _repeat("[" + ",".join(["0"] * ZERO_WIDTH) + "]", ZERO_ROWS))))
    out.append(("rows [0]*%d" % ONE_ROWS, TEXTS.get("one rows", lambda: _repeat("[0]", ONE_ROWS))))
    out.append(("rows []*%d" % EMPTY_ROWS, TEXTS.get("empty rows", lambda: _repeat("[]", EMPTY_ROWS))))
    if adjacency:
        out += [("graph random %dx%d" % (RANDOM_NODES, RANDOM_DEGREE), adjacency_random()),
                ("graph star %d" % STAR_NODES, adjacency_star()),
                ("graph chain %d" % CHAIN_NODES, adjacency_chain())]
    return out


# ---------------------------------------------------------------- several positions

def _leaves(values, params, names):
    """heavy.py's leaves of the base call with their roles, top-level positions only."""
    try:
        leaves = heavy._leaves(values, params, names)
        heavy.plan(leaves, [])
    except (ValueError, TypeError, ZeroDivisionError, IndexError, KeyError):
        return []
    return [lf for lf in leaves if len(lf.path) == 1]


def _node_counts(leaves, target, names, params):
    """Positions of the Int arguments that give a graph's node count (equal to the base's `target`, or named
    as one)."""
    out = {lf.path[0] for lf in leaves if lf.kind == "int" and lf.value == target and target is not None and
           heavy.size_like(lf.name)}
    for p, n in enumerate(names):
        if p < len(params) and named(params[p]) in _INT and (n or "").lower() in NODE_COUNTS:
            out.add(p)
    return out


def together(sig, values, names):
    """[(label, {position: text})]: the worst shapes that span several positions of one function."""
    params = sig["params"][:sig["max_args"]]
    names = list(names) + [None] * (len(params) - len(names))
    leaves = _leaves(values, params, names)
    out = []
    lists = [lf for lf in leaves if lf.kind in ("list", "matrix", "records")]
    used = set()
    # CSR graphs.
    for lf in lists:
        if lf.role != "offsets":
            continue
        nnz = lf.value[-1]
        peers = [o for o in lists if o is not lf and o.kind == "list" and len(o.value) == nnz]
        index = [o for o in peers if o.role == "index"]
        if not index:
            continue
        ints = {o.path[0]: o for o in leaves if o.kind == "int"}
        for shape in ("random", "star", "chain"):
            ptr, idx, m, n = csr(shape)
            texts = {lf.path[0]: ptr, index[0].path[0]: idx}
            for o in peers:
                if o is not index[0] and o.elem in _FLOAT:
                    texts[o.path[0]] = TEXTS.get(("ones", m), lambda m=m: _repeat("1", m))
            for p, o in ints.items():
                low = (o.name or "").lower()
                if low in heavy._ROWS or low in heavy._COLS or (o.value == lf.rows and heavy.size_like(o.name)):
                    texts[p] = str(n)
                elif low in heavy._NNZ or o.value == nnz and heavy.size_like(o.name):
                    texts[p] = str(m)
            out.append(("csr %s %d nodes %d entries" % (shape, n, m), texts))
        used |= {lf.path[0], index[0].path[0]}
    # Edge lists: two index lists of one length into one target, or two lists named as an edge's ends.
    ends = []
    idx = [lf for lf in lists if lf.kind == "list" and lf.elem in _INT and lf.path[0] not in used]
    for i, a in enumerate(idx):
        for b in idx[i + 1:]:
            pair = {(a.name or "").lower(), (b.name or "").lower()}
            if len(a.value) == len(b.value) and (
                    pair in ENDS or (a.role == b.role == "index" and a.target == b.target is not None)):
                ends.append((a, b))
                break
    for a, b in ends[:1]:
        target = a.target if a.target is not None else max(a.value + b.value) + 1
        counts = _node_counts(leaves, target, names, params) - {a.path[0], b.path[0]}
        peers = [o for o in lists if o.kind == "list" and o.elem in _FLOAT and len(o.value) == len(a.value)]
        for shape in ("random", "star", "chain"):
            s, d, m, n = edge_ends(shape)
            texts = {a.path[0]: s, b.path[0]: d}
            for o in peers:
                texts[o.path[0]] = TEXTS.get(("ones", m), lambda m=m: _repeat("1", m))
            for p in counts:
                texts[p] = str(n)
            out.append(("edges %s %d nodes %d edges %s,%s" % (shape, n, m, a.name, b.name), texts))
        used |= {a.path[0], b.path[0]}
    # Matrices of edges beside their node count.
    for lf in lists:
        if lf.kind != "matrix" or lf.path[0] in used or not is_edge_rows(lf.name, lf.role, lf.value):
            continue
        w = lf.width() or 2
        counts = _node_counts(leaves, lf.target, names, params)
        if not counts:
            continue
        for shape in ("random", "star", "chain"):
            n = EDGE_NODES if shape == "random" else STAR_NODES
            texts = {lf.path[0]: edge_rows(shape, w)}
            for p in counts:
                texts[p] = str(n)
            out.append(("edge rows %s %d nodes" % (shape, n), texts))
        used.add(lf.path[0])
    # Index lists, with what they index grown.
    for lf in lists:
        if lf.kind != "list" or lf.role != "index" or lf.target is None or lf.path[0] in used:
            continue
        texts = {lf.path[0]: TEXTS.get("index", lambda: _repeat_random())}
        grown = []
        for o in lists:
            if o is not lf and len(o.value) == lf.target and o.kind == "list" and o.path[0] not in used:
                texts[o.path[0]] = TEXTS.get(("cycled", o.path[0], dumps(o.value)[:200], len(o.value)),
                                             lambda o=o: _cycled(o.value, INDEX_TARGET))
                grown.append(o.name or str(o.path[0]))
        for o in leaves:
            if o.kind == "int" and o.value == lf.target and heavy.size_like(o.name):
                texts[o.path[0]] = str(INDEX_TARGET)
                grown.append(o.name or str(o.path[0]))
        if len(texts) > 1:
            out.append(("index %s %d below %d, grown %s" % (lf.name, INDEX_N, INDEX_TARGET, ",".join(grown)), texts))
    # Strings together.
    strings = [p for p, t in enumerate(params) if named(t) == "String"]
    keys = [p for p, t in enumerate(params) if isinstance(strip_optional(t), dict) and
            named(strip_optional(strip_optional(t).get("list"))) == "String"]
    if len(strings) + len(keys) >= 2:
        texts = {p: TEXTS.get("together }", lambda: '"' + "}" * TOGETHER_N + '"') for p in strings}
        texts.update({p: TEXTS.get("together keys }", lambda: _repeat('"}"', TOGETHER_KEYS)) for p in keys})
        out.append(('strings "}"*%d, keys "}"*%d' % (TOGETHER_N, TOGETHER_KEYS), texts))
        texts = {p: '"' + "a" * 1000 + 'b"' for p in strings[1:]}
        if strings:
            texts[strings[0]] = TEXTS.get("together a", lambda: '"' + "a" * (2 * TOGETHER_N) + '"')
        texts.update({p: TEXTS.get("together keys a", lambda: _repeat('"' + "a" * 100 + '"', TOGETHER_KEYS))
                      for p in keys})
        out.append(('strings "a"*%d and "a"*1000+"b", keys "a"*100' % (2 * TOGETHER_N), texts))
    if len(strings) >= 2 and any((names[p] or "").lower() in PATTERNS for p in strings):
        long_a = TEXTS.get("literal text", lambda: '"' + "a" * LITERAL_TEXT + '"')
        texts = {p: long_a for p in strings[1:]}
        texts[strings[0]] = '"' + "a" * LITERAL_N + '"'
        out.append(('strings "a"*%d and "a"*%d' % (LITERAL_N, LITERAL_TEXT), texts))
        texts = {p: '"' + "a" * (LITERAL_N - 1) + 'b"' for p in strings[1:]}
        texts[strings[0]] = long_a
        out.append(('strings "a"*%d and "a"*%d+"b"' % (LITERAL_TEXT, LITERAL_N - 1), texts))
    # Labels past the cache, with the points they label grown.
    for lf in leaves:
        if lf.kind != "list" or lf.elem not in _INT or (lf.name or "").lower() not in LABEL_NAMES or not lf.value:
            continue
        n = len(lf.value)
        texts = {lf.path[0]: TEXTS.get("labels", _random_labels)}
        grown = []
        for o in lists:
            if o is not lf and len(o.value) == n and o.path[0] not in texts:
                texts[o.path[0]] = TEXTS.get(("cycled", o.path[0], dumps(o.value)[:200], n, LABELS_N),
                                             lambda o=o: _cycled(o.value, LABELS_N))
                grown.append(o.name or str(o.path[0]))
        out.append(("labels %s %d of %d distinct, grown %s" % (lf.name, LABELS_N, LABELS_DISTINCT, ",".join(grown)),
                    texts))
        break
    return out


def _random_labels():
    """Each label below LABELS_DISTINCT LABELS_N // LABELS_DISTINCT times, in random order."""
    labels = list(range(LABELS_DISTINCT)) * (LABELS_N // LABELS_DISTINCT)
    _rng("labels").shuffle(labels)
    return _join(map(str, labels))


def _repeat_random():
    rng = _rng("index")
    return _join(map(str, rng.choices(range(INDEX_TARGET), k=INDEX_N)))


def _cycled(v, n):
    items = [dumps(x) for x in v] or ["0"]
    k = len(items)
    return "[" + ",".join(items * (n // k) + items[:n % k]) + "]"


# ---------------------------------------------------------------- calls

def calls(sig, values, names):
    """[(position, label, {position: text})] of the worst calls of one function: `values` are the base
    call's arguments and the values made from the types past them, one a parameter."""
    params = sig["params"][:sig["max_args"]]
    names = list(names) + [None] * (len(params) - len(names))
    roles = {lf.path[0]: lf.role for lf in _leaves(values, params, names)}
    out = []
    for p, t in enumerate(params):
        if p >= len(values):
            break
        for label, text in position_shapes(t, values[p], names[p], roles.get(p)):
            if len(text) < REQUEST_MAX:
                out.append((p, label, {p: text}))
    for label, texts in together(sig, values, names):
        if sum(len(x) for x in texts.values()) < REQUEST_MAX:
            out.append((POSITION, label, texts))
    return out
