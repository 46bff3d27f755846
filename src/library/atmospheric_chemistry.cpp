// Module atmospheric_chemistry: trace-gas columns and concentrations,
// photochemistry, lifetimes, aerosols, acid rain and radiative forcing.
// Product guards test the product, so two negative factors pass. ln and
// log10 are the C library's.
#include <cmath>

#include "core/bind.h"

namespace vorn::lib::atmospheric_chemistry {

// Ozone column in Dobson units from the column amount in mol/m^2: moles * N_A / 2.687e20 (one DU is
// 2.687e20 molecules per m^2).
// Returns: the column in DU.
double ozone_column_dobson(double moles) { return (moles * 6.022e+23) / 2.687e+20; }

// Photolysis rate coefficient J = sigma phi F: absorption cross-section, quantum yield and actinic
// flux (a single wavelength band, no integration).
// Returns: J, per second for cm^2 and photons/cm^2/s.
double photolysis_rate(double sigma, double phi, double flux) { return (sigma * phi) * flux; }

// Steady-state OH concentration: production rate over the loss frequency k [partner]; a
// non-positive loss answers 0.0.
// Returns: the concentration, in the production rate's concentration unit.
double hydroxyl_steady_state(double production, double k, double partner) {
  const double loss = k * partner;
  return loss <= 0 ? 0.0 : production / loss;
}

// Number concentration of a gas from its mixing ratio in ppm by the ideal-gas law: ppm 1e-6 p /
// (k_B T), pressure in Pa and temperature in K. A temperature at or below 0 answers 0.0.
// Returns: the concentration in molecules per m^3.
//
// Ideal-gas number density with the Boltzmann constant.
double mixing_ratio_to_conc(double ppm, double kelvin, double pascals) {
  if (kelvin <= 0) return 0.0;
  return ((ppm * 1e-06) * pascals) / (kelvin * 1.380649e-23);
}

// Residence time of a species: atmospheric burden over the removal (or input) flux; a flux at or
// below 0 answers 0.0.
// Returns: the time, in the flux's time unit.
double residence_time(double burden, double flux) { return flux <= 0 ? 0.0 : burden / flux; }

// Aerosol optical depth of a uniform layer: extinction coefficient times layer thickness.
// Returns: the optical depth (dimensionless for 1/km and km).
double aerosol_optical_depth(double extinction, double thickness) { return extinction * thickness; }

// Smog formation index: the product of the NOx and VOC levels.
// Returns: the index, in the product of the two units.
double smog_formation_index(double nox, double voc) { return nox * voc; }

// pH of rain from two acid loadings: 5.6 - log10((l1 + l2) / 100 + 1), 5.6 being the pH of clean
// rain; a total at or below 0 answers 5.6.
// Returns: the pH.
double acid_rain_ph(double loading1, double loading2) {
  const double s = loading1 + loading2;
  return s <= 0 ? 5.6 : 5.6 - std::log10(s / 100 + 1);
}

// Radiative forcing of CO2 by the simplified expression 5.35 ln(C / C0). A concentration or
// reference at or below 0 answers 0.0.
// Returns: the forcing in W/m^2.
double greenhouse_forcing(double concentration, double reference) {
  if (concentration <= 0 || reference <= 0) return 0.0;
  return 5.35 * std::log(concentration / reference);
}

// Lifetime of a species removed by OH: 1 / (k [OH]); a non-positive rate answers 0.0.
// Returns: the lifetime in seconds (for cm^3/molecule/s and molecules/cm^3).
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
