// Module aquaculture: stocking, feed, growth, oxygen, water, ammonia,
// biofilter, survival, production and cost calculators. No guards: a zero
// divisor or the logarithm of a non-positive weight ends in
// non_finite_result. ln and exp are the C library's.
#include <cmath>

#include "core/bind.h"

namespace vorn::lib::aquaculture {

double stocking_density(double stocked, double volume) { return stocked / volume; }

double feed_conversion_ratio(double feed, double gain) { return feed / gain; }

// Each weight's logarithm separately, not the logarithm of their quotient.
double specific_growth_rate(double final_weight, double initial_weight, double days) {
  return ((std::log(final_weight) - std::log(initial_weight)) / days) * 100;
}

double dissolved_oxygen_consumption(double biomass, double rate) { return rate * biomass; }

double water_exchange_rate(double exchanged, double volume) { return (exchanged / volume) * 100; }

double ammonia_production(double biomass, double feeding) { return ((feeding * biomass) / 100) * 0.03; }

double carrying_capacity(double supply, double requirement) { return supply / requirement; }

double harvest_weight(double initial, double sgr, double days) { return initial * std::exp((days * sgr) / 100); }

double survival_rate(double surviving, double stocked) { return (surviving / stocked) * 100; }

double production_per_cycle(double stocked, double weight, double survival) {
  return ((weight * stocked) * survival) / 100;
}

double biofilter_capacity(double area, double rate) { return rate * area; }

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
