// dosimetry: dose, decay and shielding calculators in the caller's units. A
// guarded case answers +0.0; exp and ln are the runtime's, so
// tenth_value_layer's factor is the runtime's ln 10 / ln 2
// (3.3219280945109557), not the correctly rounded one.
#include "core/bind.h"
#include "core/rtmath.h"

namespace vorn::lib::dosimetry {

namespace {

constexpr double kLn2 = 0.6931471805599453;
// ln 2 times Avogadro's number to four digits (6.022e23).
constexpr double kLn2Avogadro = 4.174132321331991e23;

}  // namespace

double absorbed_dose(double energy, double mass) { return mass > 0.0 ? energy / mass : 0.0; }

double equivalent_dose(double absorbed, double w_r) { return absorbed * w_r; }

double effective_dose(double equivalent, double w_t) { return equivalent * w_t; }

// Inverse-square law.
double dose_rate(double activity, double gamma, double distance) {
  return distance > 0.0 ? (activity * gamma) / (distance * distance) : 0.0;
}

double activity_decay(double a0, double half_life, double time) {
  if (!(half_life > 0.0)) return 0.0;
  return a0 * rt::exp((-kLn2 / half_life) * time);
}

double specific_activity(double half_life, double molar_mass) {
  if (molar_mass <= 0.0 || half_life <= 0.0) return 0.0;
  return kLn2Avogadro / (half_life * molar_mass);
}

double tenth_value_layer(double half_value_layer) {
  static const double ln10 = rt::ln(10.0), ln2 = rt::ln(2.0);
  return half_value_layer * ln10 / ln2;
}

double buildup_factor(double mu, double x, double buildup) { return buildup * rt::exp(-mu * x); }

double kerma(double fluence, double coefficient) { return fluence * coefficient; }

// The code is compared as it is, not rounded to a whole number.
double radiation_weighting(double code) {
  if (code <= 1.5) return 1.0;
  if (code <= 2.5) return 2.0;
  if (code <= 4.5) return 20.0;
  return 5.0;
}

const Module& module() {
  static const Module m{"dosimetry", {
      fn("absorbed_dose", &absorbed_dose),
      fn("equivalent_dose", &equivalent_dose),
      fn("effective_dose", &effective_dose),
      fn("dose_rate", &dose_rate),
      fn("activity_decay", &activity_decay),
      fn("specific_activity", &specific_activity),
      fn("tenth_value_layer", &tenth_value_layer),
      fn("buildup_factor", &buildup_factor),
      fn("kerma", &kerma),
      fn("radiation_weighting", &radiation_weighting),
  }};
  return m;
}

}  // namespace vorn::lib::dosimetry
