// data_pipeline: closed-form calculators for preparing training data.
// A capacity, normaliser, target or size that must be positive is refused
// otherwise; ln and exp are the runtime's.
#include <cmath>
#include <limits>
#include <string>

#include "core/bind.h"
#include "core/error.h"
#include "core/numtext.h"
#include "core/rtmath.h"
#include "core/argument_checks.h"

namespace vorn::lib::data_pipeline {

using argument_checks::require_positive;

// Packing efficiency: tokens placed over the sequence capacity, not clamped. A capacity at or below
// 0 is refused.
// Returns: the filled fraction.
double sequence_packing_efficiency(double tokens, double capacity) {
  require_positive("capacity", capacity);
  return tokens / capacity;
}

// MinHash LSH band match: whether two items' band signatures are equal (exactly).
// Returns: 1.0 for a match (a candidate duplicate), else 0.0.
double deduplication_minhash_band(double signature1, double signature2) { return signature2 == signature1 ? 1.0 : 0.0; }

// Curriculum difficulty s * ln(n + 1) / z from a base score, a length and a normaliser (runtime
// logarithm). A negative length n or a z at or below 0 is refused.
// Returns: the difficulty score.
double curriculum_difficulty_score(double s, double n, double z) {
  argument_checks::require_non_negative("n", n);
  require_positive("normaliser z", z);
  return (s * rt::ln(n + 1.0)) / z;
}

// Quality filter score 0.4 r + 0.3 (1 - p) + 0.3 q, with the headroom r = 1 - x / m clamped to [0,
// 1] (x lower is better, m its ceiling), penalty fraction p and quality signal q. A p outside [0, 1]
// is refused.
// Returns: the score (1 for the best sample when p = 0 and q = 1).
double quality_filter_score(double x, double m, double p, double q) {
  if (!(p >= 0 && p <= 1)) fail("p = " + num::format_float64(p) + " is outside [0, 1]");
  const double r = rt::min(1.0, rt::max(0.0, 1.0 - x / m));
  return rt::fma(0.3, q, rt::fma(r, 0.4, (1.0 - p) * 0.3));
}

// Sampling weight of a dataset e^((score - reference) / temperature). A temperature of 0 gives the
// limit: 0.0 below the reference, 1.0 at it and an unbounded weight above it (non_finite_result); a
// negative temperature is refused.
// Returns: the unnormalised mixing weight.
double dataset_mixing_weight(double score, double reference, double temperature) {
  if (temperature < 0.0) fail("temperature must not be negative, got " + num::format_float64(temperature));
  if (temperature == 0.0)
    return score < reference ? 0.0 : (score == reference ? 1.0 : std::numeric_limits<double>::infinity());
  return rt::exp((score - reference) / temperature);
}

// Augmentation weight chosen by a selector: w when u is above 0.5, else 1.0.
// Returns: the weight.
double data_augmentation_weight(double u, double w) { return 0.5 < u ? w : 1.0; }

// Shard balance max(0, 1 - |size - target| / target). A target at or below 0 is refused.
// A negative size is refused.
// Returns: the score, 1 for a shard of exactly the target size, 0 when off by the target or more.
double shard_balance_score(double size, double target) {
  argument_checks::require_non_negative("size", size);
  require_positive("target", target);
  return rt::max(0.0, 1.0 - std::fabs(size - target) / target);
}

// Buffer fill items / capacity, capped at 1. A capacity at or below 0 is refused.
// Returns: the fullness, at most 1.
double streaming_buffer_fullness(double items, double capacity) {
  require_positive("capacity", capacity);
  return rt::min(1.0, items / capacity);
}

// Token cost tokens * price per token * multiplier.
// Returns: the cost, in the price's currency.
double token_accounting_cost(double tokens, double price, double multiplier) {
  return (price * tokens) * multiplier;
}

// Shuffled-order index of a position in an epoch: trunc(position + epoch * shift) modulo
// trunc(size), adjusted into [0, size). A size below 1 has no index and is refused.
// Returns: the sample index, a whole number as Float64.
//
// Computed in double: every value is integral and fmod is exact, so this equals the Int path
// wherever that is defined, and stays defined beyond the Int range.
double epoch_sample_index(double position, double epoch, double size, double shift) {
  if (!(size >= 1.0)) fail("size must be at least 1, got " + num::format_float64(size));
  const double n = std::trunc(size);
  const double k = std::trunc(rt::fma(epoch, shift, position));
  double r = std::fmod(k, n);
  if (r == 0.0) return 0.0;
  if (k < 0.0) r += n;
  return r;
}

const Module& module() {
  static const Module m{"data_pipeline", {
      fn("sequence_packing_efficiency", &sequence_packing_efficiency),
      fn("deduplication_minhash_band", &deduplication_minhash_band),
      fn("curriculum_difficulty_score", &curriculum_difficulty_score),
      fn("quality_filter_score", &quality_filter_score),
      fn("dataset_mixing_weight", &dataset_mixing_weight),
      fn("data_augmentation_weight", &data_augmentation_weight),
      fn("shard_balance_score", &shard_balance_score),
      fn("streaming_buffer_fullness", &streaming_buffer_fullness),
      fn("token_accounting_cost", &token_accounting_cost),
      fn("epoch_sample_index", &epoch_sample_index),
  }};
  return m;
}

}  // namespace vorn::lib::data_pipeline
