// project_management: earned-value indicators, float time and the PERT
// estimate. Arithmetic goes in the order written; a zero divisor (either
// sign) answers +0.0 instead of dividing.
#include <cmath>

#include "core/bind.h"
#include "core/formula.h"
#include "core/rtmath.h"

namespace vorn::lib::project_management {

using formula::quotient_or;

// A division by 100, not a multiplication by 0.01.
double earned_value(double bac, double percent) { return (bac * percent) / 100.0; }

double schedule_variance(double ev, double pv) { return ev - pv; }
double cost_variance(double ev, double ac) { return ev - ac; }
double schedule_performance_index(double ev, double pv) { return quotient_or(ev, pv, 0.0); }
double cost_performance_index(double ev, double ac) { return quotient_or(ev, ac, 0.0); }
double estimate_at_completion(double bac, double cpi) { return quotient_or(bac, cpi, 0.0); }
double estimate_to_complete(double eac, double ac) { return eac - ac; }
double variance_at_completion(double bac, double eac) { return bac - eac; }

double to_complete_performance_index(double bac, double ev, double ac) {
  const double d = bac - ac;
  return d == 0 ? 0.0 : (bac - ev) / d;
}

double critical_path_duration(double d) { return d; }
double float_time(double late, double early) { return late - early; }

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
