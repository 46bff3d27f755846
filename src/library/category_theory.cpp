// Module category_theory: list combinators over Float64 whose function
// argument is an operation code from a small fixed table; a code outside its
// table is refused as unknown (invalid_arguments).
//
// Max and min ties: the left fold, the scan and zip_with keep the element
// (the second operand), the right fold keeps the accumulator.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/bind.h"
#include "core/error.h"
#include "core/guard.h"

namespace vorn::lib::category_theory {

using List = std::vector<double>;

namespace {

double unary(int64_t code, double x) {
  switch (code) {
    case 0: return x + x;
    case 1: return x * x;
    case 2: return -x;
    case 3: return x + 1;
    case 4: return std::fabs(x);
    default: return x;
  }
}

// op(a, b) with a the accumulator (or the first list's element); max and min
// answer a only when it wins strictly.
double binary(int64_t code, double a, double b) {
  switch (code) {
    case 1: return a * b;
    case 2: return a > b ? a : b;
    case 3: return a < b ? a : b;
    default: return a + b;
  }
}

bool predicate(int64_t code, double x, double t) {
  switch (code) {
    case 0: return x > t;
    case 1: return x < t;
    case 2: return std::fabs(x - t) < 1e-9;
    case 3: return std::fabs(x) > 1e-15;
    default: return true;
  }
}

// A code outside its table would answer some operation nobody asked for (the identity, a sum,
// everything kept), so it is refused before anything runs.
void check_code(const char* function, const char* table, int64_t code, int64_t last, int position,
                const char* known, const char* name = "code") {
  if (code < 0 || code > last)
    refuse_invalid(std::string("category_theory.") + function + ": unknown " + table + " code " +
                   std::to_string(code) + " for " + name + " (argument " + std::to_string(position) +
                   "); known: " + known);
}

constexpr const char* kUnary = "0 double, 1 square, 2 negate, 3 add 1, 4 absolute value";
constexpr const char* kBinary = "0 sum, 1 product, 2 maximum, 3 minimum";
constexpr const char* kPredicate = "0 x > t, 1 x < t, 2 |x - t| < 1e-9, 3 x non-zero";
constexpr const char* kExpansion = "0 [x, -x], 1 [x, x^2]";

void check_unary(const char* function, int64_t code, int position, const char* name = "code") {
  check_code(function, "operation", code, 4, position, kUnary, name);
}
void check_binary(const char* function, int64_t code, int position) {
  check_code(function, "operation", code, 3, position, kBinary);
}
void check_predicate(const char* function, int64_t code, int position) {
  check_code(function, "predicate", code, 3, position, kPredicate);
}

}  // namespace

// Maps a unary operation over a list, the operation chosen by code: 0 doubles (x + x), 1 squares, 2
// negates, 3 adds 1, 4 takes |x|; any other code is refused as unknown.
// Returns: one result per element, in input order.
List map_list_fn(const List& xs, int64_t code) {
  check_unary("map_list_fn", code, 2);
  List out(xs.size());
  for (std::size_t i = 0; i < xs.size(); ++i) out[i] = unary(code, xs[i]);
  return out;
}

// Keeps the elements satisfying a predicate chosen by code against the threshold t: 0 x > t, 1 x <
// t, 2 |x - t| < 1e-9, 3 |x| > 1e-15 (non-zero, t unused); any other code is refused as unknown.
// Returns: the kept elements, in input order.
List filter_fn(const List& xs, int64_t code, double threshold) {
  check_predicate("filter_fn", code, 2);
  List out;
  for (double x : xs)
    if (predicate(code, x, threshold)) out.push_back(x);
  return out;
}

// Left fold acc = op(acc, x) from initial over the list, op chosen by code: 0 sum, 1 product, 2
// maximum, 3 minimum; any other code is refused as unknown. For max and min a tie keeps the element.
// Returns: the final accumulator (initial for an empty list).
double fold_left(const List& xs, double initial, int64_t code) {
  check_binary("fold_left", code, 3);
  double acc = initial;
  for (double e : xs) acc = binary(code, acc, e);
  return acc;
}

// Right fold from initial over the list taken from its last element, op chosen by code as in
// `category_theory.fold_left` (0 sum, 1 product, 2 max, 3 min; any other code refused); for max and
// min a tie keeps the accumulator.
// Returns: the final accumulator (initial for an empty list).
//
// Max and min take the element only when it wins strictly.
double fold_right(const List& xs, double initial, int64_t code) {
  check_binary("fold_right", code, 3);
  double acc = initial;
  for (std::size_t i = xs.size(); i-- > 0;) {
    const double e = xs[i];
    if (code == 2)
      acc = e > acc ? e : acc;
    else if (code == 3)
      acc = e < acc ? e : acc;
    else
      acc = binary(code, acc, e);
  }
  return acc;
}

// Applies two unary operations in turn, second(first(x)), to every element, with the codes of
// `category_theory.map_list_fn` (0 double, 1 square, 2 negate, 3 add 1, 4 abs); an unknown code in
// either place is refused.
// Returns: one result per element, in input order.
List compose(const List& xs, int64_t first, int64_t second) {
  check_unary("compose", first, 2, "first");
  check_unary("compose", second, 3, "second");
  List out(xs.size());
  for (std::size_t i = 0; i < xs.size(); ++i) out[i] = unary(second, unary(first, xs[i]));
  return out;
}

// Combines two lists element by element with op(x_i, y_i) chosen by code (0 sum, 1 product, 2 max,
// 3 min; any other code refused), over the shorter length; for max and min a tie keeps y_i.
// Returns: the combined list, as long as the shorter input.
List zip_with(const List& xs, const List& ys, int64_t code) {
  check_binary("zip_with", code, 3);
  const std::size_t n = xs.size() < ys.size() ? xs.size() : ys.size();
  List out(n);
  for (std::size_t i = 0; i < n; ++i) out[i] = binary(code, xs[i], ys[i]);
  return out;
}

// Running left fold: the accumulator after each element, starting with initial itself, op chosen by
// code as in `category_theory.fold_left` (an unknown code refused).
// Returns: n + 1 values: initial, then the accumulator after each element in order.
List scan_left(const List& xs, double initial, int64_t code) {
  check_binary("scan_left", code, 3);
  List out;
  out.reserve(xs.size() + 1);
  double acc = initial;
  out.push_back(acc);
  for (double e : xs) out.push_back(acc = binary(code, acc, e));
  return out;
}

// The longest prefix whose elements satisfy the predicate chosen by code against the threshold
// (codes as in `category_theory.filter_fn`; an unknown code refused).
// Returns: the prefix, in input order.
List take_while(const List& xs, int64_t code, double threshold) {
  check_predicate("take_while", code, 2);
  std::size_t n = 0;
  while (n < xs.size() && predicate(code, xs[n], threshold)) ++n;
  return List(xs.begin(), xs.begin() + static_cast<std::ptrdiff_t>(n));
}

// Drops the longest prefix whose elements satisfy the predicate chosen by code against the
// threshold (codes as in `category_theory.filter_fn`; an unknown code refused) and keeps the rest.
// Returns: the remaining elements, in input order.
List drop_while(const List& xs, int64_t code, double threshold) {
  check_predicate("drop_while", code, 2);
  std::size_t n = 0;
  while (n < xs.size() && predicate(code, xs[n], threshold)) ++n;
  return List(xs.begin() + static_cast<std::ptrdiff_t>(n), xs.end());
}

// Maps each element to a short list and concatenates: code 0 gives [x, -x], code 1 gives [x, x^2];
// any other code is refused as unknown. A doubled list that could not fit one reply is refused.
// Returns: the concatenated list, in input order.
List flat_map(const List& xs, int64_t code) {
  check_code("flat_map", "expansion", code, 1, 2, kExpansion);
  // The doubled list must still fit one reply.
  guard::check_result_floats(guard::saturating_product(2, xs.size()));
  List out;
  out.reserve(2 * xs.size());
  for (double x : xs) {
    out.push_back(x);
    if (code == 0) out.push_back(-x);
    if (code == 1) out.push_back(x * x);
  }
  return out;
}

const Module& module() {
  static const Module m{"category_theory", {
      fn("map_list_fn", &map_list_fn),
      fn("filter_fn", &filter_fn),
      fn("fold_left", &fold_left),
      fn("fold_right", &fold_right),
      fn("compose", &compose),
      fn("zip_with", &zip_with),
      fn("scan_left", &scan_left),
      fn("take_while", &take_while),
      fn("drop_while", &drop_while),
      fn("flat_map", &flat_map),
  }};
  return m;
}

}  // namespace vorn::lib::category_theory
