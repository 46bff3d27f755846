// Module moe_routing: closed formulas of the routing step of
// mixture-of-experts layers. exp and ln are the runtime's (ln(+inf) = +inf,
// so a softplus beyond exp's overflow is infinite); truncations to Int go
// through rt::to_int64_trunc, the most negative Int outside its range, and
// the remainder arithmetic on it wraps.
#include <cmath>
#include <cstdint>

#include "core/bind.h"
#include "core/rtmath.h"
#include "library/tensor_ops.h"

namespace vorn::lib::moe_routing {

// a + b * softplus(c), fused; b = 0 gives a even where softplus(c) is
// infinite.
double noisy_top_k_gate(double a, double b, double c) {
  if (b == 0) return a;
  const double softplus = rt::ln(1 + rt::exp(c));
  return rt::fma(b, softplus, a);
}

double switch_transformer_gate(double a, double b, double c) {
  return tensor_ops::softmax_stable_element(a, b, c);
}

// The floor remainder of trunc(a) by trunc(b), in [0, trunc(b)).
double expert_parallel_shard_id(double a, double b) {
  if (!(b > 0)) return 0.0;
  const int64_t n = rt::to_int64_trunc(b);
  if (n == 0) return 0.0;
  const int64_t m = rt::to_int64_trunc(a);
  uint64_t r = static_cast<uint64_t>(m % n);  // n is never -1 here
  if (r != 0 && m < 0) r += static_cast<uint64_t>(n);
  return static_cast<double>(static_cast<int64_t>(r));
}

double gshard_gate_weight(double a, double b, double c) {
  if (c > 0.5) return a;
  return b <= a ? 1 - a : 0.0;
}

double expert_dropout_mask([[maybe_unused]] double a, double b, double c) { return c < b ? 0.0 : 1.0; }

double combined_jitter_noise(double a, double b, double c) { return a * rt::fma(b, c, 1.0); }

double aux_loss_coefficient(double a, double b, double c) { return b > 0 ? rt::min(1.0, a / b) * c : c; }

double expert_choice_gate([[maybe_unused]] double a, double b, double c) {
  if (!(c > 0)) return 0.0;
  return static_cast<double>(rt::to_int64_trunc(rt::fma(b, c, 0.5)));
}

double cosine_router_score(double a, double b, double c) {
  const double p = c * b;
  return p > 0 ? a / p : 0.0;
}

double heterogeneous_expert_capacity(double a, double b) { return a * b; }

const Module& module() {
  static const Module m{"moe_routing", {
      fn("noisy_top_k_gate", &noisy_top_k_gate),
      fn("switch_transformer_gate", &switch_transformer_gate),
      fn("expert_parallel_shard_id", &expert_parallel_shard_id),
      fn("gshard_gate_weight", &gshard_gate_weight),
      fn("expert_dropout_mask", &expert_dropout_mask),
      fn("combined_jitter_noise", &combined_jitter_noise),
      fn("aux_loss_coefficient", &aux_loss_coefficient),
      fn("expert_choice_gate", &expert_choice_gate),
      fn("cosine_router_score", &cosine_router_score),
      fn("heterogeneous_expert_capacity", &heterogeneous_expert_capacity),
  }};
  return m;
}

}  // namespace vorn::lib::moe_routing
