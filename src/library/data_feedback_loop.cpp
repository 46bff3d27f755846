// data_feedback_loop: closed-form scores for a model's data feedback loop.
// A normaliser, half-life, sd or count that must be positive is refused
// otherwise, and a zero spread gives an unbounded score; ln and exp are the
// runtime's.
#include <cmath>
#include <string>

#include "core/bind.h"
#include "core/error.h"
#include "core/numtext.h"
#include "core/rtmath.h"

namespace vorn::lib::data_feedback_loop {

// Informativeness of a sample as the product a * b * c of three factors (e.g. uncertainty,
// diversity and representativeness).
// Returns: the product.
double sample_informativeness(double a, double b, double c) { return (b * a) * c; }

// Confidence of an automatic label: w * e^x / Z from a log-score x, a weight w and a normaliser Z
// (runtime exponential). A Z at or below 0 is refused.
// Returns: the confidence (not clamped to 1).
double auto_label_confidence(double x, double w, double z) {
  if (z <= 0.0) fail("normaliser z must be positive, got " + num::format_float64(z));
  const double e = rt::exp(x);
  return (w * e) / z;
}

// Drift score |current - reference| / spread, a statistic's shift in units of its spread. A
// negative spread is refused; a zero one makes any shift unbounded (non_finite_result).
// Returns: the drift score, 0 or more.
double data_drift_detection_score(double current, double reference, double spread) {
  if (spread < 0.0) fail("spread must not be negative, got " + num::format_float64(spread));
  return std::fabs(current - reference) / spread;
}

// Retraining score 10 a + b + ln(c + 1) - threshold (runtime logarithm); a c at or below -1 fails
// the call as non-finite.
// Returns: the score, positive when retraining is due.
double retraining_trigger_score(double a, double b, double c, double threshold) {
  return (rt::fma(a, 10.0, b) + rt::ln(c + 1.0)) - threshold;
}

// Freshness by exponential decay e^(-0.693 * age / half_life) (the constant 0.693, not exactly ln
// 2), age and half-life in one time unit. A half-life at or below 0 is refused.
// Returns: the freshness, 1 when new, 0.5 after one half-life.
double dataset_freshness_score(double age, double half_life) {
  if (half_life <= 0.0) fail("half_life must be positive, got " + num::format_float64(half_life));
  return rt::exp((age * -0.693) / half_life);
}

// Quality of a feedback signal: (0.7 a + 0.3 b) * (1 - noise) from two quality signals and the
// noise fraction.
// Returns: the quality score.
double feedback_signal_quality(double signal1, double signal2, double noise) {
  return rt::fma(signal1, 0.7, signal2 * 0.3) * (1.0 - noise);
}

// Annotation effort items * effort per item * (1 + difficulty).
// Returns: the total effort, in the per-item effort's unit (e.g. hours).
double annotation_effort_estimate(double items, double effort, double difficulty) {
  return (effort * items) * (difficulty + 1.0);
}

// Learning rate for continual training: rate * (1 + boost) * (1 - 0.9 * progress), decaying to a
// tenth of the boosted rate at progress 1.
// Returns: the learning rate.
double continuous_learning_rate(double rate, double boost, double progress) {
  return ((1.0 + boost) * rate) * rt::fma(progress, -0.9, 1.0);
}

// One-sample t statistic of an online metric against a baseline: (mean - baseline) / (sd /
// sqrt(n)). An n at or below 0 or a negative sd is refused; an sd of 0 answers non_finite_result
// (any difference is unbounded in its units).
// Returns: the t statistic.
double online_evaluation_stat(double mean, double baseline, double sd, double n) {
  if (n <= 0.0) fail("n must be positive, got " + num::format_float64(n));
  if (sd < 0.0) fail("sd must not be negative, got " + num::format_float64(sd));
  return (mean - baseline) / (sd / std::sqrt(n));
}

// Gated readiness: the score when quality reaches the minimum and latency is within the limit (both
// inclusive), else 0.
// Returns: the score, or 0.0 when a gate fails.
double deployment_readiness_score(double quality, double minimum, double latency, double limit, double score) {
  const double gate = minimum <= quality && latency <= limit ? 1.0 : 0.0;
  return gate * score;
}

const Module& module() {
  static const Module m{"data_feedback_loop", {
      fn("sample_informativeness", &sample_informativeness),
      fn("auto_label_confidence", &auto_label_confidence),
      fn("data_drift_detection_score", &data_drift_detection_score),
      fn("retraining_trigger_score", &retraining_trigger_score),
      fn("dataset_freshness_score", &dataset_freshness_score),
      fn("feedback_signal_quality", &feedback_signal_quality),
      fn("annotation_effort_estimate", &annotation_effort_estimate),
      fn("continuous_learning_rate", &continuous_learning_rate),
      fn("online_evaluation_stat", &online_evaluation_stat),
      fn("deployment_readiness_score", &deployment_readiness_score),
  }};
  return m;
}

}  // namespace vorn::lib::data_feedback_loop
