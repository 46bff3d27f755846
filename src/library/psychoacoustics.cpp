// Module psychoacoustics: hearing-science rules in closed form (frequencies
// in Hz, levels in dB). Only the guards written below apply; a zero Bark
// denominator (f = -1960) or an overflow is a non-finite result.
#include <cmath>
#include <string>

#include "core/argument_checks.h"
#include "core/bind.h"
#include "core/error.h"
#include "core/numtext.h"
#include "core/rtmath.h"

namespace vorn::lib::psychoacoustics {

namespace {

// Rational Bark approximation: product, sum, quotient, then -0.53.
double bark(double f) { return (f * 26.81) / (f + 1960) - 0.53; }

}  // namespace

// Loudness in sone from a loudness level in phon: (phon / 40)^2.642 below 40 phon, 2^((phon - 40) /
// 10) from 40 up (1 sone at 40 phon, doubling every 10 phon). A negative level answers 0.0.
// Returns: the loudness in sone.
//
// Power law below 40 phon, doubling every 10 phon above.
double loudness_phon_to_sone(double phon) {
  if (phon < 0) return 0.0;
  if (phon < 40) return rt::pow(phon / 40, 2.642);
  return rt::pow(2.0, (phon - 40) / 10);
}

// Equivalent rectangular bandwidth of the auditory filter at f by Glasberg and Moore, 24.7 (4.37 f
// / 1000 + 1), f in Hz.
// Returns: the bandwidth in Hz.
double critical_bandwidth(double f) { return ((f * 4.37) / 1000 + 1) * 24.7; }

// Critical-band rate by Traunmuller's formula, 26.81 f / (1960 + f) - 0.53, for a frequency in Hz.
// Unguarded: f = -1960 is refused with non_finite_result.
// Returns: the critical-band rate in Bark.
double bark_scale(double f) { return bark(f); }

// Loudness level in phon from loudness in sone: 40 + 10 log2(sone) from 1 sone up, 40 sone^0.378
// below (not the exact inverse of `psychoacoustics.loudness_phon_to_sone` there). A loudness at or
// below 0 answers 0.0.
// Returns: the loudness level in phon.
//
// Not the exact inverse below 1 sone: the exponent is 0.378, not 1 / 2.642.
double loudness_sone_to_phon(double sone) {
  if (sone <= 0) return 0.0;
  if (sone < 1) return rt::pow(sone, 0.378) * 40;
  return (rt::ln(sone) * 10) / rt::kLn2 + 40;
}

// Masked threshold of a target tone near a masker: the masker level minus 10 dB, falling 25 dB per
// Bark toward higher target frequencies (equal included) and 15 dB per Bark toward lower ones, the
// distance in Bark by `psychoacoustics.bark_scale`; frequencies in Hz.
// Returns: the masked threshold in dB.
//
// 25 dB per Bark toward higher targets (dz = 0 included), 15 toward lower.
double masking_threshold(double masker_level, double masker_freq, double target_freq) {
  const double dz = bark(target_freq) - bark(masker_freq);
  const double slope = dz >= 0 ? -25.0 : 15.0;
  return rt::fma(slope, dz, masker_level) - 10;
}

// One band's contribution to the speech intelligibility index: the band importance times the
// audibility (SNR + 15) / 30, SNR the speech minus the noise level in dB; floored at 0 and capped
// at the band importance.
// Returns: the band's contribution, between 0 and band_importance.
double speech_intelligibility_index(double speech_level, double noise_level, double band_importance) {
  const double v = (((speech_level - noise_level) + 15) * band_importance) / 30;
  if (v < 0) return 0.0;
  return rt::min(band_importance, v);
}

// Level adjusted by an equal-loudness correction, a cubic in log10(f): 0.975 l^3 - 19.509 l^2 +
// 98.262 l - 145.528 with l = log10(f), plus level. A frequency at or below 0 is refused.
// Returns: the corrected level in dB.
//
// A cubic in log10(f), fused from the constant term up.
double equal_loudness_correction(double f, double level) {
  if (!(f > 0)) fail("frequency f must be positive, got " + num::format_float64(f));
  const double l = rt::log10(f);
  const double c = rt::fma(l, l * (l * 0.975), rt::fma(l, l * -19.509, rt::fma(l, 98.262, -145.528)));
  return c + level;
}

// Just noticeable frequency difference by Weber's law, f * weber_fraction.
// A negative weber_fraction is refused with the generic failure.
// Returns: the difference limen in Hz.
double frequency_just_noticeable(double f, double weber_fraction) {
  argument_checks::require_non_negative("weber_fraction", weber_fraction);
  return f * weber_fraction;
}

// Forward-masking level decaying exponentially after the masker ends, level * exp(-t / 20) with t
// in milliseconds. A negative t answers the level unchanged.
// Returns: the masking level, in the level's unit.
//
// Forward masking with a 20 ms time constant.
double temporal_masking_decay(double t, double level) {
  if (t < 0) return level;
  return level * rt::exp(t / -20.0);
}

// Binaural masking level difference, the first threshold (say, N0S0) minus the second (N0Spi).
// Returns: the BMLD in dB.
double binaural_masking_level_diff(double threshold_1, double threshold_2) { return threshold_1 - threshold_2; }

const Module& module() {
  static const Module m{"psychoacoustics", {
      fn("loudness_phon_to_sone", &loudness_phon_to_sone),
      fn("critical_bandwidth", &critical_bandwidth),
      fn("bark_scale", &bark_scale),
      fn("loudness_sone_to_phon", &loudness_sone_to_phon),
      fn("masking_threshold", &masking_threshold),
      fn("speech_intelligibility_index", &speech_intelligibility_index),
      fn("equal_loudness_correction", &equal_loudness_correction),
      fn("frequency_just_noticeable", &frequency_just_noticeable),
      fn("temporal_masking_decay", &temporal_masking_decay),
      fn("binaural_masking_level_diff", &binaural_masking_level_diff),
  }};
  return m;
}

}  // namespace vorn::lib::psychoacoustics
