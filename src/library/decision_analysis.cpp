// Module decision_analysis: classical decision criteria over a payoff matrix
// (one row per alternative, one position per state of nature).
//
// Degenerate input answers a sentinel rather than failing (-1 for the
// expected-value and regret choices, 0 for the other choices, 0.0 for the
// values, an empty sweep), except where there is nothing to answer for: a
// matrix with no rows (no alternative) and paired lists of unequal length
// are refused. Criteria compare scores strictly, so the earliest
// row wins a tie and a NaN score is never chosen. Probabilities are used as
// given. Products added to running sums are one fused multiply-add each, in
// ascending index order. A matrix holding an empty row is refused by the
// criteria that read every row's first value.
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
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

// A choice needs an alternative: a payoff matrix with no row has none.
void require_rows(const Rows& payoffs) {
  if (payoffs.empty()) fail("payoffs has no rows: there is no alternative to choose");
}

// Paired lists of one value per state.
void require_paired(const Vec& a, const char* a_name, const Vec& b, const char* b_name) {
  if (a.size() != b.size())
    fail(std::string(a_name) + " has " + std::to_string(a.size()) + " values, " + b_name + " " +
         std::to_string(b.size()));
}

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

// Expected value sum value_i * p_i, probabilities used as given (not normalised). Lists of
// different lengths are refused; two empty lists answer 0.0 (a sum of nothing).
// Returns: the expected value.
double expected_value(const Vec& values, const Vec& probabilities) {
  require_paired(values, "values", probabilities, "probabilities");
  if (values.empty()) return 0.0;
  double s = 0.0;
  for (std::size_t i = 0; i < values.size(); ++i) s = rt::fma(values[i], probabilities[i], s);
  return s;
}

// Expected CRRA utility sum p_i u(x_i): u = ln x at risk aversion 1 (within 1e-12), otherwise e^t /
// (1 - eta) with t = (1 - eta) ln x held to [-20, 20]; outcomes at or below 0 count as 1e-15, and
// the runtime logarithm and exponential are used. Lists of different lengths are refused; two empty
// lists answer 0.0 (a sum of nothing).
// Returns: the expected utility.
double expected_utility(const Vec& outcomes, const Vec& probabilities, double risk_aversion) {
  require_paired(outcomes, "outcomes", probabilities, "probabilities");
  if (outcomes.empty()) return 0.0;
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

// Alternative with the highest expected payoff: payoffs hold one row per alternative and one value
// per state, weighted by the state probabilities (the first len(probabilities) values of each row);
// the earliest row wins a tie. No rows (no alternative) are refused; a row shorter than the
// probability list answers -1.
// Returns: the 0-based index of the best row, or -1.
int64_t decision_matrix_best(const Rows& payoffs, const Vec& probabilities) {
  require_rows(payoffs);
  if (any_row_shorter(payoffs, probabilities.size())) return -1;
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

// Savage's minimax-regret choice: per state the regret is the state's best payoff minus the row's,
// and the row with the smallest largest regret wins (earliest on ties). States are the first row's
// width; no rows (no alternative) are refused, and a shorter row answers -1.
// Returns: the 0-based index of the chosen row, or -1.
int64_t minimax_regret(const Rows& payoffs) {
  require_rows(payoffs);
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

// Hurwicz choice: the row with the largest alpha * max + (1 - alpha) * min of its payoffs, alpha
// the optimism coefficient; the earliest row wins a tie and a score not above -1e300 is never
// chosen. No rows (no alternative) and a row with no values are refused.
// Returns: the 0-based index of the chosen row.
int64_t hurwicz_criterion(const Rows& payoffs, double alpha) {
  require_rows(payoffs);
  return best_row(payoffs, [alpha](const Vec& r) { return rt::fma(1.0 - alpha, row_min(r), alpha * row_max(r)); });
}

// Expected value of perfect information: sum over states of p_j times the best payoff in state j,
// minus the best row's expected value. No rows (no alternative) are refused; empty probabilities
// (two sums of nothing) or a row shorter than the probability list answer 0.0.
// Returns: the EVPI, in payoff units.
double value_of_perfect_info(const Rows& payoffs, const Vec& probabilities) {
  require_rows(payoffs);
  if (any_row_shorter(payoffs, probabilities.size())) return 0.0;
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

// Sweeps the probability q of one 0-based state from 0 to 1 in `steps` even steps (100 by default;
// a single step uses q = 0.5), the other states sharing 1 - q equally, and records the best row by
// expected value (`decision_analysis.decision_matrix_best`) at each. No rows, a state outside the
// first row's width, a shorter row or steps at or below 0 answer an empty list.
// Returns: one [q, best row index] row per step, in ascending q.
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
  guard::PaidPasses paid(guard::saturating_product(payoffs.size() + 1, m * guard::kFewOps));  // reported as they run
  for (uint64_t k = 0; k < count; ++k, paid.pass()) {
    const double q = steps < 2 ? 0.5 : static_cast<double>(k) / static_cast<double>(steps - 1);
    const double rest = m > 1 ? (1.0 - q) / static_cast<double>(m - 1) : 0.0;
    for (double& p : probabilities) p = rest;
    probabilities[static_cast<std::size_t>(state)] = q;
    out.push_back({q, static_cast<double>(decision_matrix_best(payoffs, probabilities))});
  }
  return out;
}

// Wald's maximin choice: the row whose smallest payoff is largest (earliest on ties; a score not
// above -1e300 is never chosen). No rows (no alternative) and a row with no values are refused.
// Returns: the 0-based index of the chosen row.
int64_t maximin(const Rows& payoffs) {
  require_rows(payoffs);
  return best_row(payoffs, row_min);
}

// Maximax choice: the row whose largest payoff is largest (earliest on ties). No rows (no
// alternative) and a row with no values are refused.
// Returns: the 0-based index of the chosen row.
int64_t maximax(const Rows& payoffs) {
  require_rows(payoffs);
  return best_row(payoffs, row_max);
}

// Laplace choice: the row with the highest mean payoff, every state equally likely (earliest on
// ties); an empty row is never chosen. No rows (no alternative) are refused; only empty rows answer
// -1 (no row to choose).
// Returns: the 0-based index of the chosen row, or -1.
int64_t laplace_criterion(const Rows& payoffs) {
  require_rows(payoffs);
  bool any_payoff = false;
  for (const Vec& r : payoffs) any_payoff = any_payoff || !r.empty();
  if (!any_payoff) return -1;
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
