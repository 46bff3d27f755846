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

// Noisy top-k gating logit (Shazeer et al.), a + b * softplus(c): the clean logit a plus the noise
// sample b scaled by softplus of the noise logit c, fused. A b of 0 answers a.
// Returns: the noisy logit.
//
// a + b * softplus(c), fused; b = 0 gives a even where softplus(c) is
// infinite.
double noisy_top_k_gate(double a, double b, double c) {
  if (b == 0) return a;
  const double softplus = rt::ln(1 + rt::exp(c));
  return rt::fma(b, softplus, a);
}

// Switch Transformer router probability of one expert, the stable softmax element exp(a - b) / c
// with b the largest logit and c the sum of exp(logit - b) over experts. A c at or below 0 answers
// 0.0.
// Returns: the router probability.
double switch_transformer_gate(double a, double b, double c) {
  return tensor_ops::softmax_stable_element(a, b, c);
}

// Device holding an expert under expert parallelism, trunc(a) mod trunc(b), the floor remainder in
// [0, trunc(b)) (a negative index wraps round). A b at or below 0, or one that truncates to 0,
// answers 0.0.
// Returns: the 0-based shard index, as a whole Float64.
//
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

// GShard second-expert gate: when c > 0.5 (the token's first expert) it answers the gate weight a;
// otherwise 1 - a when the random draw b is at most a, else 0 (the second expert is dropped).
// Returns: the gate weight.
double gshard_gate_weight(double a, double b, double c) {
  if (c > 0.5) return a;
  return b <= a ? 1 - a : 0.0;
}

// Expert dropout mask: 0.0 (dropped) when the random draw c is below the drop rate b, else 1.0
// (kept); the first argument must be finite but is not used.
// Returns: 0.0 or 1.0.
double expert_dropout_mask([[maybe_unused]] double a, double b, double c) { return c < b ? 0.0 : 1.0; }

// Router input with multiplicative jitter, a * (1 + b * c) (such as the logit times one plus the
// jitter scale times a uniform draw in [-1, 1]).
// Returns: the jittered value.
double combined_jitter_noise(double a, double b, double c) { return a * rt::fma(b, c, 1.0); }

// Auxiliary-loss coefficient ramped with training progress, min(1, a / b) * c (step a over warm-up
// length b, times the full coefficient c). A b at or below 0 answers c.
// Returns: the coefficient in effect.
double aux_loss_coefficient(double a, double b, double c) { return b > 0 ? rt::min(1.0, a / b) * c : c; }

// Tokens each expert takes under expert-choice routing, round(b * c) (the tokens per expert b times
// the capacity factor c, half rounded up by adding 0.5 and truncating); the first argument must be
// finite but is not used. A c at or below 0 answers 0.0.
// Returns: the per-expert token count, as a whole Float64.
double expert_choice_gate([[maybe_unused]] double a, double b, double c) {
  if (!(c > 0)) return 0.0;
  return static_cast<double>(rt::to_int64_trunc(rt::fma(b, c, 0.5)));
}

// Cosine routing score, a / (b * c): the dot product of token and expert embeddings over the
// product of their norms. A product at or below 0 answers 0.0.
// Returns: the cosine similarity.
double cosine_router_score(double a, double b, double c) {
  const double p = c * b;
  return p > 0 ? a / p : 0.0;
}

// Capacity of an expert of a different size, a * b (the base capacity times the expert's relative
// size).
// Returns: the capacity.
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
