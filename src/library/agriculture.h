// Crop formulas of module agriculture that module agronomy also offers.
#pragma once

namespace vorn::lib::agriculture {

// max(0, ((t1 + t2) * 0.5) - base): the day's mean over the base
// temperature, never below +0.0 (a difference of -0.0 answers 0.0 too).
double growing_degree_days(double t1, double t2, double base);

}  // namespace vorn::lib::agriculture
