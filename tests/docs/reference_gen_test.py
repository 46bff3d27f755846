#!/usr/bin/env python3
"""Checks the reference generator's readers on small inputs: the comment convention, the
examples picked from case files and the status listing's filtering."""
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

if failures:
    print("\n".join(failures))
    sys.exit(1)
print("reference generator readers: ok")
