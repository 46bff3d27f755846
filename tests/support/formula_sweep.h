// Formula modules over generated arguments against the same formula written
// in Python (math's correctly rounded exp and log, or the C library's):
// 64 argument rows from a fixed stream, each reply within a relative
// tolerance of Python's value.
#pragma once
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "support/reference.h"

namespace vorn::testing {

struct SweepRange {
  double lo, hi;
  bool log_scale = false;
  bool whole = false;  // an Int argument: the value rounded down
};

struct Sweep {
  std::string module, function;
  std::vector<SweepRange> ranges;
  std::string python;       // an expression in the argument tuple a
  double tolerance = 1e-9;  // relative
};

// A fixed stream in [0, 1) (a 64-bit LCG, top 53 bits).
inline double sweep_unit(uint64_t& s) {
  s = s * 6364136223846793005ull + 1442695040888963407ull;
  return static_cast<double>(s >> 11) * 0x1.0p-53;
}

inline std::vector<std::vector<double>> sweep_arguments(const Sweep& w, std::size_t n, uint64_t seed) {
  std::vector<std::vector<double>> rows(n);
  for (auto& row : rows)
    for (const SweepRange& r : w.ranges) {
      const double u = sweep_unit(seed);
      const double x = r.log_scale ? std::exp(std::log(r.lo) + u * (std::log(r.hi) - std::log(r.lo)))
                                   : r.lo + u * (r.hi - r.lo);
      row.push_back(r.whole ? std::floor(x) : x);
    }
  return rows;
}

// Float64 of a {"result":<number>} reply; NaN for any other reply.
inline double sweep_result(const std::string& reply) {
  const std::vector<double> v = reply_numbers(reply);
  return v.size() == 1 ? v[0] : std::nan("");
}

using SweepCall = std::string (*)(std::string_view module, std::string_view function, std::string_view args);

// tag names the script file python_numbers writes (one per function).
inline void expect_formula_sweep(const Sweep& w, uint64_t seed, const std::string& tag, SweepCall call) {
  const auto rows = sweep_arguments(w, 64, seed);
  std::string script = "import math\nrows = [\n";
  for (const auto& row : rows) script += " " + json_list(row) + ",\n";
  script += "]\nfor a in rows:\n    print(repr(float(" + w.python + ")))\n";
  const std::vector<double> ref = python_numbers(script, tag + w.function);
  ASSERT_EQ(ref.size(), rows.size()) << w.function << ": the reference did not run";
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const std::string args = json_list(rows[i]);
    const std::string reply = call(w.module, w.function, args);
    EXPECT_NEAR(sweep_result(reply), ref[i], w.tolerance * std::fabs(ref[i]))
        << w.module << "." << w.function << " " << args << ": " << reply;
  }
}

}  // namespace vorn::testing
