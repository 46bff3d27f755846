// Module hypothesis: rank-based test statistics (average ranks, Mann-Whitney U,
// Wilcoxon signed rank, Kruskal-Wallis H, sign counts) and the probability of
// one 2x2 table with fixed margins, as raw statistics; and the rank tests
// with their p-values (the *_test functions), as scipy.stats answers them.
//
// For the raw statistics two values tie when they differ from the first value
// of their run by less than 1e-12, and a difference of at most 1e-12 counts as
// zero. The *_test functions take ties and zeros as exactly equal values, as
// SciPy does. Lists that are ranked must not hold NaN (refused): no order is
// defined for it.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numeric>
#include <string>
#include <vector>

#include "core/bind.h"
#include "core/error.h"
#include "core/members.h"
#include "core/reply.h"
#include "core/work_meter.h"
#include "core/rtmath.h"
#include "library/hypothesis.h"
#include "numeric/log_sums.h"
#include "numeric/rank_distributions.h"
#include "numeric/ranks.h"
#include "numeric/special.h"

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

struct RankTest {
  double statistic = 0;
  double p_value = 1;
  std::string method;  // "exact" or "asymptotic"
};
VORN_RECORD(RankTest, statistic, p_value, method)

namespace {

enum class Alternative { two_sided, less, greater };

Alternative alternative_named(const std::string& name, const char* function, int position) {
  if (name == "two-sided") return Alternative::two_sided;
  if (name == "less") return Alternative::less;
  if (name == "greater") return Alternative::greater;
  static constexpr std::string_view kAlternatives[] = {"two-sided", "less", "greater"};
  refuse_invalid(std::string("hypothesis.") + function + ": unknown alternative '" + reply::quoted_text(name) +
                 "' for alternative (argument " + std::to_string(position) + ")" +
                 json::known_names_note(name, kAlternatives, "alternatives"));
}

// Average ranks with exact ties, and sum(t^3 - t) over the tie groups.
struct Ranked {
  std::vector<double> ranks;
  double tie_sum = 0;
};

Ranked rank_exact(const std::vector<double>& values) {
  guard::charge(values.size(), 2 * guard::kFormula);
  Ranked r;
  r.ranks = numeric::average_ranks_stable(values);
  std::vector<double> sorted = values;
  std::sort(sorted.begin(), sorted.end());
  for (std::size_t i = 0; i < sorted.size();) {
    std::size_t j = i + 1;
    while (j < sorted.size() && sorted[j] == sorted[i]) ++j;
    const double t = static_cast<double>(j - i);
    r.tie_sum += (t * t - 1.0) * t;
    i = j;
  }
  return r;
}

double upper_normal_tail(double z) { return 0.5 * numeric::erfc(z / 1.4142135623730951); }

// The signed-rank test of differences, zeros dropped ("wilcox"); see wilcoxon_test.
// `paired` names x and y in a refusal, else d.
RankTest signed_rank_test(const std::vector<double>& d, Alternative alt, bool paired) {
  std::vector<double> kept;
  kept.reserve(d.size());
  for (double v : d)
    if (v != 0.0) kept.push_back(v);
  if (kept.empty()) {
    const std::string head = paired ? "hypothesis.wilcoxon_test: " : "hypothesis.wilcoxon_test_1sample: ";
    if (d.empty()) refuse_invalid(head + (paired ? "x and y are empty" : "d is empty"));
    refuse_invalid(head + (paired ? "every difference x - y is zero" : "every value of d is zero") +
                   ", so no signed rank is defined");
  }
  const bool zeros = kept.size() < d.size();
  std::vector<double> magnitudes(kept.size());
  for (std::size_t i = 0; i < kept.size(); ++i) magnitudes[i] = std::fabs(kept[i]);
  const Ranked r = rank_exact(magnitudes);
  double w_plus = 0.0, w_minus = 0.0;
  for (std::size_t i = 0; i < kept.size(); ++i) (kept[i] > 0 ? w_plus : w_minus) += r.ranks[i];
  const double n = static_cast<double>(kept.size());
  const double statistic = alt == Alternative::two_sided ? std::min(w_plus, w_minus) : w_plus;
  if (!zeros && kept.size() <= 50) {
    const auto count = static_cast<int64_t>(kept.size());
    const int64_t top = count * (count + 1) / 2;
    const auto w = static_cast<int64_t>(w_plus);  // a tied half rank is truncated to a whole number
    const double at_most = numeric::signed_rank_lower_tail(count, w);
    const double at_least = numeric::signed_rank_lower_tail(count, top - w);
    double p = 0.0;
    if (alt == Alternative::less) p = at_most;
    else if (alt == Alternative::greater) p = at_least;
    else p = std::min(1.0, 2.0 * (w_plus > 0.25 * n * (n + 1.0) ? at_least : at_most));
    return {statistic, p, "exact"};
  }
  const double mean = 0.25 * n * (n + 1.0);
  const double se = std::sqrt(n * (n + 1.0) * (2.0 * n + 1.0) / 24.0 - r.tie_sum / 48.0);
  const double z = (statistic - mean) / se;
  double p = 0.0;
  if (alt == Alternative::two_sided) p = numeric::normal_sf_two_sided(z);
  else if (alt == Alternative::greater) p = upper_normal_tail(z);
  else p = numeric::normal_cdf(z);
  return {statistic, p, "asymptotic"};
}

}  // namespace

// Wilcoxon signed-rank test of the paired differences x[i] - y[i], as scipy.stats.wilcoxon(x, y)
// answers it by default: differences exactly zero are dropped (zero_method "wilcox"), no continuity
// correction, method "auto". With no zero difference and at most 50 pairs the p-value is exact, from
// the null distribution of the signed-rank sum (a tied half rank truncated to a whole number, as SciPy
// does); otherwise it is the normal approximation with the tie correction, the variance n(n + 1)(2n
// + 1)/24 - sum(t^3 - t)/48 over the n nonzero differences. alternative is "two-sided" (default),
// "less" or "greater" (the differences tend below or above zero); another name is refused. Lists of
// different lengths, empty lists, and differences all zero are refused. Within 1e-12 relative of
// SciPy's p-value (exact branch: the counts are whole numbers, exact to the last bit of their sum;
// normal branch: erfc, down to 1e-300).
// Returns: a RankTest: statistic min(W+, W-) for "two-sided", else W+ (the rank sum of the positive
// differences); p_value; method "exact" or "asymptotic".
RankTest wilcoxon_test(const std::vector<double>& x, const std::vector<double>& y, const std::string& alternative) {
  const Alternative alt = alternative_named(alternative, "wilcoxon_test", 2);
  if (x.size() != y.size())
    refuse_invalid("hypothesis.wilcoxon_test: x and y must be paired, got lengths " + std::to_string(x.size()) +
                   " and " + std::to_string(y.size()));
  std::vector<double> d(x.size());
  for (std::size_t i = 0; i < x.size(); ++i) d[i] = x[i] - y[i];
  return signed_rank_test(d, alt, true);
}

// Wilcoxon signed-rank test of one sample of differences d about zero, as scipy.stats.wilcoxon(d)
// answers it by default; the same rules, branches and accuracy as wilcoxon_test. An empty list, or
// one of zeros only, is refused.
// Returns: a RankTest: statistic min(W+, W-) for "two-sided", else W+; p_value; method "exact" or
// "asymptotic".
RankTest wilcoxon_test_1sample(const std::vector<double>& d, const std::string& alternative) {
  return signed_rank_test(d, alternative_named(alternative, "wilcoxon_test_1sample", 1), false);
}

// Mann-Whitney U test of x against y, as scipy.stats.mannwhitneyu(x, y) answers it by default
// (use_continuity True, method "auto"). When the smaller sample has at most 8 values (SciPy 1.10's
// rule, measured) and no value is repeated across both, the p-value is exact, from the null distribution of U; otherwise it is the
// normal approximation with the continuity correction 0.5 and the tie correction, the variance n1 n2
// /12 ((N + 1) - sum(t^3 - t)/(N(N - 1))). alternative is "two-sided" (default), "less" or "greater"
// (x tends below or above y); another name is refused. An empty sample is refused, and so are samples
// whose values are all the same (no spread). Within 1e-12 relative of SciPy's p-value, down to 1e-300
// in the normal branch.
// Returns: a RankTest: statistic U1, the number of pairs with x above y (a tie counts half); p_value;
// method "exact" or "asymptotic".
RankTest mann_whitney_test(const std::vector<double>& x, const std::vector<double>& y,
                           const std::string& alternative) {
  const Alternative alt = alternative_named(alternative, "mann_whitney_test", 2);
  if (x.empty() || y.empty())
    refuse_invalid(std::string("hypothesis.mann_whitney_test: ") + (x.empty() ? "x" : "y") +
                   " is empty: each sample needs at least one value");
  std::vector<double> all = x;
  all.insert(all.end(), y.begin(), y.end());
  const Ranked r = rank_exact(all);
  const double n1 = static_cast<double>(x.size()), n2 = static_cast<double>(y.size());
  const double total = n1 + n2;
  if (r.tie_sum == (total * total - 1.0) * total)
    refuse_invalid("hypothesis.mann_whitney_test: every value of x and y is the same, so U has no spread");
  const double u1 = sum_of(r.ranks, 0, x.size()) - 0.5 * n1 * (n1 + 1.0);
  const double u2 = n1 * n2 - u1;
  if (std::min(x.size(), y.size()) <= 8 && r.tie_sum == 0) {
    const auto m = static_cast<int64_t>(x.size()), n = static_cast<int64_t>(y.size());
    // P(U >= u) = P(U <= m n - u): the lower tail of the other statistic.
    double p = 0.0;
    if (alt == Alternative::greater) p = numeric::mann_whitney_lower_tail(m, n, static_cast<int64_t>(u2));
    else if (alt == Alternative::less) p = numeric::mann_whitney_lower_tail(m, n, static_cast<int64_t>(u1));
    else p = std::min(1.0, 2.0 * numeric::mann_whitney_lower_tail(m, n, static_cast<int64_t>(std::min(u1, u2))));
    return {u1, p, "exact"};
  }
  const double u = alt == Alternative::two_sided ? std::max(u1, u2) : alt == Alternative::greater ? u1 : u2;
  const double sd = std::sqrt(n1 * n2 / 12.0 * ((total + 1.0) - r.tie_sum / (total * (total - 1.0))));
  const double z = (u - 0.5 * n1 * n2 - 0.5) / sd;
  const double p = alt == Alternative::two_sided ? std::min(1.0, numeric::erfc(z / 1.4142135623730951))
                                                 : upper_normal_tail(z);
  return {u1, p, "asymptotic"};
}

// Kruskal-Wallis H test of k groups, as scipy.stats.kruskal(*groups) answers it: the values ranked
// together (exact ties averaged), H = (12/(N(N + 1)) sum R_j^2/n_j - 3(N + 1)) / (1 - sum(t^3 -
// t)/(N^3 - N)) with the tie correction, and p the chi-squared upper tail with k - 1 degrees of
// freedom, Q((k - 1)/2, H/2). Fewer than 2 groups, an empty group, and values all the same are
// refused. Within 1e-12 relative of SciPy's p-value, down to 1e-300.
// Returns: a RankTest: statistic H; p_value; method "asymptotic".
RankTest kruskal_wallis_test(const std::vector<std::vector<double>>& groups) {
  if (groups.size() < 2)
    refuse_invalid("hypothesis.kruskal_wallis_test: at least 2 groups are needed, got " +
                   std::to_string(groups.size()));
  std::vector<double> all;
  for (std::size_t g = 0; g < groups.size(); ++g) {
    if (groups[g].empty())
      refuse_invalid("hypothesis.kruskal_wallis_test: group " + std::to_string(g) + " is empty");
    all.insert(all.end(), groups[g].begin(), groups[g].end());
  }
  const Ranked r = rank_exact(all);
  const double total = static_cast<double>(all.size());
  const double ties = 1.0 - r.tie_sum / (total * total * total - total);
  if (r.tie_sum == (total * total - 1.0) * total)
    refuse_invalid("hypothesis.kruskal_wallis_test: every value in groups is the same, so H is not defined");
  double s = 0.0;
  std::size_t at = 0;
  for (const auto& g : groups) {
    const double rank_sum = sum_of(r.ranks, at, at + g.size());
    s += rank_sum * rank_sum / static_cast<double>(g.size());
    at += g.size();
  }
  const double h = (12.0 / (total * (total + 1.0)) * s - 3.0 * (total + 1.0)) / ties;
  const double df = static_cast<double>(groups.size() - 1);
  return {h, numeric::regularized_gamma_q(0.5 * df, 0.5 * std::max(h, 0.0)), "asymptotic"};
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
                            fn("kruskal_wallis_test", &kruskal_wallis_test),
                            fn("wilcoxon_test", &wilcoxon_test, std::string("two-sided")),
                            fn("wilcoxon_test_1sample", &wilcoxon_test_1sample, std::string("two-sided")),
                            fn("mann_whitney_test", &mann_whitney_test, std::string("two-sided")),
                        }};
  return m;
}

}  // namespace vorn::lib::hypothesis
