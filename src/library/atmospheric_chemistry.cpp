// Module atmospheric_chemistry: trace-gas columns and concentrations,
// photochemistry, lifetimes, aerosols, acid rain and radiative forcing.
// Product guards test the product, so two negative factors pass. ln and
// log10 are the C library's.
#include <cmath>

#include "core/bind.h"

namespace vorn::lib::atmospheric_chemistry {

double ozone_column_dobson(double moles) { return (moles * 6.022e+23) / 2.687e+20; }

double photolysis_rate(double sigma, double phi, double flux) { return (sigma * phi) * flux; }

double hydroxyl_steady_state(double production, double k, double partner) {
  const double loss = k * partner;
  return loss <= 0 ? 0.0 : production / loss;
}

// Ideal-gas number density with the Boltzmann constant.
double mixing_ratio_to_conc(double ppm, double kelvin, double pascals) {
  if (kelvin <= 0) return 0.0;
  return ((ppm * 1e-06) * pascals) / (kelvin * 1.380649e-23);
}

double residence_time(double burden, double flux) { return flux <= 0 ? 0.0 : burden / flux; }

double aerosol_optical_depth(double extinction, double thickness) { return extinction * thickness; }

double smog_formation_index(double nox, double voc) { return nox * voc; }

// 5.6 is the pH of clean rain.
double acid_rain_ph(double loading1, double loading2) {
  const double s = loading1 + loading2;
  return s <= 0 ? 5.6 : 5.6 - std::log10(s / 100 + 1);
}

double greenhouse_forcing(double concentration, double reference) {
  if (concentration <= 0 || reference <= 0) return 0.0;
  return 5.35 * std::log(concentration / reference);
}

double lifetime_from_oh(double k, double oh) {
  const double rate = k * oh;
  return rate <= 0 ? 0.0 : 1 / rate;
}

const Module& module() {
  static const Module m{"atmospheric_chemistry", {
      fn("ozone_column_dobson", &ozone_column_dobson),
      fn("photolysis_rate", &photolysis_rate),
      fn("hydroxyl_steady_state", &hydroxyl_steady_state),
      fn("mixing_ratio_to_conc", &mixing_ratio_to_conc),
      fn("residence_time", &residence_time),
      fn("aerosol_optical_depth", &aerosol_optical_depth),
      fn("smog_formation_index", &smog_formation_index),
      fn("acid_rain_ph", &acid_rain_ph),
      fn("greenhouse_forcing", &greenhouse_forcing),
      fn("lifetime_from_oh", &lifetime_from_oh),
  }};
  return m;
}

}  // namespace vorn::lib::atmospheric_chemistry
