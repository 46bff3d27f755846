// Module dimensions: coarse physical dimensions of metric columns, as Int
// codes (0 unknown, 1 count, 2 currency, 3 rate, 4 ratio, 5 identifier,
// -1 a meaningless combination), their names and roles, and the checks that
// build on the dimension algebra of the profiling engines. An operation,
// aggregation or role name outside its vocabulary is refused
// (invalid_arguments): read as "unknown" it would pass a check that the
// name spelt right fails.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/bind.h"
#include "core/members.h"
#include "core/reply.h"
#include "engines/profiling/dimensions.h"

namespace vorn::lib::dimensions {

namespace {

constexpr std::string_view kRoles[] = {"metric", "base_measure", "derived_measure", "unit_measure", "ratio",
                                       "identifier"};
// The names the dimension algebra understands (engines/profiling/dimensions.cpp).
constexpr std::string_view kOperations[] = {"multiply", "mul", "*", "x", "add", "+", "subtract", "-", "divide", "/"};
constexpr std::string_view kAggregations[] = {"sum", "avg", "count", "min", "max"};

void check_name(const char* function, const std::string& name, const char* what, const char* noun,
                std::span<const std::string_view> known) {
  for (std::string_view k : known)
    if (name == k) return;
  refuse_invalid(std::string("dimensions.") + function + ": unknown " + what + " '" +
                 reply::quoted_text(name) + "' for " + what + " (argument 1)" +
                 json::known_names_note(name, known, noun));
}

}  // namespace

// Guesses a column's dimension from sample values: any negative value, or an empty list, gives 0
// (unknown); fewer than 5 % of values off a whole number (by more than 1e-4) gives 1 (count); more
// than 10 % non-integral with a maximum at most 1.001 gives 4 (ratio); otherwise 0.
// Returns: the dimension code (0 unknown, 1 count, 4 ratio).
int64_t infer_from_samples(const std::vector<double>& samples) { return profiling::infer_dimension(samples); }

// Dimension of a binary operation's result: op "multiply" (or "mul", "*", "x"): count x currency or
// rate gives currency, count x ratio count, currency x ratio currency, ratio x ratio ratio,
// currency x currency and rate x rate invalid; "add"/"+"/"subtract"/"-": equal dimensions keep
// theirs, two different known ones are invalid; "divide"/"/": currency or rate over count gives
// rate, like over like gives ratio. An identifier (5) operand is always invalid; any other case
// gives 0. Op names are exact (case matters); any other op is refused (invalid_arguments).
// Returns: the dimension code (0 unknown, 1 count, 2 currency, 3 rate, 4 ratio, -1 invalid).
int64_t propagate(const std::string& op, int64_t a, int64_t b) {
  check_name("propagate", op, "op", "ops", kOperations);
  return profiling::result_dimension(op, a, b);
}

// Whether `dimensions.propagate` finds the combination meaningful (anything but -1; an unknown
// result counts as valid). An op `dimensions.propagate` does not know is refused.
// Returns: true unless the result dimension is -1.
bool propagate_is_valid(const std::string& op, int64_t a, int64_t b) {
  check_name("propagate_is_valid", op, "op", "ops", kOperations);
  return profiling::result_dimension(op, a, b) != -1;
}

// Checks that a formula's declared result dimension fits its operands: true when any of the three
// dimensions is 0 (unknown), otherwise when `dimensions.propagate` gives the expected dimension or
// 0; never for an invalid combination. An op `dimensions.propagate` does not know is refused, also
// when a dimension is unknown.
// Returns: true when the formula is dimensionally consistent.
bool validate_formula(const std::string& op, int64_t a, int64_t b, int64_t expected) {
  check_name("validate_formula", op, "op", "ops", kOperations);
  if (a == 0 || b == 0 || expected == 0) return true;
  const int64_t r = profiling::result_dimension(op, a, b);
  return r != -1 && (r == expected || r == 0);
}

// Whether values of a dimension may be summed: counts (1) and currency (2) only.
// Returns: true for dimension 1 or 2.
bool can_sum(int64_t dim) { return dim == 1 || dim == 2; }

// Whether values of a dimension may be averaged: count, currency, rate and ratio (1 to 4).
// Returns: true for dimensions 1 to 4.
bool can_avg(int64_t dim) { return dim >= 1 && dim <= 4; }

// Whether an aggregation may be applied to a dimension: "sum" as `dimensions.can_sum`, "avg" as
// `dimensions.can_avg`, "count", "min" and "max" always; nothing is valid on an identifier (5).
// Names are exact (case matters); any other name is refused (invalid_arguments), since "SUM" read
// as an aggregation nobody knows would deny what "sum" allows.
// Returns: true when the aggregation is allowed.
bool aggregation_valid(const std::string& agg, int64_t dim) {
  check_name("aggregation_valid", agg, "agg", "aggregations", kAggregations);
  if (dim == 5) return false;
  if (agg == "sum") return can_sum(dim);
  if (agg == "avg") return can_avg(dim);
  return agg == "count" || agg == "min" || agg == "max";
}

// Semantic role of a dimension code: 1 base_measure, 2 derived_measure, 3 unit_measure, 4 ratio, 5
// identifier, anything else metric (the role of a measure of unknown dimension, code 0, which is
// what an unlisted code is; `dimensions.dimension_name` calls it "Unknown").
// Returns: the role name.
std::string role_for_dimension(int64_t dim) {
  return std::string(dim >= 1 && dim <= 5 ? kRoles[dim] : kRoles[0]);
}

// Display name of a dimension code: 1 "Count [unit]", 2 "Currency [$]", 3 "Rate [$/unit]", 4 "Ratio
// [%]", 5 "Identifier", -1 "INVALID", anything else "Unknown".
// Returns: the name.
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

// Dimension code of a role name, the inverse of `dimensions.role_for_dimension` for base_measure
// (1), derived_measure (2), unit_measure (3), ratio (4) and identifier (5); "metric" gives 0. Names
// are exact (case matters); any other text is refused (invalid_arguments) rather than read as
// "metric".
// Returns: the dimension code.
int64_t dimension_from_role(const std::string& role) {
  check_name("dimension_from_role", role, "role", "roles", kRoles);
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
