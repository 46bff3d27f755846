// numismatics: metal value, premiums, grading scale, scarcity, returns, fees
// and acquisition cost of coins. Products and quotients go left to right as
// written. A divisor of 0 (or a growth ratio that is not positive) is
// refused; a tiny one divides.
#include <string>

#include "core/bind.h"
#include "core/error.h"
#include "core/numtext.h"
#include "core/rtmath.h"
#include "core/argument_checks.h"

namespace vorn::lib::numismatics {

using argument_checks::require_nonzero;

// Metal value of a coin: metal weight times spot price per unit of weight, unguarded.
// Returns: weight * spot, in the spot price's currency.
double melt_value(double weight, double spot) { return weight * spot; }

// Premium of a price over melt value, as a percentage of the melt value: (price - melt) / melt *
// 100. A melt value of 0 is refused.
// Returns: the premium in percent (negative below melt).
double premium_over_melt(double price, double melt) {
  require_nonzero("melt value", melt);
  return ((price - melt) / melt) * 100.0;
}

// Clamps a numeric grade to the 0-70 Sheldon scale: below 0 answers 0, above 70 answers 70, and
// anything between (fractional grades included) passes through unchanged.
// Returns: the grade on the 0-70 scale.
//
// Fractional grades pass through.
double grade_numeric_to_scale(double grade) {
  if (grade < 0) return 0.0;
  if (grade > 70) return 70.0;
  return grade;
}

// Share of a grade's population in the total graded population: count / total * 100. A total of 0
// is refused.
// A negative count is refused with the generic failure.
// Returns: the share in percent.
double population_scarcity(double count, double total) {
  argument_checks::require_non_negative("count", count);
  require_nonzero("total", total);
  return (count / total) * 100.0;
}

// Compound annual growth of a coin's value: ((end / start)^(1 / years) - 1) * 100. A start or years
// of 0, or an end / start ratio that is not positive, is refused.
// Returns: the annualised return in percent per year.
double annual_return(double start, double end, double years) {
  require_nonzero("start value", start);
  require_nonzero("years", years);
  const double r = end / start;
  if (r <= 0) fail("end / start must be positive, got " + num::format_float64(r));
  return (rt::pow_squaring_unbounded(r, 1.0 / years) - 1.0) * 100.0;
}

// Insured value: the value times a coverage factor, unguarded.
// Returns: value * factor, in the value's currency.
double insurance_value(double value, double factor) { return value * factor; }

// Coins minted per head of population: mintage / population. A population of 0 is refused.
// Returns: the mintage per person.
double mintage_per_capita(double mintage, double population) {
  require_nonzero("population", population);
  return mintage / population;
}

// Estimated surviving share of a mintage: survivors / mintage * 100. A mintage of 0 is refused.
// Returns: the survival rate in percent.
double survival_rate_estimate(double survivors, double mintage) {
  require_nonzero("mintage", mintage);
  return (survivors / mintage) * 100.0;
}

// Price change from an earlier to a later price, as a percentage of the earlier: (later - earlier)
// / earlier * 100. An earlier price of 0 is refused.
// Returns: the change in percent (negative for a fall).
double price_trend(double earlier, double later) {
  require_nonzero("earlier price", earlier);
  return ((later - earlier) / earlier) * 100.0;
}

// Buyer's fee on a hammer price: hammer * percent / 100, with percent given in percent.
// Returns: the fee, in the hammer price's currency.
double auction_fee(double hammer, double percent) { return (hammer * percent) / 100.0; }

// Total cost of buying a coin: price * (1 + premium_pct / 100) * (1 + tax_pct / 100), the tax
// applied on top of the premium; both rates in percent.
// Returns: the total cost, in the price's currency.
double total_cost_acquisition(double price, double premium_pct, double tax_pct) {
  return ((premium_pct / 100.0 + 1.0) * price) * (tax_pct / 100.0 + 1.0);
}

// Fine metal content of a coin in troy ounces: gross weight in grams times fineness (0.9 for 90%
// silver), divided by 31.1035 grams per troy ounce.
// Returns: the fine metal weight in troy ounces.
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
