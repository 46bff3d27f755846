// Module scheduler_ops: scalar formulas of fair sharing, admission and
// backoff. An unbounded wait is refused, not answered as a large number, and
// so are a timeout or stage capacity at or below 0.
#include <cmath>
#include <string>

#include "core/bind.h"
#include "core/error.h"
#include "core/numtext.h"
#include "core/rtmath.h"

namespace vorn::lib::scheduler_ops {

// A linear priority score a1 * a3 + a2 (two factors, for example priority and weight, plus an
// addend such as accumulated age).
// Returns: a1 * a3 + a2.
double priority_fair_score(double a1, double a2, double a3) { return rt::fma(a3, a1, a2); }

// The new credit of a weighted fair queue, a1 + a2 * a3 (current credit plus weight times quantum
// or elapsed time).
// Returns: the updated credit.
double weighted_fair_queue_credit(double a1, double a2, double a3) { return rt::fma(a3, a2, a1); }

// The backpressure load factor load / capacity, capped at 1.0. capacity <= 0 answers 1.0 (fully
// loaded).
// Returns: min(1, load / capacity), or 1.0.
double backpressure_load_factor(double load, double capacity) {
  if (capacity <= 0) return 1.0;
  return rt::min(1.0, load / capacity);
}

// The tokens of a token bucket after refilling, tokens + rate * elapsed, capped at capacity (no
// lower clamp).
// Returns: min(capacity, tokens + rate * elapsed).
double token_bucket_tokens(double tokens, double rate, double elapsed, double capacity) {
  return rt::min(capacity, rt::fma(rate, elapsed, tokens));
}

// How long a request must wait for tokens, (requested - available) / rate. Enough tokens answer
// 0.0; a deficit with rate <= 0 is never filled, and that unbounded wait is refused (the generic
// failure) rather than answered as 1e9.
// Returns: the wait, in the reciprocal of rate's time unit, or 0.0.
double rate_limiter_wait_time(double requested, double available, double rate) {
  const double deficit = requested - available;
  if (deficit <= 0) return 0.0;
  if (rate <= 0) {
    fail("rate must be positive, got " + num::format_float64(rate) + ": the deficit requested - available = " +
         num::format_float64(deficit) + " is never filled");
  }
  return deficit / rate;
}

// Whether a worker should steal: the other queue's length over its own exceeds the threshold. An
// empty own queue (own <= 0) steals whenever the other has work.
// Returns: 1.0 to steal, else 0.0.
double work_stealing_threshold(double own, double other, double threshold) {
  if (own <= 0) return other > 0 ? 1.0 : 0.0;
  return other / own > threshold ? 1.0 : 0.0;
}

// A timeout-pressure score base * (1 + r^2), r = elapsed / timeout capped above at 1, so it reaches
// twice the base when the timeout is used up. timeout <= 0 is refused.
// Returns: the score.
double request_timeout_score(double elapsed, double timeout, double base) {
  if (timeout <= 0) fail("timeout must be positive, got " + num::format_float64(timeout));
  const double r = rt::min(1.0, elapsed / timeout);
  return rt::fma(r, r, 1.0) * base;
}

// The utilisation busy / capacity of a pipeline stage, capped at 1.0. capacity <= 0 is refused.
// Returns: min(1, busy / capacity).
double pipeline_stage_utilization(double busy, double capacity) {
  if (capacity <= 0) fail("capacity must be positive, got " + num::format_float64(capacity));
  return rt::min(1.0, busy / capacity);
}

// The headroom of a latency target, (target - observed) - a3 * a4, the product of the two last
// factors (for example a safety margin) also subtracted.
// Returns: the headroom, in the latencies' unit (negative when violated).
double latency_sla_headroom(double target, double observed, double a3, double a4) {
  return rt::fma(-a4, a3, target - observed);
}

// The retry delay of exponential backoff, (1 + jitter) * min(cap, base * 2^attempt), 2^attempt
// through the runtime's exp and the cap applied before the jitter factor.
// Returns: the delay, in base's time unit.
//
// 2^attempt through the runtime's exp, capped before the jitter factor.
double exponential_backoff_delay(double attempt, double base, double cap, double jitter) {
  const double g = rt::exp(attempt * rt::kLn2);
  return (jitter + 1.0) * rt::min(cap, base * g);
}

const Module& module() {
  static const Module m{"scheduler_ops", {
      fn("priority_fair_score", &priority_fair_score),
      fn("weighted_fair_queue_credit", &weighted_fair_queue_credit),
      fn("backpressure_load_factor", &backpressure_load_factor),
      fn("token_bucket_tokens", &token_bucket_tokens),
      fn("rate_limiter_wait_time", &rate_limiter_wait_time),
      fn("work_stealing_threshold", &work_stealing_threshold),
      fn("request_timeout_score", &request_timeout_score),
      fn("pipeline_stage_utilization", &pipeline_stage_utilization),
      fn("latency_sla_headroom", &latency_sla_headroom),
      fn("exponential_backoff_delay", &exponential_backoff_delay),
  }};
  return m;
}

}  // namespace vorn::lib::scheduler_ops
