#!/usr/bin/env python3
"""scripts/admitted_set.py on small trees: a scope written in any form it
cannot place, or reached in a way it must follow, fails the check when its
call has no row in the long-call table; the real tree passes."""
import os
import subprocess
import sys
import tempfile
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
SCRIPT = os.path.join(ROOT, "scripts", "admitted_set.py")

README = """# Fixture

## Calls that may run long

| function | its own bound | one call | at most |
|---|---|---|---|
| `demo.heavy.heavy_fit` | 2^20 steps | 1 s | 2 s |

## After the table
"""

BASE = {
    "src/core/work_meter.h": "namespace vorn::guard {\nclass Admitted {};\n}  // namespace vorn::guard\n",
    "src/library/demo/heavy.cpp": """#include "core/work_meter.h"

namespace vorn::lib::demo::heavy {

double heavy_fit(double x) {
  if (x > 1e6) return -1.0;
  guard::Admitted admitted;  // the bound above admits the work
  return x * 2;
}

const Module& module() {
  static const Module m{"demo.heavy", {fn("heavy_fit", &heavy_fit)}};
  return m;
}

}  // namespace vorn::lib::demo::heavy
""",
}


def light(body, binding='fn("light_fit", &light_fit)'):
    """Module demo.light, which has no row in the table, around body."""
    return ('#include "core/work_meter.h"\n#include "library/demo/detail/fit.h"\n\n'
            "namespace vorn::lib::demo::light {\n\n" + body +
            '\nconst Module& module() {\n  static const Module m{"demo.light", {' + binding +
            "}};\n  return m;\n}\n\n}  // namespace vorn::lib::demo::light\n")


FIT_H = "namespace vorn::lib::demo::detail {\ndouble light_fit(double x);\n}\n"

# (what is written, the files it adds, what the check must say)
CASES = [
    ("a scope made by a call", {"src/library/demo/light.cpp": light(
        "double light_fit(double x) {\n  const auto admitted = guard::Admitted(guard::AtCeiling::refuse);\n"
        "  return x;\n}\n")},
     "src/library/demo/light.cpp:7: an Admitted this check cannot place"),
    ("a using-declaration before the scope", {"src/library/demo/light.cpp": light(
        "using guard::Admitted;\n\ndouble light_fit(double x) {\n  Admitted admitted;\n  return x;\n}\n")},
     "src/library/demo/light.cpp:6: an Admitted this check cannot place"),
    ("a macro that opens the scope", {"src/library/demo/light.cpp": light(
        "#define VORN_OPEN_SCOPE guard::Admitted admitted_scope\n\n"
        "double light_fit(double x) {\n  VORN_OPEN_SCOPE;\n  return x;\n}\n")},
     "src/library/demo/light.cpp:6: an Admitted this check cannot place"),
    ("a helper that returns a scope", {"src/library/demo/light.cpp": light(
        "guard::Admitted open_scope() { return guard::Admitted(); }\n\n"
        "double light_fit(double x) {\n  auto scope = open_scope();\n  return x;\n}\n")},
     "src/library/demo/light.cpp:6: an Admitted this check cannot place"),
    ("a scope inside a lambda", {"src/library/demo/light.cpp": light(
        "const auto run = [](double x) {\n  guard::Admitted admitted;\n  return x;\n};\n\n"
        "double light_fit(double x) { return run(x); }\n")},
     "src/library/demo/light.cpp:7: an Admitted this check cannot place"),
    ("a scope inside a lambda in the bound function", {"src/library/demo/light.cpp": light(
        "double light_fit(double x) {\n  auto run = [&] {\n    guard::Admitted admitted;\n    return x;\n  };\n"
        "  return run();\n}\n")},
     "src/library/demo/light.cpp:8: an Admitted scope nested in a block or lambda of light_fit"),
    ("a function reached through a table of function pointers", {"src/library/demo/light.cpp": light(
        "double solve_a(double x) {\n  guard::Admitted admitted;\n  return x;\n}\n\n"
        "using Solver = double (*)(double);\nconstexpr Solver kSolvers[] = {&solve_a};\n\n"
        "double light_fit(double x) { return kSolvers[0](x); }\n")},
     "src/library/demo/light.cpp:12: solve_a reaches an Admitted scope but is named here outside any function"),
    ("a function with a = {} default argument", {"src/library/demo/light.cpp": light(
        "struct Options {\n  int passes = 1;\n};\n\n"
        "double light_fit(double x, Options o = {}) {\n  guard::Admitted admitted;\n  return x * o.passes;\n}\n")},
     "demo.light.light_fit runs admitted work (src/library/demo/light.cpp:11 (light_fit))"),
    ("a binding without &", {"src/library/demo/light.cpp": light(
        "double light_fit(double x) {\n  guard::Admitted admitted;\n  return x;\n}\n",
        binding='fn("light_fit", light_fit)')},
     "demo.light.light_fit runs admitted work (src/library/demo/light.cpp:7 (light_fit))"),
    ("a wrapper named as the function it calls", {
        "src/library/demo/detail/fit.h": FIT_H,
        "src/library/demo/detail/fit.cpp": '#include "library/demo/detail/fit.h"\n\n'
                                           "namespace vorn::lib::demo::detail {\n\ndouble light_fit(double x) {\n"
                                           "  guard::Admitted admitted;\n  return x;\n}\n\n}\n",
        "src/library/demo/light.cpp": light("double light_fit(double x) { return detail::light_fit(x); }\n")},
     "demo.light.light_fit runs admitted work (src/library/demo/detail/fit.cpp:6 (light_fit))"),
    ("a callee defined in two files", {
        "src/library/demo/a_core.cpp": "namespace vorn::lib::demo {\n\ndouble heavy_core(double x) {\n"
                                       "  guard::Admitted admitted;\n  return x;\n}\n\n}\n",
        "src/library/demo/b_core.cpp": "namespace vorn::lib::demo {\n\ndouble heavy_core(double x) { return x + 1; }"
                                       "\n\n}\n",
        "src/library/demo/light.cpp": light("double heavy_core(double x);\n\n"
                                            "double light_fit(double x) { return heavy_core(x); }\n")},
     "demo.light.light_fit runs admitted work (src/library/demo/a_core.cpp:4 (heavy_core))"),
    ("a scope outside the library", {
        "src/engines/sweep.cpp": '#include "core/work_meter.h"\n\nvoid sweep() {\n  guard::Admitted admitted;\n}\n'},
     "src/engines/sweep.cpp:4: Admitted outside src/library"),
]


def check(files):
    """The check's exit status and output on BASE with files added."""
    with tempfile.TemporaryDirectory() as root:
        os.makedirs(os.path.join(root, "docs"))
        with open(os.path.join(root, "docs", "budget.md"), "w", encoding="utf-8") as f:
            f.write(README)
        for rel, text in {**BASE, **files}.items():
            path = os.path.join(root, rel)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "w", encoding="utf-8") as f:
                f.write(text)
        if "src/library/demo/light.cpp" in files and "src/library/demo/detail/fit.h" not in files:
            os.makedirs(os.path.join(root, "src/library/demo/detail"), exist_ok=True)
            with open(os.path.join(root, "src/library/demo/detail/fit.h"), "w", encoding="utf-8") as f:
                f.write(FIT_H)
        r = subprocess.run([sys.executable, SCRIPT, "--root", root], capture_output=True, text=True)
        return r.returncode, r.stdout + r.stderr


class AdmittedSet(unittest.TestCase):
    def test_a_scope_with_its_row_passes(self):
        self.assertEqual(check({}), (0, ""))

    def test_every_spelling_without_a_row_fails(self):
        for what, files, says in CASES:
            with self.subTest(what):
                status, out = check(files)
                self.assertEqual(status, 1, out)
                self.assertIn(says, out)

    def test_the_tree_passes(self):
        r = subprocess.run([sys.executable, SCRIPT], capture_output=True, text=True)
        self.assertEqual((r.returncode, r.stdout + r.stderr), (0, ""))


if __name__ == "__main__":
    unittest.main()
