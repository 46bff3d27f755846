// Module psychoacoustics: hearing-science rules in closed form (frequencies
// in Hz, levels in dB). Only the guards written below apply; a zero Bark
// denominator (f = -1960) or an overflow is a non-finite result.
#include <cmath>

#include "core/bind.h"
#include "core/rtmath.h"

namespace vorn::lib::psychoacoustics {

namespace {

// Rational Bark approximation: product, sum, quotient, then -0.53.
double bark(double f) { return (f * 26.81) / (f + 1960) - 0.53; }

}  // namespace

// Power law below 40 phon, doubling every 10 phon above.
double loudness_phon_to_sone(double phon) {
  if (phon < 0) return 0.0;
  if (phon < 40) return rt::pow(phon / 40, 2.642);
  return rt::pow(2.0, (phon - 40) / 10);
}

double critical_bandwidth(double f) { return ((f * 4.37) / 1000 + 1) * 24.7; }

double bark_scale(double f) { return bark(f); }

// Not the exact inverse below 1 sone: the exponent is 0.378, not 1 / 2.642.
double loudness_sone_to_phon(double sone) {
  if (sone <= 0) return 0.0;
  if (sone < 1) return rt::pow(sone, 0.378) * 40;
  return (rt::ln(sone) * 10) / rt::kLn2 + 40;
}

// 25 dB per Bark toward higher targets (dz = 0 included), 15 toward lower.
double masking_threshold(double masker_level, double masker_freq, double target_freq) {
  const double dz = bark(target_freq) - bark(masker_freq);
  const double slope = dz >= 0 ? -25.0 : 15.0;
  return rt::fma(slope, dz, masker_level) - 10;
}

double speech_intelligibility_index(double speech_level, double noise_level, double band_importance) {
  const double v = (((speech_level - noise_level) + 15) * band_importance) / 30;
  if (v < 0) return 0.0;
  return rt::min(band_importance, v);
}

// A cubic in log10(f), fused from the constant term up.
double equal_loudness_correction(double f, double level) {
  double c = -70.0;
  if (f > 0) {
    const double l = rt::log10(f);
    c = rt::fma(l, l * (l * 0.975), rt::fma(l, l * -19.509, rt::fma(l, 98.262, -145.528)));
  }
  return c + level;
}

double frequency_just_noticeable(double f, double weber_fraction) { return f * weber_fraction; }

// Forward masking with a 20 ms time constant.
double temporal_masking_decay(double t, double level) {
  if (t < 0) return level;
  return level * rt::exp(t / -20.0);
}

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
