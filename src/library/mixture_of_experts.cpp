// Module mixture_of_experts: closed formulas of mixture-of-experts layers
// (gates, expert load, losses, capacity, dispatch). Divisors that are zero or
// negative select a fixed answer; exp and ln are the runtime's.
#include "core/bind.h"
#include "core/formula.h"
#include "core/rtmath.h"

namespace vorn::lib::mixture_of_experts {

using formula::quotient_if_positive;

double topk_gate_score(double a, double b) { return quotient_if_positive(a, b, a); }

double expert_load_fraction(double a, double b) { return quotient_if_positive(a, b, 0.0); }

double load_balance_loss(double a, double b, double c) { return (c * b) * a; }

double router_z_loss(double a, double b) { return b > 0 ? rt::exp(a) : 0.0; }

// The one is added before truncation, so an exact quotient still grows by
// one; out of the Int range the truncation gives the most negative Int.
double expert_capacity(double a, double b, double c) {
  if (!(b > 0)) return a;
  return static_cast<double>(rt::to_int64_trunc((a * c) / b + 1));
}

double token_dispatch_weight(double a, double b) { return b < 0.5 ? 0.0 : a; }

double sparse_gate_entropy(double a, double b) { return b > 1 ? -a / rt::ln(b) : 0.0; }

double soft_moe_slot_score(double a, double b) { return b > 0 ? rt::exp(a) / b : 0.0; }

double expert_utilization(double a, double b) { return b > 0 ? rt::min(1.0, a / b) : 0.0; }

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
