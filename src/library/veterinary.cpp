// Module veterinary: clinical calculations for companion and farm animals.
// Species codes: 0 dog, 1 cat, 2 horse, 3 cow; any other code answers 0 (or,
// for anesthesia_mac, the value for "any other").
#include <cstdint>

#include "core/bind.h"

namespace vorn::lib::veterinary {

double dose_mg(double weight, double dose_per_kg) { return dose_per_kg * weight; }

double fluid_rate_ml_hr(double volume, double hours) { return volume / hours; }

double fluid_deficit(double weight, double percent) { return (percent * weight / 100) * 1000; }

double maintenance_fluid_dog(double weight) { return weight * 60; }

// 70 * w^0.75 as two square roots of w^3, each by exactly 20 Newton steps
// from half the value (no convergence test, so far from 1 kg the steps stop
// short and the answer lies above the true power).
double caloric_requirement_dog(double w) {
  const double v = w * w * w;
  if (v <= 0) return 0.0;
  double r = v * 0.5;
  for (int i = 0; i < 20; ++i) r = (r + v / r) * 0.5;
  if (r <= 0) return 0.0;
  double s = r * 0.5;
  for (int i = 0; i < 20; ++i) s = (s + r / s) * 0.5;
  return s * 70;
}

double body_condition_score_ideal([[maybe_unused]] int64_t species) { return 5.0; }

double anesthesia_mac(int64_t species, int64_t agent) {
  if (species == 0) return agent == 0 ? 1.3 : 2.4;
  return agent == 0 ? 1.6 : 3.1;
}

double gestation_period_days(int64_t species) {
  switch (species) {
    case 0: return 63;
    case 1: return 65;
    case 2: return 340;
    case 3: return 283;
    default: return 0;
  }
}

double heart_rate_normal_range_low(int64_t species) {
  switch (species) {
    case 0: return 60;
    case 1: return 120;
    case 2: return 28;
    default: return 0;
  }
}

double heart_rate_normal_range_high(int64_t species) {
  switch (species) {
    case 0: return 140;
    case 1: return 220;
    case 2: return 44;
    default: return 0;
  }
}

double packed_cell_volume_normal(int64_t species) {
  switch (species) {
    case 0: return 46;
    case 1: return 37.5;
    default: return 0;
  }
}

double blood_volume_estimate(double weight, int64_t species) {
  switch (species) {
    case 0: return weight * 90;
    case 1: return weight * 60;
    default: return 0;
  }
}

const Module& module() {
  static const Module m{"veterinary", {
      fn("dose_mg", &dose_mg),
      fn("fluid_rate_ml_hr", &fluid_rate_ml_hr),
      fn("fluid_deficit", &fluid_deficit),
      fn("maintenance_fluid_dog", &maintenance_fluid_dog),
      fn("caloric_requirement_dog", &caloric_requirement_dog),
      fn("body_condition_score_ideal", &body_condition_score_ideal),
      fn("anesthesia_mac", &anesthesia_mac),
      fn("gestation_period_days", &gestation_period_days),
      fn("heart_rate_normal_range_low", &heart_rate_normal_range_low),
      fn("heart_rate_normal_range_high", &heart_rate_normal_range_high),
      fn("packed_cell_volume_normal", &packed_cell_volume_normal),
      fn("blood_volume_estimate", &blood_volume_estimate),
  }};
  return m;
}

}  // namespace vorn::lib::veterinary
