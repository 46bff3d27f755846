// Module moe_routing: closed formulas of the routing step of
// mixture-of-experts layers. exp and ln are the runtime's (ln(+inf) = +inf,
// so a softplus beyond exp's overflow is infinite); the shard index and the
// token count truncate as Float64 values, whole beyond the Int range too.
#include <cmath>
#include <cstdint>
#include <string>

#include "core/bind.h"
#include "core/error.h"
#include "core/numtext.h"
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
// with b the largest logit and c the sum of exp(logit - b) over experts. A c at or below 0 is
// refused.
// Returns: the router probability.
double switch_transformer_gate(double a, double b, double c) {
  if (c <= 0) fail("softmax sum c must be positive, got " + num::format_float64(c));
  return tensor_ops::softmax_stable_element(a, b, c);
}

// Device holding an expert under expert parallelism, trunc(a) mod trunc(b), the floor remainder in
// [0, trunc(b)) (a negative index wraps round), exact for every finite a and b. A device count
// that truncates below 1 is refused.
// Returns: the 0-based shard index, as a whole Float64.
//
// The floor remainder of trunc(a) by trunc(b), in [0, trunc(b)): fmod is exact, and so is adding
// n back to a negative remainder below 2^53 (above, it rounds once as the Int path did).
double expert_parallel_shard_id(double a, double b) {
  const double n = std::trunc(b);
  if (!(n >= 1)) fail("device count b must be at least 1, got " + num::format_float64(b));
  double r = std::fmod(std::trunc(a), n);
  if (r < 0) r += n;
  return r + 0.0;  // + 0.0: the remainder of a -0.x index is 0.0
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
// finite but is not used. A capacity factor of 0 takes no tokens (0.0); a negative one is refused.
// A count beyond the Int range is already whole and is answered as it is.
// Returns: the per-expert token count, as a whole Float64.
double expert_choice_gate([[maybe_unused]] double a, double b, double c) {
  if (c < 0) fail("capacity factor c must not be negative, got " + num::format_float64(c));
  if (!(c > 0)) return 0.0;
  return std::trunc(rt::fma(b, c, 0.5)) + 0.0;  // + 0.0: a truncated -0.x answers 0.0
}

// Cosine routing score, a / (b * c): the dot product of token and expert embeddings over the
// product of their norms. A product that is not above 0 is refused; one that underflows to 0 from
// two norms of one sign divides (an overflow, non_finite_result).
// Returns: the cosine similarity.
double cosine_router_score(double a, double b, double c) {
  if (b == 0 || c == 0 || (b < 0) != (c < 0))
    fail("norm product b * c must be positive, got " + num::format_float64(b) + " * " + num::format_float64(c));
  return a / (c * b);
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
