// Module veterinary: clinical calculations for companion and farm animals.
// Species codes: 0 dog, 1 cat, 2 horse, 3 cow; agent codes 0 isoflurane, 1
// sevoflurane. A reference value by species refuses any other code as
// invalid_arguments, and a listed species the table holds no value for with
// the generic failure: 0 is no heart rate, gestation or blood volume.
#include <cstdint>
#include <string>
#include <string_view>

#include "core/argument_checks.h"
#include "core/bind.h"
#include "core/error.h"
#include "core/numtext.h"

namespace vorn::lib::veterinary {

namespace {

constexpr const char* kSpecies[] = {"dog", "cat", "horse", "cow"};

// A species code of the table, or the refusal of any other.
void check_species(std::string_view function, int64_t species, std::string_view where) {
  if (species < 0 || species > 3)
    refuse_invalid("veterinary." + std::string(function) + ": unknown species code " + std::to_string(species) +
                   " for " + std::string(where) + "; known: 0 dog, 1 cat, 2 horse, 3 cow");
}

[[noreturn]] void no_value(std::string_view function, int64_t species) {
  fail("veterinary." + std::string(function) + ": no value is held for a " + kSpecies[species]);
}

}  // namespace

// Drug dose from body weight: weight (kg) * dose rate (mg/kg).
// Returns: the dose, in mg.
double dose_mg(double weight, double dose_per_kg) { return dose_per_kg * weight; }

// Infusion rate: the fluid volume (mL) over the hours it runs. No guard: zero hours gives a
// non-finite result.
// Returns: the rate, in mL per hour.
double fluid_rate_ml_hr(double volume, double hours) { return volume / hours; }

// Dehydration fluid deficit: weight (kg) * dehydration (percent) / 100 * 1000.
// Returns: the deficit, in mL.
double fluid_deficit(double weight, double percent) { return (percent * weight / 100) * 1000; }

// Daily maintenance fluid for a dog at 60 mL per kg of body weight.
// Returns: the volume, in mL per day.
double maintenance_fluid_dog(double weight) { return weight * 60; }

// Resting energy requirement of a dog: 70 * w^0.75 for the body weight w in kg, the power taken as
// two nested square roots of w^3, each by 20 Newton steps (no convergence test, so far from typical
// weights it lands slightly above the true power, e.g. +0.0007% at 5,000 kg).
// Returns: the requirement, in kcal per day; 0.0 for a weight of zero. A negative weight is
// refused.
double caloric_requirement_dog(double w) {
  argument_checks::require_non_negative("w", w);
  const double v = w * w * w;
  if (v <= 0) return 0.0;
  double r = v * 0.5;
  for (int i = 0; i < 20; ++i) r = (r + v / r) * 0.5;
  if (r <= 0) return 0.0;
  double s = r * 0.5;
  for (int i = 0; i < 20; ++i) s = (s + r / s) * 0.5;
  return s * 70;
}

// Ideal body condition score on the 9-point scale, the same for every species of the table. Any
// other species code is refused.
// Returns: 5.0.
double body_condition_score_ideal(int64_t species) {
  check_species("body_condition_score_ideal", species, "species (argument 1)");
  return 5.0;
}

// Minimum alveolar concentration of an inhalant anaesthetic by species and agent code (0
// isoflurane, 1 sevoflurane): for a dog (species 0) 1.3 and 2.4; for a cat, horse or cow 1.6 and
// 3.1. Any other species or agent code is refused, since the table's last column would otherwise
// answer for an animal or agent it does not hold.
// Returns: the MAC, in percent of one atmosphere.
double anesthesia_mac(int64_t species, int64_t agent) {
  check_species("anesthesia_mac", species, "species (argument 1)");
  if (agent != 0 && agent != 1)
    refuse_invalid("veterinary.anesthesia_mac: unknown agent code " + std::to_string(agent) +
                   " for agent (argument 2); known: 0 isoflurane, 1 sevoflurane");
  if (species == 0) return agent == 0 ? 1.3 : 2.4;
  return agent == 0 ? 1.6 : 3.1;
}

// Typical gestation length by species code (0 dog, 1 cat, 2 horse, 3 cow): 63, 65, 340 and 283
// days.
// Any other code is refused.
// Returns: the gestation period, in days.
double gestation_period_days(int64_t species) {
  check_species("gestation_period_days", species, "species (argument 1)");
  switch (species) {
    case 0: return 63;
    case 1: return 65;
    case 2: return 340;
    default: return 283;
  }
}

// Lower end of the normal resting heart rate by species code: 0 dog 60, 1 cat 120, 2 horse 28. A
// cow (3), which has no value here, is refused with the generic failure, any other code as
// invalid_arguments.
// Returns: the rate, in beats per minute.
double heart_rate_normal_range_low(int64_t species) {
  check_species("heart_rate_normal_range_low", species, "species (argument 1)");
  switch (species) {
    case 0: return 60;
    case 1: return 120;
    case 2: return 28;
    default: no_value("heart_rate_normal_range_low", species);
  }
}

// Upper end of the normal resting heart rate by species code: 0 dog 140, 1 cat 220, 2 horse 44. A
// cow (3), which has no value here, is refused with the generic failure, any other code as
// invalid_arguments.
// Returns: the rate, in beats per minute.
double heart_rate_normal_range_high(int64_t species) {
  check_species("heart_rate_normal_range_high", species, "species (argument 1)");
  switch (species) {
    case 0: return 140;
    case 1: return 220;
    case 2: return 44;
    default: no_value("heart_rate_normal_range_high", species);
  }
}

// Mid-range normal packed cell volume (haematocrit) by species code: 0 dog 46, 1 cat 37.5. A horse
// or a cow (2, 3), which have no value here, is refused with the generic failure, any other code
// as invalid_arguments.
// Returns: the PCV, in percent.
double packed_cell_volume_normal(int64_t species) {
  check_species("packed_cell_volume_normal", species, "species (argument 1)");
  switch (species) {
    case 0: return 46;
    case 1: return 37.5;
    default: no_value("packed_cell_volume_normal", species);
  }
}

// Estimated total blood volume: 90 mL/kg for a dog (species 0) and 60 mL/kg for a cat (species 1),
// times the body weight in kg. A horse or a cow (2, 3), which have no factor here, is refused with
// the generic failure, any other code as invalid_arguments.
// Returns: the blood volume, in mL.
double blood_volume_estimate(double weight, int64_t species) {
  check_species("blood_volume_estimate", species, "species (argument 2)");
  switch (species) {
    case 0: return weight * 90;
    case 1: return weight * 60;
    default: no_value("blood_volume_estimate", species);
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
