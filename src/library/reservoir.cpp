// Module reservoir: reservoir, weighted, systematic and bootstrap samples of
// a Float64 list, and random index subsets, every draw taken from the
// process-wide random state (core/random_state.h), which this module never
// seeds. That state is a Philox stream shared by every caller of the worker
// and starts from key 0 in each new process: it is not for secrets.
//
// Invariants:
//   - A uniform draw takes two words; an index draw below m is one uniform
//     (library/random_utils.h). Draw counts are part of the contract:
//     reservoir_sample takes n - k draws for 0 <= k < n and none otherwise
//     (a negative k or n is refused before any draw); the weighted sample n when 1 <= k < n and
//     the weights match; the index subsets and sampling without replacement
//     min(k, n) when at least 1; the bootstrap n; the systematic sample one
//     when k < n; sampling with replacement k for a non-empty list.
//   - Weighted keys are ln(max(u, 1e-15)) / max(w, 1e-15) with the runtime's
//     ln; a larger key is better and ties keep the lower slot.
//   - Result sizes from the request (and the index pool) are checked before
//     allocating or drawing, and count against a budget of 2^32 steps.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include "core/argument_checks.h"
#include "core/bind.h"
#include "core/error.h"
#include "core/random_state.h"
#include "core/rtmath.h"
#include "core/work_meter.h"
#include "library/random_utils.h"

namespace vorn::lib::reservoir {

namespace {

using random_utils::index_draw_below;

constexpr double kFloor = 1e-15;
using random_utils::check_sample_list;

double weighted_key(double weight) {
  const double u = random::random_uniform();
  return rt::ln(rt::max(u, kFloor)) / rt::max(weight, kFloor);
}

// The slot with the smallest key; ties keep the lowest slot.
std::size_t smallest_slot(const std::vector<double>& keys) {
  std::size_t best = 0;
  for (std::size_t i = 1; i < keys.size(); ++i)
    if (keys[i] < keys[best]) best = i;
  return best;
}

// The first m entries of a partial Fisher-Yates shuffle of the pool, its m
// draws paid by the caller before it begins (a draw and a swap each, which
// report as they run).
template <typename T>
std::vector<T> partial_shuffle(std::vector<T> pool, std::size_t m) {
  const std::size_t n = pool.size();
  guard::PaidPasses swapped(guard::kFormula);
  for (std::size_t h = 0; h < m; ++h, swapped.pass()) {
    const std::size_t r = h + index_draw_below(n - h);
    std::swap(pool[h], pool[r]);
  }
  pool.resize(m);
  return pool;
}

}  // namespace

// A uniform sample of k items by reservoir sampling (Algorithm R: the first k items fill the
// reservoir, item j then replaces a random slot with probability k / (j + 1)), drawing from the
// process-wide random stream, which no seed reaches (n - k draws). k >= n answers the list
// unchanged without drawing and a negative k is refused with the generic failure.
// Returns: k sampled values in reservoir-slot order.
//
// Algorithm R.
std::vector<double> reservoir_sample(const std::vector<double>& items, int64_t k) {
  argument_checks::require_count("k", k);
  const std::size_t n = items.size();
  if (static_cast<uint64_t>(k) >= n) return items;
  const auto kk = static_cast<std::size_t>(k);
  std::vector<double> out(items.begin(), items.begin() + static_cast<std::ptrdiff_t>(kk));
  for (std::size_t j = kk; j < n; ++j) {
    const uint64_t r = index_draw_below(j + 1);
    if (r < kk) out[r] = items[j];
  }
  return out;
}

// A weighted sample of k items without replacement by weighted reservoir sampling
// (Efraimidis-Spirakis, keys ln(u) / w with u and w floored at 1e-15; the k largest keys are kept,
// ties keeping the lower slot), one draw per item from the process-wide random stream, which no
// seed reaches. k = 0 or a weight list of another length answers [] and a negative k is refused
// with the generic failure; k >= n answers the list unchanged.
// Returns: k sampled values in reservoir-slot order.
std::vector<double> weighted_reservoir_sample(const std::vector<double>& items, const std::vector<double>& weights,
                                              int64_t k) {
  argument_checks::require_count("k", k);
  const std::size_t n = items.size();
  if (k < 1 || weights.size() != n) return {};
  if (static_cast<uint64_t>(k) >= n) return items;
  const auto kk = static_cast<std::size_t>(k);
  std::vector<double> out(items.begin(), items.begin() + static_cast<std::ptrdiff_t>(kk));
  std::vector<double> keys(kk);
  for (std::size_t i = 0; i < kk; ++i) keys[i] = weighted_key(weights[i]);
  std::size_t low = smallest_slot(keys);
  for (std::size_t i = kk; i < n; ++i) {
    const double key = weighted_key(weights[i]);
    if (key > keys[low]) {
      out[low] = items[i];
      keys[low] = key;
      guard::charge(kk, guard::kOp);  // the scan for the new smallest key
      low = smallest_slot(keys);
    }
  }
  return out;
}

// A random subset of min(k, n) distinct indices from 0 .. n - 1, by a partial Fisher-Yates shuffle
// on the process-wide random stream (no seed reaches it). n = 0 or k = 0 answers []; a negative n
// or k, and a pool or result past the call's limits, are refused (the generic failure).
// Returns: the 0-based indices in the order drawn.
std::vector<int64_t> reservoir_sample_indices(int64_t n, int64_t k) {
  argument_checks::require_count("n", n);
  argument_checks::require_count("k", k);
  if (n < 1 || k < 1) return {};
  const auto m = static_cast<std::size_t>(std::min(k, n));
  check_sample_list(static_cast<uint64_t>(n), 0);  // the pool
  check_sample_list(m, 2);
  // The pool, bounded by its allocation, not by the budget: each index
  // reports as it is written, so that the CPU backstop looks along a pool
  // of a hundred million.
  std::vector<int64_t> pool;
  pool.reserve(static_cast<std::size_t>(n));
  guard::PaidPasses filled(guard::kOp);
  for (int64_t i = 0; i < n; ++i, filled.pass()) pool.push_back(i);
  return partial_shuffle(std::move(pool), m);
}

// A bootstrap resample: n items drawn with replacement from the n given, one uniform index draw
// each from the process-wide random stream, which no seed reaches. An empty list answers [].
// Returns: n values in draw order.
std::vector<double> bootstrap_sample(const std::vector<double>& items) {
  std::vector<double> out(items.size());
  for (double& v : out) v = items[index_draw_below(items.size())];
  return out;
}

// A systematic sample of k items: evenly spaced picks at positions trunc(start + i n / k), from one
// random start in [0, n / k) drawn from the process-wide random stream (no seed reaches it). k >= n
// answers the list unchanged without drawing; k = 0 answers [] (after one draw) and a negative k
// is refused with the generic failure (before any draw).
// Returns: k values in list order.
//
// Evenly spaced picks from a random start; the draw comes before k = 0 is
// answered.
std::vector<double> systematic_sample(const std::vector<double>& items, int64_t k) {
  argument_checks::require_count("k", k);
  const std::size_t n = items.size();
  if (static_cast<uint64_t>(k) >= n) return items;
  const double u = random::random_uniform();
  if (k == 0) return {};
  const double step = static_cast<double>(n) / static_cast<double>(k);
  const double start = step * u;
  std::vector<double> out(static_cast<std::size_t>(k));
  for (std::size_t i = 0; i < out.size(); ++i) {
    const double at = std::trunc(rt::fma(step, static_cast<double>(i), start));
    std::size_t index = 0;
    if (at >= static_cast<double>(n)) index = n - 1;
    else if (at > 0) index = static_cast<std::size_t>(at);
    out[i] = items[index];
  }
  return out;
}

// Draws k items with replacement, one uniform index draw each from the process-wide random stream,
// which no seed reaches. k = 0 answers [] (no draws); a negative k, drawing from an empty list, or
// a k past the call's limits, is refused (the generic failure).
// Returns: k values in draw order.
std::vector<double> sample_with_replacement(const std::vector<double>& items, int64_t k) {
  argument_checks::require_count("k", k);
  if (k < 1) return {};
  if (items.empty()) fail("items must not be empty to draw from");
  check_sample_list(static_cast<uint64_t>(k), 4);
  std::vector<double> out(static_cast<std::size_t>(k));
  for (double& v : out) v = items[index_draw_below(items.size())];
  return out;
}

// Draws min(k, n) distinct items (by position) without replacement, by a partial Fisher-Yates
// shuffle of a copy on the process-wide random stream, which no seed reaches. k = 0 or an empty
// list answers []; a negative k is refused with the generic failure.
// Returns: the sampled values in the order drawn.
std::vector<double> sample_without_replacement(const std::vector<double>& items, int64_t k) {
  argument_checks::require_count("k", k);
  if (k < 1 || items.empty()) return {};
  const std::size_t m = std::min(static_cast<uint64_t>(k), uint64_t{items.size()});
  guard::charge(m, guard::kFormula);
  return partial_shuffle(items, m);
}

const Module& module() {
  static const Module m{"reservoir", {
      fn("reservoir_sample", &reservoir_sample),
      fn("weighted_reservoir_sample", &weighted_reservoir_sample),
      fn("reservoir_sample_indices", &reservoir_sample_indices),
      fn("bootstrap_sample", &bootstrap_sample),
      fn("systematic_sample", &systematic_sample),
      fn("sample_with_replacement", &sample_with_replacement),
      fn("sample_without_replacement", &sample_without_replacement),
  }};
  return m;
}

}  // namespace vorn::lib::reservoir
