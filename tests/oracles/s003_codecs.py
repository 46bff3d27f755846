#!/usr/bin/python3
"""The compression codecs of worker_s003 (compression.delta, .rle, .lz77 and
.huffman), modelled from their documented rules with Python integers reduced
to 64 bits: the literal scans (first-occurrence symbol search, insertion sort,
the merge scan with its 2^31 - 1 bound, the window scan with its farthest-wins
rule), not the faster lookups the module uses. Refusals follow the module's
limits: a reply that could not fit 64 MB, a scaled float outside the Int
range, node links that are not a tree.

Run with no arguments: it replays tests/library/s003/compression.*.cases and
checks every ok, nonfinite, generic, arity and unknown expectation against
the model, then checks the model's own round trips on generated data.
With --fill <file>, it writes the model's expectation after each call whose
expectation line is a lone "?" (a drafting aid; review what it writes).
With --lz77 or --huffman and a JSON list of symbols on standard input, it
prints the model's tokens or bits; with --lz77-decode and a list of
[offset, length, next] tokens, or --huffman-decode and [bits, nodes as
[symbol, frequency, left, right]], the decoded symbols (used by the C++
comparison test).
"""
import json
import math
import os
import random
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from checks import (Checker, Refused, TESTS_DIR, decode_record, decode_rows, decode_typed, div, fill_cases,  # noqa: E402
                    replay_cases, split_tokens)
from simcore import json_escape  # noqa: E402

MODULES = ["compression.delta", "compression.rle", "compression.lz77", "compression.huffman"]
REPLY_BYTES = 64 * 1024 * 1024
BOUND = 2147483647


def w64(x):
    return ((x + 2 ** 63) % 2 ** 64) - 2 ** 63


# ---------------------------------------------------------------- delta

def delta_encode(x):
    return [x[i] if i == 0 else w64(x[i] - x[i - 1]) for i in range(len(x))]


def delta_decode(d):
    out, s = [], 0
    for v in d:
        s = w64(s + v)
        out.append(s)
    return out


def zigzag(d):
    return w64((d << 1) ^ (d >> 63))


def unzigzag(z):
    u = z % 2 ** 64
    return w64((u >> 1) ^ (-(u & 1)))


def delta_encode_float(x, scale=1000):
    q = []
    for v in x:
        p = float(scale) * v
        if not math.isfinite(p) or abs(p) >= 2.0 ** 63:
            raise Refused()
        q.append(int(p))
    return delta_encode(q)


def delta_decode_float(d, scale=1000):
    return [div(float(r), float(scale)) for r in delta_decode(d)]


def xor_encode(x):
    return [x[i] if i == 0 else x[i - 1] ^ x[i] for i in range(len(x))]


def xor_decode(d):
    out = []
    for i, v in enumerate(d):
        out.append(v if i == 0 else out[-1] ^ v)
    return out


def savings(first, second):
    if first <= 0:
        raise Refused()  # no original size
    r = second / first
    return 0.0 if r > 1.0 else 1.0 - r


# ---------------------------------------------------------------- rle

def rle_encode(data):
    out, i = [], 0
    while i < len(data):
        c = 1
        while i + c < len(data) and c != 255 and data[i + c] == data[i]:
            c += 1
        out += [c, data[i]]
        i += c
    return out


def rle_decode(pairs):
    out, k = [], 0
    while k + 1 < len(pairs):
        out += [pairs[k + 1]] * pairs[k]
        k += 2
    if 2 * len(out) > REPLY_BYTES:
        raise Refused()
    return out


def rle_encode_string(text):
    out, i = [], 0
    while i < len(text):
        c = 1
        while i + c < len(text) and text[i + c] == text[i]:
            c += 1
        out.append("%d%s" % (c, text[i]))
        i += c
    return "".join(out)


def rle_decode_string(text):
    out, size, i = [], 0, 0
    while i < len(text):
        count = 0
        while i < len(text) and "0" <= text[i] <= "9":
            count = (count * 10 + ord(text[i]) - 48) % 2 ** 64
            i += 1
        if i >= len(text):
            break
        count = w64(count)
        if count >= 1:
            size += count * len(text[i].encode("utf-8"))
            if size > REPLY_BYTES:
                raise Refused()
            out.append(text[i] * count)
        i += 1
    return "".join(out)


def ratio(first, second):
    return 0.0 if second == 0 else first / second


# ---------------------------------------------------------------- lz77

def find_longest_match(data, pos, window, lookahead):
    n = len(data)
    if not 0 <= pos < n:
        raise Refused()  # a position outside the data
    start = max(0, pos - window)
    limit = min(pos + lookahead, n) - pos
    if start >= pos or limit <= 0:
        return [0, 0]
    best_len, best_off = 0, 0
    for s in range(start, pos):
        off = pos - s
        j = 0
        while pos + j < n and j < limit:
            src = data[s + j] if s + j < pos else data[s + (j % off)]
            if src != data[pos + j]:
                break
            j += 1
        if j > best_len:
            best_len, best_off = j, off
    return [best_off, best_len]


def lz77_encode(data, window=256, lookahead=16):
    out, pos = [], 0
    while pos < len(data):
        off, length = find_longest_match(data, pos, window, lookahead)
        nxt = data[pos + length] if pos + length < len(data) else -1
        out.append((off, length, nxt))
        pos += length + 1
    return out


def lz77_decode(tokens):
    total = sum((t[1] if t[1] > 0 and t[0] > 0 else 0) + (t[2] >= 0) for t in tokens)
    # {"result": and the symbols at one digit each, refused when they fill the frame
    if 10 + 2 * total + 1 >= REPLY_BYTES:
        raise Refused()
    out = []
    for off, length, nxt in tokens:
        if length > 0 and off > 0:
            for _ in range(length):
                i = len(out) - off
                out.append(out[i] if i >= 0 else 0)
        if nxt >= 0:
            out.append(nxt)
    return out


def bytes_to_ints(text):
    return list(text.encode("utf-8"))


def ints_to_string(values):
    if any(v % 2 ** 64 > 0x10FFFF or 0xD800 <= v <= 0xDFFF for v in values):
        raise Refused()  # spells no text
    return "".join(chr(v) for v in values)


# ---------------------------------------------------------------- huffman

def frequency_count(data):
    rows = []
    for v in data:
        for r in rows:
            if r[0] == v:
                r[1] += 1
                break
        else:
            rows.append([v, 1])
    for i in range(1, len(rows)):  # insertion sort, strict comparison
        j = i
        while j > 0 and rows[j][1] < rows[j - 1][1]:
            rows[j], rows[j - 1] = rows[j - 1], rows[j]
            j -= 1
    return rows


def row2(row):
    if len(row) < 2:
        raise Refused()
    return row[0], row[1]


def build_huffman_tree(table):
    if not table:
        return []
    rows = [row2(r) for r in table]
    if len(rows) == 1:
        s, c = rows[0]
        return [(s, c, -1, -1), (-1, c, 0, -1)]
    nodes = [(s, c, -1, -1) for s, c in rows]
    active = [True] * len(nodes)
    for _ in range(len(rows) - 1):
        first = second = None
        fw = sw = BOUND
        for i, nd in enumerate(nodes):
            if not active[i]:
                continue
            w = nd[1]
            if w < fw:
                second, sw = first, fw
                first, fw = i, w
            elif w < sw:
                second, sw = i, w
        if first is None or second is None:
            break
        active[first] = active[second] = False
        nodes.append((-1, w64(nodes[first][1] + nodes[second][1]), first, second))
        active.append(True)
    return nodes


def reaches_cycle(tree):
    """Whether the walk from the root can come back to a node on its path."""
    n, state = len(tree), {}

    def visit(i):
        if not 0 <= i < n:
            return False
        if state.get(i) == 1:
            return True
        if state.get(i) == 2:
            return False
        state[i] = 1
        hit = any(visit(c) for c in (tree[i][2], tree[i][3]) if c >= 0)
        state[i] = 2
        return hit

    return visit(n - 1)


def walk_pops(tree):
    """Stack pops the code-length walk makes (for links without cycles)."""
    n, memo = len(tree), {}

    def pops(i):
        if not 0 <= i < n:
            return 1
        if i not in memo:
            memo[i] = 1 + sum(pops(c) for c in (tree[i][2], tree[i][3]) if c >= 0)
        return memo[i]

    return pops(n - 1)


def generate_codes(tree):
    n = len(tree)
    if n == 0:
        return []
    # Links that lead back to a node on the path are refused; shared
    # subtrees are walked once per path to them, 4 steps a pop (and the last
    # look at the empty stack) against the call's 2^32.
    if reaches_cycle(tree) or (walk_pops(tree) + 1) * 4 > 2 ** 32:
        raise Refused()
    depth = [0] * n
    stack = [(n - 1, 0)]
    while stack:
        i, d = stack.pop()
        if not 0 <= i < n:
            continue
        depth[i] = d
        if tree[i][2] >= 0:
            stack.append((tree[i][2], d + 1))
        if tree[i][3] >= 0:
            stack.append((tree[i][3], d + 1))
    return [[nd[0], 1 if depth[i] == 0 and n >= 2 else depth[i]] for i, nd in enumerate(tree) if nd[0] >= 0]


def code_rows(tree):
    rows = []
    if not tree:
        return rows
    stack = [(len(tree) - 1, [])]
    while stack:
        i, path = stack.pop()
        if not 0 <= i < len(tree):
            continue
        s, _, left, right = tree[i]
        if s < 0:
            if left >= 0:
                stack.append((left, path + [0]))
            if right >= 0:
                stack.append((right, path + [1]))
        else:
            rows.append([s] + (path if path else [0]))
    return rows


def huffman_encode(data):
    rows = code_rows(build_huffman_tree(frequency_count(data)))
    bits = []
    for v in data:
        for r in rows:
            if r[0] == v:
                bits += r[1:]
                break
    return bits


def huffman_decode(bits, tree):
    n = len(tree)
    if n == 0 or not bits:
        return []
    if n <= 2 and tree[0][0] >= 0:
        return [tree[0][0]] * len(bits)
    out, node = [], n - 1
    for b in bits:
        child = tree[node][3] if b != 0 else tree[node][2]
        if not 0 <= child < n:
            break
        if tree[child][0] >= 0:
            out.append(tree[child][0])
            node = n - 1
        else:
            node = child
    return out


def avg_code_length(freqs, codes):
    """Lengths times counts are small integers here, so the fused steps are
    exact and plain arithmetic gives the same sum."""
    if not freqs:
        raise Refused()  # no symbols
    rows = [row2(r) for r in freqs]
    total = 0
    for _, c in rows:
        total = w64(total + c)
    if total == 0:
        raise Refused()
    acc = 0.0
    for r in codes:
        s, length = row2(r)
        for fs, fc in rows:
            if fs == s:
                acc += float(length) * float(fc)
                break
    return acc / float(total)


# ---------------------------------------------------------------- the wire

I, U8, S, F, IL, U8L, FL, M, TOK, NODES = "I", "U8", "S", "F", "IL", "U8L", "FL", "M", "TOK", "NODES"

TABLE = {
    "compression.delta": {
        "delta_encode": ([1], [IL], IL, delta_encode),
        "delta_decode": ([1], [IL], IL, delta_decode),
        "delta_encode_float": ([1, 2], [FL, I], IL, delta_encode_float),
        "delta_decode_float": ([1, 2], [IL, I], FL, delta_decode_float),
        "xor_delta_encode": ([1], [IL], IL, xor_encode),
        "xor_delta_decode": ([1], [IL], IL, xor_decode),
        "zigzag_delta_encode": ([1], [IL], IL, lambda x: [zigzag(d) for d in delta_encode(x)]),
        "zigzag_delta_decode": ([1], [IL], IL, lambda z: delta_decode([unzigzag(v) for v in z])),
        "double_delta_encode": ([1], [IL], IL, lambda x: delta_encode(delta_encode(x))),
        "double_delta_decode": ([1], [IL], IL, lambda d: delta_decode(delta_decode(d))),
        "compression_savings": ([2], [I, I], F, savings),
    },
    "compression.rle": {
        "rle_encode": ([1], [U8L], IL, rle_encode),
        "rle_decode": ([1], [U8L], IL, rle_decode),
        "rle_encode_string": ([1], [S], S, rle_encode_string),
        "rle_decode_string": ([1], [S], S, rle_decode_string),
        "compression_ratio": ([2], [I, I], F, ratio),
    },
    "compression.lz77": {
        "bytes_to_ints": ([1], [S], IL, bytes_to_ints),
        "ints_to_string": ([1], [IL], S, ints_to_string),
        "find_longest_match": ([4], [IL, I, I, I], IL, find_longest_match),
        "lz77_encode": ([1, 2, 3], [IL, I, I], TOK, lz77_encode),
        "lz77_decode": ([1], [TOK], IL, lz77_decode),
        "compression_ratio": ([2], [I, I], F, lambda a, b: 0.0 if b == 0 else a / float(w64(3 * b))),
    },
    "compression.huffman": {
        "frequency_count": ([1], [IL], M, frequency_count),
        "build_huffman_tree": ([1], [M], NODES, build_huffman_tree),
        "generate_codes": ([1], [NODES], M, generate_codes),
        "huffman_encode": ([1], [IL], IL, huffman_encode),
        "huffman_decode": ([2], [IL, NODES], IL, huffman_decode),
        "compression_ratio_huffman": ([2], [I, I], F, lambda a, b: 0.0 if b == 0 else float(w64(8 * a)) / b),
        "avg_code_length": ([2], [M, M], F, avg_code_length),
    },
}

TAGS = {TOK: ("LZ77Token", 3), NODES: ("HuffmanNode", 4)}


def decode(kind, token):
    """One argument read strictly: an Int the whole number its token is
    (within Int64; a UInt8 within 0..255), a list a JSON array (null the
    empty list), a record the tagged object with its field count."""
    if kind in TAGS:
        tag, size = TAGS[kind]
        return decode_rows(lambda r: tuple(decode_record(tag, "I" * size, r)), token)
    if kind in (U8L, M):
        return decode_rows("U8" if kind == U8L else "N", token)
    return decode_typed({I: "I", S: "S", FL: "L", IL: "N"}[kind], token)


def encode(kind, out):
    if kind == IL:
        return "[" + ",".join(str(v) for v in out) + "]"
    if kind == M:
        return "[" + ",".join(encode(IL, r) for r in out) + "]"
    if kind == S:
        return '"' + json_escape(out) + '"'
    if kind == FL:
        if not all(math.isfinite(v) for v in out):
            raise Refused()
        return "[" + ",".join(repr(float(v)) for v in out) + "]"
    tag = TAGS[kind][0]
    return "[" + ",".join('{"__corvane_struct":"%s","v":[%s]}' % (tag, ",".join(map(str, t))) for t in out) + "]"


def model(module, function, args_text):
    table = TABLE.get(module, {})
    if function not in table:
        return "unknown"
    counts, kinds, result, f = table[function]
    tokens = split_tokens(args_text)
    if len(tokens) not in counts:
        return "arity %d %s" % (len(tokens), " or ".join(str(c) for c in counts))
    try:
        out = f(*[decode(k, t) for k, t in zip(kinds, tokens)])
        if result == F:
            out = float(out)
            return "ok " + repr(out) if math.isfinite(out) else "nonfinite"
        return "ok " + encode(result, out)
    except Refused:
        return "generic"


def case_file(module):
    return os.path.join(TESTS_DIR, "library", "s003", module + ".cases")


def round_trips(c):
    """The model's own coders undo each other on generated data."""
    rng = random.Random(7)
    for trial in range(40):
        n = rng.randrange(0, 60)
        alphabet = rng.choice([2, 3, 5, 256])
        data = [rng.randrange(alphabet) for _ in range(n)]
        w, la = rng.choice([(256, 16), (4, 3), (1, 1), (0, 5), (64, 64)])
        c.true("lz77 round trip %d" % trial, lz77_decode(lz77_encode(data, w, la)) == data, "", data)
        tree = build_huffman_tree(frequency_count(data))
        c.true("huffman round trip %d" % trial, huffman_decode(huffman_encode(data), tree) == data, "", data)
        c.true("rle round trip %d" % trial, rle_decode(rle_encode(data)) == data, "", data)
        big = [w64(rng.getrandbits(64)) for _ in range(n)]
        c.true("delta round trips %d" % trial,
               delta_decode(delta_encode(big)) == big and xor_decode(xor_encode(big)) == big
               and delta_decode([unzigzag(zigzag(d)) for d in delta_encode(big)]) == big, "", big)


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "--fill":
        fill_cases(sys.argv[2], model)
        return
    if len(sys.argv) == 2 and sys.argv[1] in ("--lz77-decode", "--huffman-decode"):
        args = json.loads(sys.stdin.read())
        if sys.argv[1] == "--lz77-decode":
            print(encode(IL, lz77_decode(args)))
        else:
            print(encode(IL, huffman_decode(args[0], args[1])))
        return
    if len(sys.argv) >= 2 and sys.argv[1] in ("--lz77", "--huffman"):
        data = json.loads(sys.stdin.read())
        if sys.argv[1] == "--lz77":
            w, la = (int(sys.argv[2]), int(sys.argv[3])) if len(sys.argv) == 4 else (256, 16)
            print(encode(TOK, lz77_encode(data, w, la)))
        else:
            print(encode(IL, huffman_encode(data)))
        return
    c = Checker()
    replay_cases(c, MODULES, case_file, model)
    round_trips(c)
    c.finish()


if __name__ == "__main__":
    main()
