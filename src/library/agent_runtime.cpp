// Module agent_runtime: bookkeeping formulas of a tool-using agent. Every
// argument and result is a Float64; the three decisions answer exactly 1 or
// 0. Floors at 0 use the runtime's max, so a NaN difference passes through
// and is refused as a non-finite result.
#include <cstdint>

#include "core/bind.h"
#include "core/rtmath.h"

namespace vorn::lib::agent_runtime {

namespace {

double yes_no(bool b) { return b ? 1.0 : 0.0; }

}  // namespace

double tool_call_cost_estimate(double usage, double tokens_in, double tokens_out, double price) {
  return (tokens_in + tokens_out) * price / 1000.0 + (usage / 1000.0) * 0.001;
}

double retry_should_attempt(double attempts, double limit, double failure_class) {
  return yes_no(attempts < limit && failure_class < 2.0);
}

// Masks truncate toward zero into Int; a value outside the Int range (or
// NaN) becomes the most negative Int. The required mask is compared
// untruncated, so a fractional one is never ready.
double plan_step_dependency_ready(double completed, double required) {
  const int64_t both = rt::to_int64_trunc(completed) & rt::to_int64_trunc(required);
  return yes_no(static_cast<double>(both) == required);
}

double context_window_budget(double window, double used, double reserved) {
  return rt::max(0.0, window - used - reserved);
}

double agent_cost_budget_remaining(double budget, double q1, double q2, double price1, double price2) {
  return rt::max(0.0, budget - (q1 * price1 + q2 * price2));
}

double agent_step_reward(double a, double b, double c, double d) { return (a - b) - c * d; }

double action_value_estimate(double immediate, double future, double base, double exponent) {
  const double c = base <= 0.0 ? 1e-300 : base;
  return immediate + future * rt::exp(exponent * rt::ln(c));
}

double memory_retrieval_relevance(double similarity, double norm_b, double norm_c, double weight) {
  const double n = norm_c * norm_b;
  if (n <= 0.0) return 0.0;
  return similarity / n * weight;
}

double structured_output_match(double a, double b) { return yes_no(a == b); }

double tool_selection_score(double a, double b, double c) { return (c * a) / (b + 1e-6); }

const Module& module() {
  static const Module m{"agent_runtime", {
      fn("tool_call_cost_estimate", &tool_call_cost_estimate),
      fn("retry_should_attempt", &retry_should_attempt),
      fn("plan_step_dependency_ready", &plan_step_dependency_ready),
      fn("context_window_budget", &context_window_budget),
      fn("agent_cost_budget_remaining", &agent_cost_budget_remaining),
      fn("agent_step_reward", &agent_step_reward),
      fn("action_value_estimate", &action_value_estimate),
      fn("memory_retrieval_relevance", &memory_retrieval_relevance),
      fn("structured_output_match", &structured_output_match),
      fn("tool_selection_score", &tool_selection_score),
  }};
  return m;
}

}  // namespace vorn::lib::agent_runtime
