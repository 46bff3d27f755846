// Module atmospheric_chemistry: trace-gas columns and concentrations,
// photochemistry, lifetimes, aerosols, acid rain and radiative forcing.
// A negative loss, flux, rate, temperature or concentration is refused (a
// product is tested whole, so two negative factors pass) and a zero divisor
// gives non_finite_result. ln and log10 are the C library's.
#include <cmath>

#include "core/bind.h"
#include "core/error.h"
#include "core/numtext.h"
#include "core/argument_checks.h"

namespace vorn::lib::atmospheric_chemistry {

using argument_checks::require_non_negative;

// Ozone column in Dobson units from the column amount in mol/m^2: moles * N_A / 2.687e20 (one DU is
// 2.687e20 molecules per m^2).
// Returns: the column in DU.
double ozone_column_dobson(double moles) { return (moles * 6.022e+23) / 2.687e+20; }

// Photolysis rate coefficient J = sigma phi F: absorption cross-section, quantum yield and actinic
// flux (a single wavelength band, no integration).
// Returns: J, per second for cm^2 and photons/cm^2/s.
double photolysis_rate(double sigma, double phi, double flux) { return (sigma * phi) * flux; }

// Steady-state OH concentration: production rate over the loss frequency k [partner]; a negative
// loss is refused and a zero one answers non_finite_result.
// Returns: the concentration, in the production rate's concentration unit.
double hydroxyl_steady_state(double production, double k, double partner) {
  const double loss = k * partner;
  require_non_negative("loss frequency k [partner]", loss);
  return production / loss;
}

// Number concentration of a gas from its mixing ratio in ppm by the ideal-gas law: ppm 1e-6 p /
// (k_B T), pressure in Pa and temperature in K. A negative temperature is refused; 0 K answers
// non_finite_result.
// Returns: the concentration in molecules per m^3.
//
// Ideal-gas number density with the Boltzmann constant.
double mixing_ratio_to_conc(double ppm, double kelvin, double pascals) {
  require_non_negative("temperature in kelvin", kelvin);
  return ((ppm * 1e-06) * pascals) / (kelvin * 1.380649e-23);
}

// Residence time of a species: atmospheric burden over the removal (or input) flux; a negative
// flux is refused and a zero one answers non_finite_result.
// Returns: the time, in the flux's time unit.
double residence_time(double burden, double flux) {
  require_non_negative("flux", flux);
  return burden / flux;
}

// Aerosol optical depth of a uniform layer: extinction coefficient times layer thickness.
// Returns: the optical depth (dimensionless for 1/km and km).
double aerosol_optical_depth(double extinction, double thickness) { return extinction * thickness; }

// Smog formation index: the product of the NOx and VOC levels.
// Returns: the index, in the product of the two units.
double smog_formation_index(double nox, double voc) { return nox * voc; }

// pH of rain from two acid loadings: 5.6 - log10((l1 + l2) / 100 + 1), 5.6 being the pH of clean
// rain, which a total of 0 answers; a negative total is refused.
// Returns: the pH.
double acid_rain_ph(double loading1, double loading2) {
  const double s = loading1 + loading2;
  require_non_negative("loading1 + loading2", s);
  return 5.6 - std::log10(s / 100 + 1);
}

// Radiative forcing of CO2 by the simplified expression 5.35 ln(C / C0). A negative concentration
// or reference is refused; a zero one has no finite forcing (non_finite_result).
// Returns: the forcing in W/m^2.
double greenhouse_forcing(double concentration, double reference) {
  require_non_negative("concentration", concentration);
  require_non_negative("reference", reference);
  return 5.35 * std::log(concentration / reference);
}

// Lifetime of a species removed by OH: 1 / (k [OH]); a negative rate is refused and a zero one
// answers non_finite_result.
// Returns: the lifetime in seconds (for cm^3/molecule/s and molecules/cm^3).
double lifetime_from_oh(double k, double oh) {
  const double rate = k * oh;
  require_non_negative("removal rate k [OH]", rate);
  return 1 / rate;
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
