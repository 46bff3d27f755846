// Annuity, loan and accumulation formulas at rates near 0 against mpmath at
// 300 bits: every rate f * 10^-k for f in {1, -1, 3.7, -2.3} and k from 3 to
// 300 (the decades where 1 + r loses the rate's digits among them), over
// counts from 1 to 10^5; each reply within 1e-12 relative of the exact value
// (the reply 0.0 where the exact value is 0).
#pragma once
#include <cmath>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "support/reference.h"

namespace vorn::testing {

struct CompoundSweep {
  std::string module, function;
  std::string args;   // the argument list, {r} and {n} standing for the rate and the count
  std::string exact;  // Python of the mpf values r and n; s(r, n), a(r, n) and g(r, n) are at hand
  double tolerance = 1e-12;
};

inline std::vector<std::pair<double, double>> compound_sweep_rows() {
  std::vector<std::pair<double, double>> rows;
  for (int k : {3, 4, 5, 6, 8, 10, 12, 14, 15, 16, 17, 18, 20, 25, 30, 31, 40, 60, 100, 150, 200, 250, 300})
    for (double f : {1.0, -1.0, 3.7, -2.3})
      for (double n : {1.0, 2.0, 12.0, 360.0, 100000.0}) rows.push_back({f * std::pow(10.0, -k), n});
  return rows;
}

inline std::string compound_sweep_replace(std::string text, const std::string& key, const std::string& value) {
  for (std::size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + value.size()))
    text.replace(at, key.size(), value);
  return text;
}

inline std::string compound_sweep_args(const std::string& text, double r, double n) {
  return compound_sweep_replace(compound_sweep_replace(text, "{r}", json_number(r)), "{n}", json_number(n));
}

using CompoundCall = std::string (*)(std::string_view module, std::string_view function, std::string_view args);

// tag names the script file python_numbers writes.
inline void expect_compound_sweep(const CompoundSweep& w, const std::string& tag, CompoundCall call) {
  const auto rows = compound_sweep_rows();
  std::string script =
      "import mpmath\n"
      "mpmath.mp.prec = 300\n"
      "M = mpmath.mpf\n"
      "def g(r, n): return mpmath.expm1(n * mpmath.log1p(r))\n"
      "def s(r, n): return g(r, n) / r\n"
      "def a(r, n): return -g(r, -n) / r\n"
      "rows = [\n";
  for (const auto& [r, n] : rows) script += " (" + json_number(r) + ", " + json_number(n) + "),\n";
  script += "]\nfor r, n in rows:\n    r, n = M(r), M(n)\n    print(repr(float(" + w.exact + ")))\n";
  const std::vector<double> ref = python_numbers(script, tag + w.function);
  ASSERT_EQ(ref.size(), rows.size()) << w.function << ": the reference did not run";
  int shown = 0;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const std::string args = compound_sweep_args(w.args, rows[i].first, rows[i].second);
    const std::string reply = call(w.module, w.function, args);
    const std::vector<double> v = reply_numbers(reply);
    const double got = v.size() == 1 ? v[0] : std::nan("");
    const bool near = std::fabs(got - ref[i]) <= w.tolerance * std::fabs(ref[i]);
    if (!near && shown++ < 20)
      ADD_FAILURE() << w.module << "." << w.function << " " << args << ": " << reply << ", mpmath " << ref[i];
  }
}

}  // namespace vorn::testing
