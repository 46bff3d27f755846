// Module agent_runtime: bookkeeping formulas of a tool-using agent. Every
// argument and result is a Float64; the three decisions answer exactly 1 or
// 0. Floors at 0 use the runtime's max, so a NaN difference passes through
// and is refused as a non-finite result.
#include <cstdint>

#include <limits>

#include "core/bind.h"
#include "core/error.h"
#include "core/numtext.h"
#include "core/rtmath.h"

namespace vorn::lib::agent_runtime {

namespace {

double yes_no(bool b) { return b ? 1.0 : 0.0; }

}  // namespace

// Cost of one tool call: (tokens_in + tokens_out) * price / 1000 (price per 1,000 tokens) plus a
// usage charge of usage / 1000 * 0.001.
// Returns: the estimated cost, in the price's currency.
double tool_call_cost_estimate(double usage, double tokens_in, double tokens_out, double price) {
  return (tokens_in + tokens_out) * price / 1000.0 + (usage / 1000.0) * 0.001;
}

// Retry decision: retry while attempts < limit and the failure class is below 2 (0 and 1 are the
// retryable classes).
// Returns: 1.0 to retry, 0.0 not to.
double retry_should_attempt(double attempts, double limit, double failure_class) {
  return yes_no(attempts < limit && failure_class < 2.0);
}

// Whether a plan step's dependencies are done, with both arguments as bit masks of steps: ready
// when every bit of `required` is set in `completed`. Masks are truncated to Int; a fractional
// required mask is never ready.
// Returns: 1.0 when ready, 0.0 otherwise.
//
// Masks truncate toward zero into Int; a value outside the Int range (or NaN) becomes the most
// negative Int. The required mask is compared untruncated, so a fractional one is never ready.
double plan_step_dependency_ready(double completed, double required) {
  const int64_t both = rt::to_int64_trunc(completed) & rt::to_int64_trunc(required);
  return yes_no(static_cast<double>(both) == required);
}

// Tokens left in a context window: window - used - reserved, floored at 0.
// Returns: the remaining token budget, at least 0.
double context_window_budget(double window, double used, double reserved) {
  return rt::max(0.0, window - used - reserved);
}

// Money left after two kinds of usage: budget - (q1 price1 + q2 price2), floored at 0.
// Returns: the remaining budget, at least 0, in the budget's currency.
double agent_cost_budget_remaining(double budget, double q1, double q2, double price1, double price2) {
  return rt::max(0.0, budget - (q1 * price1 + q2 * price2));
}

// Reward of one agent step: (a - b) - c d, such as a task reward minus a penalty, less a cost times
// its weight.
// Returns: the step reward.
double agent_step_reward(double a, double b, double c, double d) { return (a - b) - c * d; }

// One-step action value: immediate + future * base^exponent, the discount base^exponent computed as
// e^(exponent ln base). A zero base discounts to 0 over a positive exponent, to 1 over a zero one
// and without bound over a negative one (non_finite_result); a negative base is refused.
// Returns: the action value, immediate plus discounted future value.
double action_value_estimate(double immediate, double future, double base, double exponent) {
  if (base < 0.0) fail("discount base must not be negative, got " + num::format_float64(base));
  if (base == 0.0) {
    const double discount =
        exponent > 0.0 ? 0.0 : (exponent == 0.0 ? 1.0 : std::numeric_limits<double>::infinity());
    return immediate + future * discount;
  }
  return immediate + future * rt::exp(exponent * rt::ln(base));
}

// Relevance of a memory: a dot-product similarity divided by the product of the two vector norms
// (cosine), times a weight. A zero or negative norm product has no cosine and is refused (a
// product of two positive norms that underflows to 0 answers non_finite_result).
// Returns: the weighted cosine relevance.
double memory_retrieval_relevance(double similarity, double norm_b, double norm_c, double weight) {
  const double n = norm_c * norm_b;
  if (n <= 0.0 && !(norm_b > 0.0 && norm_c > 0.0))
    fail("norms norm_b and norm_c must be positive, got " + num::format_float64(norm_b) + " and " +
         num::format_float64(norm_c));
  return similarity / n * weight;
}

// Exact-match check of two encoded outputs (bit-for-bit equal Float64s; 0.0 and -0.0 match).
// Returns: 1.0 when a == b, 0.0 otherwise.
double structured_output_match(double a, double b) { return yes_no(a == b); }

// Score for choosing a tool: c * a / (b + 1e-6), such as weight times expected success over cost,
// the 1e-6 keeping a zero cost finite.
// Returns: the score (higher is better).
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
