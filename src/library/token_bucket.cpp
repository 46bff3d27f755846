// Module token_bucket: rate limiters whose whole state is a record the caller
// holds. Time is the caller's number in the caller's unit; rates are per
// that unit. Functions that update a record take it by reference and answer
// it as mutated argument "0", also when a request is refused.
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include "core/bind.h"
#include "core/rtmath.h"

namespace vorn::lib::token_bucket {

struct TokenBucket {
  double capacity = 0;
  double tokens = 0;
  double refill_rate = 0;
  double last_refill = 0;
};
VORN_RECORD(TokenBucket, capacity, tokens, refill_rate, last_refill)

struct LeakyBucket {
  double capacity = 0;
  double level = 0;
  double leak_rate = 0;
  double last_leak = 0;
};
VORN_RECORD(LeakyBucket, capacity, level, leak_rate, last_leak)

struct SlidingWindow {
  std::vector<double> timestamps;  // accepted requests, in acceptance order
  double window = 0;
  int64_t max_requests = 0;
};
VORN_RECORD(SlidingWindow, timestamps, window, max_requests)

TokenBucket tb_create(double capacity, double rate) { return {capacity, capacity, rate, 0.0}; }

// The stored time never moves backwards: a clock that stands still or runs
// back adds nothing.
void tb_refill(TokenBucket& b, double now) {
  const double elapsed = now - b.last_refill;
  if (elapsed > 0) {
    b.tokens = rt::min(rt::fma(elapsed, b.refill_rate, b.tokens), b.capacity);
    b.last_refill = now;
  }
}

bool tb_consume(TokenBucket& b, double requested, double now) {
  tb_refill(b, now);
  if (b.tokens >= requested) {
    b.tokens = b.tokens - requested;
    return true;
  }
  return false;
}

double tb_available(const TokenBucket& b) { return b.tokens; }

LeakyBucket lb_create(double capacity, double rate) { return {capacity, 0.0, rate, 0.0}; }

void lb_leak(LeakyBucket& b, double now) {
  const double elapsed = now - b.last_leak;
  if (elapsed > 0) {
    b.level = rt::max(rt::fma(-elapsed, b.leak_rate, b.level), 0.0);
    b.last_leak = now;
  }
}

bool lb_add(LeakyBucket& b, double amount, double now) {
  lb_leak(b, now);
  const double next = b.level + amount;
  if (next <= b.capacity) {
    b.level = next;
    return true;
  }
  return false;
}

double lb_level(const LeakyBucket& b) { return b.level; }

SlidingWindow sw_create(double window, int64_t max_requests) { return {{}, window, max_requests}; }

namespace {
// A timestamp exactly at the cutoff has left the window.
bool inside(double t, double cutoff) { return cutoff < t; }
}  // namespace

bool sw_allow(SlidingWindow& s, double now) {
  const double cutoff = now - s.window;
  std::vector<double> kept;
  kept.reserve(s.timestamps.size() + 1);
  for (double t : s.timestamps)
    if (inside(t, cutoff)) kept.push_back(t);
  const bool allowed = static_cast<int64_t>(kept.size()) < s.max_requests;
  if (allowed) kept.push_back(now);
  s.timestamps = std::move(kept);
  return allowed;
}

int64_t sw_count(const SlidingWindow& s, double now) {
  const double cutoff = now - s.window;
  int64_t count = 0;
  for (double t : s.timestamps)
    if (inside(t, cutoff)) ++count;
  return count;
}

const Module& module() {
  static const Module m{"token_bucket", {
      fn("tb_create", &tb_create),
      fn("tb_consume", &tb_consume),
      fn("tb_available", &tb_available),
      fn("tb_refill", &tb_refill),
      fn("lb_create", &lb_create),
      fn("lb_level", &lb_level),
      fn("lb_leak", &lb_leak),
      fn("lb_add", &lb_add),
      fn("sw_create", &sw_create),
      fn("sw_allow", &sw_allow),
      fn("sw_count", &sw_count),
  }};
  return m;
}

}  // namespace vorn::lib::token_bucket
