#!/usr/bin/env python3
"""Writes the function reference (docs/reference/) from the bindings the workers dispatch with.

    gen_reference.py --signatures BUILD/tests/stress/stress_signatures [--out DIR]   # write
    gen_reference.py --signatures ... [--require-descriptions] --check              # compare with docs/reference
    gen_reference.py --signatures ... --goals                                       # names and record widths
    gen_reference.py --signatures ... --coverage [--require-descriptions]           # descriptions, returns lines,
                                                                                    # status code meanings

The wire types, defaults, changed-in-place parameters and record fields come from
stress_signatures (the bindings themselves); the status families' codes from
`stress_signatures --status` (each *_status_name binding called over a range of codes);
parameter names from the C++ sources (tests/stress/param_names.py); a function's description
and returns line from the // block above its definition (the lines before "Returns:", and
that line's paragraph; a block without one gives its first sentence); examples from the first
success row of each call in tests/library/*/*.cases; which calls may run long from the table
"Calls that may run long" of docs/budget.md (read by scripts/admitted_set.py); the pages of
the small languages from the regex module's comment, the formula parser's function table and
the unit tables.

What a status code means comes from its name table, the table the family's `*_status_name`
function reads: a trailing comment on the line holding the code's name, either as a string
literal (`"unknown_policy",  // the policy is none of 0 auto, 1 accel, 2 cpu`) or as an
X-macro entry with its code (`X(infeasible, 60) /* no point meets every row */`, the comment
before the line's closing backslash), continued on the following lines that hold only a
comment starting in the same column. A name spelt as a literal prefix and the code's number
(`"unknown_profile_status_" + std::to_string(code)`) is found by that prefix. The table is
looked for in the sources of the family's module in the order the descriptions are read
(`search_order`), the file holding most of the family's names first, a line with a comment
before one without; a table several families read (data_quality's, the optimization families'
common codes) gives its meanings to each of them.
Standard library only; the output is the same on every run.
"""
import argparse
import contextlib
import difflib
import io
import json
import os
import re
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "tests", "stress"))
sys.path.insert(0, os.path.join(ROOT, "scripts"))
import admitted_set  # noqa: E402
import param_names  # noqa: E402
import runtime_math  # noqa: E402

# Where the long-call table lives.
LONG_CALLS = "docs/budget.md"
OUT = "docs/reference"
REGENERATE = "scripts/gen-reference.sh <build-dir>"


# ---------------------------------------------------------------- reading

def load_signatures(path):
    if path.endswith((".json", ".jsonl")):
        with open(path, encoding="utf-8") as f:
            text = f.read()
    else:
        text = subprocess.run([path], check=True, capture_output=True, text=True).stdout
    return [json.loads(line) for line in text.splitlines() if line.strip()]


def long_calls(root, path=None):
    """The functions named in the long-call table's first column, and the file read."""
    path = path or os.path.join(root, LONG_CALLS)
    return admitted_set.table_functions(path), os.path.relpath(path, root)


def blank_comments(text):
    """text with its comments turned to spaces (newlines kept), so offsets stay those of text."""
    def spaces(m):
        return re.sub(r"[^\n]", " ", m.group(0))
    return re.sub(r'//[^\n]*|/\*.*?\*/|"(?:\\.|[^"\\\n])*"', lambda m: m.group(0) if m.group(0)[0] == '"'
                  else spaces(m), text, flags=re.S)


def first_sentence(lines):
    """The first sentence of a comment's first paragraph, on one line."""
    para = []
    for line in lines:
        if not line.strip():
            if para:
                break
            continue
        para.append(line.strip())
    text = " ".join(para)
    m = re.match(r"(.+?[.!?])(?:\s|$)", text)
    return (m.group(1) if m else text).strip()


def describe(block):
    """(description, returns) of a comment block: the lines before its "Returns:" line and that
    line's paragraph; without one, the first sentence and no returns text."""
    at = next((i for i, line in enumerate(block) if line.lstrip().startswith("Returns:")), None)
    if at is None:
        return first_sentence(block), ""
    returns = []
    for line in block[at:]:
        if not line.strip():
            break
        returns.append(line.strip())
    description = " ".join(line.strip() for line in block[:at] if line.strip())
    return description, " ".join(returns)[len("Returns:"):].strip()


def comment_above(lines, index):
    """The // comment block directly above line index (none across a blank line)."""
    block = []
    i = index - 1
    while i >= 0 and lines[i].lstrip().startswith("//"):
        block.insert(0, re.sub(r"^\s*//+ ?", "", lines[i]))
        i -= 1
    return block


class Sources:
    """The library sources: module files, their leading comments and the comments above definitions."""

    def __init__(self, root):
        self.raw, self.code = {}, {}
        for d, _, files in os.walk(os.path.join(root, "src")):
            for f in sorted(files):
                if f.endswith((".cpp", ".h")):
                    path = os.path.join(d, f)
                    with open(path, encoding="utf-8") as fh:
                        self.raw[path] = fh.read()
                    self.code[path] = blank_comments(self.raw[path])
        self.entries = {}  # path -> its name-bearing lines (table_entries) by name, read when first asked for
        self.modules = {}  # wire module name -> (path, {wire function: C++ name})
        self.src = os.path.join(root, "src")
        for path in sorted(self.code):
            m = param_names._MODULE.search(self.code[path])
            if path.endswith(".cpp") and m:
                binds = {b.group(1): b.group(2).split("::")[-1] for b in param_names._FN.finditer(self.code[path])}
                self.modules[m.group(1)] = (path, binds)

    def search_order(self, path):
        """The module's file, then the sources its includes reach (a header and the .cpp beside it), nearest
        first, then every other source: a name bound from a kernel is found where the module's includes lead,
        not in another module's helper of the same name."""
        order, seen, todo = [], set(), [path]
        while todo:
            p = todo.pop(0)
            if p in seen or p not in self.code:
                continue
            seen.add(p)
            order.append(p)
            for inc in re.findall(r'^#include "([^"]+)"', self.raw[p], re.M):
                h = os.path.join(self.src, inc)
                todo += [h, os.path.splitext(h)[0] + ".cpp"]
        return order + [q for q in sorted(self.code) if q not in seen]

    def name_lines(self, path, code, name):
        """The lines of a source that hold this code's name (see entry_names), with their trailing comments."""
        if path not in self.entries:
            index = {}
            for e in table_entries(self.raw[path], self.code[path]):
                index.setdefault(e[1] if e[2] is None else e[2], []).append(e)
            prefixes = [e for key, es in index.items() if isinstance(key, str) and key.endswith("_") for e in es]
            self.entries[path] = index, prefixes
        index, prefixes = self.entries[path]
        lines = index.get(name, []) + index.get((name, code), []) + prefixes
        return sorted({id(e): e for e in lines if entry_names(e, code, name)}.values(), key=lambda e: e[0])

    def module_description(self, module):
        path = self.modules.get(module, (None,))[0]
        if not path:
            return ""
        lines = self.raw[path].splitlines()
        block = []
        for line in lines:
            if not line.lstrip().startswith("//"):
                break
            block.append(re.sub(r"^\s*//+ ?", "", line))
        text = first_sentence(block)
        text = re.sub(r"^Module [A-Za-z_0-9.]+:\s*", "", text)
        return text[:1].upper() + text[1:]

    def runtime_math(self, graph, module, function):
        """The runtime routines (exp, ln, pow) the function bound under this name may pass through."""
        path, binds = self.modules.get(module, (None, {}))
        cxx = binds.get(function)
        return list(graph.routines(path, cxx)) if cxx else []

    def function_description(self, module, function, count):
        """(description, returns) from the block above the definition the binding names."""
        path, binds = self.modules.get(module, (None, {}))
        cxx = binds.get(function)
        if not cxx:
            return "", ""
        for p in self.search_order(path):
            code = self.code[p]
            if cxx not in code:
                continue
            # Of several definitions of the name in one file (a helper in another namespace beside the bound
            # one), the first that carries a comment block.
            first = None
            for name_at, open_at, close_at in param_names.declarations(code, cxx):
                if param_names.body_after(code, close_at) is None:
                    continue
                inner = code[open_at:close_at]
                if len(param_names._split(inner)) != count and not (count == 0 and not inner.strip()):
                    continue
                # The definition starts on the first line of its return type.
                start = code.rfind("\n", 0, name_at) + 1
                head = code[start:name_at]
                if not head.strip():  # return type on the line before
                    start = code.rfind("\n", 0, start - 1) + 1
                lines = self.raw[p][:start].split("\n")
                index = len(lines) - 1
                while index > 0 and lines[index - 1].lstrip().startswith("template"):
                    index -= 1
                found = describe(comment_above(lines, index))
                if any(found):
                    return found
                first = first or found
            if first is not None:
                return first
        return "", ""


def case_lines(path):
    """The logical lines of a case file as the case driver reads them: (first physical line, text),
    blank and comment lines dropped, a line ending in a backslash joined to the next."""
    lines, continuing = [], False
    with open(path, encoding="utf-8") as fh:
        for n, physical in enumerate(fh.read().splitlines(), 1):
            if continuing:
                lines[-1][1] += physical.lstrip(" ")
            else:
                if not physical.strip(" \t") or physical.startswith("#"):
                    continue
                lines.append([n, physical])
            continuing = lines[-1][1].endswith("\\")
            if continuing:
                lines[-1][1] = lines[-1][1][:-1]
    return lines


def success_reply(expectation):
    """The whole reply a success expectation line stands for, or None."""
    word, _, rest = expectation.partition(" ")
    if word == "ok" and rest:
        return '{"result":%s}' % rest
    if word == "=" and rest.startswith('{"result":'):
        return rest
    if word == "mutated" and " | " in rest:
        result, _, mutated = rest.partition(" | ")
        return '{"result":%s,"mutated_args":%s}' % (result, mutated)
    return None


def case_files(root):
    """(path, build, file name) of every case file under tests/library, in order."""
    lib = os.path.join(root, "tests", "library")
    for d, _, files in sorted(os.walk(lib)):
        for f in sorted(files):
            if f.endswith(".cases"):
                path = os.path.join(d, f)
                yield path, os.path.relpath(path, lib).split(os.sep)[0], f


def case_examples(root):
    """{(build, module, function): example} from the first success row of each call in
    tests/library/<build>/*.cases, the request as the case driver sends it."""
    out = {}
    for path, build, f in case_files(root):
        module = f[:-len(".cases")]
        lines = case_lines(path)
        for i, (_, line) in enumerate(lines):
            if line.startswith("module "):
                module = line[len("module "):]
                continue
            if line.startswith(("==", "raw ", "=", " ")) or line in ("module", "raw") or i + 1 == len(lines):
                continue
            reply = success_reply(lines[i + 1][1])
            function, _, args = line.partition(" ")
            key = (build, module, function)
            if reply is None or key in out:
                continue
            request = '{"type":"library_execute","module":%s,"function":%s,"args":%s}' % (
                json.dumps(module), json.dumps(function), args or "[]")
            out[key] = {"build": build, "request": request, "reply": reply,
                        "where": os.path.relpath(path, root)}
    return out


# ---------------------------------------------------------------- status codes

SUCCESS_NAMES = ("ok", "optimal", "converged")
# Words of a function name that make its Int result a status code (eval_pairs_status,
# fc_series_defect, gemm_dims_check, csr_validate, tx_shape_ok, eft_selfcheck_code).
STATUS_WORDS = {"status", "defect", "check", "validate", "ok", "selfcheck"}


# Families whose results carry another family's codes, and families with no *_status_name function
# whose functions list their codes in their own returns lines.
STATUS_FAMILY_OF = {"esrnn": "forecasting.contract.fc_status_name"}
STATUS_INLINE = {"sheet"}


def load_status(path):
    """The status families stress_signatures --status lists (the binary or its .jsonl output)."""
    if path.endswith((".json", ".jsonl")):
        with open(path, encoding="utf-8") as f:
            text = f.read()
    else:
        text = subprocess.run([path, "--status"], check=True, capture_output=True, text=True).stdout
    return [json.loads(line) for line in text.splitlines() if line.strip()]


def status_families(listed):
    """{wire name of a *_status_name function: family} with its codes, success first."""
    out = {}
    for s in listed:
        outside = json.loads(s["outside"]).get("result")
        codes = []
        for code, reply in s["codes"]:
            name = json.loads(reply).get("result")
            # A fallback that spells the code out ("unknown_status_7", or a family's range kept free,
            # "unknown_profile_status_411") is no table entry.
            if not isinstance(name, str) or (outside and name == outside.replace("-1000000000", str(code))) \
                    or re.fullmatch(r"unknown_\w*_%d" % code, name):
                continue
            codes.append((code, name))
        ok = [c for c in codes if c[1] in SUCCESS_NAMES or c[1].endswith("_ok")][:1]
        key = s["module"] + "." + s["function"]
        fam = out.setdefault(key, {"module": s["module"], "function": s["function"], "builds": set(),
                                   "codes": ok + [c for c in codes if c not in ok]})
        fam["builds"].add(s["build"])
    return out


# An X-macro entry of a status table: X(name, code).
X_ENTRY = re.compile(r"\bX\(\s*([A-Za-z_][A-Za-z_0-9]*)\s*,\s*(-?\d+)\s*\)")
STRING = re.compile(r'"((?:\\.|[^"\\\n])*)"')


def trailing_comment(raw, code):
    """(column, text) of the comment ending a line (// or /* */, a macro's backslash dropped), or None.
    raw is the line as written, code the same line with its comments blanked."""
    at = next((i for i, (a, b) in enumerate(zip(raw, code)) if a != b), None)
    if at is None:
        return None
    text = raw[at:].rstrip()
    if text.endswith("\\"):
        text = text[:-1].rstrip()
    if text.startswith("//"):
        text = re.sub(r"^//+ ?", "", text)
    elif text.startswith("/*"):
        text = re.sub(r"\s*\*/$", "", text[2:]).strip()
    else:
        return None
    return at, text.strip()


def table_entries(raw_text, code_text):
    """The name-bearing lines of a source: [(line number, literal or None, X-macro (name, code) or None,
    meaning)], the meaning being the line's trailing comment and its continuation lines."""
    raw_lines, code_lines = raw_text.split("\n"), code_text.split("\n")
    out = []
    for i, (raw, code) in enumerate(zip(raw_lines, code_lines)):
        literals = [m.group(1) for m in STRING.finditer(code)]
        entries = [(m.group(1), int(m.group(2))) for m in X_ENTRY.finditer(code)]
        if not literals and not entries:
            continue
        found = trailing_comment(raw, code)
        meaning = ""
        if found:
            column, meaning = found
            j = i + 1
            while j < len(raw_lines) and code_lines[j].strip() in ("", "\\"):
                more = trailing_comment(raw_lines[j], code_lines[j])
                if not more or more[0] != column or not more[1]:
                    break
                meaning += " " + more[1]
                j += 1
        for lit in literals:
            out.append((i + 1, lit, None, meaning.strip()))
        for entry in entries:
            out.append((i + 1, None, entry, meaning.strip()))
    return out


def entry_names(entry, code, name):
    """Whether a table entry holds this code's name: the literal itself, a literal prefix the code's
    number completes, or an X-macro entry of that name and code."""
    _, lit, x, _ = entry
    if x is not None:
        return x == (name, code)
    return lit == name or (lit.endswith("_") and name == lit + str(code))


def status_meanings(src, fam):
    """{code: meaning} of a family from its name table ("" where the table gives none)."""
    path = src.modules.get(fam["module"], (None,))[0]
    if not path:
        return {c: "" for c, _ in fam["codes"]}
    order = src.search_order(path)
    hits = {}
    for p in order:
        found = {}
        for code, name in fam["codes"]:
            lines = src.name_lines(p, code, name)
            if lines:
                found[code] = lines
        if found:
            hits[p] = found
    # The file holding most of the family's names first, then the order of the search.
    ranked = sorted(hits, key=lambda p: (-len(hits[p]), order.index(p)))
    out = {}
    for code, _ in fam["codes"]:
        lines = next((hits[p][code] for p in ranked if code in hits[p]), [])
        out[code] = next((e[3] for e in lines if e[3]), "")
    return out


def status_anchor(key):
    return re.sub(r"[^a-z0-9_-]", "", key.lower().replace(" ", "-"))


def carries_status(t, records, seen=None):
    """Whether a result type is, or holds a record with, a field named status."""
    seen = seen if seen is not None else set()
    if isinstance(t, str):
        return False
    if "list" in t:
        return carries_status(t["list"], records, seen)
    if "optional" in t:
        return carries_status(t["optional"], records, seen)
    tag = t["record"]
    if tag in seen:
        return False
    seen.add(tag)
    return "status" in records.get(tag, ())


def mark_status_links(model):
    """f["status"]: the *_status_name family naming the codes of a function whose result carries a
    status (a record field named status, or an Int result of a function whose name says it is a
    status): the one of its module whose prefix the function's name starts with, else the one of
    its module, else its family's contract module's, else the only one of its family."""
    records = {}
    for r in model["records"]:
        records.setdefault(r["tag"], set()).update(fld["name"] for fld in r["fields"])
    by_module, by_family = {}, {}
    for key, fam in model["status"].items():
        by_module.setdefault(fam["module"], []).append(key)
        by_family.setdefault(family(fam["module"]), []).append(key)
    for f in model["functions"]:
        f["status"] = None
        statused = (f["result"] == "Int" and bool(STATUS_WORDS & set(f["function"].split("_")))) \
            or (f["result"] is not None and carries_status(f["result"], records))
        if not statused:
            continue
        here = [k for k in by_module.get(f["module"], []) if f["function"].startswith(k.split(".")[-1].split("_")[0])] \
            or by_module.get(f["module"], [])
        fam = by_family.get(family(f["module"]), [])
        contract = by_module.get(family(f["module"]) + ".contract", [])
        pick = here[:1] or contract[:1] or (fam if len(fam) == 1 else [])
        lent = STATUS_FAMILY_OF.get(family(f["module"]))
        if not pick and lent in model["status"]:
            pick = [lent]
        if pick:
            f["status"] = pick[0]
        elif family(f["module"]) not in STATUS_INLINE:
            f["status_unlinked"] = True


def status_page(model, header):
    out = ["# Status codes", "", header, "",
           "The codes each `*_status_name` function names, read through that function on every build",
           "(`stress_signatures --status`), the success code first. A function whose result carries a",
           "status (a `status` field, or a status Int) links its family's table from its line.", "",
           "A code's meaning is the comment beside its name in the table the function reads (a trailing",
           "comment on the line holding the name, continued on the comment lines aligned below it); a",
           "table several families read gives the same meanings to each.", ""]
    first_with = {}  # a table of codes -> the first family listing it
    for key in sorted(model["status"]):
        fam = model["status"][key]
        users = sorted("%s.%s" % (f["module"], f["function"]) for f in model["functions"] if f["status"] == key)
        out.append('<a id="%s"></a>' % status_anchor(key))
        out.append("## %s" % key)
        out.append("")
        out.append("Build: %s. Used by %d function%s." % (builds_text(fam["builds"]), len(users),
                                                        "" if len(users) == 1 else "s"))
        out.append("")
        same = first_with.setdefault(tuple((c, n, fam["meanings"].get(c, "")) for c, n in fam["codes"]), key)
        if same != key:
            out.append("The same codes as [%s](#%s)." % (same, status_anchor(same)))
            out.append("")
            continue
        out.append("| code | name | meaning |")
        out.append("|---|---|---|")
        for code, name in fam["codes"]:
            out.append("| %d | `%s` | %s |" % (code, md_escape(name), md_escape(fam["meanings"].get(code, ""))))
        out.append("")
    return "\n".join(out)


# ---------------------------------------------------------------- the small languages

REGEX_SOURCE = "src/library/text/regex.cpp"
FORMULA_SOURCE = "src/engines/formula.cpp"
FORMULA_LIMIT = "src/engines/formula.h"
FORMULA_DOC = "docs/engines.md"
UNITS_SOURCE = "src/library/units.cpp"


def read(root, rel):
    with open(os.path.join(root, rel), encoding="utf-8") as f:
        return f.read()


def leading_comment(text):
    """The paragraphs of a file's leading // comment, each joined to one line."""
    paras, cur = [], []
    for line in text.splitlines():
        if not line.startswith("//"):
            break
        line = re.sub(r"^//+ ?", "", line)
        if line.strip():
            cur.append(line.strip())
        elif cur:
            paras.append(" ".join(cur))
            cur = []
    if cur:
        paras.append(" ".join(cur))
    return paras


def regex_syntax(root):
    """The pattern syntax paragraph of text.regex's module comment (after its "Module" line)."""
    paras = leading_comment(read(root, REGEX_SOURCE))
    first = re.sub(r"^Module [A-Za-z_0-9.]+:\s*", "", paras[0])
    return [first[:1].upper() + first[1:]] + paras[1:3]


def formula_facts(root):
    """(function names in search order, nesting cap) of the engines' formula parser."""
    code = blank_comments(read(root, FORMULA_SOURCE))
    table = re.search(r"kFunctions\[\]\s*=\s*\{(.*?)\};", code, re.S).group(1)
    names = re.findall(r'\{\s*"([a-z0-9_]+)"\s*,', table)
    cap = re.search(r"kMaxParseDepth\s*=\s*(\d+)", read(root, FORMULA_LIMIT)).group(1)
    return names, int(cap)


# Unit names a reader could take for another unit: the name, its size in the
# table's first unit (checked against the table) and what it is.
UNIT_READINGS = {"nm": (1852.0, "the nautical mile (1,852 m), not the nanometre")}


def unit_tables(root):
    """{wire function: ([unit names], note)} of module units, from its tables."""
    code = blank_comments(read(root, UNITS_SOURCE))
    tables = {m.group(1): re.findall(r'\{\s*"([^"]+)"\s*,\s*([0-9.eE+-]+)\s*\}', m.group(2))
              for m in re.finditer(r"constexpr Unit (k[A-Za-z]+)\[\]\s*=\s*\{(.*?)\};", code, re.S)}
    out = {}
    for m in re.finditer(r"double (convert_[a-z]+)\([^)]*\)\s*\{\s*return convert\((k[A-Za-z]+),", code):
        units = tables[m.group(2)]
        notes = []
        for name, size in units:
            if name in UNIT_READINGS:
                want, what = UNIT_READINGS[name]
                if float(size) != want:
                    raise SystemExit("%s: unit %s is %s, not the %s the reference says" % (UNITS_SOURCE, name, size, want))
                notes.append("`%s` is %s" % (md_escape(name), what))
        note = "names are exact (case counts); any other name is refused as `invalid_arguments`"
        out[m.group(1)] = ([name for name, _ in units], "; ".join(notes + [note]))
    t = re.search(r"double (convert_temperature)\([^)]*\)\s*\{(.*?)\n\}", code, re.S)
    if t:
        names = sorted(set(re.findall(r'(?:from|to) == "([^"]+)"', t.group(2))))
        out[t.group(1)] = (["C"] + names, "by way of Celsius; any other name is refused as `invalid_arguments`")
    return out


# (page, functions it links: module, predicate on the function, words on the line)
LANGUAGE_LINKS = [
    ("syntax-regex.md", "text.regex", lambda f: any(p["name"] == "pattern" for p in f["params"]),
     "Pattern syntax"),
    ("syntax-units.md", "units", lambda f: f["function"].startswith("convert_"), "Unit names"),
]


def link_languages(model, root):
    for f in model["functions"]:
        f["languages"] = [(page, words) for page, module, test, words in LANGUAGE_LINKS
                          if f["module"] == module and test(f)]


def language_pages(model, root, header):
    syntax = regex_syntax(root)
    regex = ["# Regex patterns of text.regex", "", header, "",
             "The pattern language of `text.regex` (%s), as its module comment states it:" % REGEX_SOURCE, ""]
    regex += [syntax[0], "", syntax[1], ""]
    regex += ["Groups `( )` and `(?: )` (capturing nothing: only where a match ends is asked), `|` inside",
              "a group, and the counts `{n}`, `{n,}`, `{n,m}` and `{,m}` after an atom or a group are read",
              "as Python's `re` reads them, a repetition trying more passes before fewer and alternatives",
              "left to right; with a group, `regex_match` asks whether some path ends at the text's end.",
              "A `{` in any other form is a literal byte. A pattern with a group never closed, a `)` that",
              "closes none, groups nested past 500, a count past 4,294,967,294 or whose least passes its",
              "most, `^` or `$` inside a group, or `(?` other than `(?:`, is refused as the generic failure,",
              "its `detail` naming the offset and what the dialect lacks. An unescaped `^` or `$` anywhere else is",
              "skipped (it matches nothing and reads no byte); `\\^` and `\\$` are the bytes. There are no",
              "lazy quantifiers (a second quantifier is a literal byte: `a*?` is `a*` then `?`) and no",
              "backreferences (`\\1` is the byte `1`).", "",
              "`text.regex.is_match_simple` reads the pattern as one alternative (`|` is a literal byte,",
              "`^` and `$` are skipped) and answers whether it matches the whole text.", ""] + \
             [line for para in syntax[2:] for line in (para, "")] + [
              "Used by: %s." % ", ".join("`text.regex.%s`" % f["function"] for f in model["functions"]
                                         if f["module"] == "text.regex" and f["languages"]), ""]
    names, cap = formula_facts(root)
    formulas = ["# Formulas", "", header, "",
                "The formula an engine's `objective_function` holds is described in",
                "[docs/engines.md, Formulas](../engines.md#formulas): numbers, the variables' names,",
                "`+ - * / %`, `^` for powers, parentheses and the functions below. A formula that does",
                "not parse (an unknown name or function, a missing operand, a function's wrong argument",
                "count, nesting too deep) is refused as `invalid_arguments` before any run, naming the",
                "member, what was not read and its byte offset; only empty or blank text reads as 0.", "",
                "Functions the parser knows (%s, in the order it tries them): %s." % (
                    FORMULA_SOURCE, ", ".join("`%s`" % n for n in names)), "",
                "Precedence: `+` and `-` bind loosest, then `*`, `/` and `%`, then `^`; operators of one",
                "level group from the left (`2^3^2` is `(2^3)^2`, 64). Each (sub)formula is read as the",
                "first of: a number, a variable's name (the whole text), a function call spanning it, a",
                "split at an operator, a parenthesised group, a leading `-` (negation) or `+`, else it is",
                "refused. A `+` or `-` at the start or after another operator is a sign, and an exponent's",
                "sign belongs to its number (`x*1e-3`, `2*-3`, `2^-1`); a sign binds tighter than `^`",
                "(`-x^2` is (-x)^2).", "",
                "Nesting: a parenthesised group, a function's arguments and the operand of a sign are read",
                "one level deeper than the text around them (the terms of a chain are not); past %d levels" % cap,
                "the formula is refused (kMaxParseDepth, %s)." % FORMULA_LIMIT, "",
                "Accuracy: `^`, `exp`, `ln`, `log` and the other elementary functions are the runtime's,",
                "accurate to about 1e-11 relative (`2.25^0.5` is 1.5000000000292102, not 1.5).", ""]
    units = ["# Unit names of module units", "", header, "",
             "Each `units.convert_*(value, from, to)` multiplies by the number of base units in one `from`",
             "and divides by that of one `to`; names are exact and case-sensitive (%s)." % UNITS_SOURCE, "",
             "| function | unit names | otherwise |", "|---|---|---|"]
    for fn, (unit_names, note) in sorted(unit_tables(root).items()):
        units.append("| `units.%s` | %s | %s |" % (fn, ", ".join("`%s`" % md_escape(n) for n in unit_names), note))
    units.append("")
    return {"syntax-regex.md": "\n".join(regex), "syntax-formulas.md": "\n".join(formulas), "syntax-units.md": "\n".join(units)}


def formula_doc_gaps(root):
    """The parser's functions the Formulas section of docs/engines.md does not name."""
    doc = read(root, FORMULA_DOC)
    m = re.search(r"^### Formulas\n(.*?)(?=^## |\Z)", doc, re.S | re.M)
    text = m.group(1) if m else ""
    return [n for n in formula_facts(root)[0] if "`%s`" % n not in text]


# ---------------------------------------------------------------- model

def wire_type(t, records):
    """A type of the reference (records by tag) and, into records, every record reached with fields."""
    if isinstance(t, str):
        return t
    if "list" in t:
        return {"list": wire_type(t["list"], records)}
    if "optional" in t:
        return {"optional": wire_type(t["optional"], records)}
    if "fields" in t:
        fields = [{"name": f["name"], "type": wire_type(f["type"], records)} for f in t["fields"]]
        records.setdefault(t["record"], fields)
    return {"record": t["record"]}


def type_text(t):
    if isinstance(t, str):
        return t
    if "list" in t:
        return "List[%s]" % type_text(t["list"])
    if "optional" in t:
        return "Optional[%s]" % type_text(t["optional"])
    return t["record"]


def record_tags(t, out):
    if isinstance(t, dict):
        if "record" in t:
            out.add(t["record"])
        for k in ("list", "optional"):
            if k in t:
                record_tags(t[k], out)


def build_model(sigs, root, long_path=None, status=None):
    names = param_names.param_names(root)
    src = Sources(root)
    graph = runtime_math.Graph(src)
    examples = case_examples(root)
    long_names, long_file = long_calls(root, long_path)
    functions, records, modules = {}, {}, {}
    for s in sigs:
        key = s["module"] + "." + s["function"]
        build_records = {}
        params = s["params"]
        picked = param_names.pick(names, key, len(params))
        first_default = len(params) - len(s["defaults"])
        out_params = []
        for i, t in enumerate(params):
            p = {"name": picked[i], "type": wire_type(t, build_records)}
            if i >= first_default:
                d = s["defaults"][i - first_default]
                p["default"] = d if isinstance(d, str) else {"non_finite": d["non_finite"]}
            out_params.append(p)
        result = None if s["result"] is None else wire_type(s["result"], build_records)
        description, returns = src.function_description(s["module"], s["function"], len(params))
        for tag, fields in build_records.items():
            records.setdefault((tag, json.dumps(fields, sort_keys=True)), {"tag": tag, "fields": fields,
                                                                         "builds": set()})["builds"].add(s["build"])
        entry = functions.setdefault((s["module"], s["function"], json.dumps([out_params, result, s["mutated"]],
                                                                              sort_keys=True)), {
            "module": s["module"], "function": s["function"], "builds": set(), "params": out_params,
            "min_args": s["min_args"], "result": result,
            "mutated_args": [i for i, m in enumerate(s["mutated"]) if m],
            "may_run_long": key in long_names, "description": description, "returns": returns,
            "runtime_math": src.runtime_math(graph, s["module"], s["function"]), "example": None})
        entry["builds"].add(s["build"])
        if entry["example"] is None or s["build"] < entry["example"]["build"]:
            entry["example"] = examples.get((s["build"], s["module"], s["function"]), entry["example"])
        modules.setdefault(s["module"], {"builds": set(), "description": src.module_description(s["module"])})
        modules[s["module"]]["builds"].add(s["build"])
    model = {"functions": [functions[k] for k in sorted(functions)],
             "records": [records[k] for k in sorted(records)],
             "modules": modules, "long_file": long_file, "long_names": long_names, "root": root,
             "status": status_families(status or [])}
    for fam in model["status"].values():
        fam["meanings"] = status_meanings(src, fam)
    mark_status_links(model)
    link_languages(model, root)
    return model



# ---------------------------------------------------------------- writing

def default_json(d):
    """A default as JSON: the codec's own text, or the name of a non-finite value as a string."""
    return json.dumps(d["non_finite"]) if isinstance(d, dict) else d


def functions_json(model):
    raw = {}

    def line(obj):
        return json.dumps(obj, separators=(",", ":"))

    out = ['{"functions":[']
    rows = []
    for f in model["functions"]:
        params = []
        for p in f["params"]:
            q = {"name": p["name"], "type": p["type"]}
            if "default" in p:
                marker = "\u0000%d\u0000" % len(raw)
                raw[json.dumps(marker)] = default_json(p["default"])
                q["default"] = marker
            params.append(q)
        text = line({"module": f["module"], "function": f["function"], "builds": sorted(f["builds"]),
                     "params": params, "min_args": f["min_args"], "result": f["result"],
                     "mutated_args": f["mutated_args"], "may_run_long": f["may_run_long"],
                     "description": f["description"], "returns": f["returns"],
                     "status_family": f["status"], "runtime_math": f["runtime_math"],
                     "example": {"request": f["example"]["request"], "reply": f["example"]["reply"]}
                     if f["example"] else None})
        for marker, value in raw.items():
            text = text.replace(marker, value)
        raw.clear()
        rows.append(text)
    out.append(",\n".join(rows))
    out.append('],\n"records":[')
    out.append(",\n".join(line({"tag": r["tag"], "builds": sorted(r["builds"]), "fields": r["fields"]})
                          for r in model["records"]))
    out.append('],\n"status":{')
    out.append(",\n".join("%s:%s" % (json.dumps(key), line({
        "builds": sorted(fam["builds"]),
        "codes": [{"code": c, "name": n, "meaning": fam["meanings"].get(c, "")} for c, n in fam["codes"]]}))
        for key, fam in sorted(model["status"].items())))
    out.append("}}\n")
    return "\n".join(out)


def family(module):
    return module.split(".")[0]


def builds_text(builds):
    return ", ".join(sorted(builds))


def signature_line(f):
    parts, optional = [], []
    for i, p in enumerate(f["params"]):
        name = p["name"] or "arg%d" % i
        text = "%s: %s%s" % (name, "inout " if i in f["mutated_args"] else "", type_text(p["type"]))
        if "default" in p:
            d = p["default"]
            text += " = " + (d["non_finite"] if isinstance(d, dict) else d)
        if i >= f["min_args"] and "default" not in p:
            optional.append(text)
        else:
            parts.append(text)
    args = ", ".join(parts)
    if optional:
        args += ("[, " if parts else "[") + "[, ".join(optional) + "]" * len(optional)
    result = "None" if f["result"] is None else type_text(f["result"])
    return "%s.%s(%s) -> %s" % (f["module"], f["function"], args, result)


def md_escape(text):
    return text.replace("|", "\\|")


def family_page(name, model, funcs, header):
    out = ["# %s" % name, "", header, ""]
    modules = sorted({f["module"] for f in funcs})
    tags = set()
    for module in modules:
        info = model["modules"][module]
        out.append("## %s" % module)
        out.append("")
        out.append("Build: %s." % builds_text(info["builds"]))
        if info["description"]:
            out.append("")
            out.append(info["description"])
        out.append("")
        for f in funcs:
            if f["module"] != module:
                continue
            line = "- `%s`" % signature_line(f)
            if f["may_run_long"]:
                line += " (may run long)"
            if f["description"]:
                line += ": " + f["description"]
            out.append(line)
            if f["returns"]:
                out.append("  - Returns: " + f["returns"])
            if f["runtime_math"]:
                names = f["runtime_math"]
                out.append("  - Runtime math: may pass through the runtime's %s ([what that means](runtime-math.md))"
                           % (" and ".join(names) if len(names) < 3 else ", ".join(names[:-1]) + " and " + names[-1]))
            if f["status"]:
                out.append("  - Status codes: [%s](status-codes.md#%s)" % (f["status"], status_anchor(f["status"])))
            for page, words in f["languages"]:
                out.append("  - %s: [%s](%s)" % (words, page[len("syntax-"):-len(".md")], page))
            for p in f["params"]:
                record_tags(p["type"], tags)
            if f["result"] is not None:
                record_tags(f["result"], tags)
        out.append("")
        out += module_examples(f for f in funcs if f["module"] == module)
    builds = set()
    for f in funcs:
        builds.update(f["builds"])
    # Records reached through other records' fields too.
    by_tag = {}
    for r in model["records"]:
        if r["builds"] & builds:
            by_tag.setdefault(r["tag"], []).append(r)
    todo = sorted(tags)
    seen = set()
    while todo:
        tag = todo.pop()
        if tag in seen:
            continue
        seen.add(tag)
        for r in by_tag.get(tag, []):
            for fld in r["fields"]:
                inner = set()
                record_tags(fld["type"], inner)
                todo.extend(sorted(inner - seen))
    if seen:
        out.append("## Records")
        out.append("")
        for tag in sorted(seen):
            for r in by_tag.get(tag, []):
                if not (r["builds"] & builds):
                    continue
                fields = ", ".join("%s: %s" % (fld["name"], type_text(fld["type"])) for fld in r["fields"])
                out.append("- `%s` (%s): %s" % (tag, builds_text(r["builds"] & builds), "`%s`" % fields if fields
                                                 else "no fields"))
        out.append("")
    return "\n".join(out)


def module_examples(funcs):
    """A module's examples, collapsed: each function's first success row of its case file, the
    request and the whole reply as the case driver sends and expects them."""
    out = ["<details><summary>Examples</summary>", ""]
    for f in funcs:
        ex = f["example"]
        if not ex:
            out += ["- `%s`: no example yet" % f["function"], ""]
            continue
        out += ["- `%s` (%s):" % (f["function"], ex["where"]), "", "  ```", "  " + ex["request"],
                "  " + ex["reply"], "  ```", ""]
    out += ["</details>", ""]
    return out


INDEX_NOTES = """\
## Notation

Each function is one line, `module.function(name: Type, ...) -> Result`, its arguments in wire order
(the `args` array of `library_execute`).

- Scalars: `Float64`, `Float32` (numbers; NaN and infinities are refused as arguments), `Int` (a
  64-bit signed integer), `UInt8`, `UInt16`, `UInt32`, `UInt64` (unsigned integers of that width),
  `Bool` (`true`/`false`), `String`.
- `List[T]`: a JSON array of `T`; `List[List[Float64]]` is a matrix, one array a row. A `List[Float64]`
  also takes the `"@u8:..."` byte form.
- `Optional[T]`: `T` or `null` (which leaves the argument out).
- A record is written by its tag (`HyperLogLog`); its fields, in order, are listed under "Records" on
  the family's page. A record is sent and answered as `{"__corvane_struct":"Tag","v":[...]}`, `v`
  holding the field values in that order (a record field of a record is itself such an object).
- `name: T = value`: the argument may be left out and then takes that value, written as the worker
  writes a value of that type (JSON). A default that is not a finite number is written as its name
  (`NaN`, `Infinity`, `-Infinity`); in functions.json it is then a JSON string where the type is a number.
- `[, name: Optional[T]]`: a trailing optional argument that may be left out; it then arrives empty.
- `inout`: the argument is changed in place and comes back under its position in the reply's
  `mutated_args`.
- `-> None`: the function answers `null`.
- "(may run long)": the function may run admitted work past the usual call budget; see
  "Calls that may run long" in %(long_file)s.
- `argN`: a parameter with no name in the source.

- Below a function's line: "Returns:" says what its result is; "Runtime math" names the runtime's
  own exp, ln or pow the function may pass through (accurate to about 1e-9, not to the last bit:
  [runtime-math.md](runtime-math.md)); "Status codes" links the table of
  the codes its status takes ([status-codes.md](status-codes.md)); "Pattern syntax" and "Unit
  names" link the small languages its arguments are read in ([syntax-regex.md](syntax-regex.md),
  [syntax-units.md](syntax-units.md)); the engines' formulas are on [syntax-formulas.md](syntax-formulas.md).
- "Examples" under each module: for each function the first success row of its case file
  (tests/library/<build>/*.cases), the request and the whole reply exactly as the case tests send
  and expect them, or "no example yet".
- A call a function refuses ("refused" in a description) answers the generic failure, with the
  reason in its `detail`: `{"error":"vorn_library_execution_failed: Vorn library execution failed for
  sorting.nth_smallest.","error_code":"vorn_library_execution_failed","error_message":"Vorn library
  execution failed for sorting.nth_smallest.","detail":"k = 7 is outside values, which has 3 elements"}`. An argument of another
  kind than its type (a string where a number goes, a number past its type's range) is refused
  the same way, its `detail` naming the argument: `argument 1: element 2: expected a Float64, got a
  string`. An Int reads a whole number in any form (`1e3` is 1000), a fraction cut toward zero;
  `null` for an `Optional` argument leaves it out.
- A scalar result that is not finite ("non_finite_result" in a description) answers
  `non_finite_result`, its `detail` naming the arguments it came from:
  `{"error":"non_finite_result: solar_energy.hour_angle produced a non-finite Float64 (nan or +/-inf).
  JSON has no such value, and emitting it would make the whole response unparseable.","error_code":
  "non_finite_result","error_message":"...","detail":"from the argument 0 = 1e+308"}`; a list or
  record result holding one is the generic failure, its reason naming the arguments the same way.

functions.json holds the same: for every function its module, name, builds, parameters (name, type,
default), `min_args`, result type (null for none), `mutated_args` (parameter positions),
`may_run_long`, `description` and `returns` (empty strings where the source has none),
`status_family` (the `module.function` naming its status codes, or null) and `example`
(`{request, reply}`, or null); for every record its tag, builds and fields; under `status`, for
every status family (keyed `module.function`) its builds and its codes, success first, each with
its `code`, `name` and `meaning` (an empty string where the table gives none). Types are written
there as `"Float64"`, `{"list":T}`, `{"optional":T}` and `{"record":"Tag"}`.
"""


RUNTIME_MATH = """\
The runtime computes its own exp, ln and pow (`src/core/rtmath.h`) where a function's
bits are fixed to them, rather than taking the C library's:

- `exp`: relative error up to about 3e-10 (`exp(1)` is 2.718281828459813); +inf from
  709.436139303104 on, exactly 0 at or below -708.7429921225441.
- `ln`: absolute error up to about 1.2e-9 (so relative error near `ln(1)` = 0 can be large); exact at
  powers of two. `log2` and `log10` are `ln` divided by a constant.
- `pow`: whole exponents below 2^31 by square-and-multiply (a few rounding errors, no
  approximation); every other exponent as `exp(y * ln x)`, so about 3e-10 relative scaled by
  `|y ln x|`.

Compared with NumPy or SciPy, which call the C library (about 1e-16 relative), an answer that
passes through these routines agrees to about nine or ten significant digits, not to the last bit:
compare such answers with a relative tolerance near 1e-9 (scaled by the size of the exponent or
logarithm involved), not for equality. Functions that answer a quantity to its digits (the tails and
quantiles of the distributions, `erf`, `erfc`, the incomplete gamma and beta functions, the normal
quantile) use the C library's functions and their own kernels, and their pages state their accuracy.

The list below is read from the code: a call graph over `src/` from each bound function to the
runtime's routines (`tools/reference/runtime_math.py`). It is a superset: a routine reached on some
inputs only (an edge branch, a refusal's message) counts.
"""


def runtime_math_page(model, header):
    out = ["# Runtime math", "", header, "", RUNTIME_MATH]
    funcs = [f for f in model["functions"] if f["runtime_math"]]
    out.append("%d of %d functions may pass through the runtime's exp, ln or pow." % (
        len(funcs), len(model["functions"])))
    out.append("")
    out += ["| module | function | routines |", "|---|---|---|"]
    for f in funcs:
        fam = family(f["module"])
        out.append("| `%s` | [%s](%s.md#%s) | %s |" % (f["module"], f["function"], fam,
                                                      f["module"].replace(".", ""), ", ".join(f["runtime_math"])))
    out.append("")
    return "\n".join(out)


def write_all(model, out_dir):
    files = {}
    header = ("Generated from the bindings by `%s`; do not edit. Notation: [README.md](README.md)."
              % REGENERATE)
    files["functions.json"] = functions_json(model)
    fams = {}
    for f in model["functions"]:
        fams.setdefault(family(f["module"]), []).append(f)
    for name, funcs in fams.items():
        files["%s.md" % name] = family_page(name, model, funcs, header)
    files["status-codes.md"] = status_page(model, header)
    files["runtime-math.md"] = runtime_math_page(model, header)
    files.update(language_pages(model, model["root"], header))
    index = ["# Function reference", "",
             "Generated from the bindings the workers dispatch with; do not edit. Regenerate with",
             "`%s` (a build made with `-DVORN_TESTS=ON`); the test `reference_up_to_date` fails" % REGENERATE,
             "when these files differ from what the bindings give.", "",
             "%d functions in %d modules of %d families, %d records, %d builds." % (
                 len(model["functions"]), len(model["modules"]), len(fams), len(model["records"]),
                 len({b for f in model["functions"] for b in f["builds"]})), "",
             INDEX_NOTES % {"long_file": model["long_file"]},
             "## Other pages", "",
             "- [status-codes.md](status-codes.md): every status family's codes, names and meanings.",
             "- [runtime-math.md](runtime-math.md): the runtime's exp, ln and pow, and the functions that may",
             "  pass through them.",
             "- [syntax-regex.md](syntax-regex.md): the patterns of `text.regex`.",
             "- [syntax-formulas.md](syntax-formulas.md): the formulas the engines read.",
             "- [syntax-units.md](syntax-units.md): the unit names of `units.convert_*`.", "",
             "## Modules", "",
             "| module | build | page |", "|---|---|---|"]
    for module in sorted(model["modules"]):
        info = model["modules"][module]
        fam = family(module)
        index.append("| `%s` | %s | [%s](%s.md#%s) |" % (module, builds_text(info["builds"]), fam, fam,
                                                         module.replace(".", "")))
    index.append("")
    files["README.md"] = "\n".join(index)
    os.makedirs(out_dir, exist_ok=True)
    for name, text in files.items():
        with open(os.path.join(out_dir, name), "w", encoding="utf-8", newline="\n") as f:
            f.write(text)
    return sorted(files)


# ---------------------------------------------------------------- checks

def compare(fresh, checked):
    """The differences between two reference folders, as lines."""
    a = set(os.listdir(fresh))
    b = set(os.listdir(checked)) if os.path.isdir(checked) else set()
    out = ["missing: %s" % n for n in sorted(a - b)] + ["not generated: %s" % n for n in sorted(b - a)]
    for n in sorted(a & b):
        with open(os.path.join(fresh, n), encoding="utf-8") as f:
            x = f.read().splitlines()
        with open(os.path.join(checked, n), encoding="utf-8") as f:
            y = f.read().splitlines()
        if x != y:
            diff = list(difflib.unified_diff(y, x, "checked-in/" + n, "generated/" + n, lineterm="", n=0))
            out += diff[:20] + (["..."] if len(diff) > 20 else [])
    return out


def case_records(root):
    """(build, tag, width, where) of every record in the expected replies of tests/library/**/*.cases."""
    start = re.compile(r'\{"__corvane_struct":"([^"]+)","v":')
    decoder = json.JSONDecoder()
    out = []
    for path, build, f in case_files(root):
        for n, line in case_lines(path):
            word, _, rest = line.partition(" ")
            if word not in ("=", "ok", "mutated") or "__corvane_struct" not in rest:
                continue
            for m in start.finditer(rest):
                try:
                    value, _ = decoder.raw_decode(rest, m.start())
                except ValueError:
                    continue
                if isinstance(value.get("v"), list):
                    out.append((build, m.group(1), len(value["v"]), "%s:%d" % (os.path.relpath(path, root), n)))
    return out


def goals(model, root):
    failures = []
    functions = model["functions"]
    named = [f for f in functions if all(p["name"] for p in f["params"])]
    for f in functions:
        if f not in named:
            failures.append("%s.%s: unnamed parameters %s" % (
                f["module"], f["function"], [i for i, p in enumerate(f["params"]) if not p["name"]]))
    print("%d of %d functions name every parameter" % (len(named), len(functions)))
    widths = {}
    for r in model["records"]:
        for b in r["builds"]:
            widths.setdefault((b, r["tag"]), set()).add(len(r["fields"]))
    seen, checked = set(), 0
    for build, tag, width, where in case_records(root):
        checked += 1
        seen.add((build, tag))
        known = widths.get((build, tag))
        if known is None:
            failures.append("%s: record %s of %s is not in the reference" % (where, tag, build))
        elif width not in known:
            failures.append("%s: record %s of %s has %d values, the reference %s fields" % (
                where, tag, build, width, "/".join(str(w) for w in sorted(known))))
    print("%d records in expected replies checked, %d tags (by build)" % (checked, len(seen)))
    # A client decodes a record by its tag: each tag names one record.
    shapes = {}
    for r in model["records"]:
        shapes.setdefault(r["tag"], []).append(r)
    for tag, rs in sorted(shapes.items()):
        if len(rs) > 1:
            failures.append("record tag %s names %d different records: %s" % (tag, len(rs), "; ".join(
                "%d fields in %s" % (len(r["fields"]), "/".join(sorted(r["builds"]))) for r in rs)))
    print("%d record tags, each naming one record: %s" % (len(shapes), "yes" if all(
        len(rs) == 1 for rs in shapes.values()) else "no"))
    keys = {f["module"] + "." + f["function"] for f in functions}
    listed = model["long_names"]
    failures += ["%s names %s, which no build binds" % (model["long_file"], n) for n in sorted(listed - keys)]
    print("%d functions of %s's long-call table, all bound: %s" % (len(listed), model["long_file"],
                                                                  "yes" if listed <= keys else "no"))
    return failures


def coverage(model):
    """Prints per module and in total how many functions have a description and a returns line, and
    per status family and in total how many codes have a meaning; answers one line per function
    lacking either and per code lacking its meaning."""
    per, missing = {}, []
    for f in model["functions"]:
        c = per.setdefault(f["module"], [0, 0, 0])
        c[0] += 1
        c[1] += bool(f["description"])
        c[2] += bool(f["returns"])
        if not (f["description"] and f["returns"]):
            missing.append("%s.%s: no %s" % (f["module"], f["function"], " and no ".join(
                w for w, have in (("description", f["description"]), ("returns line", f["returns"])) if not have)))
        if f.get("status_unlinked"):
            missing.append("%s.%s: its result carries a status but links no status table" % (f["module"], f["function"]))
    print("%-40s %9s %11s %7s" % ("module", "functions", "description", "returns"))
    for module in sorted(per):
        print("%-40s %9d %11d %7d" % ((module,) + tuple(per[module])))
    total = [sum(c[i] for c in per.values()) for i in range(3)]
    print("%-40s %9d %11d %7d" % (("total",) + tuple(total)))
    print()
    print("%-56s %5s %7s" % ("status family", "codes", "meaning"))
    have = total_codes = 0
    for key in sorted(model["status"]):
        fam = model["status"][key]
        lacking = [(c, n) for c, n in fam["codes"] if not fam["meanings"].get(c)]
        print("%-56s %5d %7d" % (key, len(fam["codes"]), len(fam["codes"]) - len(lacking)))
        have += len(fam["codes"]) - len(lacking)
        total_codes += len(fam["codes"])
        missing += ["%s: code %d (%s) has no meaning" % (key, c, n) for c, n in lacking]
    print("%-56s %5d %7d" % ("total", total_codes, have))
    return missing


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--signatures", required=True, help="stress_signatures binary or its .jsonl output")
    ap.add_argument("--root", default=ROOT, help="source tree (default: this one)")
    ap.add_argument("--out", help="write here (default: ROOT/%s)" % OUT)
    ap.add_argument("--long-calls", help="the page holding the long-call table (default: %s)" % LONG_CALLS)
    ap.add_argument("--check", action="store_true", help="regenerate into a temp dir and compare")
    ap.add_argument("--goals", action="store_true", help="check parameter names and record widths")
    ap.add_argument("--status", help="stress_signatures --status output (default: run --signatures --status)")
    ap.add_argument("--coverage", action="store_true",
                    help="count the functions with a description and a returns line, per module")
    ap.add_argument("--require-descriptions", action="store_true",
                    help="fail listing the functions without a description or returns line, the status "
                         "codes without a meaning and the status results linking no table (with --check: "
                         "then compare)")
    opts = ap.parse_args()
    model = build_model(load_signatures(opts.signatures), opts.root, opts.long_calls,
                        load_status(opts.status or opts.signatures))
    if opts.coverage or opts.require_descriptions:
        if opts.coverage:
            missing = coverage(model)
        else:
            with contextlib.redirect_stdout(io.StringIO()):
                missing = coverage(model)
        if opts.require_descriptions and missing:
            for line in missing:
                print(line)
            print("%d functions lack a description or a returns line, or codes their meaning" % len(missing))
            return 1
        if not opts.check:
            return 0
    if opts.goals:
        failures = goals(model, opts.root)
        for line in failures[:50]:
            print(line)
        if len(failures) > 50:
            print("... %d more" % (len(failures) - 50))
        return 1 if failures else 0
    if opts.check:
        with tempfile.TemporaryDirectory() as tmp:
            write_all(model, tmp)
            diff = compare(tmp, os.path.join(opts.root, OUT))
        diff += ["%s's Formulas section does not name the parser's function `%s`" % (FORMULA_DOC, n)
                 for n in formula_doc_gaps(opts.root)]
        if diff:
            print("\n".join(diff))
            print("docs/reference is out of date; regenerate with: %s" % REGENERATE)
            return 1
        print("docs/reference is up to date (%d functions)" % len(model["functions"]))
        return 0
    names = write_all(model, opts.out or os.path.join(opts.root, OUT))
    print("wrote %d files" % len(names))
    return 0


if __name__ == "__main__":
    sys.exit(main())
