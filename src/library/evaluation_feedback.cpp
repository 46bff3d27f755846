// Module evaluation_feedback: closed-form monitoring scores for a deployed
// model fed back its outcomes.
#include <cmath>
#include <limits>

#include "core/argument_checks.h"
#include "core/bind.h"
#include "core/error.h"
#include "core/numtext.h"
#include "core/rtmath.h"

namespace vorn::lib::evaluation_feedback {

// Exponential moving average of accuracy: (1 - alpha) * rolling_accuracy + alpha *
// observed_accuracy. Alpha is not clamped, so a value outside [0, 1] extrapolates.
// Returns: the updated rolling accuracy.
double accuracy_rolling_update(double rolling_accuracy, double observed_accuracy, double alpha) {
  double w = 1.0 - alpha;
  double v = w * rolling_accuracy;
  return rt::fma(alpha, observed_accuracy, v);
}

// One point of the Kolmogorov-Smirnov distance between a reference and a current distribution: the
// absolute gap between their CDF values at the same point (take the largest over points for the
// full statistic).
// Returns: |reference_cdf - current_cdf|.
double model_drift_ks_stat(double reference_cdf, double current_cdf) {
  return std::fabs(reference_cdf - current_cdf);
}

// One bin's term of the population stability index, (actual - expected) ln(actual / expected), from
// the bin's share of the current and of the reference population (fractions). A bin empty in both
// answers 0.0 (it holds no one); a bin empty in only one has an infinite term, refused as a
// non-finite result, and a negative share, or one above 1, is refused (both once answered 0.0).
// Returns: the bin's PSI contribution (sum over bins for the index), never negative.
double population_stability_index(double actual_share, double expected_share) {
  argument_checks::require_non_negative("actual_share", actual_share);
  argument_checks::require_non_negative("expected_share", expected_share);
  if (actual_share > 1.0) fail("actual_share must not be above 1, got " + num::format_float64(actual_share));
  if (expected_share > 1.0) fail("expected_share must not be above 1, got " + num::format_float64(expected_share));
  if (actual_share == 0.0 && expected_share == 0.0) return 0.0;
  if (actual_share == 0.0 || expected_share == 0.0) return std::numeric_limits<double>::infinity();
  double r = actual_share / expected_share;
  return (actual_share - expected_share) * rt::ln(r);
}

// How far the current mean prediction has moved from the reference mean, in reference standard
// deviations (an absolute z-score). A negative reference_std is refused; a zero one makes any shift
// unbounded (non_finite_result).
// Returns: |current_mean - reference_mean| / reference_std.
double prediction_shift_score(double current_mean, double reference_mean, double reference_std) {
  if (reference_std < 0.0) fail("reference_std must not be negative, got " + num::format_float64(reference_std));
  return std::fabs(current_mean - reference_mean) / reference_std;
}

// A weighted reward for a model from its fed-back outcome: the outcome's improvement over a
// baseline outcome, scaled by weight.
// Returns: (outcome - baseline_outcome) * weight.
double feedback_reward_signal(double outcome, double baseline_outcome, double weight) {
  return (outcome - baseline_outcome) * weight;
}

// Estimated label noise from the observed agreement rate between labels and a reference among
// class_count classes, chance-corrected: 1 - (a - 1/k) / (1 - 1/k), so perfect agreement gives 0
// and chance agreement 1. The result is clamped to [0, 1]; class_count at or below 1 is refused.
// Returns: the noise rate in [0, 1].
double label_noise_rate_estimate(double observed_agreement, double class_count) {
  if (class_count <= 1.0) fail("class_count must be above 1, got " + num::format_float64(class_count));
  double t = 1.0 / class_count;
  double q = (observed_agreement - t) / (1.0 - t);
  double v = 1.0 - q;
  if (v < 0.0) return 0.0;
  if (v > 1.0) return 1.0;
  return v;
}

// Nudges a running AUC by one observation: adds (observed - expected) / (expected * count). A count
// or expected value at or below 0 is refused.
// Returns: the updated AUC (not clamped to [0, 1]).
double online_auc_update(double auc, double observed, double expected, double count) {
  if (count <= 0.0) fail("count must be positive, got " + num::format_float64(count));
  if (expected <= 0.0) fail("expected must be positive, got " + num::format_float64(expected));
  double s = (observed - expected) / (expected * count);
  return auc + s;
}

// Change of a calibration error between the reference period and now; positive means calibration
// got worse.
// Returns: current_error - reference_error.
double calibration_drift_score(double current_error, double reference_error) {
  return current_error - reference_error;
}

// Disagreement between a primary model's output and a shadow model's output on the same input.
// Returns: |primary_output - shadow_output|.
double shadow_model_divergence(double primary_output, double shadow_output) {
  return std::fabs(primary_output - shadow_output);
}

// Samples needed to resolve an effect against noise, in units of the squared ratio (spread /
// effect)^2 (multiply by the z-factor squared for a sample size); a negative effect counts by its
// size. A zero effect, which no sample resolves, answers the non-finite-result failure rather than
// a stand-in of 1e6.
// Returns: (spread / effect)^2.
double evaluation_sample_efficiency(double effect, double spread) {
  double q = spread / effect;
  return q * q;
}

const Module& module() {
  static const Module m{"evaluation_feedback", {
                                                   fn("accuracy_rolling_update", &accuracy_rolling_update),
                                                   fn("model_drift_ks_stat", &model_drift_ks_stat),
                                                   fn("population_stability_index", &population_stability_index),
                                                   fn("prediction_shift_score", &prediction_shift_score),
                                                   fn("feedback_reward_signal", &feedback_reward_signal),
                                                   fn("label_noise_rate_estimate", &label_noise_rate_estimate),
                                                   fn("online_auc_update", &online_auc_update),
                                                   fn("calibration_drift_score", &calibration_drift_score),
                                                   fn("shadow_model_divergence", &shadow_model_divergence),
                                                   fn("evaluation_sample_efficiency", &evaluation_sample_efficiency),
                                               }};
  return m;
}

}  // namespace vorn::lib::evaluation_feedback
