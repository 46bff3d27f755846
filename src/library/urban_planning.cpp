// Module urban_planning: planning ratios over two Float64 arguments. No
// divisor is guarded: a zero divisor surfaces as a non-finite result.
#include "core/bind.h"
#include "core/rtmath.h"

namespace vorn::lib::urban_planning {

// Plain quotient a / b shared by six planning ratios: `urban_planning.population_density`
// (population over land area), `urban_planning.floor_area_ratio` (gross floor area over lot area),
// `urban_planning.traffic_level_of_service` (volume over capacity, a v/c ratio rather than a letter
// grade), `urban_planning.housing_affordability_ratio` (median house price over median household
// income), `urban_planning.jobs_housing_balance` (jobs over housing units) and
// `urban_planning.infrastructure_cost_per_unit` (total cost over units served). No guard: b = 0
// gives a non-finite result.
// Returns: a / b, in the units of the pair (e.g. people per km^2 for the density).
double ratio(double a, double b) { return a / b; }
// Percentage (a / b) * 100 shared by three land-use shares: `urban_planning.lot_coverage` (building
// footprint over lot area), `urban_planning.green_space_ratio` (green area over total area) and
// `urban_planning.impervious_surface_ratio` (impervious area over total area). No guard: b = 0
// gives a non-finite result.
// Returns: the share, in percent.
double percent(double a, double b) { return (a / b) * 100; }
// Plain product a * b shared by `urban_planning.vehicle_miles_traveled` (vehicles or trips times
// the average distance per trip) and `urban_planning.parking_requirement` (floor area or units
// times the parking rate per unit).
// Returns: the product: vehicle-miles, or parking spaces.
double product(double a, double b) { return a * b; }

// Linear distance decay of a walk-score amenity: max(0, 1 - distance / cutoff), full weight at
// distance 0 and none at or beyond the cutoff. A NaN passes through; no guard for a zero cutoff.
// Returns: the weight, 0 to 1.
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
