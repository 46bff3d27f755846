// Module automl: successive-halving and Hyperband schedules in integer
// budgets, top-k promotion, and a seeded Latin-hypercube design.
//
// Budgets and counts are products of powers of eta; a product that would
// leave the Int range is the generic failure, never a wrapped value. The
// Latin hypercube runs on its own xorshift64 stream (numeric/xorshift64.h),
// so equal arguments give equal designs and seeds s and -s the same.
#include <algorithm>
#include <cstdint>
#include <numeric>
#include <vector>

#include "core/argument_checks.h"
#include "core/bind.h"
#include "core/error.h"
#include "core/guard.h"
#include "core/intops.h"
#include "core/work_meter.h"
#include "numeric/xorshift64.h"

namespace vorn::lib::automl {

struct HalvingRound {
  int64_t num_configs = 0;
  int64_t budget = 0;
};
VORN_RECORD(HalvingRound, num_configs, budget)

struct Bracket {
  int64_t s = 0;
  int64_t num_configs = 0;
  int64_t budget = 0;
  std::vector<HalvingRound> rounds;
};
VORN_RECORD(Bracket, s, num_configs, budget, rounds)

using intops::checked_add, intops::checked_mul;

// Successive-halving schedule: start with num_configs configurations at min_budget each; each round
// keeps floor(n / eta) of them and multiplies the budget by eta, until fewer than eta remain (that
// round is the last). num_configs of 0, a min_budget below 1 or an eta below 2 answers []; a
// negative num_configs, or a budget past the Int range, is refused.
// Returns: the rounds in order, each a record of num_configs (configurations run) and budget
// (budget per configuration).
std::vector<HalvingRound> successive_halving_schedule(int64_t num_configs, int64_t min_budget, int64_t eta) {
  argument_checks::require_count("num_configs", num_configs);
  std::vector<HalvingRound> rounds;
  if (min_budget < 1 || num_configs < 1 || eta < 2) return rounds;
  int64_t n = num_configs, r = min_budget;
  for (;;) {
    rounds.push_back({n, r});
    if (n < eta) break;
    r = checked_mul(r, eta);
    n /= eta;
  }
  return rounds;
}

// Hyperband brackets for a maximum budget: s_max = floor(log_eta max_budget), and for s = s_max
// down to 0 a bracket of ceil((s_max + 1) eta^s / (s + 1)) configurations at budget max_budget /
// eta^s, with its successive-halving rounds. max_budget below 1 or eta below 2 answers [].
// Returns: the brackets from s = s_max down to 0, each a record: s, num_configs, budget (starting
// budget) and rounds (for j = 0..s, num_configs max(1, n / eta^j) at budget budget eta^j).
std::vector<Bracket> hyperband_brackets(int64_t max_budget, int64_t eta) {
  std::vector<Bracket> brackets;
  if (max_budget < 1 || eta < 2) return brackets;
  // s_max: the largest s with eta^s <= max_budget, tested before multiplying.
  int64_t s_max = 0;
  for (int64_t p = 1; p <= max_budget / eta; p *= eta) ++s_max;
  std::vector<int64_t> power(static_cast<std::size_t>(s_max) + 1, 1);
  for (std::size_t j = 1; j < power.size(); ++j) power[j] = power[j - 1] * eta;
  for (int64_t s = s_max; s >= 0; --s) {
    const int64_t top = power[static_cast<std::size_t>(s)];
    Bracket b;
    b.s = s;
    b.num_configs = checked_add(s, checked_mul(s_max + 1, top)) / (s + 1);
    b.budget = max_budget / top;
    for (int64_t j = 0; j <= s; ++j) {
      const int64_t pj = power[static_cast<std::size_t>(j)];
      b.rounds.push_back({std::max<int64_t>(1, b.num_configs / pj), b.budget * pj});  // budget * eta^j <= max_budget
    }
    brackets.push_back(std::move(b));
  }
  return brackets;
}

// Indices of the k highest scores, for promoting configurations to the next round; equal scores
// keep ascending index order. An empty list or k of 0 answers []; a negative k is refused.
// Returns: up to k 0-based indices, highest score first.
//
// Descending score, equal scores in ascending index order: the order of repeated first-maximum
// scans, by one stable sort.
std::vector<int64_t> promote_top_k(const std::vector<double>& scores, int64_t k) {
  argument_checks::require_count("k", k);
  if (scores.empty() || k < 1) return {};
  std::vector<int64_t> order(scores.size());
  std::iota(order.begin(), order.end(), int64_t{0});
  guard::PaidComparisons comparisons(guard::kOp);  // uncharged: the comparisons only let the clock be read
  std::stable_sort(order.begin(), order.end(), comparisons.less_than([&](int64_t a, int64_t b) {
    return scores[static_cast<std::size_t>(a)] > scores[static_cast<std::size_t>(b)];
  }));
  if (static_cast<uint64_t>(k) < order.size()) order.resize(static_cast<std::size_t>(k));
  return order;
}

// A Latin-hypercube design of n_samples points in the unit cube of n_dims dimensions: in each
// dimension every one of the n_samples equal strata holds exactly one point, placed uniformly
// inside it. Draws from its own xorshift64 stream seeded by seed, so equal arguments give equal
// designs (seeds s and -s agree). A count of 0 answers []; a negative count, or a design that could
// not fit one reply, is refused.
// Returns: n_samples rows of n_dims coordinates in [0, 1).
std::vector<std::vector<double>> random_search_configs(int64_t n_samples, int64_t n_dims, int64_t seed) {
  argument_checks::require_count("n_samples", n_samples);
  argument_checks::require_count("n_dims", n_dims);
  if (n_samples < 1 || n_dims < 1) return {};
  // Rows of "0.0" at least on the wire, and one small vector each here.
  const auto rows = static_cast<uint64_t>(n_samples), cols = static_cast<uint64_t>(n_dims);
  guard::check_result_text(guard::least_list_text(rows, guard::least_list_text(cols, guard::kLeastFloatText)));
  guard::check_allocation(rows, cols * sizeof(double) + sizeof(std::vector<double>) + 16);
  guard::charge(rows, cols, guard::kFormula);  // two draws, a remainder, a swap and a store a cell
  const auto n = static_cast<std::size_t>(n_samples), dims = static_cast<std::size_t>(n_dims);
  std::vector<std::vector<double>> table(n, std::vector<double>(dims, 0.0));
  std::vector<std::size_t> perm(n);
  uint64_t x = numeric::xorshift64::seeded(seed);
  guard::PaidPasses paid(guard::kFormula / 2);  // the cells report as they run, so the CPU backstop looks
  for (std::size_t d = 0; d < dims; ++d) {
    std::iota(perm.begin(), perm.end(), std::size_t{0});
    for (std::size_t i = n - 1; i >= 1; --i) {
      x = numeric::xorshift64::step(x);
      std::swap(perm[i], perm[static_cast<std::size_t>(x % (uint64_t{i} + 1))]);
      paid.pass();
    }
    for (std::size_t p = 0; p < n; ++p) {
      paid.pass();
      x = numeric::xorshift64::step(x);
      const double u = static_cast<double>(x >> 11) * 0x1p-53;
      table[p][d] = (static_cast<double>(perm[p]) + u) / static_cast<double>(n_samples);
    }
  }
  return table;
}

const Module& module() {
  static const Module m{"automl",
                        {
                            fn("successive_halving_schedule", &successive_halving_schedule),
                            fn("hyperband_brackets", &hyperband_brackets),
                            fn("promote_top_k", &promote_top_k),
                            fn("random_search_configs", &random_search_configs),
                        }};
  return m;
}

}  // namespace vorn::lib::automl
