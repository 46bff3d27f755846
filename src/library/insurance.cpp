// insurance: actuarial ratios and amounts. No guards: every operation rounds
// on its own in the order written, and a division by zero surfaces as a
// non-finite result.
#include "core/bind.h"

namespace vorn::lib::insurance {

double pure_premium(double losses, double exposure) { return losses / exposure; }

// P / (1 - V - Q), subtracting V first and Q second.
double gross_premium(double pure, double expense_ratio, double profit_loading) {
  return pure / ((1.0 - expense_ratio) - profit_loading);
}

double loss_ratio(double incurred, double earned_premium) { return incurred / earned_premium; }
double expense_ratio(double expenses, double premium) { return expenses / premium; }
double combined_ratio(double loss_ratio, double expense_ratio) { return loss_ratio + expense_ratio; }
double expected_claim_frequency(double claims, double exposure) { return claims / exposure; }
double expected_claim_severity(double amount, double claims) { return amount / claims; }
double burning_cost(double losses, double subject_base) { return losses / subject_base; }

// Bühlmann Z = n / (n + k).
double credibility_buhlmann(double n, double k) { return n / (n + k); }

double risk_load(double measure, double factor) { return measure * factor; }

// The smaller of deductible and losses; on a tie the losses.
double aggregate_deductible_savings(double losses, double multiplier, double deductible) {
  double base = deductible < losses ? deductible : losses;
  return base * multiplier;
}

// A percentage.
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
