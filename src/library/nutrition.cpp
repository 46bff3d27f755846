// nutrition: body composition, energy need and heart-rate zone formulas.
// Products and quotients go left to right as written; fma where the
// formula fuses. No guards: a division by zero surfaces as a non-finite
// result.
#include <cmath>
#include <cstdint>
#include <vector>

#include "core/bind.h"
#include "core/rtmath.h"

namespace vorn::lib::nutrition {

double bmi(double mass, double height) { return mass / (height * height); }

int64_t bmi_category(double bmi) {
  if (bmi < 18.5) return 0;
  if (bmi < 25) return 1;
  if (bmi < 30) return 2;
  return 3;
}

double bmr_mifflin(double mass, double height_cm, int64_t age, bool male) {
  const double u = rt::fma(mass, 10.0, height_cm * 6.25);
  const double v = rt::fma(-static_cast<double>(age), 5.0, u);
  return male ? v + 5.0 : v + (-161.0);
}

double tdee(double bmr, double activity) { return bmr * activity; }

// The first argument is read (and must be finite) but does not enter.
double caloric_deficit([[maybe_unused]] double a1, double kg_per_week) { return (kg_per_week * 7700.0) / 7.0; }

std::vector<double> macro_split(double kcal, double protein, double fat) {
  return {(kcal * protein) * 0.25, (kcal * fat) / 9.0, (((1.0 - protein) - fat) * kcal) * 0.25};
}

double ideal_body_weight(double height_cm, bool male) {
  return rt::fma(height_cm / 2.54 - 60.0, 2.3, male ? 50.0 : 45.5);
}

double body_fat_estimate(double bmi, int64_t age, bool male) {
  return (rt::fma(bmi, 1.2, static_cast<double>(age) * 0.23) - (male ? 10.8 : 0.0)) - 5.4;
}

double water_intake(double mass) { return mass * 0.033; }

int64_t heart_rate_max(int64_t age) { return static_cast<int64_t>(uint64_t{220} - static_cast<uint64_t>(age)); }

std::vector<double> target_heart_rate(int64_t max_rate, double low, double high) {
  const auto m = static_cast<double>(max_rate);
  return {low * m, m * high};
}

double vo2max_estimate(int64_t resting, int64_t max_rate) {
  return (static_cast<double>(max_rate) / static_cast<double>(resting)) * 15.3;
}

const Module& module() {
  static const Module m{"nutrition",
                        {
                            fn("bmi", &bmi),
                            fn("bmi_category", &bmi_category),
                            fn("bmr_mifflin", &bmr_mifflin),
                            fn("tdee", &tdee),
                            fn("caloric_deficit", &caloric_deficit),
                            fn("macro_split", &macro_split),
                            fn("ideal_body_weight", &ideal_body_weight),
                            fn("body_fat_estimate", &body_fat_estimate),
                            fn("water_intake", &water_intake),
                            fn("heart_rate_max", &heart_rate_max),
                            fn("target_heart_rate", &target_heart_rate),
                            fn("vo2max_estimate", &vo2max_estimate),
                        }};
  return m;
}

}  // namespace vorn::lib::nutrition
