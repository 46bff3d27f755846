// Module continuous_batching: scalar estimators of a server that batches at
// the iteration level. Counts and yes/no answers are Float64 (3.0, 1.0, 0.0).
#include <cmath>

#include "core/bind.h"
#include "core/formula.h"
#include "core/rtmath.h"

namespace vorn::lib::continuous_batching {

using formula::quotient_if_positive;

namespace {

// Truncation toward zero in Float64 (a zero result is +0.0); a quotient too
// large for an Int stays as it is rather than wrapping.
double whole_part(double q) { return std::trunc(q) + 0.0; }

}  // namespace

// Requests that fit one iteration's budget: budget / cost truncated toward zero. A cost at or below
// 0 answers 0.0.
// Returns: the batch size, a whole number as Float64.
double iteration_level_batch_size(double budget, double cost) {
  if (cost <= 0) return 0.0;
  return whole_part(budget / cost);
}

// Preemption priority score c / ((b + 1) * a). When (b + 1) * a is at or below 0 the score is c
// unchanged.
// Returns: the score (higher preempts first).
double preemption_score(double a, double b, double c) {
  const double den = (b + 1) * a;
  if (den <= 0) return c;
  return c / den;
}

// Admission test: accept when the load after admitting is at most (1 - reserve) * capacity, reserve
// being the fraction of capacity held back.
// Returns: 1.0 to admit, 0.0 to refuse.
double admission_control_accept(double load, double capacity, double reserve) {
  return load <= (1 - reserve) * capacity ? 1.0 : 0.0;
}

// Chunks needed to prefill a prompt: (prompt + chunk - 1) / chunk truncated toward zero, the
// ceiling of prompt / chunk for whole token counts. A chunk at or below 0 answers 1.0.
// Returns: the number of prefill chunks, a whole number as Float64.
double chunked_prefill_chunks(double prompt, double chunk) {
  if (chunk <= 0) return 1.0;
  return whole_part(((chunk + prompt) - 1) / chunk);
}

// Decode throughput: tokens / (elapsed_ms / 1000). An elapsed time at or below 0 answers 0.0.
// Returns: tokens per second.
double decode_throughput_tokens(double tokens, double elapsed_ms) {
  if (elapsed_ms <= 0) return 0.0;
  return tokens / (elapsed_ms / 1000);
}

// Time to the first streamed token: the work before it divided by the rate that work is done at. A
// rate at or below 0 answers 0.0.
// Returns: the latency, in the time unit of the rate.
double streaming_first_token_latency(double work, double rate) { return quotient_if_positive(work, rate, 0.0); }

// Share of a sequence generated so far: generated / target tokens, not clamped. A target at or
// below 0 answers 0.0.
// Returns: the completion fraction (1.0 = done).
double sequence_completion_fraction(double generated, double target) {
  return quotient_if_positive(generated, target, 0.0);
}

// Head-of-line blocking ratio numerator / denominator. A denominator at or below 0 answers 1.0.
// Returns: the blocking score.
double head_of_line_blocking_score(double numerator, double denominator) {
  return quotient_if_positive(numerator, denominator, 1.0);
}

// Memory of one request's beams as the product 2 * b * c * d * e * f * a of six factors (the 2
// counting keys and values), multiplied in exactly that order. No guard.
// Returns: the product, in the units the factors give (e.g. bytes).
double beam_memory_per_request(double a, double b, double c, double d, double e, double f) {
  return (((((2 * b) * c) * d) * e) * f) * a;
}

// Batch fill: batched / capacity, capped at 1. A capacity at or below 0 answers 0.0.
// Returns: the efficiency, at most 1.
double batching_efficiency(double batched, double capacity) {
  if (capacity <= 0) return 0.0;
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
