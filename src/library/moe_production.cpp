// Module moe_production: estimators for running a mixture-of-experts layer
// in production. Zero or negative divisors select a fixed answer.
#include <cmath>

#include "core/bind.h"
#include "core/formula.h"
#include "core/rtmath.h"

namespace vorn::lib::moe_production {

using formula::quotient_if_positive;

double token_drop_fraction(double tokens_sent, double capacity) {
  return capacity < tokens_sent ? (tokens_sent - capacity) / tokens_sent : 0.0;
}

double expert_load_imbalance(double a, double b) { return quotient_if_positive(a, b, 1.0); }

double communication_efficiency_moe(double a, double b) { return b <= 0 ? 1.0 : rt::min(1.0, a / b); }

double expert_affinity_score(double a, double b, double c) { return rt::fma(a, b, c); }

double capacity_overflow_penalty(double load, double capacity, double penalty_weight) {
  const double e = load - capacity;
  return e <= 0 ? 0.0 : (e * e) * penalty_weight;
}

double expert_shard_memory_bytes(double a, double b, double c) { return (a * b) * c; }

double routing_entropy_balance(double a, double b) { return quotient_if_positive(a, b, 1.0); }

double gradient_through_router(double a, double b) { return a * b; }

double expert_activation_sparsity(double a, double b) { return quotient_if_positive(a, b, 1.0); }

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
