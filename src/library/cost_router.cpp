// cost_router: closed-form scores for routing model-serving requests by
// cost. Guarded cases answer their listed value; ln is the runtime's.
#include <cmath>

#include "core/bind.h"
#include "core/rtmath.h"

namespace vorn::lib::cost_router {

double request_cost_estimate(double in, double out, double price_in, double price_out) {
  return rt::fma(price_in, in, price_out * out);
}

// 1 - (latency / budget + cost / budget) / 2, each budget plus 1e-9.
double latency_cost_tradeoff(double latency, double latency_budget, double cost, double cost_budget) {
  const double s = latency / (latency_budget + 1e-9) + cost / (cost_budget + 1e-9);
  return rt::fma(s, -0.5, 1.0);
}

// CPU cost minus GPU cost.
double gpu_vs_cpu_routing_score(double work, double gpu, double cpu, double gpu_rate, double cpu_rate) {
  if (gpu <= 0.0 || cpu <= 0.0) return 0.0;
  return rt::fma(work / cpu, cpu_rate, -((work / gpu) * gpu_rate));
}

double batch_vs_single_decision(double a, double b, double c, double d) {
  if (a >= c) return -1.0;
  return ((b * (c - a)) / c) * rt::ln(d + 2.0);
}

double budget_remaining_fraction(double budget, double spent) {
  if (budget <= 0.0) return 0.0;
  const double t = (budget - spent) / budget;
  return t < 0.0 ? 0.0 : rt::min(1.0, t);
}

// Escalating (confidence below the threshold) pays both models.
double cascade_model_routing(double confidence, double threshold, double small_cost, double large_cost) {
  const double e = confidence < threshold ? 1.0 : 0.0;
  return large_cost - rt::fma(e, large_cost, small_cost);
}

double cost_per_output_token(double cost, double tokens) { return tokens <= 0.0 ? cost : cost / tokens; }

double moe_vs_dense_routing(double a, double b, double c, double d) {
  return rt::fma(b / (c + 1.0), d, -1.0) * rt::ln(a + 1.0);
}

double quantized_vs_full_routing(double quality, double loss, double c, double d) {
  if (1.0 - loss < quality) return -1.0;
  return (c + (-1.0)) + d;
}

double sla_headroom_score(double latency, double limit) { return limit <= 0.0 ? 0.0 : (limit - latency) / limit; }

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
