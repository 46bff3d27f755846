#!/usr/bin/env python3
"""Writes the function reference (docs/reference/) from the bindings the workers dispatch with.

    gen_reference.py --signatures BUILD/tests/stress/stress_signatures [--out DIR]   # write
    gen_reference.py --signatures ... --check                                       # compare with docs/reference
    gen_reference.py --signatures ... --goals                                       # names and record widths

The wire types, defaults, changed-in-place parameters and record fields come from
stress_signatures (the bindings themselves); parameter names and descriptions from the
C++ sources (tests/stress/param_names.py); which calls may run long from the table
"Calls that may run long" of docs/budget.md (read by scripts/admitted_set.py).
Standard library only; the output is the same on every run.
"""
import argparse
import difflib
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
        self.modules = {}  # wire module name -> (path, {wire function: C++ name})
        for path in sorted(self.code):
            m = param_names._MODULE.search(self.code[path])
            if path.endswith(".cpp") and m:
                binds = {b.group(1): b.group(2).split("::")[-1] for b in param_names._FN.finditer(self.code[path])}
                self.modules[m.group(1)] = (path, binds)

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

    def function_description(self, module, function, count):
        path, binds = self.modules.get(module, (None, {}))
        cxx = binds.get(function)
        if not cxx:
            return ""
        for p in [path] + [q for q in sorted(self.code) if q != path]:
            code = self.code[p]
            if cxx not in code:
                continue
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
                return first_sentence(comment_above(lines, index))
        return ""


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


def build_model(sigs, root, long_path=None):
    names = param_names.param_names(root)
    src = Sources(root)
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
        for tag, fields in build_records.items():
            records.setdefault((tag, json.dumps(fields, sort_keys=True)), {"tag": tag, "fields": fields,
                                                                         "builds": set()})["builds"].add(s["build"])
        entry = functions.setdefault((s["module"], s["function"], json.dumps([out_params, result, s["mutated"]],
                                                                              sort_keys=True)), {
            "module": s["module"], "function": s["function"], "builds": set(), "params": out_params,
            "min_args": s["min_args"], "result": result,
            "mutated_args": [i for i, m in enumerate(s["mutated"]) if m],
            "may_run_long": key in long_names,
            "description": src.function_description(s["module"], s["function"], len(params))})
        entry["builds"].add(s["build"])
        modules.setdefault(s["module"], {"builds": set(), "description": src.module_description(s["module"])})
        modules[s["module"]]["builds"].add(s["build"])
    return {"functions": [functions[k] for k in sorted(functions)],
            "records": [records[k] for k in sorted(records)],
            "modules": modules, "long_file": long_file, "long_names": long_names}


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
                     "mutated_args": f["mutated_args"], "may_run_long": f["may_run_long"]})
        for marker, value in raw.items():
            text = text.replace(marker, value)
        raw.clear()
        rows.append(text)
    out.append(",\n".join(rows))
    out.append('],\n"records":[')
    out.append(",\n".join(line({"tag": r["tag"], "builds": sorted(r["builds"]), "fields": r["fields"]})
                          for r in model["records"]))
    out.append("]}\n")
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
            for p in f["params"]:
                record_tags(p["type"], tags)
            if f["result"] is not None:
                record_tags(f["result"], tags)
        out.append("")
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


INDEX_NOTES = """\
## Notation

Each function is one line, `module.function(name: Type, ...) -> Result`, its arguments in wire order
(the `args` array of `library_execute`).

- Scalars: `Float64`, `Float32` (numbers; NaN and infinities are refused as arguments), `Int` (a
  64-bit signed integer), `UInt8`, `UInt16`, `UInt32`, `UInt64` (unsigned integers of that width),
  `Bool` (`true`/`false`), `String`.
- `List[T]`: a JSON array of `T`; `List[List[Float64]]` is a matrix, one array a row. A `List[Float64]`
  also takes the `"@u8:..."` byte form.
- `Optional[T]`: `T` or `null`.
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

functions.json holds the same: for every function its module, name, builds, parameters (name, type,
default), `min_args`, result type (null for none), `mutated_args` (parameter positions) and
`may_run_long`; for every record its tag, builds and fields. Types are written there as `"Float64"`,
`{"list":T}`, `{"optional":T}` and `{"record":"Tag"}`.
"""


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
    index = ["# Function reference", "",
             "Generated from the bindings the workers dispatch with; do not edit. Regenerate with",
             "`%s` (a build made with `-DVORN_TESTS=ON`); the test `reference_up_to_date` fails" % REGENERATE,
             "when these files differ from what the bindings give.", "",
             "%d functions in %d modules of %d families, %d records, %d builds." % (
                 len(model["functions"]), len(model["modules"]), len(fams), len(model["records"]),
                 len({b for f in model["functions"] for b in f["builds"]})), "",
             INDEX_NOTES % {"long_file": model["long_file"]},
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
    lib = os.path.join(root, "tests", "library")
    for d, _, files in sorted(os.walk(lib)):
        for f in sorted(files):
            if not f.endswith(".cases"):
                continue
            path = os.path.join(d, f)
            build = os.path.relpath(path, lib).split(os.sep)[0]
            with open(path, encoding="utf-8") as fh:
                physical = fh.read().splitlines()
            lines, continuing = [], False  # logical lines, as the case driver joins them
            for n, line in enumerate(physical, 1):
                if continuing:
                    lines[-1][1] += line.lstrip(" ")
                else:
                    lines.append([n, line])
                continuing = lines[-1][1].endswith("\\")
                if continuing:
                    lines[-1][1] = lines[-1][1][:-1]
            for n, line in lines:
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
    keys = {f["module"] + "." + f["function"] for f in functions}
    listed = model["long_names"]
    failures += ["%s names %s, which no build binds" % (model["long_file"], n) for n in sorted(listed - keys)]
    print("%d functions of %s's long-call table, all bound: %s" % (len(listed), model["long_file"],
                                                                  "yes" if listed <= keys else "no"))
    return failures


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--signatures", required=True, help="stress_signatures binary or its .jsonl output")
    ap.add_argument("--root", default=ROOT, help="source tree (default: this one)")
    ap.add_argument("--out", help="write here (default: ROOT/%s)" % OUT)
    ap.add_argument("--long-calls", help="the page holding the long-call table (default: %s)" % LONG_CALLS)
    ap.add_argument("--check", action="store_true", help="regenerate into a temp dir and compare")
    ap.add_argument("--goals", action="store_true", help="check parameter names and record widths")
    opts = ap.parse_args()
    model = build_model(load_signatures(opts.signatures), opts.root, opts.long_calls)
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
