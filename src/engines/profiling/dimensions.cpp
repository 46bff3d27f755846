/*
 * Guesses a column's class from its values alone, carries classes through arithmetic by fixed
 * rules, and turns a code into its role name. The functions share no state, only the integer
 * codes.
 */
#include "engines/profiling/dimensions.h"

#include <algorithm>
#include <cmath>

namespace vorn::profiling {

int infer_dimension(const std::vector<double>& values) {
  if (values.empty()) return 0;
  double mn = values[0], mx = values[0];
  for (double v : values) {
    if (v < mn) mn = v;
    if (v > mx) mx = v;
  }
  if (mn < 0) return 0;
  std::size_t non_integral = 0;
  for (double x : values) {
    // Adding 0.5 and truncating rounds to nearest only for non-negative x, which the return above
    // ensures; 2.99995 becomes 3 and passes as integral.
    double k = std::trunc(x + 0.5);
    if (std::fabs(x - k) > 1e-4) ++non_integral;
  }
  double share = static_cast<double>(non_integral) / static_cast<double>(values.size());
  if (share < 0.05) return 1;
  // Shares from 0.05 to 0.1 stay 0, as does a larger share with a maximum above 1.001. A column of
  // only zeros and ones has already returned 1.
  if (share > 0.1 && mx <= 1.001) return 4;
  return 0;
}

int64_t result_dimension(std::string_view op, int64_t a, int64_t b) {
  if (a == 5 || b == 5) return -1;
  if (op == "multiply" || op == "mul" || op == "*" || op == "x") {
    const int64_t lo = std::min(a, b), hi = std::max(a, b);
    if (lo == 1 && hi == 2) return 2;
    if (lo == 1 && hi == 3) return 2;
    if (lo == 1 && hi == 4) return 1;
    if (lo == 2 && hi == 4) return 2;
    if (lo == 4 && hi == 4) return 4;
    if (lo == 2 && hi == 2) return -1;
    if (lo == 3 && hi == 3) return -1;
    return 0;
  }
  if (op == "add" || op == "+" || op == "subtract" || op == "-") {
    if (a == b) return a;
    return (a != 0 && b != 0) ? -1 : 0;
  }
  if (op == "divide" || op == "/") {
    // Operand order matters here, unlike in multiplication: 2 by 1 gives 3, but 1 by 2 gives 0.
    if ((a == 2 && b == 1) || (a == 3 && b == 1)) return 3;
    if ((a == 1 && b == 1) || (a == 2 && b == 2) || (a == 3 && b == 3)) return 4;
    return 0;
  }
  return 0;
}

std::string_view dimension_role(int code) {
  switch (code) {
    case 1: return "base_measure";
    case 2: return "derived_measure";
    case 3: return "unit_measure";
    case 4: return "ratio";
    default: return "metric";
  }
}

}  // namespace vorn::profiling
