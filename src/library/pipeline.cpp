// Module pipeline: list combinators over Float64 lists. Map and filter
// operations are chosen by Int codes; a code outside its table is refused
// before anything runs. Non-finite list results fail.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "core/argument_checks.h"
#include "core/bind.h"
#include "core/numtext.h"
#include "core/error.h"
#include "core/guard.h"
#include "core/work_meter.h"

namespace vorn::lib::pipeline {

using List = std::vector<double>;
using Matrix = std::vector<List>;

namespace {

double with_sign_bit(double x, bool negative_flip, bool clear) {
  uint64_t bits = 0;
  std::memcpy(&bits, &x, sizeof bits);
  if (negative_flip) bits ^= uint64_t{1} << 63;
  if (clear) bits &= ~(uint64_t{1} << 63);
  std::memcpy(&x, &bits, sizeof bits);
  return x;
}

double map_one(double x, int64_t op) {
  switch (op) {
    case 0: return x * x;
    case 1: return std::sqrt(x);
    case 2: return with_sign_bit(x, true, false);
    case 3: return with_sign_bit(x, false, true);
    case 4: return x + x;
    default: return x;
  }
}

bool keeps(double x, int64_t op, double threshold) {
  switch (op) {
    case 0: return x > threshold;
    case 1: return x < threshold;
    case 2: return std::fabs(x - threshold) < 1e-9;
    case 3: return x >= threshold;
    default: return false;
  }
}

void check_map(const char* function, const char* name, int64_t op, int position) {
  if (op < 0 || op > 4)
    refuse_invalid(std::string("pipeline.") + function + ": unknown map code " + std::to_string(op) + " for " +
                   name + " (argument " + std::to_string(position) +
                   "); known: 0 (square), 1 (square root), 2 (negate), 3 (absolute value), 4 (double)");
}

void check_filter(const char* function, const char* name, int64_t op, int position) {
  if (op < 0 || op > 3)
    refuse_invalid(std::string("pipeline.") + function + ": unknown filter code " + std::to_string(op) + " for " +
                   name + " (argument " + std::to_string(position) +
                   "); known: 0 (x > threshold), 1 (x < threshold), 2 (|x - threshold| < 1e-9), "
                   "3 (x >= threshold)");
}

}  // namespace

// Applies one element-wise operation, chosen by code, to every value: 0 square, 1 square root, 2
// negate, 3 absolute value, 4 double; any other code is refused as invalid_arguments rather than
// answered as the identity. A result holding a non-finite value (the root of a negative, say) fails
// the call with the generic failure.
// Returns: the mapped values, in input order.
List map_list(const List& values, int64_t op) {
  check_map("map_list", "op", op, 2);
  List out;
  out.reserve(values.size());
  for (double x : values) out.push_back(map_one(x, op));
  return out;
}

// Keeps the values that pass one test, chosen by code, against threshold: 0 x > threshold, 1 x <
// threshold, 2 |x - threshold| < 1e-9, 3 x >= threshold. Any other code is refused as
// invalid_arguments rather than keeping nothing.
// Returns: the kept values, in input order.
List filter_list(const List& values, int64_t op, double threshold) {
  check_filter("filter_list", "op", op, 2);
  List out;
  for (double x : values)
    if (keeps(x, op, threshold)) out.push_back(x);
  return out;
}

// Sum of the values, added left to right. An empty list answers 0.0.
// Returns: the sum.
double reduce_sum(const List& values) {
  double s = 0.0;
  for (double x : values) s += x;
  return s;
}

// Product of the values, multiplied left to right. An empty list answers 1.0.
// Returns: the product.
double reduce_product(const List& values) {
  double p = 1.0;
  for (double x : values) p *= x;
  return p;
}

// Smallest value of the list. The minimum of nothing is +infinity: an empty list answers
// non_finite_result rather than a large stand-in.
// Returns: the minimum.
double reduce_min(const List& values) {
  if (values.empty()) return std::numeric_limits<double>::infinity();
  double m = values[0];
  for (std::size_t i = 1; i < values.size(); ++i)
    if (values[i] < m) m = values[i];
  return m;
}

// Largest value of the list. The maximum of nothing is -infinity: an empty list answers
// non_finite_result rather than a large stand-in.
// Returns: the maximum.
double reduce_max(const List& values) {
  if (values.empty()) return -std::numeric_limits<double>::infinity();
  double m = values[0];
  for (std::size_t i = 1; i < values.size(); ++i)
    if (values[i] > m) m = values[i];
  return m;
}

// `pipeline.map_list` with map_op, then `pipeline.filter_list` of the mapped values with filter_op
// and threshold; an unknown code of either is refused before anything runs.
// Returns: the mapped values that pass the filter, in input order.
List chain_map_filter(const List& values, int64_t map_op, int64_t filter_op, double threshold) {
  check_map("chain_map_filter", "map_op", map_op, 2);
  check_filter("chain_map_filter", "filter_op", filter_op, 3);
  return filter_list(map_list(values, map_op), filter_op, threshold);
}

// Cuts the list into consecutive batches of size values, the last one shorter when the length is
// not a multiple. A size of 0 or an empty list answers []; a negative size is refused with the
// generic failure.
// Returns: the batches in order.
Matrix batch(const List& values, int64_t size) {
  argument_checks::require_count("size", size);
  Matrix out;
  if (size < 1 || values.empty()) return out;
  const auto step = static_cast<uint64_t>(size);
  for (uint64_t start = 0; start < values.size(); start += step) {
    const uint64_t end = step >= values.size() - start ? values.size() : start + step;
    out.emplace_back(values.begin() + static_cast<std::ptrdiff_t>(start),
                     values.begin() + static_cast<std::ptrdiff_t>(end));
  }
  return out;
}

// Concatenates the lists in order.
// Returns: one list of all the values.
List flatten(const Matrix& lists) {
  List out;
  for (const List& l : lists) out.insert(out.end(), l.begin(), l.end());
  return out;
}

// Pairs the two lists element by element, up to the shorter one's length.
// Returns: one [x, y] pair per index, in order.
Matrix zip_lists(const List& xs, const List& ys) {
  Matrix out;
  const std::size_t n = xs.size() < ys.size() ? xs.size() : ys.size();
  out.reserve(n);
  for (std::size_t i = 0; i < n; ++i) out.push_back({xs[i], ys[i]});
  return out;
}

// Every run of size consecutive values (a sliding window moving by one), len - size + 1 windows. A
// size of 0 or above the length answers []; a negative size, or a result too large for one reply,
// is refused with the generic failure.
// Returns: the windows in order of their first value.
//
// The output grows as (len - size + 1) * size: refused before building when it could not fit one
// reply.
Matrix window(const List& values, int64_t size) {
  argument_checks::require_count("size", size);
  Matrix out;
  if (size < 1 || static_cast<uint64_t>(size) > values.size()) return out;
  const auto w = static_cast<uint64_t>(size);
  const uint64_t count = values.size() - w + 1;
  guard::check_result_text(guard::least_list_text(count, guard::least_list_text(w, guard::kLeastFloatText)));
  guard::check_allocation(guard::saturating_product(count, w), sizeof(double));
  out.reserve(count);
  for (uint64_t i = 0; i < count; ++i)
    out.emplace_back(values.begin() + static_cast<std::ptrdiff_t>(i),
                     values.begin() + static_cast<std::ptrdiff_t>(i + w));
  return out;
}

// Removes near-duplicates: keeps each value that is not within 1e-12 of a value kept before it. A
// non-finite element fails the call with the generic failure.
// Returns: the kept values, first occurrences, in input order.
//
// First occurrences within 1e-12 of no kept value. For a fixed x the rounded difference x - k is
// monotone in k, so only the kept neighbours of x in sorted order can lie within the tolerance: the
// same answer as comparing with every kept value, without the quadratic walk. A non-finite element
// makes the result unencodable, so it fails at once.
List unique_values(const List& values) {
  List out;
  std::set<double> kept;
  // A look-up and an insert took 15 to 250 ns a value; charged a few steps.
  for (std::size_t i : guard::passes(values.size(), guard::kFewOps)) {
    const double x = values[i];
    if (!std::isfinite(x)) fail("non-finite element");
    auto above = kept.lower_bound(x);
    bool duplicate = false;
    if (above != kept.end() && std::fabs(x - *above) < 1e-12) duplicate = true;
    if (!duplicate && above != kept.begin() && std::fabs(x - *std::prev(above)) < 1e-12) duplicate = true;
    if (duplicate) continue;
    kept.insert(above, x);
    out.push_back(x);
  }
  return out;
}

const Module& module() {
  static const Module m{"pipeline",
                        {
                            fn("map_list", &map_list),
                            fn("filter_list", &filter_list),
                            fn("reduce_sum", &reduce_sum),
                            fn("reduce_product", &reduce_product),
                            fn("reduce_min", &reduce_min),
                            fn("reduce_max", &reduce_max),
                            fn("chain_map_filter", &chain_map_filter),
                            fn("batch", &batch),
                            fn("flatten", &flatten),
                            fn("zip_lists", &zip_lists),
                            fn("window", &window),
                            fn("unique_values", &unique_values),
                        }};
  return m;
}

}  // namespace vorn::lib::pipeline
