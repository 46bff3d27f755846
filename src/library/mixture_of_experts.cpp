// Module mixture_of_experts: closed formulas of mixture-of-experts layers
// (gates, expert load, losses, capacity, dispatch). A divisor (a sum, total,
// count or capacity) at or below zero is refused; exp and ln are the
// runtime's.
#include <cmath>
#include <string>

#include "core/bind.h"
#include "core/error.h"
#include "core/numtext.h"
#include "core/rtmath.h"
#include "core/argument_checks.h"

namespace vorn::lib::mixture_of_experts {

using argument_checks::require_positive;

// Renormalised gate weight of a selected expert, a / b: its gate probability a over the sum b of
// the top-k probabilities. A b at or below 0 is refused.
// Returns: the renormalised gate weight.
double topk_gate_score(double a, double b) {
  require_positive("top-k probability sum b", b);
  return a / b;
}

// Fraction of tokens routed to one expert, a / b (its token count over the total). A total at or
// below 0 is refused.
// Returns: the load fraction.
double expert_load_fraction(double a, double b) {
  require_positive("token total b", b);
  return a / b;
}

// One expert's term of the Switch-style auxiliary load-balancing loss, c * b * a (such as the
// number of experts times the expert's token fraction times its mean router probability); sum over
// experts.
// Returns: the loss term.
double load_balance_loss(double a, double b, double c) { return (c * b) * a; }

// Router z-loss term exp(a) when b > 0, else 0.0 (a gated exponential of the caller's log-partition
// value a; b acts only as an on/off switch).
// Returns: exp(a), or 0.0.
double router_z_loss(double a, double b) { return b > 0 ? rt::exp(a) : 0.0; }

// Token capacity of one expert, trunc(a * c / b + 1): tokens a times the capacity factor c over b
// experts, plus one before truncation (so an exact quotient still grows by one). A b at or below 0
// is refused; a value beyond the Int range is already whole and is answered as it is (an overflow
// to infinity as non_finite_result).
// Returns: the capacity in tokens, as a whole Float64.
double expert_capacity(double a, double b, double c) {
  if (!(b > 0)) fail("expert count b must be positive, got " + num::format_float64(b));
  return std::trunc((a * c) / b + 1) + 0.0;  // + 0.0: a truncated -0.x answers 0.0
}

// Dispatch weight of a token to an expert: the gate weight a when the dispatch mask b is at least
// 0.5, else 0.0.
// Returns: a or 0.0.
double token_dispatch_weight(double a, double b) { return b < 0.5 ? 0.0 : a; }

// Normalised entropy of a gate distribution, -a / ln(b), with a the sum of p ln p over the b
// experts, so a uniform gate gives 1. A single expert (b = 1) carries no uncertainty and answers
// 0.0; fewer than one expert is refused.
// Returns: the normalised entropy, in [0, 1] for a valid distribution.
double sparse_gate_entropy(double a, double b) {
  if (b < 1) fail("expert count b must be at least 1, got " + num::format_float64(b));
  return b > 1 ? -a / rt::ln(b) : 0.0;
}

// Soft-MoE slot weight, exp(a) / b: a token's exponentiated logit over the normalising sum b. A b
// at or below 0 is refused.
// Returns: the softmax weight.
double soft_moe_slot_score(double a, double b) {
  require_positive("normalising sum b", b);
  return rt::exp(a) / b;
}

// Utilization of an expert, a / b (tokens processed over capacity), capped at 1 from above. A
// capacity at or below 0 is refused.
// Returns: the utilization, at most 1.
double expert_utilization(double a, double b) {
  require_positive("capacity b", b);
  return rt::min(1.0, a / b);
}

// One expert's contribution to a MoE layer output, b * a (its gate weight times its FFN output
// value).
// Returns: the weighted output.
double moe_ffn_output(double a, double b) { return b * a; }

const Module& module() {
  static const Module m{"mixture_of_experts", {
      fn("topk_gate_score", &topk_gate_score),
      fn("expert_load_fraction", &expert_load_fraction),
      fn("load_balance_loss", &load_balance_loss),
      fn("router_z_loss", &router_z_loss),
      fn("expert_capacity", &expert_capacity),
      fn("token_dispatch_weight", &token_dispatch_weight),
      fn("sparse_gate_entropy", &sparse_gate_entropy),
      fn("soft_moe_slot_score", &soft_moe_slot_score),
      fn("expert_utilization", &expert_utilization),
      fn("moe_ffn_output", &moe_ffn_output),
  }};
  return m;
}

}  // namespace vorn::lib::mixture_of_experts
