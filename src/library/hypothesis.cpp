// Module hypothesis: rank-based test statistics (average ranks, Mann-Whitney U,
// Wilcoxon signed rank, Kruskal-Wallis H, sign counts) and the probability of
// one 2x2 table with fixed margins. Raw statistics only, no p-values.
//
// Two values tie when they differ from the first value of their run by less
// than 1e-12; a difference of at most 1e-12 counts as zero. Lists that are
// ranked must not hold NaN (refused): no order is defined for it.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numeric>
#include <string>
#include <vector>

#include "core/bind.h"
#include "core/error.h"
#include "core/work_meter.h"
#include "core/rtmath.h"
#include "library/hypothesis.h"
#include "numeric/log_sums.h"
#include "numeric/ranks.h"

namespace vorn::lib::hypothesis {

namespace {

constexpr double kTie = 1e-12;

double sum_of(const std::vector<double>& v, std::size_t from, std::size_t to) {
  double s = 0.0;
  for (std::size_t i = from; i < to; ++i) s += v[i];
  return s;
}

}  // namespace

// Ranks of `values` from 1 (smallest) in the input order, tied values sharing the mean of their
// ranks; values within 1e-12 of the first value of their run count as tied. An empty list answers an
// empty list; a NaN is refused with the generic failure.
// Returns: one rank per value, in the order of `values` (1-based, ties averaged, so possibly x.5).
std::vector<double> rank_data(const std::vector<double>& values) {
  if (values.empty()) return {};
  for (double v : values)
    if (std::isnan(v)) fail("rank_data: NaN cannot be ranked");
  // A radix order and the ranks along it: its passes, paid before they run.
  guard::charge(values.size(), guard::kFormula);
  return numeric::average_ranks_within(values, kTie);
}

// Mann-Whitney U statistic of `sample1` against `sample2` (ranks over both samples pooled, ties
// averaged) and its normal-approximation z, without tie or continuity correction; no p-value. An
// empty sample answers [0, 0].
// Returns: [U, z]: U the rank sum of sample1 minus n1*(n1 + 1)/2, z = (U - n1*n2/2) / sqrt(n1*n2*(n1
// + n2 + 1)/12) (0 when that spread is 0).
std::vector<double> mann_whitney_u(const std::vector<double>& sample1, const std::vector<double>& sample2) {
  if (sample1.empty() || sample2.empty()) return {0.0, 0.0};
  std::vector<double> all = sample1;
  all.insert(all.end(), sample2.begin(), sample2.end());
  const std::vector<double> ranks = rank_data(all);
  const double n1 = static_cast<double>(sample1.size());
  const double n2 = static_cast<double>(sample2.size());
  const double r1 = sum_of(ranks, 0, sample1.size());
  const double u = r1 - 0.5 * (n1 + 1.0) * n1;
  const double sigma = std::sqrt(n1 * n2 * (n1 + n2 + 1.0) / 12.0);
  const double z = sigma > 1e-15 ? (u - 0.5 * n1 * n2) / sigma : 0.0;
  return {u, z};
}

// Wilcoxon signed-rank statistic of the paired differences sample1[i] - sample2[i] over the shorter
// length, differences within 1e-12 of zero dropped, with its normal-approximation z (no tie or
// continuity correction); no p-value. No pairs, or only zero differences, answer [0, 0].
// Returns: [W+, z]: W+ the sum of the ranks of |d| over the positive differences, z = (W+ - n(n +
// 1)/4) / sqrt(n(n + 1)(2n + 1)/24) with n the kept pairs.
std::vector<double> wilcoxon_signed_rank(const std::vector<double>& sample1, const std::vector<double>& sample2) {
  const std::size_t m = std::min(sample1.size(), sample2.size());
  if (m < 1) return {0.0, 0.0};
  std::vector<double> kept;
  for (std::size_t i = 0; i < m; ++i) {
    const double d = sample1[i] - sample2[i];
    if (std::fabs(d) > kTie) kept.push_back(d);  // a NaN difference is dropped here
  }
  if (kept.empty()) return {0.0, 0.0};
  std::vector<double> magnitudes(kept.size());
  for (std::size_t i = 0; i < kept.size(); ++i) magnitudes[i] = std::fabs(kept[i]);
  const std::vector<double> ranks = rank_data(magnitudes);
  double w = 0.0;
  for (std::size_t i = 0; i < kept.size(); ++i)
    if (kept[i] > 0) w += ranks[i];
  const double n = static_cast<double>(kept.size());
  const double sigma = std::sqrt(n * (n + 1.0) * (2.0 * n + 1.0) / 24.0);
  const double z = sigma > 1e-15 ? (w - 0.25 * n * (n + 1.0)) / sigma : 0.0;
  return {w, z};
}

// Kruskal-Wallis H statistic of k groups ranked together (ties averaged, no tie correction), with
// its degrees of freedom k - 1 for a chi-squared reading; no p-value. Fewer than 2 groups or no values
// at all answer [0, 0]; an empty group adds nothing to H but still counts in k.
// Returns: [H, k - 1]: H = 12/(N(N + 1)) * sum of R_j^2/n_j - 3(N + 1) over the groups, then the
// degrees of freedom.
std::vector<double> kruskal_wallis(const std::vector<std::vector<double>>& groups) {
  const std::size_t k = groups.size();
  if (k < 2) return {0.0, 0.0};
  std::vector<double> all;
  for (const auto& g : groups) all.insert(all.end(), g.begin(), g.end());
  if (all.empty()) return {0.0, 0.0};
  const std::vector<double> ranks = rank_data(all);
  const double total = static_cast<double>(all.size());
  double s = 0.0;
  std::size_t at = 0;
  for (const auto& g : groups) {
    if (!g.empty()) {
      const double r = sum_of(ranks, at, at + g.size());
      s += r * r / static_cast<double>(g.size());
    }
    at += g.size();
  }
  const double h = rt::fma(s, 12.0 / ((total + 1.0) * total), -3.0 * (total + 1.0));
  return {h, static_cast<double>(k - 1)};
}

// Hypergeometric probability of exactly the observed 2x2 table [[a, b], [c, d]] given its row and
// column totals, the term Fisher's exact test sums; it is not a p-value (summing the tables as or less
// likely is left to the caller). Computed from sums of logarithms (about 9 correct digits); a
// negative count is no table and is refused, and the work grows with a + b + c + d, charged to the
// call's budget.
// Returns: the probability of the observed table, in [0, 1].
double fisher_exact_2x2(int64_t a, int64_t b, int64_t c, int64_t d) {
  const int64_t cells[4] = {a, b, c, d};
  const char* const names[4] = {"a", "b", "c", "d"};
  for (int i = 0; i < 4; ++i) {
    if (cells[i] < 0) fail(std::string("count ") + names[i] + " must not be negative, got " + std::to_string(cells[i]));
  }
  const uint64_t ua = static_cast<uint64_t>(a), ub = static_cast<uint64_t>(b);
  const uint64_t uc = static_cast<uint64_t>(c), ud = static_cast<uint64_t>(d);
  uint64_t n = 0;
  if (__builtin_add_overflow(ua, ub, &n) || __builtin_add_overflow(n, uc, &n) || __builtin_add_overflow(n, ud, &n))
    fail("fisher_exact_2x2: table too large");
  // The logarithms of i = 2..n are summed once, four taken at a time, so
  // the work is n terms of a dependent add and a quarter of a lane ln
  // (1.05 ns measured, the time of about two steps), paid up front.
  guard::charge(n, 2 * guard::kOp);
  // ln m! for every m needed, each the sum of ln i over i = 2..m in increasing
  // i: one running sum read off at each m, smallest first. The run goes in
  // pieces of whole blocks of four (the same terms in the same order), each
  // reported as it ends so that the CPU backstop looks while it runs.
  constexpr uint64_t kPiece = uint64_t{1} << 15;
  const uint64_t need[9] = {ua + ub, ua, ub, uc + ud, uc, ud, n, ua + uc, ub + ud};
  int order[9];
  std::iota(order, order + 9, 0);
  std::sort(order, order + 9, [&](int x, int y) { return need[x] < need[y]; });
  double lnf[9] = {};
  double running = 0.0;
  uint64_t done = 1;
  for (int q : order) {
    while (need[q] > done) {
      const uint64_t to = need[q] - done > kPiece ? done + kPiece : need[q];
      running = numeric::add_ln_run(running, done, to);
      guard::settle_paid(2 * (to - done) * guard::kOp);
      done = to;
    }
    lnf[q] = need[q] >= 2 ? running : 0.0;
  }
  const double ln_row1 = lnf[0] - lnf[1] - lnf[2];
  const double ln_row2 = lnf[3] - lnf[4] - lnf[5];
  const double ln_col = lnf[6] - lnf[7] - lnf[8];
  return rt::exp(ln_row1 + ln_row2 - ln_col);
}

// Counts for a sign test of `values` against the median `mu` (default 0): how many lie above, below
// and within 1e-12 of it; no p-value. An empty list answers [0, 0, 0].
// Returns: [above, below, ties], counts as Float64.
std::vector<double> sign_test(const std::vector<double>& values, double mu) {
  // Whole counts and no branch, so that the loop runs on vector lanes; a NaN
  // is in neither count and so among the ties.
  uint64_t plus = 0, minus = 0;
  for (double v : values) {
    const double t = v - mu;
    plus += t > kTie ? 1 : 0;
    minus += t < -kTie ? 1 : 0;
  }
  const uint64_t ties = values.size() - plus - minus;
  return {static_cast<double>(plus), static_cast<double>(minus), static_cast<double>(ties)};
}

const Module& module() {
  static const Module m{"hypothesis",
                        {
                            fn("rank_data", &rank_data),
                            fn("mann_whitney_u", &mann_whitney_u),
                            fn("wilcoxon_signed_rank", &wilcoxon_signed_rank),
                            fn("kruskal_wallis", &kruskal_wallis),
                            fn("fisher_exact_2x2", &fisher_exact_2x2),
                            fn("sign_test", &sign_test, 0.0),
                        }};
  return m;
}

}  // namespace vorn::lib::hypothesis
