// lottery: counts, odds, expected values and payout conversions.
// Counts are Float64 products taken step by step (exact below 2^53, rounded
// above); logarithms and exponentials through the runtime's routines, but
// the annuity factor, which is numeric/compound.h's.
#include <cmath>
#include <cstdint>
#include <string>

#include "core/bind.h"
#include "core/error.h"
#include "core/numtext.h"
#include "core/rtmath.h"
#include "numeric/compound.h"

namespace vorn::lib::lottery {

namespace {

// A count of numbers drawn from or drawn is not negative.
void require_counts(int64_t n, int64_t k) {
  if (n < 0) fail("n = " + num::format_int(n) + " must not be negative");
  if (k < 0) fail("k = " + num::format_int(k) + " must not be negative");
}

// A probability lies in [0, 1].
void require_probability(double p) {
  if (!(p >= 0 && p <= 1)) fail("p = " + num::format_float64(p) + " is outside [0, 1]");
}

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

// Number of ways to choose k of n items, C(n, k), by a running multiply-then-divide product in
// Float64 (exact below 2^53, rounded above). A k above n answers 0.0 (no such choice, as Python's
// math.comb); a negative n or k is refused, and so is a count that overflows the Float64 range
// (non-finite result).
// Returns: C(n, k) as a Float64.
double combinations(int64_t n, int64_t k) {
  require_counts(n, k);
  return count_combinations(n, k);
}

// Number of ordered selections of k of n items, n! / (n - k)!, as a Float64 product (exact below
// 2^53). A k above n answers 0.0 (as Python's math.perm); a negative n or k is refused, and so is
// an overflowing count (non-finite result).
// Returns: the permutation count as a Float64.
//
// Every factor is at least 1 and all but the last at least 2, so a long
// product overflows early; the loop stops at +inf.
double permutations(int64_t n, int64_t k) {
  require_counts(n, k);
  if (k > n) return 0.0;
  double c = 1.0;
  for (int64_t i = 0; i < k; ++i) {
    c = c * static_cast<double>(n - i);
    if (std::isinf(c)) break;
  }
  return c;
}

// Number of equally likely tickets in a draw of k from n numbers with an extra factor (such as the
// bonus-ball range), C(n, k) * extra; the jackpot odds are one in this many. A k above n answers
// 0.0; a negative n or k is refused.
// Returns: the number of combinations, as a Float64.
double lottery_odds(int64_t n, int64_t k, int64_t extra) {
  require_counts(n, k);
  return count_combinations(n, k) * static_cast<double>(extra);
}

// Expected value of a prize, a * b (the prize times its probability).
// Returns: the product.
double expected_value(double a, double b) { return a * b; }

// Net expected value, a - b (the expected winnings less the ticket price).
// Returns: the difference, negative for a losing bet.
double expected_value_net(double a, double b) { return a - b; }

// House edge of a game, 100 * (price - expected_return) / price: the share of the stake the
// operator keeps on average. A price at or below 0 stakes nothing and is refused.
// Returns: the edge in percent of the price.
double house_edge(double expected_return, double price) {
  if (!(price > 0)) fail("price must be positive, got " + num::format_float64(price));
  return ((price - expected_return) / price) * 100;
}

// Probability of at least one win in n independent tries each won with probability p, 1 - (1 - p)^n
// (the power as exp(n ln(1 - p))). No tries (n = 0) win nothing (0.0); a negative n, or a p outside
// [0, 1], is refused.
// Returns: the probability, in [0, 1].
double probability_at_least_one_win(double p, int64_t n) {
  require_probability(p);
  if (n < 0) fail("n must not be negative, got " + std::to_string(n));
  if (n == 0) return 0.0;
  const double x = rt::ln(1 - p) * static_cast<double>(n);
  return 1 - rt::exp(x);
}

// Present value of an annuity of periods equal payments discounted at rate per period, payment * (1
// - (1 + rate)^-periods) / rate, to compare with a lump sum: at a rate above -1 through log1p and
// expm1, accurate however small the rate. A rate of 0 answers payment * periods.
// Returns: the present value, in the payment's currency.
double annuity_vs_lump_sum(double payment, double periods, double rate) {
  if (rate == 0) return payment * periods;
  if (rate > -1) return payment * numeric::annuity_factor(rate, periods);
  const double x = rt::ln(1 + rate) * -periods;
  return (payment * (1 - rt::exp(x))) / rate;
}

// Winnings after two taxes on the gross amount, (1 - rate1 - rate2) * amount (such as federal and
// state rates as fractions).
// Returns: the net amount.
double tax_after_winnings(double amount, double rate1, double rate2) { return ((1 - rate1) - rate2) * amount; }

// Probability from odds against of N to 1, 1 / (1 + N). Unguarded: odds of -1 give a non-finite
// result, which is refused.
// Returns: the probability of winning.
double odds_to_probability(double odds) { return 1 / (1 + odds); }

// Odds against from a win probability, (1 - p) / p, as N to 1. A p of 0 never wins: the odds are
// unbounded (non_finite_result); a p outside [0, 1] is refused.
// Returns: the odds against, N.
double probability_to_odds(double p) {
  require_probability(p);
  return (1 - p) / p;
}

// Jackpot at which a ticket breaks even, a * b (such as the ticket price times the number of
// combinations).
// Returns: the product.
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
