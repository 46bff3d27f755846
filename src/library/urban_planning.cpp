// Module urban_planning: planning ratios over two Float64 arguments. No
// divisor is guarded: a zero divisor surfaces as a non-finite result.
#include "core/bind.h"
#include "core/rtmath.h"

namespace vorn::lib::urban_planning {

double ratio(double a, double b) { return a / b; }
double percent(double a, double b) { return (a / b) * 100; }
double product(double a, double b) { return a * b; }

// max(0, 1 - distance / cutoff); a NaN passes through (the runtime's max).
double walk_score_distance_decay(double distance, double cutoff) {
  const double q = 1 - distance / cutoff;
  return rt::max(0.0, q);
}

const Module& module() {
  static const Module m{"urban_planning", {
      fn("population_density", &ratio),
      fn("floor_area_ratio", &ratio),
      fn("lot_coverage", &percent),
      fn("green_space_ratio", &percent),
      fn("walk_score_distance_decay", &walk_score_distance_decay),
      fn("vehicle_miles_traveled", &product),
      fn("parking_requirement", &product),
      fn("traffic_level_of_service", &ratio),
      fn("housing_affordability_ratio", &ratio),
      fn("jobs_housing_balance", &ratio),
      fn("infrastructure_cost_per_unit", &ratio),
      fn("impervious_surface_ratio", &percent),
  }};
  return m;
}

}  // namespace vorn::lib::urban_planning
