// numismatics: metal value, premiums, grading scale, scarcity, returns, fees
// and acquisition cost of coins. Products and quotients go left to right as
// written. A divisor is "near zero" when |x| < 1e-30 (strictly); near-zero
// and non-positive-ratio cases answer the ordinary result 0.
#include <cmath>

#include "core/bind.h"
#include "core/rtmath.h"

namespace vorn::lib::numismatics {

namespace {

bool near_zero(double x) { return std::fabs(x) < 1e-30; }

}  // namespace

double melt_value(double weight, double spot) { return weight * spot; }

double premium_over_melt(double price, double melt) {
  if (near_zero(melt)) return 0.0;
  return ((price - melt) / melt) * 100.0;
}

// Fractional grades pass through.
double grade_numeric_to_scale(double grade) {
  if (grade < 0) return 0.0;
  if (grade > 70) return 70.0;
  return grade;
}

double population_scarcity(double count, double total) {
  if (near_zero(total)) return 0.0;
  return (count / total) * 100.0;
}

double annual_return(double start, double end, double years) {
  if (near_zero(start) || near_zero(years)) return 0.0;
  const double r = end / start;
  if (r <= 0) return 0.0;
  return (rt::pow_squaring_unbounded(r, 1.0 / years) - 1.0) * 100.0;
}

double insurance_value(double value, double factor) { return value * factor; }

double mintage_per_capita(double mintage, double population) {
  if (near_zero(population)) return 0.0;
  return mintage / population;
}

double survival_rate_estimate(double survivors, double mintage) {
  if (near_zero(mintage)) return 0.0;
  return (survivors / mintage) * 100.0;
}

double price_trend(double earlier, double later) {
  if (near_zero(earlier)) return 0.0;
  return ((later - earlier) / earlier) * 100.0;
}

double auction_fee(double hammer, double percent) { return (hammer * percent) / 100.0; }

double total_cost_acquisition(double price, double premium_pct, double tax_pct) {
  return ((premium_pct / 100.0 + 1.0) * price) * (tax_pct / 100.0 + 1.0);
}

double bullion_content_troy_oz(double grams, double fineness) { return (grams * fineness) / 31.1035; }

const Module& module() {
  static const Module m{"numismatics",
                        {
                            fn("melt_value", &melt_value),
                            fn("premium_over_melt", &premium_over_melt),
                            fn("grade_numeric_to_scale", &grade_numeric_to_scale),
                            fn("population_scarcity", &population_scarcity),
                            fn("annual_return", &annual_return),
                            fn("insurance_value", &insurance_value),
                            fn("mintage_per_capita", &mintage_per_capita),
                            fn("survival_rate_estimate", &survival_rate_estimate),
                            fn("price_trend", &price_trend),
                            fn("auction_fee", &auction_fee),
                            fn("total_cost_acquisition", &total_cost_acquisition),
                            fn("bullion_content_troy_oz", &bullion_content_troy_oz),
                        }};
  return m;
}

}  // namespace vorn::lib::numismatics
