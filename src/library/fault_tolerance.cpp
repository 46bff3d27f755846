// Module fault_tolerance: closed-form estimators for fault-tolerant
// distributed training. e^x is the runtime's, whose argument is clamped:
// it vanishes below about -708.743 and overflows to a non-finite result
// above about 709.43614. Square roots are the C library's. A divisor that
// must be above 0 is refused otherwise.
#include <cmath>
#include <string>

#include "core/bind.h"
#include "core/error.h"
#include "core/numtext.h"
#include "core/rtmath.h"
#include "core/argument_checks.h"

namespace vorn::lib::fault_tolerance {

using argument_checks::require_positive;

// Young's optimal checkpoint interval, sqrt(2 p1 / p2), from the checkpoint cost p1 and the failure
// rate p2 (the interval in p1's time unit). A rate of 0 (the interval is infinite) or below, like a
// negative cost, answers the non-finite-result failure rather than a stand-in of 1e6.
// Returns: sqrt(2 p1 / p2).
double checkpoint_interval_optimal(double p1, double p2) {
  return std::sqrt((p1 + p1) / p2);
}

// Cost of recovering from a failure, p1 * p2 + p3 (a per-unit cost times the units to redo, plus a
// fixed restart cost), in one fused multiply-add.
// Returns: p1 * p2 + p3.
double recovery_cost_estimate(double p1, double p2, double p3) { return rt::fma(p1, p2, p3); }

// A reproducible seed from three identifiers, p1 + 1000003 p2 + p3 (e.g. base seed, rank, step);
// not reduced to a whole number or taken modulo anything.
// Returns: p1 + 1000003 * p2 + p3.
double deterministic_seed(double p1, double p2, double p3) { return rt::fma(p2, 1000003.0, p1) + p3; }

// Work lost replaying a partial batch, p2 * p1 / p3. A p3 at or below 0 is refused.
// Returns: p1 p2 / p3.
double partial_batch_replay_loss(double p1, double p2, double p3) {
  require_positive("p3", p3);
  return (p2 * p1) / p3;
}

// Probability that at least one of p3 nodes fails within time p1 when each has mean time between
// failures p2, under exponential failures: 1 - e^(-p1 p3 / p2). A p2 at or below 0 is refused.
// Returns: the failure probability in [0, 1].
double node_failure_probability(double p1, double p2, double p3) {
  require_positive("mean time between failures p2", p2);
  const double x = (p3 * (-p1)) / p2;
  return 1 - rt::exp(x);
}

// Checkpoint spacing from the mean time between failures and the checkpoint cost, sqrt(p1 p2) (a
// negative product gives NaN, refused as non-finite).
// Returns: sqrt(p1 * p2).
double mtbf_checkpoint_frequency(double p1, double p2) { return std::sqrt(p2 * p1); }

// Weight of a stale gradient, e^(-p2 p1): decays exponentially with the staleness p1 at rate p2 (1
// for no staleness).
// Returns: e^(-p1 p2).
double gradient_staleness_factor(double p1, double p2) { return rt::exp((-p2) * p1); }

// Rescales a quantity p3 (e.g. the learning rate or batch size) when the worker count goes from p1
// to p2: p3 * p2 / p1. A p1 at or below 0 is refused.
// Returns: p3 * p2 / p1.
double elastic_training_scale(double p1, double p2, double p3) {
  require_positive("p1", p1);
  return (p3 * p2) / p1;
}

// Time to detect a failed node, p1 * p2 (heartbeat interval times the missed beats tolerated).
// Returns: p1 * p2.
double failure_detection_latency(double p1, double p2) { return p2 * p1; }

// Extra cost of keeping p2 replicas: (p2 - 1) * p1 / p3, the additional copies of size p1 over the
// capacity p3. A p3 at or below 0 is refused.
// Returns: (p2 - 1) p1 / p3.
double replication_overhead(double p1, double p2, double p3) {
  require_positive("p3", p3);
  return ((p2 - 1) * p1) / p3;
}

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
