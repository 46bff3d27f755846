// Module aquaculture: stocking, feed, growth, oxygen, water, ammonia,
// biofilter, survival, production and cost calculators. No guards: a zero
// divisor or the logarithm of a non-positive weight ends in
// non_finite_result. ln and exp are the C library's.
#include <cmath>

#include "core/bind.h"

namespace vorn::lib::aquaculture {

// Stocking density: amount stocked (fish or kg) over the water volume; zero volume is refused.
// Returns: the density, per unit volume (kg/m^3 for kg and m^3).
double stocking_density(double stocked, double volume) { return stocked / volume; }

// Feed conversion ratio: feed given over weight gained; zero gain is refused.
// Returns: the FCR (kg feed per kg gain).
double feed_conversion_ratio(double feed, double gain) { return feed / gain; }

// Specific growth rate 100 (ln W_final - ln W_initial) / days. Non-positive weights and zero days
// are refused.
// Returns: the growth rate in percent of body weight per day.
//
// Each weight's logarithm separately, not the logarithm of their quotient.
double specific_growth_rate(double final_weight, double initial_weight, double days) {
  return ((std::log(final_weight) - std::log(initial_weight)) / days) * 100;
}

// Oxygen demand of the stock: biomass times the oxygen consumption rate per unit biomass.
// Returns: the oxygen consumed (mg/h for kg and mg/kg/h).
double dissolved_oxygen_consumption(double biomass, double rate) { return rate * biomass; }

// Water exchange rate: volume exchanged over system volume, in percent; zero volume is refused.
// Returns: the exchange in percent of the volume (per the exchanged amount's period).
double water_exchange_rate(double exchanged, double volume) { return (exchanged / volume) * 100; }

// Total ammonia nitrogen produced: biomass times the feeding rate (percent of biomass per day)
// times 0.03 kg TAN per kg feed.
// Returns: the ammonia produced, in the biomass's unit per day.
double ammonia_production(double biomass, double feeding) { return ((feeding * biomass) / 100) * 0.03; }

// Carrying capacity as supply over requirement per unit of stock (such as oxygen supplied over
// oxygen needed per kg); zero requirement is refused.
// Returns: the stock the system can carry, in the requirement's stock unit.
double carrying_capacity(double supply, double requirement) { return supply / requirement; }

// Weight at harvest from an initial weight growing at a constant specific growth rate (percent per
// day): initial e^(sgr days / 100).
// Returns: the harvest weight, in the initial weight's unit.
double harvest_weight(double initial, double sgr, double days) { return initial * std::exp((days * sgr) / 100); }

// Survival: individuals surviving over individuals stocked, in percent; zero stocked is refused.
// Returns: the survival in percent.
double survival_rate(double surviving, double stocked) { return (surviving / stocked) * 100; }

// Production of one cycle: number stocked times mean harvest weight times survival (percent) / 100.
// Returns: the biomass produced, in the weight's unit.
double production_per_cycle(double stocked, double weight, double survival) {
  return ((weight * stocked) * survival) / 100;
}

// Biofilter capacity: filter surface area times the nitrification rate per unit area.
// Returns: the ammonia removed per day (g/day for m^2 and g/m^2/day).
double biofilter_capacity(double area, double rate) { return rate * area; }

// Production cost per kilogram: total cost over kilograms produced; zero kg is refused.
// Returns: the cost per kg, in the cost's currency.
double cost_per_kg_produced(double cost, double kg) { return cost / kg; }

const Module& module() {
  static const Module m{"aquaculture", {
      fn("stocking_density", &stocking_density),
      fn("feed_conversion_ratio", &feed_conversion_ratio),
      fn("specific_growth_rate", &specific_growth_rate),
      fn("dissolved_oxygen_consumption", &dissolved_oxygen_consumption),
      fn("water_exchange_rate", &water_exchange_rate),
      fn("ammonia_production", &ammonia_production),
      fn("carrying_capacity", &carrying_capacity),
      fn("harvest_weight", &harvest_weight),
      fn("survival_rate", &survival_rate),
      fn("production_per_cycle", &production_per_cycle),
      fn("biofilter_capacity", &biofilter_capacity),
      fn("cost_per_kg_produced", &cost_per_kg_produced),
  }};
  return m;
}

}  // namespace vorn::lib::aquaculture
