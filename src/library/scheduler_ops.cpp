// Module scheduler_ops: scalar formulas of fair sharing, admission and
// backoff. 1e9 stands for an unbounded wait.
#include "core/bind.h"
#include "core/rtmath.h"
#include <cmath>

namespace vorn::lib::scheduler_ops {

double priority_fair_score(double a1, double a2, double a3) { return rt::fma(a3, a1, a2); }

double weighted_fair_queue_credit(double a1, double a2, double a3) { return rt::fma(a3, a2, a1); }

double backpressure_load_factor(double load, double capacity) {
  if (capacity <= 0) return 1.0;
  return rt::min(1.0, load / capacity);
}

double token_bucket_tokens(double tokens, double rate, double elapsed, double capacity) {
  return rt::min(capacity, rt::fma(rate, elapsed, tokens));
}

double rate_limiter_wait_time(double requested, double available, double rate) {
  const double deficit = requested - available;
  if (deficit <= 0) return 0.0;
  if (rate <= 0) return 1e9;
  return deficit / rate;
}

double work_stealing_threshold(double own, double other, double threshold) {
  if (own <= 0) return other > 0 ? 1.0 : 0.0;
  return other / own > threshold ? 1.0 : 0.0;
}

double request_timeout_score(double elapsed, double timeout, double base) {
  if (timeout <= 0) return base;
  const double r = rt::min(1.0, elapsed / timeout);
  return rt::fma(r, r, 1.0) * base;
}

double pipeline_stage_utilization(double busy, double capacity) {
  if (capacity <= 0) return 0.0;
  return rt::min(1.0, busy / capacity);
}

double latency_sla_headroom(double target, double observed, double a3, double a4) {
  return rt::fma(-a4, a3, target - observed);
}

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
