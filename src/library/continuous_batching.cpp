// Module continuous_batching: scalar estimators of a server that batches at
// the iteration level. Counts and yes/no answers are Float64 (3.0, 1.0, 0.0).
// A cost, chunk, target or capacity that must be positive is refused
// otherwise; a zero rate or time gives non_finite_result.
#include <cmath>
#include <string>

#include "core/bind.h"
#include "core/error.h"
#include "core/numtext.h"
#include "core/rtmath.h"
#include "core/argument_checks.h"

namespace vorn::lib::continuous_batching {

using argument_checks::require_non_negative;
using argument_checks::require_positive;

namespace {

// Truncation toward zero in Float64 (a zero result is +0.0); a quotient too
// large for an Int stays as it is rather than wrapping.
double whole_part(double q) { return std::trunc(q) + 0.0; }

}  // namespace

// Requests that fit one iteration's budget: budget / cost truncated toward zero. A negative cost is
// refused and a zero one answers non_finite_result.
// Returns: the batch size, a whole number as Float64.
double iteration_level_batch_size(double budget, double cost) {
  require_non_negative("cost", cost);
  return whole_part(budget / cost);
}

// Preemption priority score c / ((b + 1) * a). A denominator (b + 1) * a at or below 0 is refused.
// Returns: the score (higher preempts first).
double preemption_score(double a, double b, double c) {
  const double den = (b + 1) * a;
  require_positive("(b + 1) * a", den);
  return c / den;
}

// Admission test: accept when the load after admitting is at most (1 - reserve) * capacity, reserve
// being the fraction of capacity held back.
// Returns: 1.0 to admit, 0.0 to refuse.
double admission_control_accept(double load, double capacity, double reserve) {
  return load <= (1 - reserve) * capacity ? 1.0 : 0.0;
}

// Chunks needed to prefill a prompt: (prompt + chunk - 1) / chunk truncated toward zero, the
// ceiling of prompt / chunk for whole token counts. A chunk at or below 0 is refused.
// Returns: the number of prefill chunks, a whole number as Float64.
double chunked_prefill_chunks(double prompt, double chunk) {
  require_positive("chunk", chunk);
  return whole_part(((chunk + prompt) - 1) / chunk);
}

// Decode throughput: tokens / (elapsed_ms / 1000). A negative elapsed time is refused and a zero
// one answers non_finite_result.
// Returns: tokens per second.
double decode_throughput_tokens(double tokens, double elapsed_ms) {
  require_non_negative("elapsed_ms", elapsed_ms);
  return tokens / (elapsed_ms / 1000);
}

// Time to the first streamed token: the work before it divided by the rate that work is done at. A
// negative rate is refused and a zero one answers non_finite_result.
// Returns: the latency, in the time unit of the rate.
double streaming_first_token_latency(double work, double rate) {
  require_non_negative("rate", rate);
  return work / rate;
}

// Share of a sequence generated so far: generated / target tokens, not clamped. A target at or
// below 0 is refused.
// Returns: the completion fraction (1.0 = done).
double sequence_completion_fraction(double generated, double target) {
  require_positive("target", target);
  return generated / target;
}

// Head-of-line blocking ratio numerator / denominator. A denominator at or below 0 is refused.
// Returns: the blocking score.
double head_of_line_blocking_score(double numerator, double denominator) {
  require_positive("denominator", denominator);
  return numerator / denominator;
}

// Memory of one request's beams as the product 2 * b * c * d * e * f * a of six factors (the 2
// counting keys and values), multiplied in exactly that order. No guard.
// Returns: the product, in the units the factors give (e.g. bytes).
double beam_memory_per_request(double a, double b, double c, double d, double e, double f) {
  return (((((2 * b) * c) * d) * e) * f) * a;
}

// Batch fill: batched / capacity, capped at 1. A capacity at or below 0 is refused.
// Returns: the efficiency, at most 1.
double batching_efficiency(double batched, double capacity) {
  require_positive("capacity", capacity);
  return rt::min(1.0, batched / capacity);
}

const Module& module() {
  static const Module m{"continuous_batching", {
      fn("iteration_level_batch_size", &iteration_level_batch_size),
      fn("preemption_score", &preemption_score),
      fn("admission_control_accept", &admission_control_accept),
      fn("chunked_prefill_chunks", &chunked_prefill_chunks),
      fn("decode_throughput_tokens", &decode_throughput_tokens),
      fn("streaming_first_token_latency", &streaming_first_token_latency),
      fn("sequence_completion_fraction", &sequence_completion_fraction),
      fn("head_of_line_blocking_score", &head_of_line_blocking_score),
      fn("beam_memory_per_request", &beam_memory_per_request),
      fn("batching_efficiency", &batching_efficiency),
  }};
  return m;
}

}  // namespace vorn::lib::continuous_batching
