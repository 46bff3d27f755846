// nutrition: body composition, energy need and heart-rate zone formulas.
// Products and quotients go left to right as written; fma where the
// formula fuses. No guards: a division by zero surfaces as a non-finite
// result.
#include <cmath>
#include <cstdint>
#include <vector>

#include "core/argument_checks.h"
#include "core/bind.h"
#include "core/rtmath.h"

namespace vorn::lib::nutrition {

// Body-mass index: mass in kg over the square of height in metres. Unguarded: a zero height gives a
// non-finite value, refused with non_finite_result.
// A negative height is refused with the generic failure.
// Returns: the BMI in kg/m^2.
double bmi(double mass, double height) {
  argument_checks::require_non_negative("height", height);
  return mass / (height * height);
}

// WHO category of a body-mass index: below 18.5 underweight, below 25 normal, below 30 overweight,
// otherwise obese.
// Returns: 0 underweight, 1 normal, 2 overweight, 3 obese.
int64_t bmi_category(double bmi) {
  if (bmi < 18.5) return 0;
  if (bmi < 25) return 1;
  if (bmi < 30) return 2;
  return 3;
}

// Basal metabolic rate by the Mifflin-St Jeor equation: 10 * mass + 6.25 * height - 5 * age, plus 5
// for a man or minus 161 for a woman (male true for a man); mass in kg, height in cm, age in years.
// A negative height_cm is refused with the generic failure.
// Returns: the BMR in kcal per day.
double bmr_mifflin(double mass, double height_cm, int64_t age, bool male) {
  argument_checks::require_non_negative("height_cm", height_cm);
  const double u = rt::fma(mass, 10.0, height_cm * 6.25);
  const double v = rt::fma(-static_cast<double>(age), 5.0, u);
  return male ? v + 5.0 : v + (-161.0);
}

// Total daily energy expenditure: the BMR times an activity factor (1.2 sedentary up to about 1.9).
// Returns: the TDEE, in the BMR's units (kcal per day).
double tdee(double bmr, double activity) { return bmr * activity; }

// Daily energy deficit for a target weight loss, at 7,700 kcal per kg of body fat: kg_per_week *
// 7700 / 7. The first argument must be a finite number but is not used.
// Returns: the deficit in kcal per day.
//
// The first argument is read (and must be finite) but does not enter.
double caloric_deficit([[maybe_unused]] double a1, double kg_per_week) { return (kg_per_week * 7700.0) / 7.0; }

// Splits a daily energy budget into macronutrient grams: protein and fat are the fractions of kcal
// they supply (0.3 for 30%), carbohydrate takes the rest; protein and carbohydrate at 4 kcal/g, fat
// at 9. Fractions summing past 1 give negative carbohydrate grams.
// Returns: [protein g, fat g, carbohydrate g].
std::vector<double> macro_split(double kcal, double protein, double fat) {
  return {(kcal * protein) * 0.25, (kcal * fat) / 9.0, (((1.0 - protein) - fat) * kcal) * 0.25};
}

// Ideal body weight by the Devine formula: 50 kg (man, male true) or 45.5 kg (woman) plus 2.3 kg
// per inch of height over 60 inches; height in cm (shorter than 5 ft gives less than the base).
// A negative height_cm is refused with the generic failure.
// Returns: the ideal weight in kg.
double ideal_body_weight(double height_cm, bool male) {
  argument_checks::require_non_negative("height_cm", height_cm);
  return rt::fma(height_cm / 2.54 - 60.0, 2.3, male ? 50.0 : 45.5);
}

// Body-fat percentage from BMI by the Deurenberg formula: 1.2 * BMI + 0.23 * age - 10.8 (men, male
// true) - 5.4; age in years.
// Returns: the estimated body fat in percent.
double body_fat_estimate(double bmi, int64_t age, bool male) {
  return (rt::fma(bmi, 1.2, static_cast<double>(age) * 0.23) - (male ? 10.8 : 0.0)) - 5.4;
}

// Recommended daily water intake at 0.033 L per kg of body mass.
// Returns: the intake in litres per day.
double water_intake(double mass) { return mass * 0.033; }

// Age-predicted maximum heart rate, 220 - age (age in years; not clamped, so ages past 220 go
// negative).
// Returns: the maximum heart rate in beats per minute.
int64_t heart_rate_max(int64_t age) { return static_cast<int64_t>(uint64_t{220} - static_cast<uint64_t>(age)); }

// Training heart-rate zone as fractions of the maximum heart rate: low * max_rate and high *
// max_rate (0.6 and 0.8 for 60-80%).
// Returns: [lower bound, upper bound] in beats per minute.
std::vector<double> target_heart_rate(int64_t max_rate, double low, double high) {
  const auto m = static_cast<double>(max_rate);
  return {low * m, m * high};
}

// VO2max by the Uth-Sorensen ratio: 15.3 * max_rate / resting (both heart rates in beats per
// minute). A resting rate of 0 gives a non-finite value, refused with non_finite_result.
// Returns: the estimate in mL of oxygen per kg per minute.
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
