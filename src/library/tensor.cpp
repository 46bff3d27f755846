// Module tensor: one-dimensional Float64 tensors carried as Tensor1D.
//
// Every operation uses the first `size` values of data. A size larger than
// the data is refused with the generic failure, a negative size (and a
// negative count for zeros, ones, full and linspace) as invalid_arguments.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "core/bind.h"
#include "core/error.h"
#include "core/reply.h"
#include "core/guard.h"
#include "core/members.h"
#include "core/numtext.h"
#include "core/rtmath.h"
#include "core/work_meter.h"

namespace vorn::lib::tensor {

struct Tensor1D {
  std::vector<double> data;
  int64_t size = 0;
};
VORN_RECORD(Tensor1D, data, size)

namespace {

using List = std::vector<double>;

// A tensor of count values could not fit a reply even were each "0.0".
void check_reply(uint64_t count) {
  constexpr uint64_t kTagBytes = sizeof("Tensor1D") - 1;
  const uint64_t fields = guard::saturating_sum(guard::least_list_text(count, guard::kLeastFloatText),
                                                num::int_text_bytes(static_cast<int64_t>(count)));
  guard::check_result_text(guard::least_record_text(kTagBytes, 2, fields));
}

// A count of values to make, or a tensor's size: a negative one counts nothing.
void require_count(const char* function, const char* what, int64_t n) {
  if (n < 0)
    refuse_invalid(std::string("tensor.") + function + ": " + what + " = " + num::format_int(n) +
                   " must not be negative");
}

void require_size(const Tensor1D& t) {
  if (t.size < 0) refuse_invalid("tensor: size = " + num::format_int(t.size) + " must not be negative");
}

// The number of values an operation visits; refuses a size past the data.
std::size_t visited(const Tensor1D& t) {
  require_size(t);
  if (t.size == 0) return 0;
  if (static_cast<uint64_t>(t.size) > t.data.size()) fail("tensor size exceeds its data");
  return static_cast<std::size_t>(t.size);
}

Tensor1D of(List values) {
  Tensor1D t;
  t.size = static_cast<int64_t>(values.size());
  t.data = std::move(values);
  return t;
}

Tensor1D filled(const char* function, int64_t count, double value) {
  require_count(function, "count", count);
  Tensor1D t;
  t.size = count;
  if (count >= 1) {
    check_reply(static_cast<uint64_t>(count));
    t.data.assign(static_cast<std::size_t>(count), value);
  }
  return t;
}

// Values i < min(s_a, s_b) of a combined with those of b.
template <class Op>
Tensor1D pairwise(const Tensor1D& a, const Tensor1D& b, Op op) {
  const std::size_t na = visited(a), nb = visited(b);
  const std::size_t m = na < nb ? na : nb;
  List out(m);
  for (std::size_t i = 0; i < m; ++i) out[i] = op(a.data[i], b.data[i]);
  return of(std::move(out));
}

template <class Op>
Tensor1D each(const Tensor1D& t, Op op) {
  const std::size_t n = visited(t);
  List out(n);
  for (std::size_t i = 0; i < n; ++i) out[i] = op(t.data[i]);
  return of(std::move(out));
}

double dot_of(const Tensor1D& a, const Tensor1D& b) {
  const std::size_t na = visited(a), nb = visited(b);
  const std::size_t m = na < nb ? na : nb;
  double acc = 0.0;
  for (std::size_t i = 0; i < m; ++i) acc = rt::fma(a.data[i], b.data[i], acc);
  return acc;
}

// A value outside a function's domain has no result to stand in the list
// (-1e300 or 0 would read as one), so the call is refused.
// `at` is the value's place in the tensor's data.
double element_fn(const std::string& name, double x, std::size_t at) {
  const auto value = [&] { return "data[" + std::to_string(at) + "] = " + num::format_float64(x); };
  if (name == "exp") return rt::exp_clamped_libm(x);
  if (name == "log") {
    if (!(x > 0)) fail("log of " + value() + ", a value at or below 0");
    return std::log(x);
  }
  if (name == "sqrt") {
    if (x < 0) fail("sqrt of " + value() + ", a negative value");
    return std::sqrt(x);
  }
  if (name == "abs") return std::fabs(x);
  if (name == "square") return x * x;
  if (name == "neg") return -x;
  if (name == "inv") {
    if (x == 0) fail("inv of " + value());
    return 1.0 / x;
  }
  if (name == "sigmoid") {
    if (x >= 0) return 1.0 / (1.0 + rt::exp_clamped_libm(-x));
    const double e = rt::exp_clamped_libm(x);
    return e / (1.0 + e);
  }
  if (name == "relu") return x > 0 ? x : 0.0;
  return x;
}

constexpr std::string_view kElementFns[] = {"exp", "log", "sqrt", "abs", "square", "neg", "inv", "sigmoid", "relu"};

// Running extreme from data[0]; a later value replaces it only when
// `better` holds strictly, so ties keep the first and NaN never enters.
template <class Better>
int64_t extreme_index(const Tensor1D& t, Better better) {
  require_size(t);
  if (t.size == 0) return -1;
  const std::size_t n = visited(t);
  if (t.size < 2) return 0;
  std::size_t k = 0;
  for (std::size_t i = 1; i < n; ++i)
    if (better(t.data[i], t.data[k])) k = i;
  return static_cast<int64_t>(k);
}

template <class Better>
double extreme_value(const char* function, const char* what, const Tensor1D& t, Better better) {
  require_size(t);
  if (t.size == 0) refuse_invalid(std::string("tensor.") + function + ": size = 0, an empty tensor has no " + what);
  if (t.data.empty()) fail("tensor size exceeds its data");
  if (t.size < 2) return t.data[0];
  return t.data[static_cast<std::size_t>(extreme_index(t, better))];
}

bool greater(double x, double y) { return x > y; }
bool less(double x, double y) { return x < y; }

}  // namespace

// Builds a 1-D tensor of count zeros. A negative count is refused as invalid_arguments.
// Returns: a Tensor1D {data: count zeros, size: count}.
Tensor1D zeros(int64_t count) { return filled("zeros", count, 0.0); }
// Builds a 1-D tensor of count ones. A negative count is refused as invalid_arguments.
// Returns: a Tensor1D {data: count ones, size: count}.
Tensor1D ones(int64_t count) { return filled("ones", count, 1.0); }
// Builds a 1-D tensor of count copies of value. A negative count is refused as invalid_arguments.
// Returns: a Tensor1D {data: count copies of value, size: count}.
Tensor1D full(int64_t count, double value) { return filled("full", count, value); }

// Evenly stepped values from start towards stop (exclusive): running sums start, start + step, ...
// while they stay below stop - step * 1e-10 (above it for a negative step). A step too small to
// change the running value is refused with the generic failure.
// Returns: a Tensor1D of the values in order; empty for step = 0 or when start is already past
// stop.
Tensor1D arange(double start, double stop, double step) {
  List out;
  if (step == 0) return of(std::move(out));
  const double limit = rt::fma(step, -1e-10, stop);
  // Past this many values each further one is checked against the reply.
  constexpr uint64_t kCheckFrom = guard::kMaxReplyBytes / 4 - 64;
  double x = start;
  while (step > 0 ? limit > x : x > limit) {
    guard::charge(guard::kFewOps);
    if (out.size() >= kCheckFrom) check_reply(out.size() + 1);
    out.push_back(x);
    const double next = x + step;
    if (next == x)
      fail("arange: step = " + num::format_float64(step) + " does not move the running value " +
           num::format_float64(x) + " (from start = " + num::format_float64(start) + ")");
    x = next;
  }
  return of(std::move(out));
}

// count evenly spaced values from start to stop inclusive: start + k * (stop - start) / (count - 1)
// for k = 0..count - 1.
// A negative count is refused as invalid_arguments.
// Returns: a Tensor1D of count values (the last is stop up to rounding); [start] for count 1; empty
// for count 0.
Tensor1D linspace(double start, double stop, int64_t count) {
  require_count("linspace", "count", count);
  List out;
  if (count == 0) return of(std::move(out));
  if (count == 1) return of({start});
  check_reply(static_cast<uint64_t>(count));
  const double step = (stop - start) / static_cast<double>(count - 1);
  out.resize(static_cast<std::size_t>(count));
  for (int64_t k = 0; k < count; ++k) out[static_cast<std::size_t>(k)] = rt::fma(static_cast<double>(k), step, start);
  return of(std::move(out));
}

// Elementwise sum of two 1-D tensors over their first min(size_a, size_b) values (the longer one's
// extra values are dropped). A size larger than its data is refused with the generic failure.
// Returns: a Tensor1D {data: a[i] + b[i], size: the number of values}.
Tensor1D add(const Tensor1D& a, const Tensor1D& b) { return pairwise(a, b, [](double x, double y) { return x + y; }); }
// Elementwise difference a[i] - b[i] of two 1-D tensors over their first min(size_a, size_b)
// values.
// Returns: a Tensor1D of the differences.
Tensor1D sub(const Tensor1D& a, const Tensor1D& b) { return pairwise(a, b, [](double x, double y) { return x - y; }); }
// Elementwise (Hadamard) product of two 1-D tensors over their first min(size_a, size_b) values.
// Returns: a Tensor1D {data: a[i] * b[i], size: the number of values}.
Tensor1D mul(const Tensor1D& a, const Tensor1D& b) { return pairwise(a, b, [](double x, double y) { return x * y; }); }

// Elementwise quotient a[i] / b[i] of two 1-D tensors over their first min(size_a, size_b) values.
// A zero divisor (of either sign) is refused with the generic failure: its quotient is infinite or
// undefined, and a 0.0 in its place would read as a result.
// Returns: a Tensor1D of the quotients.
Tensor1D div_t(const Tensor1D& a, const Tensor1D& b) {
  const std::size_t na = visited(a), nb = visited(b);
  const std::size_t m = na < nb ? na : nb;
  List out(m);
  for (std::size_t i = 0; i < m; ++i) {
    const double y = b.data[i];
    if (y == 0) fail("division by a zero divisor: b.data[" + std::to_string(i) + "] = " + num::format_float64(y));
    out[i] = a.data[i] / y;
  }
  return of(std::move(out));
}

// Multiplies each of the first size values of a 1-D tensor by factor.
// Returns: a Tensor1D of the scaled values, same size.
Tensor1D scale(const Tensor1D& t, double factor) { return each(t, [factor](double x) { return factor * x; }); }
// Negates each of the first size values of a 1-D tensor (multiplies by -1).
// Returns: a Tensor1D of the negated values, same size.
Tensor1D neg(const Tensor1D& t) { return scale(t, -1.0); }

// Dot product of two 1-D tensors over their first min(size_a, size_b) values, accumulated with
// fused multiply-adds.
// Returns: the sum of a[i] * b[i]; 0.0 when either is empty.
double dot(const Tensor1D& a, const Tensor1D& b) { return dot_of(a, b); }

// Sum of the first size values of a 1-D tensor, added in order from 0.0.
// Returns: the sum; 0.0 for an empty tensor.
double sum_t(const Tensor1D& t) {
  const std::size_t n = visited(t);
  double s = 0.0;
  for (std::size_t i = 0; i < n; ++i) s += t.data[i];
  return s;
}

// Arithmetic mean of the first size values of a 1-D tensor: their sum over size.
// Returns: the mean; 0.0 for size 0.
double mean_t(const Tensor1D& t) {
  require_size(t);
  if (t.size == 0) return 0.0;
  return sum_t(t) / static_cast<double>(t.size);
}

// The largest of the first size values of a 1-D tensor (a NaN in the first position stays, later
// NaNs are skipped). A non-zero size over empty data is refused with the generic failure, size 0
// (no maximum) as invalid_arguments.
// Returns: the maximum.
double max_t(const Tensor1D& t) { return extreme_value("max_t", "maximum", t, greater); }
// The smallest of the first size values of a 1-D tensor (a NaN in the first position stays, later
// NaNs are skipped). A non-zero size over empty data is refused with the generic failure, size 0
// (no minimum) as invalid_arguments.
// Returns: the minimum.
double min_t(const Tensor1D& t) { return extreme_value("min_t", "minimum", t, less); }
// Position of the largest of the first size values of a 1-D tensor; ties keep the first, and NaN
// values are never chosen after the first position.
// Returns: the 0-based index; -1 for size 0.
int64_t argmax(const Tensor1D& t) { return extreme_index(t, greater); }
// Position of the smallest of the first size values of a 1-D tensor; ties keep the first, and NaN
// values are never chosen after the first position.
// Returns: the 0-based index; -1 for size 0.
int64_t argmin(const Tensor1D& t) { return extreme_index(t, less); }

// Euclidean (L2) norm of the first size values of a 1-D tensor: sqrt(sum x^2).
// Returns: the norm, >= 0; 0.0 for an empty tensor.
double norm(const Tensor1D& t) { return std::sqrt(dot_of(t, t)); }

// Product of the first size values of a 1-D tensor, multiplied in order.
// Returns: the product; 1.0 (the empty product) for size 0.
double prod_t(const Tensor1D& t) {
  const std::size_t n = visited(t);
  double p = 1.0;
  for (std::size_t i = 0; i < n; ++i) p *= t.data[i];
  return p;
}

// Applies a named elementwise function to the first size values of a 1-D tensor: "exp" (argument
// clamped), "log", "sqrt", "abs", "square", "neg", "inv", "sigmoid" (overflow-safe), "relu". A
// value outside the function's domain (log of x <= 0, sqrt of x < 0, inv of 0) is refused with the
// generic failure. Names are exact and case-sensitive; any other name is refused as
// invalid_arguments naming it, the nearest known name and every one, since leaving the values
// unchanged would answer a function that was not asked for.
// Returns: a Tensor1D of the mapped values, same size.
Tensor1D apply_fn(const Tensor1D& t, const std::string& name) {
  if (std::find(std::begin(kElementFns), std::end(kElementFns), name) == std::end(kElementFns))
    refuse_invalid("tensor.apply_fn: unknown function '" + reply::quoted_text(name) + "' for name (argument 2)" +
                   json::known_names_note(name, kElementFns, "functions"));
  const std::size_t n = visited(t);
  List out(n);
  for (std::size_t i = 0; i < n; ++i) out[i] = element_fn(name, t.data[i], i);
  return of(std::move(out));
}

// Joins two 1-D tensors: the first size values of a followed by the first size values of b.
// Returns: a Tensor1D of size_a + size_b values.
Tensor1D concat(const Tensor1D& a, const Tensor1D& b) {
  const std::size_t na = visited(a), nb = visited(b);
  List out(a.data.begin(), a.data.begin() + static_cast<std::ptrdiff_t>(na));
  out.insert(out.end(), b.data.begin(), b.data.begin() + static_cast<std::ptrdiff_t>(nb));
  return of(std::move(out));
}

// The values of a 1-D tensor from position start (0-based, inclusive) to end (exclusive), with
// start raised to 0 and end lowered to size.
// Returns: a Tensor1D of the values in that range; empty when the range is empty or the tensor is.
Tensor1D slice_t(const Tensor1D& t, int64_t start, int64_t end) {
  const int64_t n = static_cast<int64_t>(visited(t));
  const int64_t lo = start > 0 ? start : 0;
  const int64_t hi = end < t.size ? end : t.size;
  if (lo >= hi || n == 0) return of({});
  return of(List(t.data.begin() + lo, t.data.begin() + hi));
}

// Reverses the order of the first size values of a 1-D tensor.
// Returns: a Tensor1D of those values last first, same size.
Tensor1D reverse(const Tensor1D& t) {
  const std::size_t n = visited(t);
  return of(List(t.data.rend() - static_cast<std::ptrdiff_t>(n), t.data.rend()));
}

// Clamps each of the first size values of a 1-D tensor to the interval [low, high] (below low
// becomes low, above high becomes high; NaN passes unchanged).
// Returns: a Tensor1D of the clamped values, same size.
Tensor1D clip(const Tensor1D& t, double low, double high) {
  return each(t, [low, high](double x) {
    if (x < low) return low;
    if (high < x) return high;
    return x;
  });
}

// Exact equality of two 1-D tensors: equal sizes and every one of the first size values equal (so a
// NaN never equals itself; 0.0 equals -0.0).
// Returns: true when equal; false when the sizes differ.
bool equal(const Tensor1D& a, const Tensor1D& b) {
  require_size(a);
  require_size(b);
  if (a.size != b.size) return false;
  const std::size_t na = visited(a);
  visited(b);
  for (std::size_t i = 0; i < na; ++i)
    if (!(a.data[i] == b.data[i])) return false;
  return true;
}

// Tests two 1-D tensors for closeness: equal sizes and |a[i] - b[i]| <= tolerance at every one of
// the first size positions (tolerance defaults to 1e-8; absolute, no relative term). A NaN
// difference does not exceed the tolerance, so it passes.
// Returns: true when all values are within tolerance; false when the sizes differ.
bool allclose(const Tensor1D& a, const Tensor1D& b, double tolerance) {
  require_size(a);
  require_size(b);
  if (a.size != b.size) return false;
  const std::size_t na = visited(a);
  visited(b);
  for (std::size_t i = 0; i < na; ++i)
    if (std::fabs(a.data[i] - b.data[i]) > tolerance) return false;
  return true;
}

// Positions of the values among the first size of a 1-D tensor that are strictly greater than
// threshold.
// Returns: the 0-based indices in ascending order; empty when none qualifies.
std::vector<int64_t> where_gt(const Tensor1D& t, double threshold) {
  const std::size_t n = visited(t);
  std::vector<int64_t> out;
  for (std::size_t i = 0; i < n; ++i)
    if (t.data[i] > threshold) out.push_back(static_cast<int64_t>(i));
  return out;
}

// Counts the values among the first size of a 1-D tensor that are not zero (NaN counts as nonzero;
// -0.0 as zero).
// Returns: the count; 0 for an empty tensor.
int64_t count_nonzero(const Tensor1D& t) {
  const std::size_t n = visited(t);
  int64_t c = 0;
  for (std::size_t i = 0; i < n; ++i)
    if (t.data[i] != 0) ++c;
  return c;
}

const Module& module() {
  static const Module m{"tensor", {
      fn("zeros", &zeros),
      fn("ones", &ones),
      fn("full", &full),
      fn("arange", &arange),
      fn("linspace", &linspace),
      fn("add", &add),
      fn("sub", &sub),
      fn("mul", &mul),
      fn("div_t", &div_t),
      fn("scale", &scale),
      fn("neg", &neg),
      fn("dot", &dot),
      fn("sum_t", &sum_t),
      fn("mean_t", &mean_t),
      fn("max_t", &max_t),
      fn("min_t", &min_t),
      fn("argmax", &argmax),
      fn("argmin", &argmin),
      fn("norm", &norm),
      fn("prod_t", &prod_t),
      fn("apply_fn", &apply_fn),
      fn("concat", &concat),
      fn("slice_t", &slice_t),
      fn("reverse", &reverse),
      fn("clip", &clip),
      fn("equal", &equal),
      fn("allclose", &allclose, 1e-8),
      fn("where_gt", &where_gt),
      fn("count_nonzero", &count_nonzero),
  }};
  return m;
}

}  // namespace vorn::lib::tensor
