// cost_router: closed-form scores for routing model-serving requests by
// cost. A budget or limit at or below 0 and a negative throughput are
// refused; the decisions' "not an option" answers -1.0; ln is the runtime's.
#include <cmath>

#include "core/bind.h"
#include "core/argument_checks.h"
#include "core/error.h"
#include "core/numtext.h"
#include "core/rtmath.h"

namespace vorn::lib::cost_router {

// Cost of one request: input tokens * price per input token + output tokens * price per output
// token.
// Returns: the request cost, in the prices' currency.
double request_cost_estimate(double in, double out, double price_in, double price_out) {
  return rt::fma(price_in, in, price_out * out);
}

// Combined score 1 - (latency / latency_budget + cost / cost_budget) / 2, each budget plus 1e-9 so
// a zero budget does not divide by zero.
// Returns: the score, 1 at zero latency and cost, 0 when both equal their budgets, negative beyond.
double latency_cost_tradeoff(double latency, double latency_budget, double cost, double cost_budget) {
  const double s = latency / (latency_budget + 1e-9) + cost / (cost_budget + 1e-9);
  return rt::fma(s, -0.5, 1.0);
}

// Cost advantage of the GPU for an amount of work: CPU cost (work / cpu throughput * cpu cost rate)
// minus GPU cost (work / gpu throughput * gpu cost rate). A negative throughput is refused; a zero
// one makes its cost unbounded (non_finite_result).
// Returns: the CPU cost minus the GPU cost (positive favours the GPU).
double gpu_vs_cpu_routing_score(double work, double gpu, double cpu, double gpu_rate, double cpu_rate) {
  argument_checks::require_non_negative("gpu", gpu);
  argument_checks::require_non_negative("cpu", cpu);
  return rt::fma(work / cpu, cpu_rate, -((work / gpu) * gpu_rate));
}

// Batching score ((b * (c - a)) / c) * ln(d + 2) of four factors, the runtime logarithm; a at or
// above c means batching does not apply and answers -1.0, the routing decision's "not an option"
// (a test made before anything is computed).
// Returns: the score, or -1.0.
double batch_vs_single_decision(double a, double b, double c, double d) {
  if (a >= c) return -1.0;
  return ((b * (c - a)) / c) * rt::ln(d + 2.0);
}

// Share of a budget still unspent: (budget - spent) / budget clamped to [0, 1]. A budget at or
// below 0 is refused.
// Returns: the remaining fraction, from 0 to 1.
double budget_remaining_fraction(double budget, double spent) {
  if (budget <= 0.0) fail("budget must be positive, got " + num::format_float64(budget));
  const double t = (budget - spent) / budget;
  return t < 0.0 ? 0.0 : rt::min(1.0, t);
}

// Saving of a small-then-large cascade over always using the large model: large_cost - small_cost
// when the small model's confidence reaches the threshold, and -small_cost when it falls below (the
// request escalates and pays both).
// Returns: the saving, in the costs' currency (negative when escalating).
double cascade_model_routing(double confidence, double threshold, double small_cost, double large_cost) {
  const double e = confidence < threshold ? 1.0 : 0.0;
  return large_cost - rt::fma(e, large_cost, small_cost);
}

// Cost per output token: cost / tokens. No tokens has no cost per token: 0 answers
// non_finite_result (the cost itself would read as a price per token), and a negative count is
// refused.
// Returns: the cost per token.
double cost_per_output_token(double cost, double tokens) {
  argument_checks::require_non_negative("tokens", tokens);
  return cost / tokens;
}

// Mixture-of-experts versus dense score (b / (c + 1) * d - 1) * ln(a + 1) of four factors, the
// runtime logarithm. Unguarded: a at or below -1 fails the call as non-finite.
// Returns: the score.
double moe_vs_dense_routing(double a, double b, double c, double d) {
  return rt::fma(b / (c + 1.0), d, -1.0) * rt::ln(a + 1.0);
}

// Quantized-model score (c - 1) + d when the quantized model meets the required quality (1 - loss
// >= quality); otherwise -1.0, the routing decision's "not an option" (the quantized model is not
// eligible), as in `cost_router.batch_vs_single_decision`.
// Returns: the score, or -1.0 when the quality requirement is not met.
double quantized_vs_full_routing(double quality, double loss, double c, double d) {
  if (1.0 - loss < quality) return -1.0;
  return (c + (-1.0)) + d;
}

// Relative headroom under an SLA latency limit: (limit - latency) / limit. A limit at or below 0 is
// refused.
// Returns: the headroom as a fraction of the limit (negative when the limit is broken).
double sla_headroom_score(double latency, double limit) {
  if (limit <= 0.0) fail("limit must be positive, got " + num::format_float64(limit));
  return (limit - latency) / limit;
}

const Module& module() {
  static const Module m{"cost_router", {
      fn("request_cost_estimate", &request_cost_estimate),
      fn("latency_cost_tradeoff", &latency_cost_tradeoff),
      fn("gpu_vs_cpu_routing_score", &gpu_vs_cpu_routing_score),
      fn("batch_vs_single_decision", &batch_vs_single_decision),
      fn("budget_remaining_fraction", &budget_remaining_fraction),
      fn("cascade_model_routing", &cascade_model_routing),
      fn("cost_per_output_token", &cost_per_output_token),
      fn("moe_vs_dense_routing", &moe_vs_dense_routing),
      fn("quantized_vs_full_routing", &quantized_vs_full_routing),
      fn("sla_headroom_score", &sla_headroom_score),
  }};
  return m;
}

}  // namespace vorn::lib::cost_router
