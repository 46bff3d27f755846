// Module actuarial: interest theory, single-decrement mortality and
// insurance ratios. Powers (1 + rate)^e go through growth_power (exponent 0
// gives 1, a base of 0 gives 0 or an unbounded factor, a rate below -1 is
// refused, otherwise e^(e ln b) with the runtime's exp and ln); the annuity
// factors at a rate above -1 are numeric/compound.h's (log1p and expm1, so a
// rate near 0 keeps its digits); every other step is one floating-point
// operation in the order written.
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "core/bind.h"
#include "core/error.h"
#include "core/guard.h"
#include "core/intops.h"
#include "core/rtmath.h"
#include "core/work_meter.h"
#include "numeric/compound.h"

namespace vorn::lib::actuarial {

namespace {

// (1 + rate)^exponent for base = 1 + rate. A rate of -1 leaves nothing to grow: 0 for a positive
// exponent, an unbounded factor for a negative one.
double growth_power(double base, double exponent) {
  if (exponent == 0.0) return 1.0;
  if (base < 0.0) fail("rate must not be below -1");
  if (base == 0.0) return exponent > 0.0 ? 0.0 : std::numeric_limits<double>::infinity();
  return rt::exp(exponent * rt::ln(base));
}

// Steps of one life_expectancy_curtate term: measured 1.5 ns; kOp would let
// a refusal run 6.6 s, kFewOps refuse sums of 1 to 2 billion terms that
// settle within 3.3 s.
constexpr uint64_t kTermSteps = 2;

struct State {
  double term = 0, sum = 0;
};

// A death or payment probability outside [0, 1] would answer a number that is no probability,
// force or expectancy.
void check_probability(double p, const char* name) {
  if (!(p >= 0.0 && p <= 1.0)) fail(std::string(name) + " must lie in [0, 1]");
}

bool same(State a, State b) {
  return std::bit_cast<uint64_t>(a.term) == std::bit_cast<uint64_t>(b.term) &&
         std::bit_cast<uint64_t>(a.sum) == std::bit_cast<uint64_t>(b.sum);
}

}  // namespace

// Present value of an amount due after `periods` periods (a Float, fractions allowed) at the
// fractional rate per period: amount / (1 + rate)^periods. A rate below -1 is refused, and a rate
// of -1 over positive periods answers non_finite_result (unless periods is 0).
// Returns: the discounted value, in the amount's currency.
double present_value(double amount, double rate, double periods) {
  return amount / growth_power(1.0 + rate, periods);
}

// Accumulated value of an amount after `periods` periods at the fractional rate per period: amount
// (1 + rate)^periods; a rate of -1 answers 0.0 over positive periods and non_finite_result over
// negative ones, and a rate below -1 is refused (unless periods is 0).
// Returns: the accumulated value, in the amount's currency.
double future_value(double amount, double rate, double periods) {
  return amount * growth_power(1.0 + rate, periods);
}

// Present value of an annuity-immediate (payments at the end of each period): payment (1 - (1 +
// rate)^-periods) / rate; a zero rate answers payment * periods, a rate of -1 non_finite_result
// over positive periods, and a rate below -1 is refused.
// Returns: the present value of all payments, in the payment's currency.
double annuity_present_value(double payment, double rate, double periods) {
  if (rate == 0.0) return payment * periods;
  if (rate > -1.0) return numeric::annuity_factor(rate, periods) * payment;
  return (1.0 - growth_power(1.0 + rate, -periods)) * payment / rate;
}

// Accumulated value of an annuity-immediate at its last payment: payment ((1 + rate)^periods - 1) /
// rate; a zero rate answers payment * periods, and a rate below -1 is refused.
// Returns: the accumulated value, in the payment's currency.
double annuity_future_value(double payment, double rate, double periods) {
  if (rate == 0.0) return payment * periods;
  if (rate > -1.0) return numeric::accumulation_factor(rate, periods) * payment;
  return (growth_power(1.0 + rate, periods) - 1.0) * payment / rate;
}

// One-year survival probability p = 1 - q from the one-year death probability q. A q outside [0, 1]
// is refused: its p would be no probability.
// Returns: the survival probability, from 0 to 1.
double survival_probability(double q) {
  check_probability(q, "q");
  return 1.0 - q;
}

// Crude mortality rate: deaths over the exposure (person-years at risk); zero exposure is refused.
// Returns: the rate per unit of exposure.
double mortality_rate(double deaths, double exposure) { return deaths / exposure; }

// Constant force of mortality over a year with death probability q: mu = -ln(1 - q). A q of 1 or
// more is refused: certain death has no finite force, and 0.0 would read as none. A q below 0 is
// no probability and is refused too (its force would be negative).
// Returns: the force of mortality (per year).
double force_of_mortality(double q) {
  if (q >= 1.0) fail("q at or above 1 has no finite force of mortality");
  check_probability(q, "q");
  return -rt::ln(1.0 - q);
}

// Curtate life expectancy at `age` under a constant yearly death probability q and a limiting age:
// the sum of p^k for k = 1 .. (limiting_age - age), p = 1 - q. A limiting age at or below the age
// answers 0.0. A q outside [0, 1] is refused: it is no probability, and its sums (growing, or
// negative) are no expectancy.
// Returns: the expected number of whole years still to live.
double life_expectancy_curtate(double q, int64_t age, int64_t limiting_age) {
  check_probability(q, "q");
  const int64_t m = intops::wrap_sub(limiting_age, age);
  if (m <= 0) return 0.0;
  const auto terms = static_cast<uint64_t>(m);
  const double p = 1.0 - q;
  // Every term is 1: the sum counts exactly up to 2^53, where adding 1 no
  // longer changes it.
  if (p == 1.0) return terms <= (uint64_t{1} << 53) ? static_cast<double>(terms) : 0x1p53;
  double term = 1.0, sum = 0.0;
  State back1{term, sum}, back2{};
  // A span the budget cannot add still answers when the sum settles first.
  for (uint64_t i : guard::passes(terms, kTermSteps)) {
    back2 = back1;
    back1 = {term, sum};
    term = term * p;
    sum = sum + term;
    if (!std::isfinite(sum)) return sum;  // non-finite from here on
    // Back at the state of two steps ago: the rest alternates between the
    // last two states (a term stuck at the smallest subnormal, or a zero one).
    if (i >= 1 && same(State{term, sum}, back2)) return (terms - i - 1) % 2 == 0 ? sum : back1.sum;
  }
  return sum;
}

// Net single premium of a one-payment benefit: benefit * probability of payment * discount factor
// (such as v^n). A probability outside [0, 1] is refused.
// Returns: the premium, in the benefit's currency.
double net_single_premium(double benefit, double probability, double discount) {
  check_probability(probability, "probability");
  return benefit * probability * discount;
}

// Prospective reserve: present value of future benefits minus present value of future premiums.
// Returns: the reserve, in the inputs' currency (negative when premiums exceed benefits).
double reserve_prospective(double benefits, double premiums) { return benefits - premiums; }

// Loss ratio: incurred losses over earned premium; zero premium is refused.
// Returns: the ratio as a fraction (0.65 for 65%).
double loss_ratio(double losses, double premium) { return losses / premium; }

// Combined ratio: the loss ratio plus the expense ratio, both as fractions.
// Returns: their sum (above 1 means an underwriting loss).
double combined_ratio(double loss, double expense) { return loss + expense; }

const Module& module() {
  static const Module m{"actuarial", {
      fn("present_value", &present_value),
      fn("future_value", &future_value),
      fn("annuity_present_value", &annuity_present_value),
      fn("annuity_future_value", &annuity_future_value),
      fn("survival_probability", &survival_probability),
      fn("mortality_rate", &mortality_rate),
      fn("force_of_mortality", &force_of_mortality),
      fn("life_expectancy_curtate", &life_expectancy_curtate),
      fn("net_single_premium", &net_single_premium),
      fn("reserve_prospective", &reserve_prospective),
      fn("loss_ratio", &loss_ratio),
      fn("combined_ratio", &combined_ratio),
  }};
  return m;
}

}  // namespace vorn::lib::actuarial
