// Module dimensions: coarse physical dimensions of metric columns, as Int
// codes (0 unknown, 1 count, 2 currency, 3 rate, 4 ratio, 5 identifier,
// -1 a meaningless combination), their names and roles, and the checks that
// build on the dimension algebra of the profiling engines. Every function
// answers for every decoded argument.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/bind.h"
#include "engines/profiling/dimensions.h"

namespace vorn::lib::dimensions {

namespace {

constexpr std::string_view kRoles[] = {"metric", "base_measure", "derived_measure", "unit_measure", "ratio",
                                       "identifier"};

}  // namespace

int64_t infer_from_samples(const std::vector<double>& samples) { return profiling::infer_dimension(samples); }

int64_t propagate(const std::string& op, int64_t a, int64_t b) { return profiling::result_dimension(op, a, b); }

bool propagate_is_valid(const std::string& op, int64_t a, int64_t b) { return profiling::result_dimension(op, a, b) != -1; }

bool validate_formula(const std::string& op, int64_t a, int64_t b, int64_t expected) {
  if (a == 0 || b == 0 || expected == 0) return true;
  const int64_t r = profiling::result_dimension(op, a, b);
  return r != -1 && (r == expected || r == 0);
}

bool can_sum(int64_t dim) { return dim == 1 || dim == 2; }

bool can_avg(int64_t dim) { return dim >= 1 && dim <= 4; }

bool aggregation_valid(const std::string& agg, int64_t dim) {
  if (dim == 5) return false;
  if (agg == "sum") return can_sum(dim);
  if (agg == "avg") return can_avg(dim);
  return agg == "count" || agg == "min" || agg == "max";
}

std::string role_for_dimension(int64_t dim) {
  return std::string(dim >= 1 && dim <= 5 ? kRoles[dim] : kRoles[0]);
}

std::string dimension_name(int64_t dim) {
  switch (dim) {
    case 1: return "Count [unit]";
    case 2: return "Currency [$]";
    case 3: return "Rate [$/unit]";
    case 4: return "Ratio [%]";
    case 5: return "Identifier";
    case -1: return "INVALID";
    default: return "Unknown";
  }
}

int64_t dimension_from_role(const std::string& role) {
  for (int64_t d = 1; d <= 5; ++d)
    if (role == kRoles[d]) return d;
  return 0;
}

const Module& module() {
  static const Module m{"dimensions",
                        {
                            fn("infer_from_samples", &infer_from_samples),
                            fn("propagate", &propagate),
                            fn("propagate_is_valid", &propagate_is_valid),
                            fn("validate_formula", &validate_formula),
                            fn("can_sum", &can_sum),
                            fn("can_avg", &can_avg),
                            fn("aggregation_valid", &aggregation_valid),
                            fn("role_for_dimension", &role_for_dimension),
                            fn("dimension_name", &dimension_name),
                            fn("dimension_from_role", &dimension_from_role),
                        }};
  return m;
}

}  // namespace vorn::lib::dimensions
