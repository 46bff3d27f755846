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

double iteration_level_batch_size(double budget, double cost) {
  if (cost <= 0) return 0.0;
  return whole_part(budget / cost);
}

double preemption_score(double a, double b, double c) {
  const double den = (b + 1) * a;
  if (den <= 0) return c;
  return c / den;
}

double admission_control_accept(double load, double capacity, double reserve) {
  return load <= (1 - reserve) * capacity ? 1.0 : 0.0;
}

double chunked_prefill_chunks(double prompt, double chunk) {
  if (chunk <= 0) return 1.0;
  return whole_part(((chunk + prompt) - 1) / chunk);
}

double decode_throughput_tokens(double tokens, double elapsed_ms) {
  if (elapsed_ms <= 0) return 0.0;
  return tokens / (elapsed_ms / 1000);
}

double streaming_first_token_latency(double work, double rate) { return quotient_if_positive(work, rate, 0.0); }

double sequence_completion_fraction(double generated, double target) {
  return quotient_if_positive(generated, target, 0.0);
}

double head_of_line_blocking_score(double numerator, double denominator) {
  return quotient_if_positive(numerator, denominator, 1.0);
}

// 2 b c d e f a, multiplied in this order.
double beam_memory_per_request(double a, double b, double c, double d, double e, double f) {
  return (((((2 * b) * c) * d) * e) * f) * a;
}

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
