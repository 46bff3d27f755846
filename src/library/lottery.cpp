// lottery: counts, odds, expected values and payout conversions.
// Counts are Float64 products taken step by step (exact below 2^53, rounded
// above); logarithms and exponentials through the runtime's routines.
#include <cmath>
#include <cstdint>

#include "core/bind.h"
#include "core/formula.h"
#include "core/rtmath.h"

namespace vorn::lib::lottery {

using formula::quotient_unless_tiny;
using formula::tiny_divisor;

namespace {

// C(n, k) by multiply-then-divide over min(k, n - k) steps. Every step's
// factor n_i / i is at least 1, so a huge count reaches +inf within about a
// thousand steps and stays there: the loop stops once it does.
double count_combinations(int64_t n, int64_t k) {
  if (n < k || k < 0) return 0.0;
  const int64_t m = k < n - k ? k : n - k;
  if (m < 1) return 1.0;
  double c = 1.0;
  for (int64_t i = 1; i <= m; ++i) {
    c = (c * static_cast<double>(n - (i - 1))) / static_cast<double>(i);
    if (std::isinf(c)) break;
  }
  return c;
}

}  // namespace

double combinations(int64_t n, int64_t k) { return count_combinations(n, k); }

// Every factor is at least 1 and all but the last at least 2, so a long
// product overflows early; the loop stops at +inf.
double permutations(int64_t n, int64_t k) {
  if (k < 0 || k > n) return 0.0;
  double c = 1.0;
  for (int64_t i = 0; i < k; ++i) {
    c = c * static_cast<double>(n - i);
    if (std::isinf(c)) break;
  }
  return c;
}

double lottery_odds(int64_t n, int64_t k, int64_t extra) {
  return count_combinations(n, k) * static_cast<double>(extra);
}

double expected_value(double a, double b) { return a * b; }

double expected_value_net(double a, double b) { return a - b; }

// Percent of the price kept by the house.
double house_edge(double expected_return, double price) {
  return quotient_unless_tiny(price - expected_return, price, 0.0) * 100;
}

double probability_at_least_one_win(double p, int64_t n) {
  if (n < 1) return 0.0;
  const double x = rt::ln(1 - p) * static_cast<double>(n);
  return 1 - rt::exp(x);
}

// Present value of `periods` payments discounted at `rate` per period.
double annuity_vs_lump_sum(double payment, double periods, double rate) {
  if (tiny_divisor(rate)) return payment * periods;
  const double x = rt::ln(1 + rate) * -periods;
  return (payment * (1 - rt::exp(x))) / rate;
}

double tax_after_winnings(double amount, double rate1, double rate2) { return ((1 - rate1) - rate2) * amount; }

// Odds against, N to 1.
double odds_to_probability(double odds) { return 1 / (1 + odds); }

double probability_to_odds(double p) { return quotient_unless_tiny(1 - p, p, 0.0); }

double jackpot_ev_threshold(double a, double b) { return a * b; }

const Module& module() {
  static const Module m{"lottery",
                        {
                            fn("combinations", &combinations),
                            fn("permutations", &permutations),
                            fn("lottery_odds", &lottery_odds),
                            fn("expected_value", &expected_value),
                            fn("expected_value_net", &expected_value_net),
                            fn("house_edge", &house_edge),
                            fn("probability_at_least_one_win", &probability_at_least_one_win),
                            fn("annuity_vs_lump_sum", &annuity_vs_lump_sum),
                            fn("tax_after_winnings", &tax_after_winnings),
                            fn("odds_to_probability", &odds_to_probability),
                            fn("probability_to_odds", &probability_to_odds),
                            fn("jackpot_ev_threshold", &jackpot_ev_threshold),
                        }};
  return m;
}

}  // namespace vorn::lib::lottery
