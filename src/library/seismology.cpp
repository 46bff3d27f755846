// Module seismology: magnitude, moment, attenuation and travel-time
// calculators. log10 and 10^x use the runtime's ln 10, so log10(10) is 1.
#include <cmath>

#include "core/bind.h"
#include "core/error.h"
#include "core/rtmath.h"

namespace vorn::lib::seismology {

// A local (Richter) magnitude from the trace amplitude and the distance, log10(amplitude) + 3
// log10(distance) - 2.92 (Lillie's form; amplitude commonly in mm). A non-positive amplitude or
// distance fails with non_finite_result.
// Returns: the magnitude ML.
double richter_magnitude(double amplitude, double distance) {
  return (rt::log10(amplitude) + 3 * rt::log10(distance)) - 2.92;
}

// The Hanks-Kanamori moment magnitude Mw = (2/3) log10(M0) - 10.7, with the seismic moment M0 in
// dyne-centimetres. M0 <= 0 fails with non_finite_result.
// Returns: Mw.
//
// Hanks-Kanamori in dyne-centimetres.
double moment_magnitude(double m0) { return rt::fma(0.6666666666666666, rt::log10(m0), -10.7); }

// The seismic moment of a moment magnitude, M0 = 10^(1.5 Mw + 16.05), the inverse of
// `seismology.moment_magnitude`.
// Returns: M0 in dyne-centimetres.
double seismic_moment(double mw) { return rt::exp10(rt::fma(1.5, mw, 16.05)); }

// The radiated seismic energy of a magnitude by the Gutenberg-Richter energy relation, 10^(1.5 M +
// 4.8).
// Returns: the energy in joules.
double energy_from_magnitude(double m) { return rt::exp10(rt::fma(1.5, m, 4.8)); }

// A simple attenuation relation for peak ground acceleration, k 10^(0.5 m - 1.5 log10 r - 0.5),
// magnitude m, distance r and a site factor k. r <= 0 fails with non_finite_result.
// Returns: the PGA, in the unit k carries.
double peak_ground_acceleration(double m, double r, double k) {
  const double e = rt::fma(0.5, m, -1.5 * rt::log10(r));
  return k * rt::exp10(e - 0.5);
}

// The P-wave travel time distance / vp. vp = 0 fails with non_finite_result.
// Returns: the time in s (for km and km/s).
double travel_time_p_wave(double distance, double vp) { return distance / vp; }

// The S-wave travel time distance / vs. vs = 0 fails with non_finite_result.
// Returns: the time in s (for km and km/s).
double travel_time_s_wave(double distance, double vs) { return distance / vs; }

// The S-minus-P arrival time difference at a distance, distance (1/vs - 1/vp).
// Returns: ts - tp in s (for km and km/s).
double ts_tp_difference(double distance, double vp, double vs) { return (1 / vs - 1 / vp) * distance; }

// The distance to the epicentre from the S-minus-P time, t / (1/vs - 1/vp). Equal velocities (a
// zero denominator) and two zero velocities (an undefined one) are refused.
// Returns: the distance in km (for s and km/s).
double epicenter_distance_from_ts_tp(double t, double vp, double vs) {
  const double den = 1 / vs - 1 / vp;
  if (den == 0) fail("velocities vp and vs must differ");
  if (std::isnan(den)) fail("velocities vp and vs must not both be zero");
  return t / den;
}

// A Modified Mercalli intensity estimate from peak ground acceleration, 2 log10(pga) + 1. pga <= 0
// fails with non_finite_result.
// Returns: the MMI as a real number (not rounded to a class).
double intensity_mmi_from_pga(double pga) { return rt::fma(2, rt::log10(pga), 1); }

// The Gutenberg-Richter frequency-magnitude law, N = 10^(a - b M), the rate of events of magnitude
// M or larger.
// Returns: the rate N, per the time unit a was fitted over.
double gutenberg_richter_rate(double a, double b, double magnitude) { return rt::exp10(rt::fma(-b, magnitude, a)); }

// The mean recurrence interval 1 / rate of events. rate = 0 fails with non_finite_result.
// Returns: the interval, in the reciprocal of rate's time unit.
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
