// Module moe_production: estimators for running a mixture-of-experts layer
// in production. A zero or negative divisor is refused.
#include <cmath>

#include "core/bind.h"
#include "core/rtmath.h"
#include "core/argument_checks.h"

namespace vorn::lib::moe_production {

using argument_checks::over_positive;

// Share of tokens dropped when more are sent to an expert than it can take, (tokens_sent -
// capacity) / tokens_sent; 0.0 when they fit.
// Returns: the dropped fraction, in [0, 1) for positive counts.
double token_drop_fraction(double tokens_sent, double capacity) {
  return capacity < tokens_sent ? (tokens_sent - capacity) / tokens_sent : 0.0;
}

// Load imbalance across experts, a / b (such as the largest expert load over the mean load). A b at
// or below 0 is refused.
// Returns: the imbalance ratio (1 for perfect balance).
double expert_load_imbalance(double a, double b) { return over_positive("mean load b", a, b); }

// Efficiency of expert-parallel communication, a / b (such as achieved over peak all-to-all
// throughput), capped at 1. A b at or below 0 is refused.
// Returns: the efficiency, at most 1.
double communication_efficiency_moe(double a, double b) {
  return rt::min(1.0, over_positive("peak throughput b", a, b));
}

// Affinity of a token for an expert, a * b + c (such as a router weight times a feature plus a
// bias), fused.
// Returns: the score.
double expert_affinity_score(double a, double b, double c) { return rt::fma(a, b, c); }

// Quadratic penalty on load above capacity, penalty_weight * (load - capacity)^2; 0.0 when the load
// fits.
// Returns: the penalty.
double capacity_overflow_penalty(double load, double capacity, double penalty_weight) {
  const double e = load - capacity;
  return e <= 0 ? 0.0 : (e * e) * penalty_weight;
}

// Memory of one expert shard, a * b * c (such as parameters per expert times experts on the device
// times bytes per parameter).
// Returns: the memory in bytes.
double expert_shard_memory_bytes(double a, double b, double c) { return (a * b) * c; }

// Routing entropy relative to its maximum, a / b (such as the observed entropy over ln of the
// expert count). A b at or below 0 (a single expert) is refused.
// Returns: the normalised entropy (1 for uniform routing).
double routing_entropy_balance(double a, double b) { return over_positive("maximum entropy b", a, b); }

// Gradient reaching the router through one expert's gate, a * b (the upstream gradient times the
// expert's gate value or output).
// Returns: the product.
double gradient_through_router(double a, double b) { return a * b; }

// Activation sparsity of a MoE layer, a / b (such as active experts over total experts). A b at or
// below 0 is refused.
// Returns: the ratio.
double expert_activation_sparsity(double a, double b) { return over_positive("expert total b", a, b); }

// Capacity factor adjusted to observed load, c + (b - a) * d: the base factor c moved by the gap
// between observed b and target a at gain d.
// Returns: the adjusted capacity factor.
double dynamic_capacity_factor(double a, double b, double c, double d) { return rt::fma(b - a, d, c); }

const Module& module() {
  static const Module m{"moe_production", {
      fn("token_drop_fraction", &token_drop_fraction),
      fn("expert_load_imbalance", &expert_load_imbalance),
      fn("communication_efficiency_moe", &communication_efficiency_moe),
      fn("expert_affinity_score", &expert_affinity_score),
      fn("capacity_overflow_penalty", &capacity_overflow_penalty),
      fn("expert_shard_memory_bytes", &expert_shard_memory_bytes),
      fn("routing_entropy_balance", &routing_entropy_balance),
      fn("gradient_through_router", &gradient_through_router),
      fn("expert_activation_sparsity", &expert_activation_sparsity),
      fn("dynamic_capacity_factor", &dynamic_capacity_factor),
  }};
  return m;
}

}  // namespace vorn::lib::moe_production
