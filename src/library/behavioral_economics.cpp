// Module behavioral_economics: prospect theory, time discounting and
// decision-bias calculators. Powers of a positive base are exp(e * ln b)
// through the C library; every divisor, however small, is divided by, and a
// share of a zero total is refused.
#include <cmath>

#include "core/bind.h"
#include "core/error.h"
#include "core/formula.h"
#include "core/numtext.h"
#include "core/rtmath.h"

namespace vorn::lib::behavioral_economics {
namespace {

double power(double base, double e) { return std::exp(e * std::log(base)); }

// Gains and losses share the curvature; loss aversion scales losses only. The reference point
// itself is worth 0.
double prospect_value(double x, double alpha, double lambda) {
  if (x == 0) return 0.0;
  if (x > 0) return power(x, alpha);
  return -lambda * power(-x, alpha);
}

// p^g / (p^g + (1-p)^g)^(1/g) for p in [0, 1] and g > 0 (0 and 1 are fixed points). Where the
// powers underflow, the same quotient by logarithms: e^(g ln p - ln(p^g + (1-p)^g) / g).
double weighted_probability(double p, double gamma) {
  if (!(p >= 0 && p <= 1)) fail("probability must lie in [0, 1], got " + num::format_float64(p));
  if (gamma <= 0) fail("gamma must be positive, got " + num::format_float64(gamma));
  if (p == 0 || p == 1) return p;
  const double a = power(p, gamma);
  const double b = power(1 - p, gamma);
  const double s = a + b;
  const double d = formula::tiny_divisor(s) ? 0.0 : power(s, 1 / gamma);
  if (!formula::tiny_divisor(d)) return a / d;
  const double la = gamma * std::log(p), lb = gamma * std::log(1 - p);
  const double hi = la > lb ? la : lb, lo = la > lb ? lb : la;
  const double ls = hi + std::log1p(std::exp(lo - hi));
  return std::exp(la - ls / gamma);
}

double beta_delta_discount(double amount, double beta, double delta, double delay) {
  if (delay < 0) fail("delay must not be negative, got " + num::format_float64(delay));
  if (delta < 0) fail("delta must not be negative, got " + num::format_float64(delta));
  if (delay == 0) return amount;
  if (delta == 0) return 0.0;
  return amount * (beta * power(delta, delay));
}

}  // namespace

// Prospect-theory value of an outcome relative to the reference point (Tversky-Kahneman form with
// one curvature): x^alpha for gains, -lambda (-x)^alpha for losses, lambda the loss aversion. An
// outcome of 0 (the reference point) answers 0.0.
// Returns: the subjective value.
double prospect_theory_value(double outcome, double alpha, double loss_aversion) {
  return prospect_value(outcome, alpha, loss_aversion);
}

// Tversky-Kahneman probability weighting w(p) = p^g / (p^g + (1 - p)^g)^(1/g): w(0) = 0 and
// w(1) = 1; where the powers underflow the quotient is taken by logarithms. A p outside [0, 1] or
// a gamma at or below 0 is refused.
// Returns: the decision weight, in [0, 1].
double probability_weighting(double probability, double gamma) { return weighted_probability(probability, gamma); }

// Hyperbolic discounting (Mazur): amount / (1 + k delay). A zero denominator is refused.
// Returns: the present value, in the amount's unit.
//
// The denominator 1 + k t in one rounding: 1 + (-0.1)(10) is not exactly 0.
double hyperbolic_discount(double amount, double k, double delay) { return amount / rt::fma(k, delay, 1.0); }

// Quasi-hyperbolic (beta-delta) discounting: amount beta delta^delay for a delay above 0; a delay
// of 0 answers the amount undiscounted, and delta = 0 answers 0.0. A negative delay or delta is
// refused.
// Returns: the present value, in the amount's unit.
double quasi_hyperbolic_discount(double amount, double beta, double delta, double delay) {
  return beta_delta_discount(amount, beta, delta, delay);
}

// Anchoring-and-adjustment estimate: the anchor moved by a fraction of the gap to the evidence,
// anchor + weight * gap (weight below 1 is insufficient adjustment).
// Returns: the estimate, in the anchor's unit.
double anchoring_adjusted_estimate(double anchor, double adjustment_weight, double evidence_gap) {
  return rt::fma(adjustment_weight, evidence_gap, anchor);
}

// Endowment-effect ratio: willingness to accept over willingness to pay. A zero WTP answers
// non_finite_result.
// Returns: WTA / WTP (above 1 shows the effect).
double endowment_effect_wta_wtp_ratio(double wta, double wtp) { return wta / wtp; }

// Loss aversion coefficient: the magnitude of a loss over the gain that offsets it, |loss| / gain.
// A zero gain answers non_finite_result.
// Returns: the coefficient (about 2 in typical studies).
//
// The divisor keeps its sign.
double loss_aversion_coefficient(double loss, double gain) { return std::fabs(loss) / gain; }

// Total of two mental accounts, integrated: amount_a + amount_b.
// Returns: the sum.
double mental_accounting_total(double amount_a, double amount_b) { return amount_a + amount_b; }

// Status quo bias as the value premium of the status quo over the alternative.
// Returns: status_quo_value - alternative_value.
double status_quo_bias(double status_quo_value, double alternative_value) {
  return status_quo_value - alternative_value;
}

// Share of the total cost that is already sunk: sunk / total. A zero total is refused.
// Returns: the ratio as a fraction.
double sunk_cost_ratio(double sunk_cost, double total_cost) {
  if (total_cost == 0) fail("total_cost must not be zero");
  return sunk_cost / total_cost;
}

// Offer as a percentage of the total in an ultimatum game (compared with the usual rejection
// threshold of about 20-30%). A zero total is refused.
// Returns: the offer share in percent.
double fairness_ultimatum_threshold(double offer, double total) {
  if (total == 0) fail("total must not be zero");
  return offer / total * 100;
}

// Effect of a nudge: treated rate minus control rate (an absolute difference).
// Returns: the difference, in the rates' unit.
double nudge_effectiveness(double treated_rate, double control_rate) { return treated_rate - control_rate; }

const Module& module() {
  static const Module m{"behavioral_economics", {
      fn("prospect_theory_value", &prospect_theory_value),
      fn("probability_weighting", &probability_weighting),
      fn("hyperbolic_discount", &hyperbolic_discount),
      fn("quasi_hyperbolic_discount", &quasi_hyperbolic_discount),
      fn("anchoring_adjusted_estimate", &anchoring_adjusted_estimate),
      fn("endowment_effect_wta_wtp_ratio", &endowment_effect_wta_wtp_ratio),
      fn("loss_aversion_coefficient", &loss_aversion_coefficient),
      fn("mental_accounting_total", &mental_accounting_total),
      fn("status_quo_bias", &status_quo_bias),
      fn("sunk_cost_ratio", &sunk_cost_ratio),
      fn("fairness_ultimatum_threshold", &fairness_ultimatum_threshold),
      fn("nudge_effectiveness", &nudge_effectiveness),
  }};
  return m;
}

}  // namespace vorn::lib::behavioral_economics
