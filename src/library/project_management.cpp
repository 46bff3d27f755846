// project_management: earned-value indicators, float time and the PERT
// estimate. Arithmetic goes in the order written; a zero divisor (either
// sign) is refused, except that a spent budget makes TCPI infinite.
#include <cmath>

#include "core/bind.h"
#include "core/rtmath.h"
#include "core/argument_checks.h"

namespace vorn::lib::project_management {

using argument_checks::over_nonzero;

// Earned value, the budget at completion times the percent complete over 100.
// Returns: EV, in the budget's currency.
//
// A division by 100, not a multiplication by 0.01.
double earned_value(double bac, double percent) { return (bac * percent) / 100.0; }

// Schedule variance SV = EV - PV.
// Returns: SV (negative when behind schedule).
double schedule_variance(double ev, double pv) { return ev - pv; }
// Cost variance CV = EV - AC.
// Returns: CV (negative when over budget).
double cost_variance(double ev, double ac) { return ev - ac; }
// Schedule performance index SPI = EV / PV. A PV of 0 is refused.
// Returns: SPI (below 1 when behind schedule).
double schedule_performance_index(double ev, double pv) { return over_nonzero("PV", ev, pv); }
// Cost performance index CPI = EV / AC. An AC of 0 is refused.
// Returns: CPI (below 1 when over budget).
double cost_performance_index(double ev, double ac) { return over_nonzero("AC", ev, ac); }
// Estimate at completion EAC = BAC / CPI, assuming the current cost efficiency continues. A CPI of
// 0 is refused.
// Returns: EAC, in the budget's currency.
double estimate_at_completion(double bac, double cpi) { return over_nonzero("CPI", bac, cpi); }
// Estimate to complete ETC = EAC - AC.
// Returns: ETC, in the budget's currency.
double estimate_to_complete(double eac, double ac) { return eac - ac; }
// Variance at completion VAC = BAC - EAC.
// Returns: VAC (negative for an expected overrun).
double variance_at_completion(double bac, double eac) { return bac - eac; }

// To-complete performance index TCPI = (BAC - EV) / (BAC - AC), the cost efficiency needed on the
// remaining work to finish on budget. A BAC equal to AC (no budget left) makes it infinite
// (non_finite_result).
// Returns: TCPI.
double to_complete_performance_index(double bac, double ev, double ac) {
  const double d = bac - ac;
  return (bac - ev) / d;
}

// Critical path duration, passed through unchanged (the caller supplies the longest path's length).
// Returns: d.
double critical_path_duration(double d) { return d; }
// Total float of an activity, late minus early start (or finish).
// Returns: the float, in the time unit of the arguments.
double float_time(double late, double early) { return late - early; }

// PERT expected duration (o + 4 m + p) / 6 from the optimistic, most likely and pessimistic
// estimates.
// Returns: the expected duration.
double pert_estimate(double o, double m, double p) { return (rt::fma(m, 4.0, o) + p) / 6.0; }

const Module& module() {
  static const Module m{"project_management",
                        {
                            fn("earned_value", &earned_value),
                            fn("schedule_variance", &schedule_variance),
                            fn("cost_variance", &cost_variance),
                            fn("schedule_performance_index", &schedule_performance_index),
                            fn("cost_performance_index", &cost_performance_index),
                            fn("estimate_at_completion", &estimate_at_completion),
                            fn("estimate_to_complete", &estimate_to_complete),
                            fn("variance_at_completion", &variance_at_completion),
                            fn("to_complete_performance_index", &to_complete_performance_index),
                            fn("critical_path_duration", &critical_path_duration),
                            fn("float_time", &float_time),
                            fn("pert_estimate", &pert_estimate),
                        }};
  return m;
}

}  // namespace vorn::lib::project_management
