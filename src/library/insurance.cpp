// insurance: actuarial ratios and amounts. No guards: every operation rounds
// on its own in the order written, and a division by zero surfaces as a
// non-finite result.
#include "core/argument_checks.h"
#include "core/bind.h"

namespace vorn::lib::insurance {

// Pure premium: expected losses per unit of exposure, losses / exposure. Unguarded: a zero exposure
// gives a non-finite result, which is refused.
// Returns: the loss cost per exposure unit, in the losses' currency.
double pure_premium(double losses, double exposure) { return losses / exposure; }

// Gross premium loaded for expenses and profit: pure / (1 - expense_ratio - profit_loading), both
// loadings fractions of the gross premium. Unguarded: loadings summing to 1 give a non-finite
// result, which is refused.
// Returns: the gross premium, in the pure premium's currency.
//
// P / (1 - V - Q), subtracting V first and Q second.
double gross_premium(double pure, double expense_ratio, double profit_loading) {
  return pure / ((1.0 - expense_ratio) - profit_loading);
}

// Loss ratio, incurred losses / earned premium. Unguarded: a zero premium gives a non-finite
// result, which is refused.
// Returns: the ratio as a fraction (not a percentage).
double loss_ratio(double incurred, double earned_premium) { return incurred / earned_premium; }
// Expense ratio, expenses / premium. Unguarded: a zero premium gives a non-finite result, which is
// refused.
// Returns: the ratio as a fraction (not a percentage).
double expense_ratio(double expenses, double premium) { return expenses / premium; }
// Combined ratio, the sum loss_ratio + expense_ratio; above 1 means an underwriting loss.
// Returns: the combined ratio, in the unit of its inputs (fractions in, fraction out).
double combined_ratio(double loss_ratio, double expense_ratio) { return loss_ratio + expense_ratio; }
// Expected claim frequency, claims / exposure. Unguarded: a zero exposure gives a non-finite
// result, which is refused.
// Returns: the claims per exposure unit.
double expected_claim_frequency(double claims, double exposure) { return claims / exposure; }
// Expected claim severity, total claim amount / number of claims. Unguarded: zero claims give a
// non-finite result, which is refused.
// Returns: the average cost per claim, in the amount's currency.
double expected_claim_severity(double amount, double claims) { return amount / claims; }
// Burning cost, losses / subject base (such as the subject premium or exposure). Unguarded: a zero
// base gives a non-finite result, which is refused.
// Returns: the losses per unit of the subject base.
double burning_cost(double losses, double subject_base) { return losses / subject_base; }

// Buhlmann credibility factor Z = n / (n + k), with n the number of observations and k the ratio of
// the expected process variance to the variance of hypothetical means. A negative n is refused;
// n + k = 0 gives a non-finite result, which is refused.
// Returns: the credibility weight Z, in [0, 1) for n >= 0 and k > 0.
double credibility_buhlmann(double n, double k) {
  argument_checks::require_non_negative("n", n);
  return n / (n + k);
}

// Risk load, a risk measure (such as a standard deviation of losses) times a loading factor.
// Returns: the loading amount, in the measure's unit.
double risk_load(double measure, double factor) { return measure * factor; }

// Savings from an aggregate deductible: the smaller of the deductible and the losses (the losses on
// a tie), times a multiplier.
// Returns: the saved amount, min(deductible, losses) * multiplier.
double aggregate_deductible_savings(double losses, double multiplier, double deductible) {
  double base = deductible < losses ? deductible : losses;
  return base * multiplier;
}

// Policy retention rate, 100 * retained / at_risk. Unguarded: a zero at_risk gives a non-finite
// result, which is refused.
// Returns: the retention rate in percent.
double retention_rate(double retained, double at_risk) { return (retained / at_risk) * 100.0; }

const Module& module() {
  static const Module m{"insurance",
                        {
                            fn("pure_premium", &pure_premium),
                            fn("gross_premium", &gross_premium),
                            fn("loss_ratio", &loss_ratio),
                            fn("expense_ratio", &expense_ratio),
                            fn("combined_ratio", &combined_ratio),
                            fn("expected_claim_frequency", &expected_claim_frequency),
                            fn("expected_claim_severity", &expected_claim_severity),
                            fn("burning_cost", &burning_cost),
                            fn("credibility_buhlmann", &credibility_buhlmann),
                            fn("risk_load", &risk_load),
                            fn("aggregate_deductible_savings", &aggregate_deductible_savings),
                            fn("retention_rate", &retention_rate),
                        }};
  return m;
}

}  // namespace vorn::lib::insurance
