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

// Starts a full token bucket holding capacity tokens that refills at rate tokens per time unit;
// times are the caller's numbers in the caller's unit, starting from 0.
// Returns: {capacity, tokens = capacity, refill_rate, last_refill 0}.
TokenBucket tb_create(double capacity, double rate) { return {capacity, capacity, rate, 0.0}; }

// Refills a token bucket up to time now: tokens grow by (now - last_refill) * refill_rate, capped
// at capacity, and last_refill moves to now. A clock that stands still or runs back adds nothing.
// The bucket is updated in place (mutated argument 0).
// Returns: null; the updated bucket comes back as mutated argument 0.
void tb_refill(TokenBucket& b, double now) {
  const double elapsed = now - b.last_refill;
  if (elapsed > 0) {
    b.tokens = rt::min(rt::fma(elapsed, b.refill_rate, b.tokens), b.capacity);
    b.last_refill = now;
  }
}

// Takes requested tokens from a token bucket at time now: the bucket first refills (as
// `token_bucket.tb_refill` does), then the tokens are removed only if enough are there. The bucket
// is updated in place and answered as mutated argument 0, also when refused.
// Returns: true when the tokens were taken, false when too few were available.
bool tb_consume(TokenBucket& b, double requested, double now) {
  tb_refill(b, now);
  if (b.tokens >= requested) {
    b.tokens = b.tokens - requested;
    return true;
  }
  return false;
}

// The tokens a token bucket record holds, as stored (no refill is applied for elapsed time; call
// `token_bucket.tb_refill` first for that).
// Returns: the token count.
double tb_available(const TokenBucket& b) { return b.tokens; }

// Starts an empty leaky bucket that holds up to capacity units and drains leak_rate units per time
// unit; times are the caller's numbers in the caller's unit, starting from 0.
// Returns: {capacity, level 0, leak_rate, last_leak 0}.
LeakyBucket lb_create(double capacity, double rate) { return {capacity, 0.0, rate, 0.0}; }

// Drains a leaky bucket up to time now: level falls by (now - last_leak) * leak_rate, not below 0,
// and last_leak moves to now. A clock that stands still or runs back changes nothing. The bucket is
// updated in place (mutated argument 0).
// Returns: null; the updated bucket comes back as mutated argument 0.
void lb_leak(LeakyBucket& b, double now) {
  const double elapsed = now - b.last_leak;
  if (elapsed > 0) {
    b.level = rt::max(rt::fma(-elapsed, b.leak_rate, b.level), 0.0);
    b.last_leak = now;
  }
}

// Offers amount units to a leaky bucket at time now: the bucket first leaks (as
// `token_bucket.lb_leak` does), then takes the amount only if the level stays within capacity. The
// bucket is updated in place and answered as mutated argument 0, also when the amount is refused.
// Returns: true when the amount was accepted (level raised), false when it would overflow.
bool lb_add(LeakyBucket& b, double amount, double now) {
  lb_leak(b, now);
  const double next = b.level + amount;
  if (next <= b.capacity) {
    b.level = next;
    return true;
  }
  return false;
}

// The current fill level of a leaky bucket record, as stored (no leaking is applied for elapsed
// time).
// Returns: the level, in the bucket's units.
double lb_level(const LeakyBucket& b) { return b.level; }

// Starts an empty sliding-window limiter allowing at most max_requests within any window of the
// given length (caller's time unit).
// Returns: {timestamps [] (accepted requests, in acceptance order), window, max_requests}.
SlidingWindow sw_create(double window, int64_t max_requests) { return {{}, window, max_requests}; }

namespace {
// A timestamp exactly at the cutoff has left the window.
bool inside(double t, double cutoff) { return cutoff < t; }
}  // namespace

// Sliding-window rate limit at time now: timestamps at or before now - window are dropped (one
// exactly at the cutoff has left), and the request is accepted, its time recorded, when fewer than
// max_requests remain. The window record is updated in place (mutated argument 0), also on refusal.
// Returns: true when the request is allowed, false when the window is full.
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

// Counts the accepted requests of a sliding window still inside it at time now (timestamps after
// now - window), without changing the record.
// Returns: the number of requests in the window.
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
