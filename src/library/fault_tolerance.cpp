// Module fault_tolerance: closed-form estimators for fault-tolerant
// distributed training. e^x is the runtime's, whose argument is clamped:
// it vanishes below about -708.743 and overflows to a non-finite result
// above about 709.43614. Square roots are the C library's.
#include <cmath>

#include "core/bind.h"
#include "core/rtmath.h"

namespace vorn::lib::fault_tolerance {

// One million for a non-positive rate, even where the quotient is not finite.
double checkpoint_interval_optimal(double p1, double p2) {
  if (p2 <= 0) return 1000000.0;
  return std::sqrt((p1 + p1) / p2);
}

double recovery_cost_estimate(double p1, double p2, double p3) { return rt::fma(p1, p2, p3); }

// Not reduced to a whole number or taken modulo anything.
double deterministic_seed(double p1, double p2, double p3) { return rt::fma(p2, 1000003.0, p1) + p3; }

double partial_batch_replay_loss(double p1, double p2, double p3) { return p3 > 0 ? (p2 * p1) / p3 : 0.0; }

double node_failure_probability(double p1, double p2, double p3) {
  if (p2 <= 0) return 1.0;
  const double x = (p3 * (-p1)) / p2;
  return 1 - rt::exp(x);
}

double mtbf_checkpoint_frequency(double p1, double p2) { return std::sqrt(p2 * p1); }

double gradient_staleness_factor(double p1, double p2) { return rt::exp((-p2) * p1); }

// p3 unchanged when p1 is not positive.
double elastic_training_scale(double p1, double p2, double p3) { return p1 > 0 ? (p3 * p2) / p1 : p3; }

double failure_detection_latency(double p1, double p2) { return p2 * p1; }

double replication_overhead(double p1, double p2, double p3) { return p3 > 0 ? ((p2 - 1) * p1) / p3 : 0.0; }

const Module& module() {
  static const Module m{"fault_tolerance", {
      fn("checkpoint_interval_optimal", &checkpoint_interval_optimal),
      fn("recovery_cost_estimate", &recovery_cost_estimate),
      fn("deterministic_seed", &deterministic_seed),
      fn("partial_batch_replay_loss", &partial_batch_replay_loss),
      fn("node_failure_probability", &node_failure_probability),
      fn("mtbf_checkpoint_frequency", &mtbf_checkpoint_frequency),
      fn("gradient_staleness_factor", &gradient_staleness_factor),
      fn("elastic_training_scale", &elastic_training_scale),
      fn("failure_detection_latency", &failure_detection_latency),
      fn("replication_overhead", &replication_overhead),
  }};
  return m;
}

}  // namespace vorn::lib::fault_tolerance
