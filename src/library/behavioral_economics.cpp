// Module behavioral_economics: prospect theory, time discounting and
// decision-bias calculators. Powers of a positive base are exp(e * ln b)
// through the C library; a small divisor (|x| < 1e-30) answers 0.
#include <cmath>

#include "core/bind.h"
#include "core/formula.h"
#include "core/rtmath.h"

namespace vorn::lib::behavioral_economics {
namespace {

double power(double base, double e) { return std::exp(e * std::log(base)); }

// Gains and losses share the curvature; loss aversion scales losses only.
double prospect_value(double x, double alpha, double lambda) {
  if (x >= 0) return x < 1e-30 ? 0.0 : power(x, alpha);
  return -x < 1e-30 ? 0.0 : -lambda * power(-x, alpha);
}

// p^g / (p^g + (1-p)^g)^(1/g), falling back to p clamped to [0, 1].
double weighted_probability(double p, double gamma) {
  const double fallback = p <= 0 ? 0.0 : rt::min(1.0, p);
  if (p <= 0 || p >= 1 || gamma <= 0) return fallback;
  const double a = power(p, gamma);
  const double b = power(1 - p, gamma);
  const double s = a + b;
  if (formula::tiny_divisor(s)) return p;
  const double d = power(s, 1 / gamma);
  if (formula::tiny_divisor(d)) return p;
  return a / d;
}

double beta_delta_discount(double amount, double beta, double delta, double delay) {
  if (delay <= 0) return amount;
  if (delta <= 0) return 0.0;
  return amount * (beta * power(delta, delay));
}

}  // namespace

// Prospect-theory value of an outcome relative to the reference point (Tversky-Kahneman form with
// one curvature): x^alpha for gains, -lambda (-x)^alpha for losses, lambda the loss aversion. An
// outcome below 1e-30 in magnitude answers 0.0.
// Returns: the subjective value.
double prospect_theory_value(double outcome, double alpha, double loss_aversion) {
  return prospect_value(outcome, alpha, loss_aversion);
}

// Tversky-Kahneman probability weighting w(p) = p^g / (p^g + (1 - p)^g)^(1/g). p at or below 0
// answers 0, p at or above 1 answers 1, and gamma at or below 0 answers p; a tiny denominator also
// answers p.
// Returns: the decision weight, in [0, 1].
double probability_weighting(double probability, double gamma) { return weighted_probability(probability, gamma); }

// Hyperbolic discounting (Mazur): amount / (1 + k delay). A zero denominator is refused.
// Returns: the present value, in the amount's unit.
//
// The denominator 1 + k t in one rounding: 1 + (-0.1)(10) is not exactly 0.
double hyperbolic_discount(double amount, double k, double delay) { return amount / rt::fma(k, delay, 1.0); }

// Quasi-hyperbolic (beta-delta) discounting: amount beta delta^delay for a delay above 0; a delay
// at or below 0 answers the amount undiscounted, and delta at or below 0 answers 0.0.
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

// Endowment-effect ratio: willingness to accept over willingness to pay. A WTP below 1e-30 in
// magnitude answers 0.0.
// Returns: WTA / WTP (above 1 shows the effect).
double endowment_effect_wta_wtp_ratio(double wta, double wtp) { return formula::quotient_unless_tiny(wta, wtp, 0.0); }

// Loss aversion coefficient: the magnitude of a loss over the gain that offsets it, |loss| / gain.
// A gain below 1e-30 in magnitude answers 0.0.
// Returns: the coefficient (about 2 in typical studies).
//
// The divisor keeps its sign.
double loss_aversion_coefficient(double loss, double gain) {
  return formula::quotient_unless_tiny(std::fabs(loss), gain, 0.0);
}

// Total of two mental accounts, integrated: amount_a + amount_b.
// Returns: the sum.
double mental_accounting_total(double amount_a, double amount_b) { return amount_a + amount_b; }

// Status quo bias as the value premium of the status quo over the alternative.
// Returns: status_quo_value - alternative_value.
double status_quo_bias(double status_quo_value, double alternative_value) {
  return status_quo_value - alternative_value;
}

// Share of the total cost that is already sunk: sunk / total. A total below 1e-30 in magnitude
// answers 0.0.
// Returns: the ratio as a fraction.
double sunk_cost_ratio(double sunk_cost, double total_cost) {
  return formula::quotient_unless_tiny(sunk_cost, total_cost, 0.0);
}

// Offer as a percentage of the total in an ultimatum game (compared with the usual rejection
// threshold of about 20-30%). A total below 1e-30 in magnitude answers 0.0.
// Returns: the offer share in percent.
double fairness_ultimatum_threshold(double offer, double total) {
  return formula::tiny_divisor(total) ? 0.0 : offer / total * 100;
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
