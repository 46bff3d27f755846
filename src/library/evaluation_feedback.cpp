// Module evaluation_feedback: closed-form monitoring scores for a deployed
// model fed back its outcomes.
#include <cmath>

#include "core/bind.h"
#include "core/rtmath.h"

namespace vorn::lib::evaluation_feedback {

// Exponential moving average; alpha is not clamped.
double accuracy_rolling_update(double rolling_accuracy, double observed_accuracy, double alpha) {
  double w = 1.0 - alpha;
  double v = w * rolling_accuracy;
  return rt::fma(alpha, observed_accuracy, v);
}

double model_drift_ks_stat(double reference_cdf, double current_cdf) {
  return std::fabs(reference_cdf - current_cdf);
}

double population_stability_index(double actual_share, double expected_share) {
  if (actual_share <= 0.0 || expected_share <= 0.0) return 0.0;
  double r = actual_share / expected_share;
  return (actual_share - expected_share) * rt::ln(r);
}

double prediction_shift_score(double current_mean, double reference_mean, double reference_std) {
  if (reference_std <= 0.0) return 0.0;
  return std::fabs(current_mean - reference_mean) / reference_std;
}

double feedback_reward_signal(double outcome, double baseline_outcome, double weight) {
  return (outcome - baseline_outcome) * weight;
}

// 1 at chance agreement, 0 at perfect agreement, clamped to [0, 1].
double label_noise_rate_estimate(double observed_agreement, double class_count) {
  if (class_count <= 1.0) return 0.0;
  double t = 1.0 / class_count;
  double q = (observed_agreement - t) / (1.0 - t);
  double v = 1.0 - q;
  if (v < 0.0) return 0.0;
  if (v > 1.0) return 1.0;
  return v;
}

double online_auc_update(double auc, double observed, double expected, double count) {
  if (count <= 0.0 || expected <= 0.0) return auc;
  double s = (observed - expected) / (expected * count);
  return auc + s;
}

double calibration_drift_score(double current_error, double reference_error) {
  return current_error - reference_error;
}

double shadow_model_divergence(double primary_output, double shadow_output) {
  return std::fabs(primary_output - shadow_output);
}

double evaluation_sample_efficiency(double effect, double spread) {
  if (effect <= 0.0) return 1000000.0;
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
