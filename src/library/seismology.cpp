// Module seismology: magnitude, moment, attenuation and travel-time
// calculators. log10 and 10^x use the runtime's ln 10, so log10(10) is 1.
#include <cmath>

#include "core/bind.h"
#include "core/rtmath.h"

namespace vorn::lib::seismology {

double richter_magnitude(double amplitude, double distance) {
  return (rt::log10(amplitude) + 3 * rt::log10(distance)) - 2.92;
}

// Hanks-Kanamori in dyne-centimetres.
double moment_magnitude(double m0) { return rt::fma(0.6666666666666666, rt::log10(m0), -10.7); }

double seismic_moment(double mw) { return rt::exp10(rt::fma(1.5, mw, 16.05)); }

double energy_from_magnitude(double m) { return rt::exp10(rt::fma(1.5, m, 4.8)); }

double peak_ground_acceleration(double m, double r, double k) {
  const double e = rt::fma(0.5, m, -1.5 * rt::log10(r));
  return k * rt::exp10(e - 0.5);
}

double travel_time_p_wave(double distance, double vp) { return distance / vp; }

double travel_time_s_wave(double distance, double vs) { return distance / vs; }

double ts_tp_difference(double distance, double vp, double vs) { return (1 / vs - 1 / vp) * distance; }

double epicenter_distance_from_ts_tp(double t, double vp, double vs) {
  const double den = 1 / vs - 1 / vp;
  if (den == 0 || std::isnan(den)) return 0.0;
  return t / den;
}

double intensity_mmi_from_pga(double pga) { return rt::fma(2, rt::log10(pga), 1); }

double gutenberg_richter_rate(double a, double b, double magnitude) { return rt::exp10(rt::fma(-b, magnitude, a)); }

double recurrence_interval(double rate) { return 1 / rate; }

const Module& module() {
  static const Module m{"seismology", {
      fn("richter_magnitude", &richter_magnitude),
      fn("moment_magnitude", &moment_magnitude),
      fn("seismic_moment", &seismic_moment),
      fn("energy_from_magnitude", &energy_from_magnitude),
      fn("peak_ground_acceleration", &peak_ground_acceleration),
      fn("travel_time_p_wave", &travel_time_p_wave),
      fn("travel_time_s_wave", &travel_time_s_wave),
      fn("ts_tp_difference", &ts_tp_difference),
      fn("epicenter_distance_from_ts_tp", &epicenter_distance_from_ts_tp),
      fn("intensity_mmi_from_pga", &intensity_mmi_from_pga),
      fn("gutenberg_richter_rate", &gutenberg_richter_rate),
      fn("recurrence_interval", &recurrence_interval),
  }};
  return m;
}

}  // namespace vorn::lib::seismology
