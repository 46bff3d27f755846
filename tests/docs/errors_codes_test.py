#!/usr/bin/env python3
"""scripts/error_codes.py on small trees: each way the source builds a code
is found, free-text short errors and comments are not, and --check fails
on a code the page lacks, on one the source no longer has, and on a code
built in a way the script cannot follow."""
import os
import pathlib
import subprocess
import sys
import tempfile
import unittest

ROOT = pathlib.Path(__file__).resolve().parent.parent.parent
SCRIPT = ROOT / "scripts" / "error_codes.py"

SOURCES = {
    "src/worker/a.cpp": r'''
std::string f() { return reply::error_envelope("alpha_code", "m"); }
std::string g() {
  return reply::error_envelope(
      "beta_code", "spread over lines");
}
void h(reply::Writer& out) { out.error_members("gamma_code", "m"); }
void i(reply::Writer& out) { out.key("error_code").string("delta_code"); }
constexpr std::string_view kShort = "{\"error\":\"epsilon_code\"}";
constexpr std::string_view kText = "{\"error\":\"not a code\"}";
// return reply::error_envelope("commented_code", "m");
''',
    "src/worker/b.cpp": r'''
std::string refuse(std::string_view code, const std::string& message) {
  return reply::error_envelope(code, message);
}
std::string k() { return refuse("zeta_code", "m"); }
void l(reply::Writer& w) { w.key("error").string("eta_code"); }
void m(reply::Writer& w) { w.key("error").string("theta_code: " + why); }
''',
}
# The decode-session preflight: the statuses the check returns, one moved
# to the other family, named by the tables.
STATUS_SOURCES = {
    "src/core/manifest_file.cpp": r'''
int64_t resident_geometry_check(int64_t d) {
  if (d <= 0) return 601;
  return 600;
}

std::string_view resident_status_name(int64_t code) {
  static constexpr std::string_view names[] = {"resident_ok", "resident_empty", "resident_unused"};
  if (code < 600 || code > 602) return "resident_code_out_of_range";
  return names[code - 600];
}

std::string_view metaldispatch_status_name(int64_t code) {
  static constexpr std::string_view names[] = {"metaldispatch_ok", "metaldispatch_absent"};
  if (code < 620 || code > 621) return "metaldispatch_code_out_of_range";
  return names[code - 620];
}
''',
    "src/worker/status_names.cpp": r'''
std::string_view status_name(int64_t code) {
  return code < 611 ? resident_status_name(code) : metaldispatch_status_name(code);
}
''',
    "src/worker/session.cpp": r'''
std::string open() {
  int64_t status = resident_geometry_check(d);
  if (status == 600) status = 621;
  return reply::error_envelope(status_name(status), "refused");
}
''',
}
FOUND = ["alpha_code", "beta_code", "delta_code", "epsilon_code", "eta_code", "gamma_code", "zeta_code"]


def page(codes):
    rows = "".join(f"| `{c}` | k | cause | example |\n" for c in codes)
    return "# Errors\n\n## Error codes\n\n| code | kinds | cause | example |\n|---|---|---|---|\n" + rows + "\n## Next\n"


class ErrorCodes(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.root = pathlib.Path(self.tmp.name)
        for rel, text in SOURCES.items():
            (self.root / rel).parent.mkdir(parents=True, exist_ok=True)
            (self.root / rel).write_text(text)

    def tearDown(self):
        self.tmp.cleanup()

    def run_script(self, *args):
        return subprocess.run([sys.executable, str(SCRIPT), "--root", str(self.root), *args],
                              capture_output=True, text=True)

    def check(self, codes):
        p = self.root / "errors.md"
        p.write_text(page(codes))
        return self.run_script("--check", str(p))

    def test_every_form_is_found(self):
        r = self.run_script()
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(r.stdout.split(), FOUND)

    def test_the_preflight_statuses_are_found(self):
        for rel, text in STATUS_SOURCES.items():
            (self.root / rel).parent.mkdir(parents=True, exist_ok=True)
            (self.root / rel).write_text(text)
        r = self.run_script()
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(r.stdout.split(), sorted(FOUND + ["metaldispatch_absent", "resident_empty"]))

    def test_a_code_it_cannot_read_fails(self):
        (self.root / "src/worker/c.cpp").write_text(
            'std::string n(std::string_view why) { return reply::error_envelope(pick(why), "m"); }\n')
        r = self.check(FOUND)
        self.assertEqual(r.returncode, 1)
        self.assertIn("src/worker/c.cpp:1: a code this script cannot read (pick(why))", r.stderr)

    def test_the_full_table_passes(self):
        r = self.check(FOUND)
        self.assertEqual(r.returncode, 0, r.stdout)

    def test_a_missing_code_fails(self):
        r = self.check([c for c in FOUND if c != "zeta_code"])
        self.assertEqual(r.returncode, 1)
        self.assertIn("'zeta_code'", r.stdout)

    def test_a_stale_code_fails(self):
        r = self.check(FOUND + ["gone_code"])
        self.assertEqual(r.returncode, 1)
        self.assertIn("'gone_code', which no source answers", r.stdout)

    def test_the_real_tree_is_listed(self):
        r = subprocess.run([sys.executable, str(SCRIPT), "--check", str(ROOT / "docs" / "errors.md")],
                           capture_output=True, text=True)
        self.assertEqual(r.returncode, 0, r.stdout)


if __name__ == "__main__":
    unittest.main()
