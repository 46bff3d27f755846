// data_feedback_loop: closed-form scores for a model's data feedback loop.
// Guarded cases answer their listed value; ln and exp are the runtime's.
#include <cmath>

#include "core/bind.h"
#include "core/rtmath.h"

namespace vorn::lib::data_feedback_loop {

double sample_informativeness(double a, double b, double c) { return (b * a) * c; }

double auto_label_confidence(double x, double w, double z) {
  const double e = rt::exp(x);
  if (z <= 0.0) return e;
  return (w * e) / z;
}

double data_drift_detection_score(double current, double reference, double spread) {
  return spread <= 0.0 ? 0.0 : std::fabs(current - reference) / spread;
}

double retraining_trigger_score(double a, double b, double c, double threshold) {
  return (rt::fma(a, 10.0, b) + rt::ln(c + 1.0)) - threshold;
}

// The decay constant is -0.693 as documented, not -ln 2.
double dataset_freshness_score(double age, double half_life) {
  if (half_life <= 0.0) return 1.0;
  return rt::exp((age * -0.693) / half_life);
}

double feedback_signal_quality(double signal1, double signal2, double noise) {
  return rt::fma(signal1, 0.7, signal2 * 0.3) * (1.0 - noise);
}

double annotation_effort_estimate(double items, double effort, double difficulty) {
  return (effort * items) * (difficulty + 1.0);
}

double continuous_learning_rate(double rate, double boost, double progress) {
  return ((1.0 + boost) * rate) * rt::fma(progress, -0.9, 1.0);
}

// The quotients are formed first and then replaced by +0.0 for n <= 0 or
// s <= 0, so a zero or negative divisor never reaches the reply.
double online_evaluation_stat(double mean, double baseline, double sd, double n) {
  const double t = (mean - baseline) / (sd / std::sqrt(n));
  return n <= 0.0 || sd <= 0.0 ? 0.0 : t;
}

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
