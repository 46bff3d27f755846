#!/usr/bin/env python3
"""Checks the reference generator's readers on small inputs: the comment convention, the
examples picked from case files and the status listing's filtering."""
import contextlib
import io
import json
import os
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "tools", "reference"))
import gen_reference as g  # noqa: E402

failures = []


def expect(what, got, want):
    if got != want:
        failures.append("%s: got %r, want %r" % (what, got, want))


# (comment block, description, returns)
DESCRIBE = [
    (["Welch's t-test. Two-sided.", "Returns: [t, p]."], "Welch's t-test. Two-sided.", "[t, p]."),
    (["Solves A x = b; a singular A", "answers zeros.", "Returns: x, one value", "per column.", "",
      "Developer note, not shown."], "Solves A x = b; a singular A answers zeros.", "x, one value per column."),
    (["First sentence. Second one.", "", "Note."], "First sentence.", ""),
    (["Returns: the count."], "", "the count."),
    ([], "", ""),
]
for block, desc, ret in DESCRIBE:
    expect("describe(%r)" % block, g.describe(block), (desc, ret))

CASES = """\
# comment
module text.regex
== suite
regex_match ["a","b"]
generic
regex_match ["a",\\
  "a"]
ok true
regex_match ["b","b"]
ok true
regex_split ["a","x"]
mutated ["x"] | {"0":1}
module other
f [1]
= {"error":"x"}
f [2]
= {"result":2}
"""
with tempfile.TemporaryDirectory() as tmp:
    os.makedirs(os.path.join(tmp, "tests", "library", "s007"))
    with open(os.path.join(tmp, "tests", "library", "s007", "regex.cases"), "w") as f:
        f.write(CASES)
    ex = g.case_examples(tmp)
    expect("examples", sorted(ex), [("s007", "other", "f"), ("s007", "text.regex", "regex_match"),
                                    ("s007", "text.regex", "regex_split")])
    m = ex.get(("s007", "text.regex", "regex_match"), {})
    expect("first success row", (m.get("request"), m.get("reply"), m.get("where")),
           ('{"type":"library_execute","module":"text.regex","function":"regex_match","args":["a","a"]}',
            '{"result":true}', "tests/library/s007/regex.cases"))
    expect("mutated row", ex.get(("s007", "text.regex", "regex_split"), {}).get("reply"),
           '{"result":["x"],"mutated_args":{"0":1}}')
    expect("= row", ex.get(("s007", "other", "f"), {}).get("reply"), '{"result":2}')

LISTED = [{"build": "s001", "module": "a.contract", "function": "a_status_name",
           "outside": '{"result":"unknown_status_-1000000000"}',
           "codes": [[3, '{"result":"unknown_status_3"}'], [5, '{"result":"bad_input"}'],
                     [6, '{"result":"ok"}']]}]
fam = g.status_families(LISTED)["a.contract.a_status_name"]
expect("status codes, success first", fam["codes"], [(6, "ok"), (5, "bad_input")])

# A tiny tree: one module, a function following the convention and one that does not.
SOURCE = """\
#include "core/bind.h"
namespace vorn::lib::demo {
// Welch's t statistic of two samples. Two-sided.
// Returns: [t, p], p two-sided.
//
// A developer note.
std::vector<double> welch(std::vector<double> a, std::vector<double> b) { return {}; }

// Counts the values. Nothing more.
int64_t count(std::vector<double> a) { return 0; }

const Module& module() {
  static const Module m{"demo", {
      fn("welch", &welch),
      fn("count", &count),
  }};
  return m;
}
}  // namespace vorn::lib::demo
"""
SIGS = [{"build": "s009", "module": "demo", "function": "welch", "min_args": 2, "max_args": 2,
         "params": [{"list": "Float64"}, {"list": "Float64"}], "mutated": [False, False], "defaults": [],
         "result": {"list": "Float64"}},
        {"build": "s009", "module": "demo", "function": "count", "min_args": 1, "max_args": 1,
         "params": [{"list": "Float64"}], "mutated": [False], "defaults": [],
         "result": {"record": "Counted", "fields": [{"name": "status", "type": "Int"}]}}]
STATUS = [{"build": "s009", "module": "demo", "function": "demo_status_name", "outside": '{"result":"unknown"}',
           "codes": [[40, '{"result":"ok"}'], [41, '{"result":"empty_input"}']]}]
with tempfile.TemporaryDirectory() as tmp:
    for d in ("src/library", "docs", "tests/library/s009"):
        os.makedirs(os.path.join(tmp, d))
    with open(os.path.join(tmp, "src", "library", "demo.cpp"), "w") as f:
        f.write(SOURCE)
    with open(os.path.join(tmp, "docs", "budget.md"), "w") as f:
        f.write("## Calls that may run long\n\n| function |\n|---|\n| `demo.welch` |\n")
    with open(os.path.join(tmp, "tests", "library", "s009", "demo.cases"), "w") as f:
        f.write("count [[1,2]]\nok {\"__corvane_struct\":\"Counted\",\"v\":[40]}\n")
    model = g.build_model(SIGS, tmp, status=STATUS)
    funcs = {f["function"]: f for f in model["functions"]}
    expect("convention", (funcs["welch"]["description"], funcs["welch"]["returns"]),
           ("Welch's t statistic of two samples. Two-sided.", "[t, p], p two-sided."))
    expect("no Returns line", (funcs["count"]["description"], funcs["count"]["returns"]), ("Counts the values.", ""))
    page = g.family_page("demo", model, model["functions"], "").splitlines()
    at = page.index("- `demo.welch(a: List[Float64], b: List[Float64]) -> List[Float64]` (may run long): "
                    "Welch's t statistic of two samples. Two-sided.")
    expect("returns below the line", page[at + 1], "  - Returns: [t, p], p two-sided.")
    at = page.index("- `demo.count(a: List[Float64]) -> Counted`: Counts the values.")
    expect("status link below the line", page[at + 1],
           "  - Status codes: [demo.demo_status_name](status-codes.md#demodemo_status_name)")
    expect("example shown", "  " + funcs["count"]["example"]["request"] in page and
           '  {"result":{"__corvane_struct":"Counted","v":[40]}}' in page, True)
    expect("no example", "- `welch`: no example yet" in page, True)
    # A status-carrying result with no family to link is a gap the coverage check lists.
    lone = g.build_model(SIGS, tmp, status=[])
    expect("unlinked status listed", [m for m in g.coverage(lone) if "status" in m],
           ["demo.count: its result carries a status but links no status table"])

# Status meanings: the trailing comment on a name's line in the table the *_status_name function reads,
# continued on the aligned comment-only lines below it; a table in a header two modules include serves both.
SHARED = """\
#pragma once
#include <string>
namespace vorn::lib::pair {
#define PAIR_STATUS(X) \\
  X(ok, 0)               /* both lists were read and compared */ \\
  X(length_mismatch, 1)  /* the two lists differ in length */ \\
  X(too_long, 2)         /* a list is past 1,000,000 values: */ \\
                         /* nothing was compared */ \\
  X(unexplained, 3)
inline std::string pair_status_name(long code) {
  static const char* const names[] = {
      "ok",               // ignored: the X-macro entry of the same name and code comes first
      "length_mismatch",
  };
  return code == 9 ? "empty_input"  // a list is empty
                   : "unknown";
}
}  // namespace vorn::lib::pair
"""
MODULE = """\
#include "core/bind.h"
#include "library/pair/shared.h"
namespace vorn::lib::%(name)s {
// The name of a status code.
// Returns: the name.
std::string %(name)s_status_name(int64_t code) {
%(own)s
  if (code >= 60 && code < 63) return "reserved_" + std::to_string(code);  // a code kept for later
  return pair::pair_status_name(code);
}
const Module& module() {
  static const Module m{"%(name)s", {
      fn("%(name)s_status_name", &%(name)s_status_name),
  }};
  return m;
}
}  // namespace vorn::lib::%(name)s
"""


def listing(module, function, names):
    return {"build": "s009", "module": module, "function": function, "outside": '{"result":"unknown"}',
            "codes": [[c, '{"result":"%s"}' % n] for c, n in names]}


PAIR_CODES = [(0, "ok"), (1, "length_mismatch"), (2, "too_long"), (3, "unexplained"), (9, "empty_input")]
MEANINGS = [
    ("left", 0, "both lists were read and compared"),
    ("left", 1, "the two lists differ in length"),
    ("left", 2, "a list is past 1,000,000 values: nothing was compared"),
    ("left", 3, ""),
    ("left", 9, "a list is empty"),
    ("left", 50, "only left answers this, and says so on two lines"),
    ("left", 61, "a code kept for later"),
    ("right", 1, "the two lists differ in length"),
    ("right", 50, "only right answers this, and says so on two lines"),
]
with tempfile.TemporaryDirectory() as tmp:
    for d in ("src/library/pair", "docs", "tests/library/s009"):
        os.makedirs(os.path.join(tmp, d))
    with open(os.path.join(tmp, "src", "library", "pair", "shared.h"), "w") as f:
        f.write(SHARED)
    for name in ("left", "right"):
        with open(os.path.join(tmp, "src", "library", "pair", name + ".cpp"), "w") as f:
            own = '  if (code == 50) return "%s_only";  // only %s answers this,' % (name, name)
            own += "\n" + " " * own.index("//") + "// and says so on two lines"
            f.write(MODULE % {"name": name, "own": own})
    with open(os.path.join(tmp, "docs", "budget.md"), "w") as f:
        f.write("## Calls that may run long\n\n| function |\n|---|\n")
    status = [listing(name, name + "_status_name", PAIR_CODES + [(50, name + "_only"), (61, "reserved_61")])
              for name in ("left", "right")]
    sigs = [{"build": "s009", "module": name, "function": name + "_status_name", "min_args": 1, "max_args": 1,
             "params": ["Int"], "mutated": [False], "defaults": [], "result": "String"} for name in ("left", "right")]
    model = g.build_model(sigs, tmp, status=status)
    for name, code, meaning in MEANINGS:
        got = model["status"]["%s.%s_status_name" % (name, name)].get("meanings", {}).get(code)
        expect("meaning of %s code %d" % (name, code), got, meaning)
    page = g.status_page(model, "").splitlines()
    expect("meaning column", "| 2 | `too_long` | a list is past 1,000,000 values: nothing was compared |" in page,
           True)
    listed = json.loads(g.functions_json(model)).get("status", {}).get("right.right_status_name", {})
    with contextlib.redirect_stdout(io.StringIO()):
        lacking = [line for line in g.coverage(model) if "code" in line]
    expect("codes without a meaning", lacking, ["left.left_status_name: code 3 (unexplained) has no meaning",
                                                "right.right_status_name: code 3 (unexplained) has no meaning"])
    expect("functions.json status", listed.get("codes", [None, None])[1], {"code": 1, "name": "length_mismatch",
                                               "meaning": "the two lists differ in length"})

# The unit table: each unit a reader could take for another says what it is,
# and one whose size no longer matches that reading stops the generator.
UNITS = """\
constexpr Unit kLength[] = {{"m", 1}, {"km", 1000}, {"nm", %s}};
constexpr Unit kMass[] = {{"kg", 1}, {"g", 0.001}};
double convert_length(double v, std::string_view from, std::string_view to) { return convert(kLength, v, from, to); }
double convert_mass(double v, std::string_view from, std::string_view to) { return convert(kMass, v, from, to); }
"""
for size, want in (("1852", "nautical mile"), ("1e-9", None)):
    with tempfile.TemporaryDirectory() as tmp:
        os.makedirs(os.path.join(tmp, "src", "library"))
        with open(os.path.join(tmp, g.UNITS_SOURCE), "w") as f:
            f.write(UNITS % size)
        try:
            tables = g.unit_tables(tmp)
        except SystemExit as stop:
            expect("nm of size %s stops the generator" % size, want is None and "nm" in str(stop), True)
            continue
        expect("nm of size %s" % size, want is not None, True)
        expect("length units", tables["convert_length"][0], ["m", "km", "nm"])
        expect("length note names nm", "`nm` is the " in tables["convert_length"][1] and want in tables["convert_length"][1], True)
        expect("mass note", tables["convert_mass"][1].startswith("names are exact"), True)

# Which functions may pass through the runtime's exp, ln and pow: through helpers and the kernels
# the module's includes reach, not through a same-named helper elsewhere, nor from a seed line.
RT_FILES = {
    "src/library/m.cpp": """#include "numeric/k.h"
double helper(double x) { return rt::exp(x); }
double seed(double x) { return rt::ln(x); }
double a(double x) { return helper(x); }
double b(double x) { return numeric::kern(x) * 2.0; }
double c(double x) { return x; }
double d(double x) { return other(x); }
double e(double x) {
  const double s = seed(x);  // runtime seed, refined below
  return s;
}
double f(double x) { return apply(&helper, x); }
double exp(double x) { return rt::exp(x); }
double g(double x) { return std::exp(x) + ::exp(x); }
const Module& module() {
  static const Module m{"m", {fn("a", &a), fn("b", &b), fn("c", &c), fn("d", &d), fn("e", &e), fn("f", &f),
                                  fn("g", &g)}};
  return m;
}
""",
    "src/numeric/k.h": "double kern(double x);\n",
    "src/numeric/k.cpp": "double kern(double x) { return rt::pow(x, 0.5) + rt::log10(x); }\n",
    "src/library/n.cpp": "double other(double x) { return rt::ln(x); }\n",
}
with tempfile.TemporaryDirectory() as tmp:
    for rel, text in RT_FILES.items():
        os.makedirs(os.path.dirname(os.path.join(tmp, rel)), exist_ok=True)
        with open(os.path.join(tmp, rel), "w") as f:
            f.write(text)
    src = g.Sources(tmp)
    graph = g.runtime_math.Graph(src)
    for name, want in (("a", ["exp"]), ("b", ["ln", "pow"]), ("c", []), ("d", []), ("e", []), ("f", ["exp"]),
                      ("g", [])):
        expect("runtime math of m.%s" % name, src.runtime_math(graph, "m", name), want)

if failures:
    print("\n".join(failures))
    sys.exit(1)
print("reference generator readers: ok")
