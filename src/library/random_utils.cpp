// Module random_utils: weighted choice, shuffles, samples, a uniform integer
// and stratified picks, every draw taken from the process-wide random state
// (core/random_state.h), which this module never seeds. That state is a
// Philox stream that every caller of the worker shares, starting from key 0
// in each new process: it is not for secrets, tokens or keys.
//
// Invariants:
//   - A uniform draw takes two words, an index draw one uniform. The number
//     of draws of each call is part of its contract (where the shared
//     stream stands afterwards): n - 1 for a shuffle or permutation of
//     n >= 2, min(k, n) for a sample or stratified pick, k for a bootstrap
//     of a non-empty list, one for a choice among two or more weights with a
//     positive (or NaN) sum and one for a non-empty integer range.
//   - Result sizes from the request are checked before allocating or
//     drawing, and charge the call's budget.
#include "library/random_utils.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/argument_checks.h"
#include "core/bind.h"
#include "core/error.h"
#include "core/guard.h"
#include "core/numtext.h"
#include "core/random_state.h"
#include "core/work_meter.h"

namespace vorn::lib::random_utils {

void check_sample_list(uint64_t count, uint64_t min_bytes_each) {
  guard::check_allocation(count, sizeof(double));
  if (min_bytes_each > 0) guard::check_result(count, min_bytes_each);
  guard::charge(count, guard::kFormula);  // a draw and a store, ~10 ns
}

namespace {

// The digits of 0, 1, ..., n - 1 written out.
uint64_t digits_below(uint64_t n) {
  uint64_t total = 0;
  for (uint64_t lo = 0, hi = 10, d = 1; lo < n; ++d) {
    total = guard::saturating_sum(total, guard::saturating_product(std::min(n, hi) - lo, d));
    lo = hi;
    hi = hi > UINT64_MAX / 10 ? UINT64_MAX : hi * 10;
  }
  return total;
}

}  // namespace

uint64_t index_draw_below(uint64_t m) {
  const double u = random::random_uniform();
  const auto r = static_cast<uint64_t>(u * static_cast<double>(m));
  return r >= m ? m - 1 : r;
}

namespace {

// Fisher-Yates from the back, one draw for each i = n-1 .. 1. The draws
// report as they run, so that the CPU backstop reads its clock.
template <typename T>
void shuffle_from_back(std::vector<T>& v) {
  guard::PaidPasses paid(guard::kFormula);
  for (std::size_t i = v.size(); i-- > 1;) {
    const double u = random::random_uniform();
    const auto j = static_cast<std::size_t>(u * static_cast<double>(i + 1));
    if (j < i) std::swap(v[i], v[j]);
    paid.pass();
  }
}

}  // namespace

// Picks an index with probability proportional to its weight (roulette wheel over the weights as
// given, zero and negative ones taking part in the running sum), with one uniform draw from the
// process-wide random stream, which no seed reaches. One positive weight answers 0 without drawing.
// No weights, or a weight sum <= 0 (nothing to choose in proportion to), are refused without
// drawing.
// Returns: the 0-based index picked.
//
// Roulette wheel over the weights as given (zero and negative ones take part
// in the running sum).
int64_t random_choice(const std::vector<double>& weights) {
  const std::size_t n = weights.size();
  if (n == 0) fail("weights must not be empty");
  double total = 0.0;
  for (const double w : weights) total = total + w;
  if (total <= 0) fail("the sum of weights must be positive, got " + num::format_float64(total));
  if (n == 1) return 0;
  const double target = random::random_uniform() * total;
  double c = 0.0;
  for (std::size_t i = 0; i < n; ++i) {
    c = c + weights[i];
    if (c >= target) return static_cast<int64_t>(i);
  }
  return static_cast<int64_t>(n - 1);
}

// Shuffles the list in place by Fisher-Yates from the back (n - 1 uniform draws for n >= 2) from
// the process-wide random stream, which no seed reaches; lists of fewer than two items are left as
// they are.
// Returns: null; the shuffled list comes back as the changed argument (mutated_args).
void random_shuffle(std::vector<double>& items) { shuffle_from_back(items); }

// A uniformly random permutation of 0 .. n - 1, by Fisher-Yates from the back on the process-wide
// random stream (n - 1 draws), which no seed reaches. n = 0 answers []; a negative n, and a result
// too large for the call's limits, are refused (the generic failure).
// Returns: the n integers 0 .. n - 1, each once, in random order.
std::vector<int64_t> random_permutation(int64_t n) {
  argument_checks::require_count("n", n);
  if (n == 0) return {};
  const auto count = static_cast<uint64_t>(n);
  guard::check_allocation(count, sizeof(double));
  // Each of 0 to n - 1 once, in some order.
  guard::check_result_text(guard::least_list_of_texts(count, digits_below(count)));
  guard::charge(count, guard::kFormula);  // a draw and a store, ~10 ns
  std::vector<int64_t> out(static_cast<std::size_t>(n));
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<int64_t>(i);
  shuffle_from_back(out);
  return out;
}

// Draws min(k, n) items without replacement by a partial Fisher-Yates shuffle of a copy (one
// uniform draw per item picked) from the process-wide random stream, which no seed reaches. k = 0
// or an empty list answers []; a negative k is refused with the generic failure.
// Returns: the sampled values in the order drawn.
std::vector<double> random_sample(const std::vector<double>& items, int64_t k) {
  argument_checks::require_count("k", k);
  const std::size_t n = items.size();
  if (k < 1 || n == 0) return {};
  const std::size_t s = std::min(static_cast<uint64_t>(k), uint64_t{n});
  std::vector<double> pool = items;
  for (std::size_t i = 0; i < s; ++i) {
    const double u = random::random_uniform();
    std::size_t j = i + static_cast<std::size_t>(u * static_cast<double>(n - i));
    if (j >= n) j = n - 1;
    if (j != i) std::swap(pool[i], pool[j]);
  }
  pool.resize(s);
  return pool;
}

// Draws k items with replacement (a bootstrap resample), one uniform index draw each from the
// process-wide random stream, which no seed reaches. k = 0 answers [] (no draws); a negative k,
// drawing from an empty list, or a k too large for the call's limits, is refused (the generic
// failure).
// Returns: the k drawn values in draw order.
std::vector<double> random_bootstrap(const std::vector<double>& items, int64_t k) {
  argument_checks::require_count("k", k);
  if (k < 1) return {};
  if (items.empty()) fail("items must not be empty to draw from");
  check_sample_list(static_cast<uint64_t>(k), 4);
  std::vector<double> out(static_cast<std::size_t>(k));
  for (double& v : out) v = items[index_draw_below(items.size())];
  return out;
}

// A uniformly random integer in the half-open range [lo, hi), from one uniform draw of the
// process-wide random stream (no seed reaches it), scaled to the span in unsigned 64-bit arithmetic
// so any range fits. An empty range (lo >= hi) is refused without drawing.
// Returns: an Int with lo <= r < hi.
int64_t random_uniform_int(int64_t lo, int64_t hi) {
  if (!(lo < hi))
    fail("the range [lo, hi) must not be empty, got lo " + num::format_int(lo) + " and hi " + num::format_int(hi));
  const uint64_t span = static_cast<uint64_t>(hi) - static_cast<uint64_t>(lo);
  return static_cast<int64_t>(static_cast<uint64_t>(lo) + index_draw_below(span));
}

// Splits the list into s = min(k, n) consecutive strata of near-equal size (the first n mod s hold
// one item more) and picks one item uniformly from each, one draw per stratum from the process-wide
// random stream, which no seed reaches. An empty list or k = 0 answers []; a negative k is refused
// with the generic failure.
// Returns: s values, one per stratum in list order.
std::vector<double> stratified_sample(const std::vector<double>& items, int64_t k) {
  argument_checks::require_count("k", k);
  const std::size_t n = items.size();
  if (n == 0 || k < 1) return {};
  const std::size_t s = std::min(static_cast<uint64_t>(k), uint64_t{n});
  const std::size_t base = n / s;
  const std::size_t extra = n - s * base;
  std::vector<double> out;
  out.reserve(s);
  std::size_t start = 0;
  for (std::size_t t = 0; t < s; ++t) {
    const std::size_t size = base + (t < extra ? 1 : 0);
    out.push_back(items[start + index_draw_below(size)]);
    start += size;
  }
  return out;
}

const Module& module() {
  static const Module m{"random_utils", {
      fn("random_choice", &random_choice),
      fn("random_shuffle", &random_shuffle),
      fn("random_sample", &random_sample),
      fn("random_bootstrap", &random_bootstrap),
      fn("random_uniform_int", &random_uniform_int),
      fn("stratified_sample", &stratified_sample),
      fn("random_permutation", &random_permutation),
  }};
  return m;
}

}  // namespace vorn::lib::random_utils
