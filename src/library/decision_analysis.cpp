// Module decision_analysis: classical decision criteria over a payoff matrix
// (one row per alternative, one position per state of nature).
//
// Degenerate input answers a sentinel rather than failing (-1 for the
// expected-value and regret choices, 0 for the other choices, 0.0 for the
// values, an empty sweep). Criteria compare scores strictly, so the earliest
// row wins a tie and a NaN score is never chosen. Probabilities are used as
// given. Products added to running sums are one fused multiply-add each, in
// ascending index order. A matrix holding an empty row is refused by the
// criteria that read every row's first value.
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "core/bind.h"
#include "core/guard.h"
#include "core/rtmath.h"
#include "core/work_meter.h"

namespace vorn::lib::decision_analysis {

using Vec = std::vector<double>;
using Rows = std::vector<Vec>;

namespace {

constexpr double kFloor = -1e300;

double row_expected_value(const Rows& payoffs, std::size_t row, const Vec& probabilities) {
  double s = 0.0;
  for (std::size_t j = 0; j < probabilities.size(); ++j) s = rt::fma(payoffs[row][j], probabilities[j], s);
  return s;
}

bool any_row_shorter(const Rows& payoffs, std::size_t width) {
  for (const Vec& r : payoffs)
    if (r.size() < width) return true;
  return false;
}

// Smallest and largest of a row: the first value, then strictly better ones.
double row_min(const Vec& r) {
  if (r.empty()) fail("empty payoff row");
  double m = r[0];
  for (double x : r)
    if (x < m) m = x;
  return m;
}

double row_max(const Vec& r) {
  if (r.empty()) fail("empty payoff row");
  double m = r[0];
  for (double x : r)
    if (x > m) m = x;
  return m;
}

// Index of the strictly greatest score, scanning from a running best of
// -1e300; 0 when none exceeds it.
template <class Score>
int64_t best_row(const Rows& payoffs, Score score) {
  double best = kFloor;
  int64_t choice = 0;
  for (std::size_t i = 0; i < payoffs.size(); ++i) {
    const double s = score(payoffs[i]);
    if (s > best) {
      best = s;
      choice = static_cast<int64_t>(i);
    }
  }
  return choice;
}

}  // namespace

double expected_value(const Vec& values, const Vec& probabilities) {
  if (values.size() != probabilities.size() || values.empty()) return 0.0;
  double s = 0.0;
  for (std::size_t i = 0; i < values.size(); ++i) s = rt::fma(values[i], probabilities[i], s);
  return s;
}

// Constant relative risk aversion: ln x at risk aversion 1, otherwise
// e^t / (1 - eta) with t = (1 - eta) ln x held to [-20, 20]. Outcomes at or
// below 0 count as 1e-15.
double expected_utility(const Vec& outcomes, const Vec& probabilities, double risk_aversion) {
  if (outcomes.size() != probabilities.size() || outcomes.empty()) return 0.0;
  const bool log_utility = std::fabs(risk_aversion - 1.0) < 1e-12;
  const double scale = 1.0 - risk_aversion;
  double s = 0.0;
  for (std::size_t i = 0; i < outcomes.size(); ++i) {
    const double x = outcomes[i] <= 0 ? 1e-15 : outcomes[i];
    double u;
    if (log_utility) {
      u = rt::ln(x);
    } else {
      double t = scale * rt::ln(x);
      if (t < -20.0) t = -20.0;
      if (t > 20.0) t = 20.0;
      u = rt::exp(t) / scale;
    }
    s = rt::fma(u, probabilities[i], s);
  }
  return s;
}

int64_t decision_matrix_best(const Rows& payoffs, const Vec& probabilities) {
  if (payoffs.empty() || any_row_shorter(payoffs, probabilities.size())) return -1;
  int64_t best = 0;
  double best_value = row_expected_value(payoffs, 0, probabilities);
  for (std::size_t i = 1; i < payoffs.size(); ++i) {
    const double v = row_expected_value(payoffs, i, probabilities);
    if (v > best_value) {
      best_value = v;
      best = static_cast<int64_t>(i);
    }
  }
  return best;
}

int64_t minimax_regret(const Rows& payoffs) {
  if (payoffs.empty()) return -1;
  const std::size_t m = payoffs[0].size();
  if (any_row_shorter(payoffs, m)) return -1;
  Vec best(payoffs[0].begin(), payoffs[0].begin() + static_cast<std::ptrdiff_t>(m));
  for (const Vec& r : payoffs)
    for (std::size_t j = 0; j < m; ++j)
      if (r[j] > best[j]) best[j] = r[j];
  double least = 1e300;
  int64_t choice = 0;
  for (std::size_t i = 0; i < payoffs.size(); ++i) {
    double regret = 0.0;
    for (std::size_t j = 0; j < m; ++j) {
      const double d = best[j] - payoffs[i][j];
      if (d > regret) regret = d;
    }
    if (regret < least) {
      least = regret;
      choice = static_cast<int64_t>(i);
    }
  }
  return choice;
}

int64_t hurwicz_criterion(const Rows& payoffs, double alpha) {
  return best_row(payoffs, [alpha](const Vec& r) { return rt::fma(1.0 - alpha, row_min(r), alpha * row_max(r)); });
}

double value_of_perfect_info(const Rows& payoffs, const Vec& probabilities) {
  if (payoffs.empty() || any_row_shorter(payoffs, probabilities.size())) return 0.0;
  double best_ev = row_expected_value(payoffs, 0, probabilities);
  for (std::size_t i = 1; i < payoffs.size(); ++i) {
    const double v = row_expected_value(payoffs, i, probabilities);
    if (v > best_ev) best_ev = v;
  }
  if (probabilities.empty()) return 0.0;
  double perfect = 0.0;
  for (std::size_t j = 0; j < probabilities.size(); ++j) {
    double column_best = payoffs[0][j];
    for (const Vec& r : payoffs)
      if (r[j] > column_best) column_best = r[j];
    perfect = rt::fma(column_best, probabilities[j], perfect);
  }
  return perfect - best_ev;
}

// Rows [q, best row] as the probability of `state` runs from 0 to 1 in
// `steps` even steps, the other states sharing the rest equally.
Rows sensitivity_range(const Rows& payoffs, int64_t state, int64_t steps) {
  if (payoffs.empty()) return {};
  const std::size_t m = payoffs[0].size();
  if (state < 0 || static_cast<uint64_t>(state) >= m || any_row_shorter(payoffs, m) || steps <= 0) return {};
  const auto count = static_cast<uint64_t>(steps);
  guard::check_result_text(guard::least_list_text(count, guard::least_list_text(2, guard::kLeastFloatText)));
  const uint64_t work = guard::saturating_product(guard::saturating_product(count, payoffs.size() + 1), m);
  guard::charge(work, guard::kFewOps);
  Rows out;
  out.reserve(count);
  Vec probabilities(m);
  for (uint64_t k = 0; k < count; ++k) {
    const double q = steps < 2 ? 0.5 : static_cast<double>(k) / static_cast<double>(steps - 1);
    const double rest = m > 1 ? (1.0 - q) / static_cast<double>(m - 1) : 0.0;
    for (double& p : probabilities) p = rest;
    probabilities[static_cast<std::size_t>(state)] = q;
    out.push_back({q, static_cast<double>(decision_matrix_best(payoffs, probabilities))});
  }
  return out;
}

int64_t maximin(const Rows& payoffs) { return best_row(payoffs, row_min); }

int64_t maximax(const Rows& payoffs) { return best_row(payoffs, row_max); }

// The mean of a row; an empty row scores NaN and is never chosen.
int64_t laplace_criterion(const Rows& payoffs) {
  return best_row(payoffs, [](const Vec& r) {
    if (r.empty()) return std::numeric_limits<double>::quiet_NaN();
    double s = 0.0;
    for (double x : r) s += x;
    return s / static_cast<double>(r.size());
  });
}

const Module& module() {
  static const Module m{"decision_analysis",
                        {
                            fn("expected_value", &expected_value),
                            fn("expected_utility", &expected_utility),
                            fn("decision_matrix_best", &decision_matrix_best),
                            fn("minimax_regret", &minimax_regret),
                            fn("hurwicz_criterion", &hurwicz_criterion),
                            fn("value_of_perfect_info", &value_of_perfect_info),
                            fn("sensitivity_range", &sensitivity_range, int64_t{100}),
                            fn("maximin", &maximin),
                            fn("maximax", &maximax),
                            fn("laplace_criterion", &laplace_criterion),
                        }};
  return m;
}

}  // namespace vorn::lib::decision_analysis
