#!/usr/bin/env python3
"""Modules config.toml_parser and config.yaml_parser of worker_s003, modelled
from their rules: the TOML line reader (quote rule, headers walked from the
root, one-line arrays split without tracking brackets), the YAML block reader
(indentation, "- " items, key colons), the escapes of quoted strings (TOML's
basic strings, YAML's double-quoted and single-quoted values), the node-pool
lookups and the strict Int and Float64 text conversions.

Run with no arguments: it replays tests/library/s003/config.toml_parser.cases
and config.yaml_parser.cases and checks every ok, generic, nonfinite, arity
and unknown expectation; it also checks that Python's tomllib and PyYAML's
safe_load read the shared subset the way the model does.

With --check FILE it judges calls recorded by
tests/library/s003/config_parsers_test.cpp: one JSON array per line,
[language, document, path, function, reply]. A parse reply must be the
model's document; for a getter, the path of the document is read by tomllib
or yaml.safe_load (or, with language "ini", by configparser as a raw value)
and the reply must give that value."""
import configparser
import json
import math
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from checks import Checker, Refused, replay_cases, typed_arguments  # noqa: E402
from simcore import ArgumentRefused, json_escape, split_array, strict_loads  # noqa: E402

CASES = {
    "config.toml_parser": "library/s003/config.toml_parser.cases",
    "config.yaml_parser": "library/s003/config.yaml_parser.cases",
}
ARITY = {"parse": 1, "get_string": 2, "get_int": 3, "get_float": 3, "get_bool": 3}
BLANK = " \t\r\n"
SPACE = " \t\n\r\v\f"
DIGITS = "0123456789"


class Generic(Exception):
    pass


class NonFinite(Exception):
    pass


# ---- Reply text ---------------------------------------------------------------

def enc_str(s):
    return '"' + json_escape(s) + '"'


def enc_doc(lang, nodes):
    tag = "Toml" if lang == "toml" else "Yaml"
    parts = []
    for kind, text, keys, values, items in nodes:
        parts.append('{"__corvane_struct":"%sNode","v":[%d,%s,[%s],[%s],[%s]]}' % (
            tag, kind, enc_str(text), ",".join(enc_str(k) for k in keys),
            ",".join(str(v) for v in values), ",".join(str(i) for i in items)))
    return '{"__corvane_struct":"%sDoc","v":[{"__corvane_struct":"_%sPool","v":[[%s]]},0]}' % (
        tag, tag, ",".join(parts))


# ---- Quoted strings -----------------------------------------------------------

TOML_ESCAPES = {"b": "\b", "t": "\t", "n": "\n", "f": "\f", "r": "\r", '"': '"', "\\": "\\"}
YAML_ESCAPES = dict(TOML_ESCAPES, **{"0": "\0", "a": "\a", "v": "\v", "e": "\x1b", " ": " ", "\t": "\t",
                                     "/": "/", "N": "\x85", "_": "\xa0", "L": "\u2028", "P": "\u2029"})
HEX_DIGITS = {"toml": {"u": 4, "U": 8}, "yaml": {"u": 4, "U": 8, "x": 2}}


def closed_basic(t):
    """Whether a value that opens with a double quote is closed by its last
    character: a double quote after an even run of backslashes."""
    if len(t) < 2 or t[-1] != '"':
        return False
    body = t[1:-1]
    return (len(body) - len(body.rstrip("\\"))) % 2 == 0


def unescape(body, lang):
    """The body of a double-quoted string with its escapes read; Generic for
    an escape the language does not define, a short hex run, or a code
    point that is no Unicode scalar value (YAML joining a UTF-16 pair)."""
    simple = TOML_ESCAPES if lang == "toml" else YAML_ESCAPES
    out, i = [], 0
    while i < len(body):
        if body[i] != "\\":
            out.append(body[i])
            i += 1
            continue
        if i + 1 == len(body):
            raise Generic
        c = body[i + 1]
        if c in simple:
            out.append(simple[c])
            i += 2
            continue
        n = HEX_DIGITS[lang].get(c)
        digits = body[i + 2:i + 2 + n] if n else ""
        if not n or len(digits) != n or not all(d in "0123456789abcdefABCDEF" for d in digits):
            raise Generic
        cp = int(digits, 16)
        i += 2 + n
        pair = re.match(r"\\u([0-9a-fA-F]{4})", body[i:])
        if lang == "yaml" and c == "u" and 0xD800 <= cp < 0xDC00 and pair and 0xDC00 <= int(pair.group(1), 16) < 0xE000:
            cp = 0x10000 + (cp - 0xD800) * 0x400 + int(pair.group(1), 16) - 0xDC00
            i += 6
        if 0xD800 <= cp < 0xE000 or cp > 0x10FFFF:
            raise Generic
        out.append(chr(cp))
    return "".join(out)


def refused(read):
    """Whether a reader refuses (any exception): the model's Generic, or the
    reference reader's own error."""
    try:
        read()
    except Exception:  # noqa: BLE001 - each reader raises its own error type
        return True
    return False


def yaml_scalar(v):
    if len(v) >= 2 and v[0] == "'" and v[-1] == "'":
        return v[1:-1].replace("''", "'")
    if v[:1] == '"' and closed_basic(v):
        return unescape(v[1:-1], "yaml")
    return v


# ---- TOML ---------------------------------------------------------------------

def find_unquoted(s, target, start=0):
    quote = None
    escaped = False
    for i in range(start, len(s)):
        c = s[i]
        if escaped:
            escaped = False
        elif quote:
            # Inside a basic string a backslash escapes the character after it.
            if quote == '"' and c == "\\":
                escaped = True
            elif c == quote:
                quote = None
        elif c in "\"'":
            quote = c
        elif c == target:
            return i
    return -1


def toml_parse(text):
    nodes = [[1, "", [], [], []]]

    def new(kind, t=""):
        nodes.append([kind, t, [], [], []])
        return len(nodes) - 1

    def table_set(table, key, idx):
        keys, values = nodes[table][2], nodes[table][3]
        for k, existing in enumerate(keys):
            if existing == key:
                values[k] = idx
                return
        keys.append(key)
        values.append(idx)

    def parse_value(t):
        t = t.strip(BLANK)
        if not t:
            return new(0, "")
        if t[0] == "'":
            return new(0, t[1:-1] if len(t) >= 2 and t[-1] == "'" else t)
        if t[0] == '"':
            return new(0, unescape(t[1:-1], "toml") if closed_basic(t) else t)
        if t in ("true", "True"):
            return new(0, "true")
        if t in ("false", "False"):
            return new(0, "false")
        if t[0] == "[":
            return parse_array(t)
        return new(0, t)

    def parse_array(t):
        arr = new(2)
        inner = t[1:-1].strip(BLANK)
        if not inner:
            return arr
        start = 0
        while True:
            comma = find_unquoted(inner, ",", start)
            end = len(inner) if comma < 0 else comma
            piece = inner[start:end].strip(BLANK)
            if piece:
                nodes[arr][4].append(parse_value(piece))
            if comma < 0:
                return arr
            start = comma + 1

    current = 0
    for line in text.split("\n"):
        line = line.strip(BLANK)
        if not line or line[0] == "#":
            continue
        cut = find_unquoted(line, "#")
        if cut >= 0:
            line = line[:cut].strip(BLANK)
            if not line:
                continue
        if len(line) >= 2 and line[0] == "[" and line[-1] == "]":
            at = 0
            for part in line[1:-1].strip(BLANK).split("."):
                part = part.strip(BLANK)
                keys, values = nodes[at][2], nodes[at][3]
                if part in keys and nodes[values[keys.index(part)]][0] == 1:
                    at = values[keys.index(part)]
                else:
                    t = new(1)
                    table_set(at, part, t)
                    at = t
            current = at
            continue
        eq = find_unquoted(line, "=")
        if eq <= 0:
            continue
        key = line[:eq].strip(BLANK)
        table_set(current, key, parse_value(line[eq + 1:]))
    return nodes


# ---- YAML ---------------------------------------------------------------------

def indent_of(line):
    return len(line) - len(line.lstrip(" "))


def key_colon(s):
    for i, c in enumerate(s):
        if c == ":" and (i + 1 == len(s) or s[i + 1] == " "):
            return i
    return -1


def yaml_parse(text):
    lines = text.split("\n")
    nodes = []

    def new(kind, t=""):
        nodes.append([kind, t, [], [], []])
        return len(nodes) - 1

    def block(start, indent):
        seq = lines[start].strip(BLANK).startswith("- ")
        h = new(2 if seq else 1)
        i = start
        while i < len(lines):
            s = lines[i].strip(BLANK)
            if not s:
                i += 1
                continue
            ind = indent_of(lines[i])
            if seq:
                if ind != indent or not s.startswith("- "):
                    break
                nodes[h][4].append(new(0, s[2:].strip(BLANK)))
                i += 1
                continue
            if ind < indent:
                break
            c = key_colon(s) if ind == indent else -1
            if c < 0:
                i += 1
                continue
            key = s[:c].strip(BLANK)
            if c == len(s) - 1:
                n = i + 1
                if n >= len(lines) or not lines[n].strip(BLANK) or indent_of(lines[n]) <= indent:
                    child, i = new(0, ""), n
                else:
                    child, i = block(n, indent_of(lines[n]))
            else:
                v = s[c + 1:].strip(BLANK)
                child, i = new(0, yaml_scalar(v)), i + 1
            nodes[h][2].append(key)
            nodes[h][3].append(child)
        return h, i

    block(0, 0)
    return nodes


# ---- Lookups and conversions --------------------------------------------------

def lookup(nodes, root, path, trim):
    if not 0 <= root < len(nodes):
        return ""
    node = nodes[root]
    for part in path.split("."):
        if trim:
            part = part.strip(BLANK)
        if node[0] != 1:
            return ""
        n = min(len(node[2]), len(node[3]))
        if part not in node[2][:n]:
            return ""
        child = node[3][node[2][:n].index(part)]
        if not 0 <= child < len(nodes):
            return ""
        node = nodes[child]
    return node[1] if node[0] == 0 else ""


def to_int(text):
    s = text.strip(SPACE)
    sign = 1
    if s[:1] in ("+", "-"):
        sign = -1 if s[0] == "-" else 1
        s = s[1:]
    if not re.fullmatch(r"[0-9]+(?:_[0-9]+)*", s):
        return None
    v = sign * int(s.replace("_", ""))
    return v if -2 ** 63 <= v < 2 ** 63 else None


def to_float(text):
    s = text.strip(SPACE)
    sign = 1.0
    if s[:1] in ("+", "-"):
        sign = -1.0 if s[0] == "-" else 1.0
        s = s[1:]
    if s.lower() in ("inf", "infinity"):
        return sign * math.inf
    if s.lower() == "nan":
        return math.nan
    if s[-1:] in ("f", "F"):
        s = s[:-1]
    if not s or s[0] not in DIGITS + "." or s[-1] not in DIGITS + ".":
        return None
    m = re.fullmatch(r"([0-9]*)(?:\.([0-9]*))?(?:[eE][+-]?[0-9]+)?", s)
    if not m or not 0 < len(m.group(1) + (m.group(2) or "")) <= 24:
        return None
    return sign * float(s)


YAML_TRUE = ("true", "True", "yes", "Yes", "on", "On")
YAML_FALSE = ("false", "False", "no", "No", "off", "Off")


def to_bool(lang, text, default):
    if text in (("true", "True") if lang == "toml" else YAML_TRUE):
        return True
    if text in (("false", "False") if lang == "toml" else YAML_FALSE):
        return False
    return default


# ---- Argument decoding and replies --------------------------------------------

def decode_doc(lang, token):
    tag = "Toml" if lang == "toml" else "Yaml"

    def fields(obj, name, n):
        if not isinstance(obj, dict):
            raise Generic
        if "__corvane_struct" in obj and obj["__corvane_struct"] != name:
            raise Generic
        v = obj.get("v")
        if not isinstance(v, list) or len(v) != n:
            raise Generic
        return v

    doc = fields(token, tag + "Doc", 2)
    pool = fields(doc[0], "_" + tag + "Pool", 1)
    nodes = []
    for node in pool[0] if isinstance(pool[0], list) else []:
        kind, text, keys, values, items = fields(node, tag + "Node", 5)
        nodes.append([kind, text, keys if isinstance(keys, list) else [],
                      values if isinstance(values, list) else [], items if isinstance(items, list) else []])
    return nodes, doc[1]


def call(module, function, args):
    lang = "toml" if module == "config.toml_parser" else "yaml"
    prefix = lang + "_"
    if not function.startswith(prefix) or function[len(prefix):] not in ARITY:
        return "unknown"
    name = function[len(prefix):]
    if len(args) != ARITY[name]:
        return "arity %d %d" % (len(args), ARITY[name])
    if name == "parse":
        return "ok " + enc_doc(lang, (toml_parse if lang == "toml" else yaml_parse)(args[0]))
    nodes, root = decode_doc(lang, args[0])
    if name in ("get_float",) and not (isinstance(args[2], (int, float)) and math.isfinite(args[2])):
        raise Generic
    if name == "get_bool" and not isinstance(args[2], bool):
        raise Generic
    text = lookup(nodes, root, args[1], lang == "toml")
    if name == "get_string":
        return "ok " + enc_str(text)
    if name == "get_int":
        v = to_int(text) if text else None
        return "ok %d" % (args[2] if v is None else v)
    if name == "get_float":
        v = to_float(text) if text else None
        v = float(args[2]) if v is None else v
        if not math.isfinite(v):
            raise NonFinite
        return "ok " + repr(v)
    return "ok " + ("true" if to_bool(lang, text, args[2]) else "false")


def document(token):
    """A document record argument as JSON values (its fields checked by decode_doc)."""
    try:
        return strict_loads(token)
    except ArgumentRefused:
        raise Refused()


# Each function's arguments by kind: the text, or a parsed document, the key
# and the default.
KINDS = {"parse": "S", "get_string": (document, "S"), "get_int": (document, "S", "I"),
         "get_float": (document, "S", "F"), "get_bool": (document, "S", "B")}


def model(module, function, args_text):
    name = function.split("_", 1)[-1]
    try:
        if name in KINDS and len(split_array(args_text)) == ARITY[name]:
            args = typed_arguments(KINDS[name], args_text)
        else:
            args = strict_loads(args_text)
        return call(module, function, args)
    except (Generic, Refused, ArgumentRefused):
        return "generic"
    except NonFinite:
        return "nonfinite"


# ---- Independent readers ------------------------------------------------------

def reference_values(lang, text):
    """{dotted path: value} of every leaf of the document as tomllib,
    yaml.safe_load or configparser (raw) read it; tables map to None."""
    if lang == "ini":
        cp = configparser.RawConfigParser(delimiters=("=",), comment_prefixes=("#",), inline_comment_prefixes=None,
                                          interpolation=None, strict=False)
        cp.optionxform = str
        cp.read_string(text)
        return {"%s.%s" % (s, k): v for s in cp.sections() for k, v in cp.items(s)}
    if lang == "toml":
        import tomllib
        data = tomllib.loads(text)
    else:
        import yaml
        data = yaml.safe_load(text)
    out = {}

    def walk(prefix, value):
        if isinstance(value, dict):
            if prefix:
                out[prefix] = None
            for k, v in value.items():
                walk("%s.%s" % (prefix, k) if prefix else str(k), v)
        else:
            out[prefix] = value

    walk("", data)
    return out


def judge(value, function, reply):
    """Whether the getter of the value's kind was called and its reply gives
    the reference value."""
    def answers(kind, text):
        return function.endswith("get_" + kind) and reply == '{"result":%s}' % text

    if value is None or isinstance(value, list):  # a table or an array
        return answers("string", '""')
    if isinstance(value, bool):
        return answers("bool", "true" if value else "false")
    if isinstance(value, int):
        return answers("int", "%d" % value)
    if isinstance(value, float):
        return answers("float", repr(value))
    return isinstance(value, str) and answers("string", enc_str(value))


GENERIC_REPLY = '{"error":"vorn_library_execution_failed'


def check_recorded(path):
    c = Checker()
    cache = {}
    with open(path, encoding="utf-8") as f:
        for no, line in enumerate(f, 1):
            lang, text, key, function, reply = json.loads(line)
            if function.endswith("_parse"):
                try:
                    want = '{"result":%s}' % enc_doc(lang, (toml_parse if lang == "toml" else yaml_parse)(text))
                    got = reply
                except Generic:
                    # An invalid escape: the generic refusal, whatever its detail.
                    want, got = "generic", "generic" if reply.startswith(GENERIC_REPLY) else reply
                c.true("%d %s %r" % (no, function, text), got == want, got, want)
                continue
            if (lang, text) not in cache:
                cache[(lang, text)] = reference_values(lang, text)
            ref = cache[(lang, text)]
            where = "%d %s %s %s" % (no, lang, function, key)
            c.true(where, key in ref and judge(ref[key], function, reply), reply, ref.get(key, "(no such path)"))
    c.finish()


# ---- Self-checks ----------------------------------------------------------------

def self_check():
    c = Checker()
    for module, rel in CASES.items():
        replay_cases(c, [module], lambda m, rel=rel: os.path.join(os.path.dirname(os.path.dirname(
            os.path.abspath(__file__))), rel), model)
    # The worked examples, node by node.
    c.equal("toml worked example", toml_parse("title = 'x'\n[db]\nports = [1, 2]"),
            [[1, "", ["title", "db"], [1, 2], []], [0, "x", [], [], []], [1, "", ["ports"], [3], []],
             [2, "", [], [], [4, 5]], [0, "1", [], [], []], [0, "2", [], [], []]])
    c.equal("yaml worked example", yaml_parse("a: 1\nb:\n  c: x"),
            [[1, "", ["a", "b"], [1, 2], []], [0, "1", [], [], []], [1, "", ["c"], [3], []], [0, "x", [], [], []]])
    # The model's conversions against Python's own readers on the forms both take.
    for t in ("42", "-7", "+7", "1_000", "9223372036854775807", "-9223372036854775808"):
        c.equal("int %s" % t, to_int(t), int(t))
    for t in ("9223372036854775808", "3.7", "0x10", "1e3", "_1", "1_", "1__0", "", "+", " 4 2"):
        c.equal("int refuses %r" % t, to_int(t), None)
    for t in ("1e3", ".5", "5.", "-0.0", "1.5E-3", "123456789012345678901234", "1e400", "1e-400", "4.9e-324"):
        c.equal("float %s" % t, to_float(t), float(t))
    for t in ("1e", "e5", "1_0", "abc", "1.5.2", "1234567890123456789012345", "0x1p3", "1e+-5", ""):
        c.equal("float refuses %r" % t, to_float(t), None)
    c.equal("float 1.5f", to_float("1.5f"), 1.5)
    # The shared subset reads alike in the model and in the standard readers.
    toml_text = 'title = "cfg"\nport = 8080\nratio = 0.25\non = true\n[db]\nhost = \'h\'\nlimit = -3\n'
    ref, nodes = reference_values("toml", toml_text), toml_parse(toml_text)
    for key in ("title", "port", "ratio", "on", "db.host", "db.limit"):
        text = lookup(nodes, 0, key, True)
        got = {str: text, bool: to_bool("toml", text, None), int: to_int(text), float: to_float(text)}[type(ref[key])]
        c.equal("tomllib %s" % key, got, ref[key])
    yaml_text = "name: app\nport: 8080\nratio: 0.25\ndebug: yes\ndb:\n  host: 'h'\n  pool:\n    size: 4\n"
    ref, nodes = reference_values("yaml", yaml_text), yaml_parse(yaml_text)
    for key in ("name", "port", "ratio", "debug", "db.host", "db.pool.size"):
        text = lookup(nodes, 0, key, False)
        got = {str: text, bool: to_bool("yaml", text, None), int: to_int(text), float: to_float(text)}[type(ref[key])]
        c.equal("safe_load %s" % key, got, ref[key])
    # Quoted strings: the model's escapes against tomllib's and PyYAML's on
    # the forms both define (PyYAML keeps a UTF-16 pair as two surrogates, so
    # pairs are left to the case tables), and the escapes each refuses.
    import tomllib
    import yaml
    for t in (r'"a\tb"', r'"caf\u00e9 \U0001F600"', r'"\b\f\r\n\\\""', r'"\u0000"', r'"say \"hi\""',
              r'"x\u00E9y"', '"plain"', r'"\U0010FFFF"'):
        c.equal("tomllib %s" % t, unescape(t[1:-1], "toml") if closed_basic(t) else None, tomllib.loads("k = " + t)["k"])
    for t in (r'"\q"', r'"\u12"', r'"\uD800"', r'"\U00110000"', r'"\x41"', r'"\e"', '"\\\u00e9"'):
        c.equal("tomllib refuses %s" % t, refused(lambda: unescape(t[1:-1], "toml")),
                refused(lambda: tomllib.loads("k = " + t)))
    for t in (r'"a\tb"', "'it''s'", r"'a\tb'", r'"caf\u00e9 \U0001F600 \x41"', r'"\0\a\b\v\f\e\N\_\L\P\/\ \"\\"',
              '"\\\tx"', "''''", r'"\u00E9\x7e"', '"plain"'):
        c.equal("safe_load %s" % t, yaml_scalar(t), yaml.safe_load("k: " + t)["k"])
    for t in (r'"\q"', r'"\x4"', r'"\xZZ"', r'"\u12"', '"\\\u00e9"'):
        c.equal("safe_load refuses %s" % t, refused(lambda: yaml_scalar(t)), refused(lambda: yaml.safe_load("k: " + t)))
    c.finish()


if __name__ == "__main__":
    if len(sys.argv) == 3 and sys.argv[1] == "--check":
        check_recorded(sys.argv[2])
    else:
        self_check()
