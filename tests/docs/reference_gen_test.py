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
            '{"result":true}', "tests/library/s007/regex.cases:6"))
    expect("mutated row", ex.get(("s007", "text.regex", "regex_split"), {}).get("reply"),
           '{"result":["x"],"mutated_args":{"0":1}}')
    expect("= row", ex.get(("s007", "other", "f"), {}).get("reply"), '{"result":2}')

LISTED = [{"build": "s001", "module": "a.contract", "function": "a_status_name",
           "outside": '{"result":"unknown_status_-1000000000"}',
           "codes": [[3, '{"result":"unknown_status_3"}'], [5, '{"result":"bad_input"}'],
                     [6, '{"result":"ok"}']]}]
fam = g.status_families(LISTED)["a.contract.a_status_name"]
expect("status codes, success first", fam["codes"], [(6, "ok"), (5, "bad_input")])

if failures:
    print("\n".join(failures))
    sys.exit(1)
print("reference generator readers: ok")
